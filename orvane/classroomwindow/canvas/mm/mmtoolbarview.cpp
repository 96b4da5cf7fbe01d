/*
 * Lays out the playback controls in one row and turns clicks and slider drags into signals. The
 * owner feeds back the play state, times and loop mode through the setters. A slider press sets
 * m_sliderPressed, which holds off setPosition until the release reports the chosen second, so
 * playback progress cannot pull the handle away from the user. The duration has to be set before
 * positions or a key time, because both depend on the slider's range.
 */
#include "orvane/classroomwindow/canvas/mm/mmtoolbarview.h"

#include "base/locale.h"
#include "orvane/classroomwindow/canvas/mm/mmtoolbarslider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolTip>

namespace OV {

// Negative input counts as 0. For 3725 the parts are 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 =
// 5; 90000 gives 25:00:00.
QString mediaTimeText(int seconds)
{
    seconds = qMax(0, seconds);
    return QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// 3599 gives 59:59 and 3600 gives 01:00:00.
QString mediaTooltipText(int seconds)
{
    seconds = qMax(0, seconds);
    if (seconds >= 3600)
        return mediaTimeText(seconds);
    return QString::asprintf("%02d:%02d", seconds / 60, seconds % 60);
}

namespace {

QPushButton *makeButton(const char *name, const QSize &size, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(size);
    // A click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel *makeTimeLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("MMToolbarLabel"));
    label->setFixedHeight(20);
    return label;
}

} // namespace

MMToolbarView::MMToolbarView(LoopButtons loopButtons, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("MMToolbarView"));
    setFixedHeight(40);
    setAttribute(Qt::WA_StyledBackground);

    m_slider = new MMToolbarSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("MMToolbarSlider"));
    // Until setDuration is called the range is empty, and the handle stays at 0.
    m_slider->setRange(0, 0);
    m_slider->setSingleStep(1);
    m_slider->setFocusPolicy(Qt::NoFocus);

    m_playButton = makeButton("MMToolbarPlayBtn", QSize(20, 20), this);
    m_pauseButton = makeButton("MMToolbarPauseBtn", QSize(20, 20), this);
    m_playButton->hide();

    // Both loop buttons are made together or not at all, so the other methods test only
    // m_loopButton before using either.
    if (loopButtons == WithLoopButtons) {
        m_loopButton = makeButton("MMToolbarLoopBtn", QSize(30, 20), this);
        m_loopButton->setToolTip(Locale::instance().GetStringFromID(QStringLiteral("IDS_VIDEO_LOOP_MODE")));
        m_notLoopButton = makeButton("MMToolbarNotLoopBtn", QSize(30, 20), this);
        m_notLoopButton->setToolTip(
            Locale::instance().GetStringFromID(QStringLiteral("IDS_VIDEO_NOT_LOOP_MODE")));
        m_loopButton->hide();
    }

    m_currentTime = makeTimeLabel(QStringLiteral("00:00:00"), this);
    m_totalTime = makeTimeLabel(QStringLiteral("/00:00:00"), this);

    // A hidden widget takes no room in the layout, so play and pause share one place, as do the
    // two loop buttons.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addSpacing(40);
    row->addWidget(m_playButton);
    row->addWidget(m_pauseButton);
    row->addSpacing(40);
    row->addWidget(m_slider);
    row->addSpacing(20);
    if (m_loopButton) {
        row->addWidget(m_loopButton);
        row->addWidget(m_notLoopButton);
        row->addSpacing(20);
    }
    row->addWidget(m_currentTime);
    row->addWidget(m_totalTime);
    row->addSpacing(20);

    connect(m_playButton, &QPushButton::clicked, this, &MMToolbarView::onPlayClicked);
    connect(m_pauseButton, &QPushButton::clicked, this, &MMToolbarView::onPauseClicked);
    if (m_loopButton) {
        connect(m_loopButton, &QPushButton::clicked, this, &MMToolbarView::loopBtnClicked);
        connect(m_notLoopButton, &QPushButton::clicked, this, &MMToolbarView::notLoopBtnClicked);
    }
    // Press and release each arrive from two sources, the slider's standard signals and its mouse
    // signals. The handlers rely on m_sliderPressed, so a second announcement has no effect.
    connect(m_slider, &QSlider::sliderPressed, this, &MMToolbarView::onSliderPressed);
    connect(m_slider, &MMToolbarSlider::signal_mousePress, this, &MMToolbarView::onSliderPressed);
    connect(m_slider, &QSlider::sliderReleased, this, &MMToolbarView::onSliderReleased);
    connect(m_slider, &MMToolbarSlider::signal_mouseRelease, this, &MMToolbarView::onSliderReleased);
    connect(m_slider, &QSlider::sliderMoved, this, &MMToolbarView::onSliderMoved);
}

