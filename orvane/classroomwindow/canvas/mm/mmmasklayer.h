#pragma once

#include "orvane/classroomwindow/canvas/mm/mmtoolbarview.h"

#include <QFrame>
#include <QTimer>

class QLabel;
class QMovie;

namespace OV {

class MovieLabel;

// The transparent overlay over a playing medium: the pause icon, the end toast and the
// loading animation in the middle, and the tool bar at the bottom, which hides itself a while
// after the pointer leaves it. A click toggles play and pause. The overlay shows what it is
// told and reports what the user wants; it knows nothing of the player.
class MMMaskLayer final : public QFrame
{
    Q_OBJECT

public:
    enum State { Playing = 0, Paused = 1, Loading = 2, Ended = 3 };

    MMMaskLayer(MMToolbarView::LoopButtons loopButtons, QWidget *parent = nullptr);
    MMMaskLayer(const MMMaskLayer &) = delete;
    MMMaskLayer &operator=(const MMMaskLayer &) = delete;

    void setControlsEnabled(bool enabled);
    bool controlsEnabled() const { return m_controlsEnabled; }
    // Moves the handle and the current time, unless the user holds the handle.
    void setPosition(int seconds);
    void setDuration(int seconds);
    void setTitle(const QString &title);
    // 0 playing, 1 paused, 2 loading, 3 ended; any other value is only stored.
    void setState(int state);
    int state() const { return m_state; }
    void setLoop(bool loop);
    int sliderValue() const;

    void setKeyTimeMark(int seconds);
    // The label over the key-time mark, made once and only when there is a mark.
    void createKeyTimeLabel();

    // How long the tool bar stays after the pointer left it; 3000 ms unless a test says.
    void setHideDelayMs(int delayMs) { m_hideTimer.setInterval(delayMs); }
    int hideDelayMs() const { return m_hideTimer.interval(); }

    MMToolbarView *toolbar() const { return m_toolbar; }
    QLabel *pauseIcon() const { return m_pauseIcon; }
    QLabel *endToast() const { return m_endToast; }
    QLabel *loadingBackdrop() const { return m_loadingBack; }
    MovieLabel *loadingAnimation() const { return m_loading; }
    QMovie *loadingMovie() const { return m_movie; }
    QLabel *keyTimeLabel() const { return m_keyTimeLabel; }

signals:
    void signal_play();
    void signal_pause();
    void signal_posChanged(int pos);
    void signal_loopClicked();
    void signal_notLoopClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeKeyTimeLabel();
    void setLoadingShown(bool shown);

    QLabel *m_pauseIcon = nullptr;
    QLabel *m_endToast = nullptr;
    QLabel *m_loadingBack = nullptr;
    MovieLabel *m_loading = nullptr;
    QMovie *m_movie = nullptr;
    MMToolbarView *m_toolbar = nullptr;
    QLabel *m_keyTimeLabel = nullptr;
    QLabel *m_watchedMark = nullptr;
    QTimer m_hideTimer;
    int m_state = Playing;
    bool m_controlsEnabled = true;
};

} // namespace OV
