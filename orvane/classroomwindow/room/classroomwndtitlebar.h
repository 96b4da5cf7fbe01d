#pragma once

#include "orvane/classroomwindow/classmode.h"

#include <QFrame>
#include <QPoint>
#include <QSize>

class QLabel;
class QPushButton;

namespace OV {

// The 26 px bar across the top of the classroom window: title, student count, network quality,
// pen and device buttons, and the window buttons. It decides nothing: clicks become signals
// and the window tells it what to show.
class ClassroomWndTitlebar final : public QFrame
{
    Q_OBJECT

public:
    enum Quality {
        QualityNone = 0,
        QualityGood = 1,
        QualityGeneral = 2,
        QualityPoor = 3,
    };

    // Replay hides the student count, the device button and the pen button.
    explicit ClassroomWndTitlebar(ClassMode mode, QWidget *parent = nullptr);
    ~ClassroomWndTitlebar() override;

    // Shown as plain text.
    void setTitle(const QString &title);
    void setStudentCount(int count);
    // 0 normal, 1 full screen; other values are only stored.
    void setFullScreenState(int state);
    int fullScreenState() const { return m_fullScreenState; }
    void setPenConnected(bool connected);
    // The teacher's end-class button; never in a replay.
    void setEndClassVisible(bool visible);
    // loss in tenths of a percent, rtt in milliseconds, as the room reports them.
    void updateNetworkQuality(int loss, int rtt);
    static int qualityLevel(int loss, int rtt);
    int quality() const { return m_quality; }
    // The quality icon in the coordinates of the bar's parent; null while it is not visible.
    QPoint qualityIconPos() const;
    QSize qualityIconSize() const { return QSize(20, 20); }

    QLabel *titleLabel() const { return m_title; }
    QLabel *qualityIcon() const { return m_qualityIcon; }
    QPushButton *penButton() const { return m_penButton; }
    QPushButton *deviceButton() const { return m_deviceButton; }
    QLabel *studentCountIcon() const { return m_countIcon; }
    QLabel *studentCountLabel() const { return m_countLabel; }
    QPushButton *fullScreenButton() const { return m_fullScreenButton; }
    QPushButton *leaveFullScreenButton() const { return m_leaveFullScreenButton; }
    QPushButton *minimizeButton() const { return m_minimizeButton; }
    QPushButton *closeButton() const { return m_closeButton; }
    QPushButton *endClassButton() const { return m_endClassButton; }

signals:
    void signal_minimizeClicked();
    void signal_maximizeClicked();
    void signal_closeClicked();
    void signal_devSelectClicked(QPoint btn_pos, QSize size);
    // The end-class button, shown only to the teacher of a live class.
    void signal_endClassClicked();
    void signal_blePenClicked(QPoint btn_pos, QSize size);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPushButton *windowButton(const char *objectName);

    int m_quality = QualityNone;
    QLabel *m_title = nullptr;
    QLabel *m_qualityIcon = nullptr;
    QPushButton *m_penButton = nullptr;
    QPushButton *m_deviceButton = nullptr;
    QLabel *m_countIcon = nullptr;
    QLabel *m_countLabel = nullptr;
    QPushButton *m_fullScreenButton = nullptr;
    QPushButton *m_leaveFullScreenButton = nullptr;
    QPushButton *m_minimizeButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    int m_fullScreenState = 0;
    bool m_replay = false;
    QPushButton *m_endClassButton = nullptr;

    Q_DISABLE_COPY(ClassroomWndTitlebar)
};

} // namespace OV
