#pragma once

#include <QGraphicsProxyWidget>
#include <QPointer>

class QFrame;
class QLabel;
class QPushButton;
class QSlider;

namespace OV {

class BoardMediaTimeBar;
class LottieView;

// The control face of a media object, embedded in the object as a child item.
class BoardMediaWidget : public QGraphicsProxyWidget
{
    Q_OBJECT

public:
    explicit BoardMediaWidget(QGraphicsItem *parent = nullptr);
    ~BoardMediaWidget() override;

    virtual void setPlayPosition(int seconds) = 0;
    virtual void setDuration(int seconds) = 0;
    virtual void setLoop(bool loop) = 0;
    virtual void setPlaying(bool playing) = 0;
    virtual void setName(const QString &name) = 0;
    virtual void setEnded(bool ended) = 0;

    // The second a press at x of a slider of that width asks for (truncated).
    static int sliderValueAt(int x, int width, int minimum, int maximum);

protected:
    // A press on the bar's slider asks for the second under it; a release of an enabled
    // slider for the slider's second.
    void filterSliderPress(const BoardMediaTimeBar &bar, QObject *watched, QEvent *event);
    void reportSliderRelease(const BoardMediaTimeBar &bar);

signals:
    void playButtonClicked();
    void pauseButtonClicked();
    void progressSliderDragged(int value);
};

// The time text: position and duration as mm:ss, minutes past 99 in more digits.
QString boardMediaTimeText(int position, int duration, const QString &positionColor,
                           const QString &durationColor, const QString &separator);

// The position, duration, time label and progress slider that the audio card and the player
// share. Either control may be missing (a layout without them); calls then skip it.
class BoardMediaTimeBar
{
public:
    BoardMediaTimeBar(const QString &positionColor, const QString &durationColor,
                      const QString &separator);

    void setControls(QSlider *slider, QLabel *label);
    QSlider *slider() const { return m_slider; }
    QLabel *label() const { return m_label; }
    int position() const { return m_position; }
    int duration() const { return m_duration; }
    bool isSliderDown() const;

    // Ignored while the slider is held or when unchanged.
    void setPosition(int seconds);
    // Unchanged is ignored, and so is any value while the slider is held when ignoreWhileDown.
    void setDuration(int seconds, bool ignoreWhileDown);
    // The end: back to 0 unless the slider is held.
    void rewind();
    // Dragging shows the slider's second in the label only.
    void onSliderMoved();
    void write();

private:
    void refreshSlider();

    QString m_positionColor;
    QString m_durationColor;
    QString m_separator;
    QSlider *m_slider = nullptr;
    QLabel *m_label = nullptr;
    int m_position = 0;
    int m_duration = 0;
};

// The audio card's face: 522 × 104, play and pause buttons, name, time and progress slider.
class BoardAudioMediaWidget final : public BoardMediaWidget
{
    Q_OBJECT

public:
    explicit BoardAudioMediaWidget(QGraphicsItem *parent = nullptr);
    ~BoardAudioMediaWidget() override;

    void setPlayPosition(int seconds) override;
    void setDuration(int seconds) override;
    void setLoop(bool) override {}
    void setPlaying(bool playing) override;
    void setName(const QString &name) override;
    void setEnded(bool ended) override;

    int position() const { return m_time.position(); }
    int duration() const { return m_time.duration(); }
    QFrame *frame() const { return m_frame; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *timeLabel() const { return m_time.label(); }
    QSlider *slider() const { return m_time.slider(); }
    QPushButton *playButton() const { return m_playButton; }
    QPushButton *pauseButton() const { return m_pauseButton; }
    LottieView *playingAnimation() const { return m_playingAnimation; }

public slots:
    void onTimeSliderMoved();
    void onTimeSliderReleased();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void dropAnimation();

    BoardMediaTimeBar m_time;
    QFrame *m_frame = nullptr;
    QLabel *m_nameLabel = nullptr;
    QPushButton *m_playButton = nullptr;
    QPushButton *m_pauseButton = nullptr;
    LottieView *m_playingAnimation = nullptr;
};

// The video card's face: a 256 × 144 picture with a play button.
class BoardVideoMediaWidget final : public BoardMediaWidget
{
    Q_OBJECT

public:
    explicit BoardVideoMediaWidget(QGraphicsItem *parent = nullptr);
    ~BoardVideoMediaWidget() override;

    void setPlayPosition(int) override {}
    void setDuration(int) override {}
    void setLoop(bool) override {}
    void setPlaying(bool playing) override;
    void setName(const QString &name) override;
    void setEnded(bool) override {}

    // Shows the picture of the file; false (picture kept) when it cannot be read.
    bool showIcon(const QString &file);
    QLabel *iconLabel() const { return m_iconLabel; }
    QPushButton *playButton() const { return m_playButton; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_iconLabel = nullptr;
    QPushButton *m_playButton = nullptr;
};

} // namespace OV
