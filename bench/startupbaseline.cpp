// The baseline of bench_startup: a Qt widgets program that shows one window, centred, with
// the program's font and a line of Chinese text, and nothing else.

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The family the program asks for; Chinese text falls back to the same CJK font.
    QApplication::setFont(QFont(QStringLiteral("微软雅黑")));
    QWidget window;
    window.setWindowTitle(QStringLiteral("岚栖"));
    window.setStyleSheet(QStringLiteral("background-color: #FFFFFF;"));
    window.setFixedSize(332, 458);
    auto *layout = new QVBoxLayout(&window);
    // At the top: the benchmark looks for the white body at the window's centre.
    layout->addWidget(new QLabel(QStringLiteral("短信登录 密码登录 请输入手机号 登录"), &window));
    layout->addStretch();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
    window.show();
    return app.exec();
}
