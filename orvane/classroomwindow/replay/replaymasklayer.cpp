/*
 * Builds a playback overlay from child widgets and turns clicks and slider drags into play, pause
 * and seek signals. Nothing here moves the playback itself: a signal goes out, and the owner
 * reports the outcome through setState, setPosition and setDuration, which change what is shown.
 * m_state decides what a click outside the bar means, so it has to follow the player. The middle
 * pictures, the bar and the key-time mark are placed by hand, again after each resize or show. The
 * bar hides once the mouse has been still for a while and returns with the next move.
 */
#include "orvane/classroomwindow/replay/replaymasklayer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>

namespace OV {
namespace {

constexpr int kHideAfterMs = 3000;
constexpr int kBarHeight = 40;
constexpr int kBarBottomGap = 20;

// Starts hidden, because setState picks which of the middle labels show. An invalid size, such as
// a default QSize, leaves the label without a fixed size.
QLabel *maskLabel(const char *name, QWidget *parent, const QSize &size)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAlignment(Qt::AlignCenter);
    if (size.isValid())
        label->setFixedSize(size);
    label->hide();
    return label;
}

QPushButton *barButton(const char *name, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(20, 20);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

ReplayMaskLayer::ReplayMaskLayer(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("ReplayStandInMask"));
    // Without tracking, move events arrive only while a button is held, and a plain mouse move
    // could not bring the bar back.
    setMouseTracking(true);
    m_pauseIcon = maskLabel("ReplayStandInMaskPauseIcon", this, QSize(60, 60));
    m_endToast = maskLabel("ReplayStandInMaskEndToast", this, QSize(150, 50));
    m_loadingBack = maskLabel("ReplayStandInMaskLoadingBack", this, QSize(60, 60));
    m_loading = maskLabel("ReplayStandInMaskLoading", this, QSize(48, 48));

    m_bar = new QFrame(this);
    m_bar->setObjectName(QStringLiteral("ReplayStandInMaskBar"));
    m_bar->setFixedHeight(kBarHeight);
    m_bar->installEventFilter(this);
    m_play = barButton("ReplayStandInMaskPlayBtn", m_bar);
    m_pause = barButton("ReplayStandInMaskPauseBtn", m_bar);
    m_slider = new QSlider(Qt::Horizontal, m_bar);
    m_slider->setObjectName(QStringLiteral("ReplayStandInMaskSlider"));
    m_slider->setRange(0, 0);
    m_slider->setSingleStep(1);
    m_slider->setFocusPolicy(Qt::NoFocus);
    m_current = new QLabel(QStringLiteral("00:00:00"), m_bar);
    m_current->setObjectName(QStringLiteral("ReplayStandInMaskTime"));
    m_current->setFixedHeight(20);
    m_total = new QLabel(QStringLiteral("/00:00:00"), m_bar);
    m_total->setObjectName(QStringLiteral("ReplayStandInMaskTime"));
    m_total->setFixedHeight(20);

    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addSpacing(40);
    row->addWidget(m_play);
    row->addWidget(m_pause);
    row->addSpacing(40);
    row->addWidget(m_slider, 1);
    row->addSpacing(20);
    row->addWidget(m_current);
    row->addWidget(m_total);
    row->addSpacing(20);
    // Matches the initial m_state, which is Playing.
    setPlayButtons(true);

    // The buttons swap before the signal goes out, so a directly connected slot that calls
    // setState has the last word. m_state itself stays as it was until setState is called.
    connect(m_play, &QPushButton::clicked, this, [this] {
        setPlayButtons(true);
        emit signal_play();
    });
    connect(m_pause, &QPushButton::clicked, this, [this] {
        setPlayButtons(false);
        emit signal_pause();
    });
    connect(m_slider, &QSlider::sliderPressed, this, [this] { m_sliderPressed = true; });
    // The flag is cleared before the signal, so a slot that answers with setPosition is not turned
    // away.
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        m_sliderPressed = false;
        emit signal_posChanged(m_slider->value());
    });

    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(kHideAfterMs);
    connect(m_hideTimer, &QTimer::timeout, m_bar, &QWidget::hide);
}

