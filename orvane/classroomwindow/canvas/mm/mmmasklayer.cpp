/*
 * Draws playback feedback over a medium and turns mouse input into requests. The owner pushes
 * state in through the setters, which update the middle labels and pass times and loop mode on to
 * the tool bar. User actions go the other way as signals, and a click on the overlay itself
 * changes nothing on screen until the owner answers with setState. One single-shot timer hides the
 * bar. The key-time label needs an accepted setKeyTimeMark before createKeyTimeLabel.
 */
#include "orvane/classroomwindow/canvas/mm/mmmasklayer.h"

#include "base/widgets/labels.h"

#include <QLabel>
#include <QMouseEvent>
#include <QMovie>

namespace OV {

namespace {

QLabel *makeLabel(const char *name, const QSize &size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFixedSize(size);
    label->hide();
    return label;
}

// Works on sizes alone, so the child must be a direct child of the area: a 60 wide icon in an 800
// wide overlay lands at x = 370.
void centre(QWidget *child, const QSize &in)
{
    child->move((in.width() - child->width()) / 2, (in.height() - child->height()) / 2);
}

} // namespace

MMMaskLayer::MMMaskLayer(MMToolbarView::LoopButtons loopButtons, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("MMMaskLayer"));
    m_pauseIcon = makeLabel("ReplayMaskLayerPauseIcon", QSize(60, 60), this);
    m_endToast = makeLabel("ReplayMaskLayerEndToast", QSize(150, 50), this);
    m_endToast->setAlignment(Qt::AlignCenter);
    // The backdrop lies under the animation: made first.
    m_loadingBack = makeLabel("ReplayMaskLayerLoadingBackLabel", QSize(60, 60), this);
    m_loading = new MovieLabel(this);
    m_loading->setFixedSize(48, 48);
    // setLoadingShown alone starts and stops the movie, so it does not run while the animation is
    // hidden.
    m_loading->disableAutoPlay();
    m_movie = new QMovie(QStringLiteral(":/Image/Main/ReloadIcon.gif"), QByteArray(), m_loading);
    m_movie->setScaledSize(QSize(48, 48));
    m_loading->setMovie(m_movie);
    m_loading->hide();

    m_toolbar = new MMToolbarView(loopButtons, this);
    // The filter lets the overlay notice the bar hiding, whoever hides it, and take the key-time
    // label away with it.
    m_toolbar->installEventFilter(this);
    // Matches the initial m_state, Playing, so the bar and the overlay agree before the first
    // setState.
    m_toolbar->setPlayState(1);

    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(3000);
    connect(&m_hideTimer, &QTimer::timeout, m_toolbar, &QWidget::hide);

    connect(m_toolbar, &MMToolbarView::playButtonClicked, this, &MMMaskLayer::signal_play);
    connect(m_toolbar, &MMToolbarView::pauseButtonClicked, this, &MMMaskLayer::signal_pause);
    connect(m_toolbar, &MMToolbarView::sliderPosChanged, this, &MMMaskLayer::signal_posChanged);
    connect(m_toolbar, &MMToolbarView::loopBtnClicked, this, &MMMaskLayer::signal_loopClicked);
    connect(m_toolbar, &MMToolbarView::notLoopBtnClicked, this, &MMMaskLayer::signal_notLoopClicked);

    // Without tracking, Qt sends move events only while a button is held, and a plain hover would
    // not bring the bar back.
    setMouseTracking(true);
}

void MMMaskLayer::setControlsEnabled(bool enabled)
{
    // The flag is kept here as well because mouseReleaseEvent checks it; disabling the bar's
    // widgets does not stop clicks on the overlay.
    m_controlsEnabled = enabled;
    m_toolbar->setControlsEnabled(enabled);
}

void MMMaskLayer::setPosition(int seconds)
{
    m_toolbar->setPosition(seconds);
}

void MMMaskLayer::setDuration(int seconds)
{
    m_toolbar->setDuration(seconds);
}

void MMMaskLayer::setTitle(const QString &title)
{
    // The title is the end toast's text, so it is seen only in the Ended state.
    m_endToast->setText(title);
}

void MMMaskLayer::setLoadingShown(bool shown)
{
    m_loadingBack->setVisible(shown);
    m_loading->setVisible(shown);
    if (shown) {
        // The order matters: the backdrop is raised first and the animation after it, which leaves
        // the animation on top.
        m_loadingBack->raise();
        m_loading->raise();
        m_movie->start();
    } else {
        m_movie->stop();
    }
}

