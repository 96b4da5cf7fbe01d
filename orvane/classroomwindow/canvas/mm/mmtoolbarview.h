#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace OV {

class MMToolbarSlider;

// "01:02:05": hours are not wrapped at a day.
QString mediaTimeText(int seconds);
// The slider's tooltip: minutes and seconds below an hour, hours too from an hour on.
QString mediaTooltipText(int seconds);

// The bottom bar of a media overlay: play and pause, the time slider, the loop buttons when
// asked for, and the current and total time. It only reports what the user asks for; whoever
// owns the player decides and tells the overlay what to show.
class MMToolbarView final : public QFrame
{
    Q_OBJECT

public:
    enum LoopButtons { WithoutLoopButtons, WithLoopButtons };

    MMToolbarView(LoopButtons loopButtons, QWidget *parent);
    MMToolbarView(const MMToolbarView &) = delete;
    MMToolbarView &operator=(const MMToolbarView &) = delete;

    // 1 shows the pause button, 0 and 2 the play button; other values change nothing.
    void setPlayState(int state);
    void setControlsEnabled(bool enabled);
    void setPosition(int seconds);
    void setDuration(int seconds);
    void setLoop(bool loop);
    bool hasLoopButtons() const { return m_loopButton != nullptr; }

    // Places the key-time mark over second s of the slider; the mark is placed once, later
    // calls only record the second. 0 and the end of the slider are no key time.
    void setKeyTimeMark(int seconds);
    int keyTimeSecond() const { return m_keyTimeSecond; }
    QLabel *keyTimeMark() const { return m_keyTimeMark; }

    bool isSliderPressed() const { return m_sliderPressed; }
    bool isPlaying() const { return m_playing; }

    MMToolbarSlider *slider() const { return m_slider; }
    QPushButton *playButton() const { return m_playButton; }
    QPushButton *pauseButton() const { return m_pauseButton; }
    QPushButton *loopButton() const { return m_loopButton; }
    QPushButton *notLoopButton() const { return m_notLoopButton; }
    QLabel *currentTimeLabel() const { return m_currentTime; }
    QLabel *totalTimeLabel() const { return m_totalTime; }

signals:
    void playButtonClicked();
    void pauseButtonClicked();
    void sliderPosChanged(int position);
    void loopBtnClicked();
    void notLoopBtnClicked();

protected:
    // Clicks on the bar are the bar's: they never reach the overlay below.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void onPlayClicked();
    void onPauseClicked();
    void onSliderPressed();
    void onSliderReleased();
    void onSliderMoved(int seconds);

    MMToolbarSlider *m_slider = nullptr;
    QPushButton *m_playButton = nullptr;
    QPushButton *m_pauseButton = nullptr;
    QPushButton *m_loopButton = nullptr;
    QPushButton *m_notLoopButton = nullptr;
    QLabel *m_currentTime = nullptr;
    QLabel *m_totalTime = nullptr;
    QLabel *m_keyTimeMark = nullptr;
    int m_keyTimeSecond = -1;
    bool m_playing = false;
    bool m_sliderPressed = false;
};

} // namespace OV
