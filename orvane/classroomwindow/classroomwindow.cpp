#include "orvane/classroomwindow/classroomwindow.h"

#include <QGuiApplication>
#include <QScreen>

namespace OV {

namespace {
ClassroomWindow *s_current = nullptr;
}

ClassroomWindow::ClassroomWindow(QWidget *parent)
    : ClassroomWindow(kClassModeLive, parent)
{
}

ClassroomWindow::ClassroomWindow(ClassMode mode, QWidget *parent)
    : MovableFramelessDlg(parent)
    , m_mode(mode)
{
    if (!s_current)
        s_current = this;
}

ClassroomWindow::~ClassroomWindow()
{
    if (s_current == this)
        s_current = nullptr;
}

ClassroomWindow *ClassroomWindow::current()
{
    return s_current;
}

void ClassroomWindow::enterFullScreen()
{
    if (m_inFullScreen)
        return;
    m_inFullScreen = true;
    m_normalGeometry = geometry();
    setMovable(false);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        setGeometry(g.x(), g.y(), g.width(), g.height() - 1);
    }
    show();
    emit signal_enterFullScreen();
}

void ClassroomWindow::restoreNormalWindow()
{
    if (!m_inFullScreen)
        return;
    m_inFullScreen = false;
    setDragging(false);
    setMovable(true);
    setGeometry(m_normalGeometry);
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    show();
    emit signal_restoreNormalWindow();
}

} // namespace OV