void MMMaskLayer::setState(int state)
{
    // Stored before the switch, so an unknown value leaves the picture as it was but still makes
    // mouseReleaseEvent ignore clicks.
    m_state = state;
    switch (state) {
    case Playing:
        m_pauseIcon->hide();
        m_endToast->hide();
        m_toolbar->setPlayState(1);
        setLoadingShown(false);
        break;
    case Paused:
        m_pauseIcon->show();
        m_endToast->hide();
        m_toolbar->setPlayState(2);
        setLoadingShown(false);
        break;
    case Loading:
        m_pauseIcon->hide();
        m_endToast->hide();
        // While loading the bar offers its play button, but a click on the overlay does nothing
        // because the state is neither Playing nor Paused.
        m_toolbar->setPlayState(2);
        setLoadingShown(true);
        break;
    case Ended:
        m_pauseIcon->hide();
        m_endToast->show();
        m_toolbar->setPlayState(0);
        setLoadingShown(false);
        break;
    default:
        break;
    }
}

void MMMaskLayer::setLoop(bool loop)
{
    m_toolbar->setLoop(loop);
}

int MMMaskLayer::sliderValue() const
{
    return m_toolbar->slider()->value();
}

void MMMaskLayer::setKeyTimeMark(int seconds)
{
    m_toolbar->setKeyTimeMark(seconds);
    // The bar refuses seconds outside its range and may then have no mark. The mark is made once,
    // so the comparison keeps later calls from installing the filter again.
    QLabel *mark = m_toolbar->keyTimeMark();
    if (mark && mark != m_watchedMark) {
        m_watchedMark = mark;
        mark->installEventFilter(this);
    }
}

void MMMaskLayer::createKeyTimeLabel()
{
    if (m_keyTimeLabel || !m_toolbar->keyTimeMark())
        return;
    m_keyTimeLabel = makeLabel("MMMaskLayerKeyTime", QSize(76, 33), this);
    placeKeyTimeLabel();
}

// Centred over the mark, its bottom one mark height above the mark's top.
void MMMaskLayer::placeKeyTimeLabel()
{
    QLabel *mark = m_toolbar->keyTimeMark();
    if (!m_keyTimeLabel || !mark)
        return;
    // The mark is a child of the bar and the label a child of the overlay, so the position is
    // mapped first. With the 4 by 14 mark at (400, 553) and the 76 by 33 label, x is 400 + 2 - 38
    // = 364 and y is 553 - 14 - 33 = 506.
    const QPoint markTop = mark->mapTo(this, QPoint(0, 0));
    const int x = markTop.x() + mark->width() / 2 - m_keyTimeLabel->width() / 2;
    const int y = markTop.y() - mark->height() - m_keyTimeLabel->height();
    m_keyTimeLabel->move(x, y);
    m_keyTimeLabel->raise();
}

bool MMMaskLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_toolbar) {
        // The label is not the bar's child, so it would stay on screen alone when the bar hides.
        if (event->type() == QEvent::Hide && m_keyTimeLabel)
            m_keyTimeLabel->hide();
    } else if (watched == m_watchedMark) {
        switch (event->type()) {
        case QEvent::Enter:
            if (m_keyTimeLabel) {
                // Placed again on each entry, since the bar may have moved since the last one.
                placeKeyTimeLabel();
                m_keyTimeLabel->show();
            }
            break;
        case QEvent::Leave:
            if (m_keyTimeLabel)
                m_keyTimeLabel->hide();
            break;
        case QEvent::MouseButtonPress:
            // Asks for a seek to the recorded key second, not to the pixel pressed. Returning true
            // consumes the press.
            emit signal_posChanged(m_toolbar->keyTimeSecond());
            return true;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Only asks for the toggle: m_state stays the same until the owner calls setState. Clicks on the
// bar's own surface do not arrive here, because the bar accepts them.
void MMMaskLayer::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_controlsEnabled) {
        if (m_state == Playing)
            emit signal_pause();
        else if (m_state == Paused)
            emit signal_play();
    }
    QFrame::mouseReleaseEvent(event);
}

void MMMaskLayer::mouseMoveEvent(QMouseEvent *event)
{
    if (m_toolbar->isHidden())
        m_toolbar->show();
    // The bar's geometry is in the overlay's coordinates, so the pointer is compared there:
    // the overlay need not sit at its parent's origin (the replay view places it elsewhere).
    if (m_toolbar->geometry().contains(event->pos()))
        m_hideTimer.stop();
    else
        m_hideTimer.start();
    QFrame::mouseMoveEvent(event);
}

void MMMaskLayer::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // The timer may have hidden the bar earlier, so each showing of the overlay brings it back and
    // starts the countdown without waiting for a mouse move.
    m_toolbar->show();
    m_hideTimer.start();
}

void MMMaskLayer::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    const QSize area = size();
    centre(m_pauseIcon, area);
    centre(m_endToast, area);
    centre(m_loadingBack, area);
    centre(m_loading, area);
    // The bar takes three quarters of the width and ends 20 pixels above the bottom. In an 800 by
    // 600 overlay the 40 high bar is 600 wide and sits at (100, 540).
    const int barWidth = area.width() * 3 / 4;
    m_toolbar->setGeometry((area.width() - barWidth) / 2, area.height() - 20 - m_toolbar->height(),
                           barWidth, m_toolbar->height());
    // Comes after the bar's new geometry, from which the label's place is derived.
    placeKeyTimeLabel();
}

} // namespace OV
