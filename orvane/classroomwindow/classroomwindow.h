#pragma once

#include "base/widgets/movableframelessdlg.h"

#include <QRect>

namespace OV {

// The classroom window. Shadowed dialogs recognise it by class name and follow its
// full-screen state through the two signals.
class ClassroomWindow : public MovableFramelessDlg
{
    Q_OBJECT

public:
    explicit ClassroomWindow(QWidget *parent = nullptr);
    ~ClassroomWindow() override;

    // Covers the primary screen less 1 px of height, so the task bar can still appear.
    void enterFullScreen();
    void restoreNormalWindow();
    bool isInFullScreen() const { return m_inFullScreen; }

signals:
    void signal_enterFullScreen();
    void signal_restoreNormalWindow();

private:
    bool m_inFullScreen = false;
    QRect m_normalGeometry;

    Q_DISABLE_COPY(ClassroomWindow)
};

} // namespace OV
