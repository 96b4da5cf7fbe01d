/*
 * Embeds Qt controls in board items and turns clicks and slider input into play, pause and seek
 * signals. A click changes no control by itself: the shown state changes when setPlaying,
 * setPlayPosition, setDuration or setEnded is called. BoardMediaTimeBar holds position and
 * duration in seconds and writes them to the slider and label it was given, while the widget base
 * translates slider presses and releases into progressSliderDragged. The audio card builds on
 * both; the video card is a picture with a play button and has no time bar.
 */
#include "orvane/classroomwindow/board/boardmediawidget.h"

#include "base/lottie/lottieview.h"
#include "orvane/classroomwindow/board/boardpictureobject.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>

namespace OV {

BoardMediaWidget::BoardMediaWidget(QGraphicsItem *parent)
    : QGraphicsProxyWidget(parent)
{
}

BoardMediaWidget::~BoardMediaWidget() = default;

// Maps a mouse position linearly to a value and drops the fraction: x 261 of width 522 over 0 to
// 75 gives 37.5, so 37. It expects x within the width, as the result is not clamped; a slider
// without width yields the minimum.
int BoardMediaWidget::sliderValueAt(int x, int width, int minimum, int maximum)
{
    if (width <= 0)
        return minimum;
    return int(minimum + double(x) / double(width) * double(maximum - minimum));
}

// Positions 75 of 600 read 01:15 and 10:00. There is no hours field, so minutes run on past 59:
// 3900 seconds give 65:00.
QString boardMediaTimeText(int position, int duration, const QString &positionColor,
                           const QString &durationColor, const QString &separator)
{
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("<font color='%1'>%2:%3</font><font color='%4'>%5%6:%7</font>")
        .arg(positionColor, two(position / 60), two(position % 60), durationColor, separator,
             two(duration / 60), two(duration % 60));
}

// Requests a seek to the value under the mouse as soon as the slider is pressed. The time bar is
// left as it is; it learns the new position from a drag or the next setPosition.
void BoardMediaWidget::filterSliderPress(const BoardMediaTimeBar &bar, QObject *watched,
                                         QEvent *event)
{
    QSlider *slider = bar.slider();
    if (!slider || watched != slider || event->type() != QEvent::MouseButtonPress)
        return;
    const auto *press = static_cast<QMouseEvent *>(event);
    emit progressSliderDragged(
        sliderValueAt(press->pos().x(), slider->width(), slider->minimum(), slider->maximum()));
}

// A slider that was disabled during the drag, for instance because playback ended, requests no
// seek.
void BoardMediaWidget::reportSliderRelease(const BoardMediaTimeBar &bar)
{
    if (bar.slider() && bar.slider()->isEnabled())
        emit progressSliderDragged(bar.slider()->value());
}

// --- time bar ------------------------------------------------------------------------------

BoardMediaTimeBar::BoardMediaTimeBar(const QString &positionColor, const QString &durationColor,
                                     const QString &separator)
    : m_positionColor(positionColor)
    , m_durationColor(durationColor)
    , m_separator(separator)
{
}

// The controls are borrowed and may be null. Nothing is written to them here, so the caller
// follows with write() if the label should show the stored seconds at once.
void BoardMediaTimeBar::setControls(QSlider *slider, QLabel *label)
{
    m_slider = slider;
    m_label = label;
}

bool BoardMediaTimeBar::isSliderDown() const
{
    return m_slider && m_slider->isSliderDown();
}

void BoardMediaTimeBar::write()
{
    if (m_label)
        m_label->setText(boardMediaTimeText(m_position, m_duration, m_positionColor,
                                            m_durationColor, m_separator));
}

// The range has to be set before the value, because a slider clamps its value: with a maximum of
// 99, position 120 would end up at 99. A duration of 0 counts as not known yet and leaves the
// slider alone.
void BoardMediaTimeBar::refreshSlider()
{
    if (!m_slider || m_duration == 0)
        return;
    if (m_slider->maximum() != m_duration)
        m_slider->setRange(0, m_duration);
    m_slider->setValue(m_position);
}

// While the user holds the slider, playback progress is ignored so that it does not pull the
// handle away.
void BoardMediaTimeBar::setPosition(int seconds)
{
    if (isSliderDown() || seconds == m_position)
        return;
    m_position = seconds;
    write();
    refreshSlider();
}

// The slider is visible only with a duration other than 0. With ignoreWhileDown set, a value
// arriving during a drag is lost unless it is sent again.
void BoardMediaTimeBar::setDuration(int seconds, bool ignoreWhileDown)
{
    if ((ignoreWhileDown && isSliderDown()) || seconds == m_duration)
        return;
    m_duration = seconds;
    write();
    refreshSlider();
    if (m_slider)
        m_slider->setVisible(seconds != 0);
}

// Follows the rules of setPosition, so a held slider is not pulled back to 0.
void BoardMediaTimeBar::rewind()
{
    if (isSliderDown() || m_position == 0)
        return;
    m_position = 0;
    write();
    refreshSlider();
}

// Here the slider leads, so only the label needs updating.
void BoardMediaTimeBar::onSliderMoved()
{
    if (!m_slider)
        return;
    m_position = m_slider->value();
    write();
}

// --- audio card ----------------------------------------------------------------------------

namespace {

template <class T>
T *placed(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *widget = new T(parent);
    if (name)
        widget->setObjectName(QLatin1String(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

} // namespace

// Builds the card's single layout once. Its controls live as long as the card, so the setters use
// them without null checks. Play and pause share one rectangle, and one of the two is shown at a
// time.
BoardAudioMediaWidget::BoardAudioMediaWidget(QGraphicsItem *parent)
    : BoardMediaWidget(parent)
    , m_time(QStringLiteral("#333333"), QStringLiteral("#BFBFBF"), QStringLiteral("/"))
{
    m_frame = new QFrame;
    m_frame->setObjectName(QStringLiteral("AudioFrame"));
    m_frame->setFixedSize(522, 104);
    m_frame->setCursor(Qt::SizeAllCursor);
    m_nameLabel = placed<QLabel>(m_frame, "AudioNameLabel", 104, 19, 395, 30);
    auto *timeLabel = placed<QLabel>(m_frame, "AudioTimeLabel", 104, 56, 130, 25);
    timeLabel->setTextFormat(Qt::RichText);
    auto *slider = new QSlider(Qt::Horizontal, m_frame);
    slider->setObjectName(QStringLiteral("AudioTimeSlider"));
    slider->setGeometry(0, 85, 522, 19);
    slider->hide();
    // Enabled by setPlaying(true) only, so a stopped card sends no seek on release.
    slider->setEnabled(false);
    slider->setCursor(Qt::PointingHandCursor);
    m_time.setControls(slider, timeLabel);
    m_playButton = placed<QPushButton>(m_frame, "AudioPlayButton", 21, 18, 65, 65);
    m_playButton->setCursor(Qt::PointingHandCursor);
    m_pauseButton = placed<QPushButton>(m_frame, "AudioPauseButton", 21, 18, 65, 65);
    m_pauseButton->hide();
    m_pauseButton->setCursor(Qt::PointingHandCursor);
    setWidget(m_frame);

    slider->installEventFilter(this);
    m_pauseButton->installEventFilter(this);
    connect(m_playButton, &QPushButton::clicked, this, &BoardMediaWidget::playButtonClicked);
    connect(m_pauseButton, &QPushButton::clicked, this, &BoardMediaWidget::pauseButtonClicked);
    connect(slider, &QSlider::sliderMoved, this, &BoardAudioMediaWidget::onTimeSliderMoved);
    connect(slider, &QSlider::sliderReleased, this, &BoardAudioMediaWidget::onTimeSliderReleased);
    m_time.write();
}

BoardAudioMediaWidget::~BoardAudioMediaWidget() = default;

void BoardAudioMediaWidget::onTimeSliderMoved()
{
    m_time.onSliderMoved();
}

void BoardAudioMediaWidget::onTimeSliderReleased()
{
    reportSliderRelease(m_time);
}

// While playing, the animation covers the pause button. Entering the button brings it to the
// front, and leaving puts the animation back over it.
bool BoardAudioMediaWidget::eventFilter(QObject *watched, QEvent *event)
{
    filterSliderPress(m_time, watched, event);
    if (watched == m_pauseButton && event->type() == QEvent::Enter) {
        m_pauseButton->raise();
    } else if (watched == m_pauseButton && event->type() == QEvent::Leave) {
        if (m_playingAnimation)
            m_playingAnimation->raise();
    }
    return BoardMediaWidget::eventFilter(watched, event);
}

void BoardAudioMediaWidget::setPlayPosition(int seconds)
{
    m_time.setPosition(seconds);
}

// Unlike the large player, the card accepts a new duration even while the slider is held.
void BoardAudioMediaWidget::setDuration(int seconds)
{
    m_time.setDuration(seconds, false);
}

// Resetting the pointer lets the next setPlaying(true) create a new animation; deleting null is
// harmless.
void BoardAudioMediaWidget::dropAnimation()
{
    delete m_playingAnimation;
    m_playingAnimation = nullptr;
}

// Repeated calls with true keep the running animation instead of stacking another.
void BoardAudioMediaWidget::setPlaying(bool playing)
{
    m_time.slider()->setEnabled(playing);
    m_playButton->setHidden(playing);
    m_pauseButton->setVisible(playing);
    if (playing && !m_playingAnimation) {
        m_playingAnimation = new LottieView(QStringLiteral(":/Lottie/PlayingAnimation.json"),
                                            LottieView::AutoPlay, m_frame);
        m_playingAnimation->setGeometry(21, 18, 65, 65);
        // Mouse events pass through to the pause button underneath; without this it could not be
        // hovered or clicked.
        m_playingAnimation->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_playingAnimation->show();
    } else if (!playing) {
        dropAnimation();
    }
}

// A name wider than the 395-pixel label is cut at its end and closed with an ellipsis.
void BoardAudioMediaWidget::setName(const QString &name)
{
    const QFontMetrics metrics(m_nameLabel->font());
    const int width = m_nameLabel->width();
    m_nameLabel->setText(metrics.horizontalAdvance(name) <= width
                             ? name
                             : metrics.elidedText(name, Qt::ElideRight, width));
}

// Puts the card back to its stopped look at position 0. A call with false changes nothing;
// setPlaying brings the playing look back.
void BoardAudioMediaWidget::setEnded(bool ended)
{
    if (!ended)
        return;
    m_time.rewind();
    m_time.slider()->setEnabled(false);
    m_playButton->show();
    m_pauseButton->hide();
    dropAnimation();
}

// --- video card ----------------------------------------------------------------------------

BoardVideoMediaWidget::BoardVideoMediaWidget(QGraphicsItem *parent)
    : BoardMediaWidget(parent)
{
    auto *frame = new QFrame;
    frame->setObjectName(QStringLiteral("VideoFrame"));
    frame->setFixedSize(256, 144);
    frame->setCursor(Qt::SizeAllCursor);
    m_iconLabel = placed<QLabel>(frame, nullptr, 0, 0, 256, 144);
    m_iconLabel->setScaledContents(true);
    m_iconLabel->setPixmap(QPixmap(QStringLiteral(":/Image/Multimedia/VideoIcon.png")));
    m_playButton = placed<QPushButton>(frame, "VideoPlayButton", 97, 41, 61, 61);
    m_playButton->setCursor(Qt::PointingHandCursor);
    setWidget(frame);
    m_iconLabel->installEventFilter(this);
    connect(m_playButton, &QPushButton::clicked, this, &BoardMediaWidget::playButtonClicked);
}

BoardVideoMediaWidget::~BoardVideoMediaWidget() = default;

bool BoardVideoMediaWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Paints the label's picture here with smooth scaling, stretched to the full 256 × 144
    // whatever its proportions. Returning true keeps the label from painting over it.
    if (watched == m_iconLabel && event->type() == QEvent::Paint) {
        QPainter painter(m_iconLabel);
        const QPixmap pixmap = m_iconLabel->pixmap(Qt::ReturnByValue);
        if (!pixmap.isNull()) {
            const QPixmap scaled = pixmap.scaled(m_iconLabel->size(), Qt::IgnoreAspectRatio,
                                                 Qt::SmoothTransformation);
            m_iconLabel->style()->drawItemPixmap(&painter, m_iconLabel->rect(), Qt::AlignCenter,
                                                 scaled);
        }
        return true;
    }
    return BoardMediaWidget::eventFilter(watched, event);
}

void BoardVideoMediaWidget::setPlaying(bool playing)
{
    // The card steps aside while its player shows the video.
    if (QGraphicsItem *card = parentItem()) {
        card->setVisible(!playing);
        card->setOpacity(playing ? 0.0 : 1.0);
    }
}

// The card has no name label, so the name appears as a tooltip.
void BoardVideoMediaWidget::setName(const QString &name)
{
    setToolTip(name);
}

// If the file cannot be read, the icon already shown stays and the caller gets false.
bool BoardVideoMediaWidget::showIcon(const QString &file)
{
    QImage image;
    if (!readBoardPicture(file, &image))
        return false;
    m_iconLabel->setPixmap(QPixmap::fromImage(image));
    return true;
}

} // namespace OV
