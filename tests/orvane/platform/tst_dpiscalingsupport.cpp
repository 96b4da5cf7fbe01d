/*
 * Checks that a dpi value becomes a scale factor by division by 96, so 120 gives 1.25, and that 0
 * falls back to 1. The primary screen's factor must match Qt's horizontal logical dpi divided the
 * same way.
 */
#include "orvane/platform/dpiscalingsupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

using OV::DpiScalingSupport;

class TstDpiScalingSupport : public QObject
{
    Q_OBJECT

private slots:
    void factorForDpi_data();
    void factorForDpi();
    void primaryScreen();
};

void TstDpiScalingSupport::factorForDpi_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<float>("factor");
    QTest::newRow("96") << 96.0 << 1.0f;
    QTest::newRow("120") << 120.0 << 1.25f;
    QTest::newRow("144") << 144.0 << 1.5f;
    QTest::newRow("192") << 192.0 << 2.0f;
    QTest::newRow("0 is no screen") << 0.0 << 1.0f;
}

void TstDpiScalingSupport::factorForDpi()
{
    QFETCH(double, dpi);
    QFETCH(float, factor);
    QCOMPARE(DpiScalingSupport::scaleFactorForDpi(dpi), factor);
}

void TstDpiScalingSupport::primaryScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const float expected = float(screen->logicalDotsPerInchX() / 96.0);
    // Registered before the call because the expected log line comes from it, and the test fails
    // if that line never appears.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^dpiScaleFactor ")));
    QCOMPARE(DpiScalingSupport::dpiScaleFactor(), expected);
}

QTEST_MAIN(TstDpiScalingSupport)
#include "tst_dpiscalingsupport.moc"
