// The program's style sheet as the application loads it: Qt drops the whole sheet at the first
// syntax fault, so one unclosed block leaves every window unstyled.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// Global because a Qt message handler is a plain function without a context argument.
QStringList g_messages;

void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages << message;
}

} // namespace

class TestSkin : public QObject
{
    Q_OBJECT

private slots:
    void sheetParsesAndApplies_data()
    {
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QColor>("text");
        QTest::newRow("screen share start") << "ScreenShareStartBtn" << QColor(255, 255, 255);
        QTest::newRow("screen share cancel") << "ScreenShareCancelBtn" << QColor(255, 255, 255);
    }
    void sheetParsesAndApplies()
    {
        QFETCH(QString, objectName);
        QFETCH(QColor, text);
        QFile skin(QStringLiteral(":/skin.css"));
        QVERIFY(skin.open(QIODevice::ReadOnly | QIODevice::Text));
        g_messages.clear();
        // Installed before the sheet is set, so that parse warnings are caught from the start. The
        // previous handler is put back before the first check, which leaves Qt Test's own output
        // working.
        const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
        qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
        QPushButton button;
        button.setObjectName(objectName);
        // Applies the sheet to the button without showing it; the palette would otherwise still
        // hold the default colour.
        button.ensurePolished();
        qInstallMessageHandler(previous);
        QVERIFY2(g_messages.filter(QStringLiteral("Could not parse")).isEmpty(), qPrintable(g_messages.join('\n')));
        QCOMPARE(button.palette().color(QPalette::ButtonText), text);
        // The sheet belongs to the whole application, so it is removed to give the next row a
        // fresh start.
        qApp->setStyleSheet(QString());
    }
};

QTEST_MAIN(TestSkin)
#include "tst_skin.moc"