// Negative input counts as 0. For 3725 the parts are 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 =
// 5, giving "01:02:05".
QString ReplayMaskLayer::timeText(int seconds)
{
    seconds = qMax(0, seconds);
    return QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void ReplayMaskLayer::setPlayButtons(bool playing)
{
    m_play->setVisible(!playing);
    m_pause->setVisible(playing);
}

void ReplayMaskLayer::setControlsEnabled(bool enabled)
{
    m_controlsEnabled = enabled;
    m_slider->setEnabled(enabled);
    m_play->setEnabled(enabled);
    m_pause->setEnabled(enabled);
}

// While the handle is held the time label stands still too. Moving the slider from here emits no
// signal_posChanged, since that hangs on the release of the handle, so playback updates never come
// back as seeks.
void ReplayMaskLayer::setPosition(int seconds)
{
    if (m_sliderPressed)
        return;
    m_slider->setValue(seconds);
    m_current->setText(timeText(seconds));
}

void ReplayMaskLayer::setDuration(int seconds)
{
    // The slider clamps its value to this range, which is 0 to 0 at first, so a position set
    // before the duration does not move the handle.
    m_slider->setRange(0, qMax(0, seconds));
    m_total->setText(QLatin1Char('/') + timeText(seconds));
    placeKeyTime();
}

void ReplayMaskLayer::setTitle(const QString &title)
{
    m_endToast->setText(title);
}

QString ReplayMaskLayer::title() const
{
    return m_endToast->text();
}

int ReplayMaskLayer::sliderValue() const
{
    return m_slider->value();
}

int ReplayMaskLayer::duration() const
{
    return m_slider->maximum();
}

// A value outside the enum is remembered but leaves pictures and buttons alone; a click on the
// layer then emits nothing.
void ReplayMaskLayer::setState(int state)
{
    m_state = state;
    if (state < Playing || state > Ended)
        return;
    m_pauseIcon->setVisible(state == Paused);
    m_endToast->setVisible(state == Ended);
    m_loading->setVisible(state == Loading);
    m_loadingBack->setVisible(state == Loading);
    setPlayButtons(state == Playing);
    placeChildren();
}

void ReplayMaskLayer::setKeyTimeMark(int seconds)
{
    m_keyTime = seconds;
    if (!m_keyTimeMark) {
        m_keyTimeMark = new QLabel(m_bar);
        m_keyTimeMark->setObjectName(QStringLiteral("ReplayStandInMaskKeyTimeMark"));
        m_keyTimeMark->setFixedSize(4, 14);
    }
    placeKeyTime();
}

void ReplayMaskLayer::createKeyTimeLabel()
{
    if (m_keyTimeLabel)
        return;
    m_keyTimeLabel = new QLabel(this);
    m_keyTimeLabel->setObjectName(QStringLiteral("ReplayStandInMaskKeyTime"));
    m_keyTimeLabel->setFixedSize(76, 33);
    placeKeyTime();
}

// The mark is a child of the bar but the label is a child of the layer, so the label does not
// vanish with the bar and its visibility is set here. Both need a key time within 0 to the maximum
// and a range above zero; the initial -1 keeps them away.
void ReplayMaskLayer::placeKeyTime()
{
    if (!m_keyTimeMark)
        return;
    const int range = m_slider->maximum() - m_slider->minimum();
    const bool inside = m_keyTime >= 0 && range > 0 && m_keyTime <= m_slider->maximum();
    m_keyTimeMark->setVisible(inside && m_bar->isVisible());
    if (m_keyTimeLabel)
        m_keyTimeLabel->setVisible(inside && m_bar->isVisible());
    if (!inside)
        return;
    // The handle's centre travels the slider's width less one handle, starting half a handle in.
    // With the slider at x 100, 610 wide, a handle of 10 and key time 900 of 3600, x is 100 + 5 +
    // 150 = 255.
    const int handle = m_slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, m_slider);
    const int x = m_slider->x() + handle / 2
                  + QStyle::sliderPositionFromValue(0, range, m_keyTime, qMax(1, m_slider->width() - handle));
    m_keyTimeMark->move(x - m_keyTimeMark->width() / 2, (m_bar->height() - m_keyTimeMark->height()) / 2);
    m_keyTimeMark->raise();
    if (m_keyTimeLabel) {
        // The label lives in the layer's coordinates, so the point is mapped out of the bar first;
        // the label then sits 2 pixels above the bar.
        const QPoint at = m_bar->mapTo(this, QPoint(x, 0));
        m_keyTimeLabel->move(at.x() - m_keyTimeLabel->width() / 2, at.y() - m_keyTimeLabel->height() - 2);
        m_keyTimeLabel->raise();
    }
}

void ReplayMaskLayer::placeChildren()
{
    for (QWidget *middle : {static_cast<QWidget *>(m_pauseIcon), static_cast<QWidget *>(m_endToast),
                            static_cast<QWidget *>(m_loadingBack), static_cast<QWidget *>(m_loading)}) {
        middle->move((width() - middle->width()) / 2, (height() - middle->height()) / 2);
    }
    // The loading picture shares its centre with the larger backing and has to lie above it.
    m_loading->raise();
    // In a 1280 by 720 layer the bar is 960 wide at x 160 and y 660.
    const int barWidth = width() * 3 / 4;
    m_bar->setGeometry((width() - barWidth) / 2, height() - kBarBottomGap - kBarHeight, barWidth, kBarHeight);
    placeKeyTime();
}

void ReplayMaskLayer::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_controlsEnabled) {
        if (m_state == Playing)
            emit signal_pause();
        else if (m_state == Paused)
            emit signal_play();
    }
    QFrame::mouseReleaseEvent(event);
}

void ReplayMaskLayer::mouseMoveEvent(QMouseEvent *event)
{
    if (m_bar->isHidden()) {
        m_bar->show();
        placeKeyTime();
    }
    // Resting over the bar stops the countdown; a move elsewhere restarts it in full.
    if (m_bar->geometry().contains(event->pos()))
        m_hideTimer->stop();
    else
        m_hideTimer->start();
    QFrame::mouseMoveEvent(event);
}

// Swallowing presses and releases keeps a click in a gap of the bar from climbing to the layer,
// where it would toggle playback.
bool ReplayMaskLayer::eventFilter(QObject *watched, QEvent *event)
{
    // Clicks on the bar stay on the bar.
    if (watched == m_bar && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease))
        return true;
    // Deferred to the event loop so that the bar has finished showing or hiding when its
    // visibility is read.
    if (watched == m_bar && (event->type() == QEvent::Hide || event->type() == QEvent::Show))
        QTimer::singleShot(0, this, [this] { placeKeyTime(); });
    return QFrame::eventFilter(watched, event);
}

void ReplayMaskLayer::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    placeChildren();
}

void ReplayMaskLayer::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    m_bar->show();
    m_hideTimer->start();
    placeChildren();
}

} // namespace OV
