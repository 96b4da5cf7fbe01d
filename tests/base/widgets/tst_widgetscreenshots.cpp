#include "base/widgets/custommsgbox.h"
#include "base/widgets/toastwidget.h"
#include "widgettesthelpers.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QtTest>

using namespace OV;

// Takes pictures of a message box and a toast on a real display, for people to look at.
class TstWidgetScreenshots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void messageBoxAndToast();

private:
    QString m_dir;
};

void TstWidgetScreenshots::initTestCase()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs a display");
    TestHelpers::loadKitResources();
    m_dir = QStringLiteral(OV_BIN_DIR "/../test-artifacts/widgets");
    QVERIFY(QDir().mkpath(m_dir));
}

void TstWidgetScreenshots::messageBoxAndToast()
{
    QWidget window;
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setObjectName(QStringLiteral("ScreenshotWindow"));
    window.setStyleSheet(QStringLiteral("QWidget#ScreenshotWindow { background-color: #F4F6FA; }"));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    window.setGeometry(QRect(QPoint(0, 0), QSize(800, 500)).translated(area.topLeft() + QPoint(20, 20)));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    CustomMsgBox::showMessage(&window, QStringLiteral("提示"),
                              QStringLiteral("确定要结束本次课程吗？结束后学生将退出教室。"), {}, {},
                              CustomMsgBox::ConfirmAndCancel);
    auto *box = window.findChild<CustomMsgBox *>();
    QVERIFY(box);
    QVERIFY(QTest::qWaitForWindowExposed(box));
    // The toast goes on a strip below the box, so the box does not hide it.
    auto *strip = new QWidget(&window);
    strip->setGeometry(0, 400, 800, 100);
    strip->show();
    ToastWidget::showToast(strip, QStringLiteral("已复制到剪贴板"), 3000);
    auto *toast = strip->findChild<ToastWidget *>();
    QVERIFY(toast);
    // Let the window system catch up with both windows before grabbing.
    QTest::qWait(200);

    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    QVERIFY(!screen.isNull());
    QVERIFY(screen.save(m_dir + QStringLiteral("/screen.png")));

    // The same scene drawn from the widgets themselves, shadows over the window behind.
    QPixmap scene = window.grab();
    {
        QPainter painter(&scene);
        painter.drawPixmap(box->pos() - window.pos(), box->grab());
    }
    QVERIFY(scene.save(m_dir + QStringLiteral("/msgbox_and_toast.png")));
    QVERIFY(QFileInfo(m_dir + QStringLiteral("/msgbox_and_toast.png")).size() > 0);

    // The mask darkens the window around the box.
    const QColor masked = scene.toImage().pixelColor(5, 5);
    QVERIFY2(masked.lightness() < 120, qPrintable(masked.name()));
}

QTEST_MAIN(TstWidgetScreenshots)
#include "tst_widgetscreenshots.moc"
