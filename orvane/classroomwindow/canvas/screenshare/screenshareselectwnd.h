#pragma once

#include <QDialog>
#include <QPointer>
#include <QRect>
#include <QTimer>

class QLabel;
class QPushButton;

namespace OV {

class CustomChatBtn;
class VideoHideBtn;

// The sharer's window over the whole primary screen: the rectangle to share is dragged and
// resized (at least 600 x 400), then shared; while sharing only the controls and the outline
// take the mouse, and the chat, the user list and the camera strip are reached from here.
class ScreenShareSelectWnd final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY(ScreenShareSelectWnd)

public:
    struct ShareRect {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    enum class DragMode { None, TopLeft, TopRight, BottomLeft, BottomRight, Top, Left, Right, Bottom, Move };

    static constexpr int kMinWidth = 600;
    static constexpr int kMinHeight = 400;
    static constexpr int kHandle = 10;

    explicit ScreenShareSelectWnd(QWidget *parent = nullptr);
    ~ScreenShareSelectWnd() override;

    void setUserListView(QWidget *view);
    void setVideoView(QWidget *view);
    QWidget *videoView() const { return m_videoView; }
    void setChatView(QWidget *view);
    void notifyChatMessage();

    // For the canvas and tests.
    QRect selection() const { return m_selection; }
    void setSelection(const QRect &rect);
    bool isSharing() const { return m_sharing; }
    qint64 elapsedSeconds() const { return m_seconds; }
    QString sharingTipText() const;
    DragMode dragMode() const { return m_dragMode; }
    QPushButton *startButton() const { return m_start; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *userButton() const { return m_userBtn; }
    QLabel *dragTip() const { return m_dragTip; }
    QLabel *sharingTip() const { return m_sharingTip; }
    CustomChatBtn *chatButton() const { return m_chatBtn; }
    VideoHideBtn *videoHideButton() const { return m_videoHide; }
    QTimer *shareTimer() { return &m_timer; }

signals:
    void signal_closed();
    void signal_startShare(OV::ScreenShareSelectWnd::ShareRect rect);
    void signal_stopShare();

private slots:
    void OnClickStartShare();
    void OnClickCancelShare();
    void OnClickUserBtn();
    void OnClickChatBtn();
    void OnShareTimer();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void computeHandles();
    void placeControls();
    void updateControls();
    void dragTo(const QPoint &pos);

    bool m_sharing = false;
    DragMode m_dragMode = DragMode::None;
    QPoint m_lastPos;
    QRect m_selection;
    QRect m_topLeft, m_topRight, m_bottomLeft, m_bottomRight, m_top, m_left, m_right, m_bottom;
    QPushButton *m_start = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_userBtn = nullptr;
    QLabel *m_dragTip = nullptr;
    QLabel *m_sharingTip = nullptr;
    CustomChatBtn *m_chatBtn = nullptr;
    QTimer m_timer;
    qint64 m_seconds = 0;
    VideoHideBtn *m_videoHide = nullptr;
    QPointer<QWidget> m_userList;
    QPointer<QWidget> m_videoView;
    QPointer<QWidget> m_chatView;
    bool m_closedOnce = false;
};

// The rectangle the room captures for a chosen one: width and height a multiple of 4, raised
// while the rectangle still fits on the screen, else kept that size and shifted inside, else
// (wider or higher than the screen allows) lowered.
ScreenShareSelectWnd::ShareRect shareCaptureRect(const ScreenShareSelectWnd::ShareRect &chosen,
                                                 const QSize &screen);

} // namespace OV

Q_DECLARE_METATYPE(OV::ScreenShareSelectWnd::ShareRect)
