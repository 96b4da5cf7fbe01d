#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace OV {

// A plain play/pause/seek overlay for the replay window until the media overlay of the
// courseware takes its place: a pause icon, an end toast and a loading picture in the middle,
// and a bar with play and pause, a time slider, the times and the key-time mark at the bottom.
// It only shows what it is told and reports the user's wishes.
class ReplayMaskLayer final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(ReplayMaskLayer)

public:
    enum State { Playing = 0, Paused = 1, Loading = 2, Ended = 3 };

    explicit ReplayMaskLayer(QWidget *parent = nullptr);

    void setControlsEnabled(bool enabled);
    bool controlsEnabled() const { return m_controlsEnabled; }
    // Seconds; the slider keeps its place while it is held.
    void setPosition(int seconds);
    void setDuration(int seconds);
    void setTitle(const QString &title);
    void setState(int state);
    int state() const { return m_state; }
    int sliderValue() const;
    int duration() const;
    QString title() const;
    // Where the scheduled class begins in the recording, in seconds.
    void setKeyTimeMark(int seconds);
    int keyTimeMark() const { return m_keyTime; }
    void createKeyTimeLabel();

    QSlider *slider() const { return m_slider; }
    QWidget *toolbar() const { return m_bar; }

    static QString timeText(int seconds);

signals:
    void signal_play();
    void signal_pause();
    void signal_posChanged(int pos);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setPlayButtons(bool playing);
    void placeChildren();
    void placeKeyTime();

    int m_state = Playing;
    bool m_controlsEnabled = true;
    bool m_sliderPressed = false;
    int m_keyTime = -1;
    QLabel *m_pauseIcon = nullptr;
    QLabel *m_endToast = nullptr;
    QLabel *m_loadingBack = nullptr;
    QLabel *m_loading = nullptr;
    QFrame *m_bar = nullptr;
    QPushButton *m_play = nullptr;
    QPushButton *m_pause = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_current = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_keyTimeMark = nullptr;
    QLabel *m_keyTimeLabel = nullptr;
    QTimer *m_hideTimer = nullptr;
};

} // namespace OV