// Changes only which button is seen; m_playing is set by the click handlers alone.
void MMToolbarView::setPlayState(int state)
{
    if (state == 1) {
        m_playButton->hide();
        m_pauseButton->show();
    } else if (state == 0 || state == 2) {
        m_pauseButton->hide();
        m_playButton->show();
    }
}

void MMToolbarView::setControlsEnabled(bool enabled)
{
    m_slider->setEnabled(enabled);
    m_playButton->setEnabled(enabled);
    m_pauseButton->setEnabled(enabled);
    if (m_loopButton) {
        m_loopButton->setEnabled(enabled);
        m_notLoopButton->setEnabled(enabled);
    }
}

void MMToolbarView::setPosition(int seconds)
{
    // Skips the time text too, so the handle and the text stay together during a drag.
    if (m_sliderPressed)
        return;
    m_slider->setValue(seconds);
    m_currentTime->setText(mediaTimeText(seconds));
}

void MMToolbarView::setDuration(int seconds)
{
    // A negative duration becomes 0. QSlider also pulls its current value into the new range.
    m_slider->setRange(0, qMax(0, seconds));
    m_slider->setSingleStep(1);
    m_totalTime->setText(QLatin1Char('/') + mediaTimeText(seconds));
}

void MMToolbarView::setLoop(bool loop)
{
    if (!m_loopButton)
        return;
    // The visible button stands for the current mode. A click on it only emits its signal; the
    // buttons swap when the owner calls setLoop.
    m_loopButton->setVisible(loop);
    m_notLoopButton->setVisible(!loop);
}

void MMToolbarView::setKeyTimeMark(int seconds)
{
    // Passing this check means the maximum is at least 2, so the division below cannot be by zero.
    // Before a duration is set, every second is refused.
    if (seconds <= 0 || seconds >= m_slider->maximum())
        return;
    m_keyTimeSecond = seconds;
    if (!m_keyTimeMark) {
        m_keyTimeMark = new QLabel(this);
        m_keyTimeMark->setObjectName(QStringLiteral("MMToolbarViewKeyTimeMark"));
        m_keyTimeMark->setFixedSize(4, 14);
        // Uses the slider's width at this moment, so the bar must already be laid out. With a 600
        // wide slider and a maximum of 300, second 100 lies 200 pixels from the slider's left
        // edge.
        const float perSecond = float(m_slider->width()) / float(m_slider->maximum());
        // The mark is the bar's child, hence the added slider x. At y = 13 a 14 high mark leaves
        // 13 pixels below it in the 40 high bar.
        m_keyTimeMark->move(m_slider->x() + int(perSecond * float(seconds)), 13);
    }
    m_keyTimeMark->raise();
    m_keyTimeMark->show();
}

void MMToolbarView::mousePressEvent(QMouseEvent *event)
{
    // An ignored mouse event would travel on to the parent widget, and the overlay would take the
    // release as a play or pause click.
    event->accept();
}

void MMToolbarView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

void MMToolbarView::onPlayClicked()
{
    // The buttons swap at once, before the owner reacts; a later setPlayState can still change
    // them.
    m_playing = true;
    m_playButton->hide();
    m_pauseButton->show();
    emit playButtonClicked();
}

void MMToolbarView::onPauseClicked()
{
    m_playing = false;
    m_playButton->show();
    m_pauseButton->hide();
    emit pauseButtonClicked();
}

void MMToolbarView::onSliderPressed()
{
    m_sliderPressed = true;
}

// The slider announces a release twice (its own and the mouse's); only the first one that
// ends a press reports the position, so one drag makes one seek.
void MMToolbarView::onSliderReleased()
{
    if (!m_sliderPressed)
        return;
    // Cleared before the signal, so a slot that calls setPosition in answer is not turned away.
    m_sliderPressed = false;
    emit sliderPosChanged(m_slider->value());
}

void MMToolbarView::onSliderMoved(int seconds)
{
    const int maximum = m_slider->maximum();
    // Multiplied in 64 bits because width times seconds can exceed an int for a long medium. On a
    // 600 wide slider with a maximum of 300, second 45 gives x = 90 and the tooltip reads 00:45. A
    // maximum of 0 gives x = 0 instead of a division by zero.
    const int x = maximum > 0 ? int(qint64(m_slider->width()) * seconds / maximum) : 0;
    QToolTip::showText(m_slider->mapToGlobal(QPoint(x + 5, 5)), mediaTooltipText(seconds), m_slider);
}

} // namespace OV
