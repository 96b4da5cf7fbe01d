/*
 * Shows a countdown banner on the classroom window and removes it when the time runs out. The
 * constructor builds the row, places the banner and starts a repeating timer; each tick lowers the
 * remaining seconds and rewrites the label, or closes the banner. Signals of the parent window
 * move it for full screen, move it back, or close it before a rebuild. The first show fades it in
 * through an opacity effect, which then gives way to the shadow.
 */
#include "orvane/classroomwindow/room/classovernotificationwidget.h"

#include "base/locale.h"
#include "base/widgets/customaroundshadoweffect.h"
#include "orvane/classroomwindow/classroomwindow.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTime>
#include <QTimer>

namespace OV {

namespace {

int &tickInterval()
{
    static int ms = 1000;
    return ms;
}

// A default QSize is -1 by -1, so an unknown size counts as 0 and does not pull the sum up by a
// pixel.
int heightOf(const QSize &size)
{
    return size.isValid() ? size.height() : 0;
}

} // namespace

// Zero and negative values fall back to 1000. The constructor reads the value once, so a running
// banner keeps its tick.
void ClassOverNotificationWidget::setTickIntervalMs(int ms)
{
    tickInterval() = ms > 0 ? ms : 1000;
}

int ClassOverNotificationWidget::tickIntervalMs()
{
    return tickInterval();
}

// Whole hours drop out and nothing is zero-padded: 1200 gives "20" and "0", 3725 (1:02:05) gives
// "2" and "5".
QString ClassOverNotificationWidget::countdownText(int remainingSecs)
{
    const QTime t = QTime(0, 0).addSecs(remainingSecs);
    return Locale::instance()
        .GetStringFromID(QStringLiteral("IDS_CLASS_ALMOST_OVER"))
        .arg(QString::number(t.minute()), QString::number(t.second()));
}

ClassOverNotificationWidget::ClassOverNotificationWidget(int remainingSecs, QWidget *parent)
    : QFrame(parent)
    , m_remaining(remainingSecs)
{
    setObjectName(QStringLiteral("ClassOverNotificationWidget"));
    setFixedSize(210, 36);
    // Each close() therefore also deletes the banner, and its timer goes with it as a child.
    setAttribute(Qt::WA_DeleteOnClose);

    m_shadow = new CustomAroundShadowEffect(this);
    m_shadow->setBlurRadius(10.0);
    m_shadow->setDistance(2.0);
    m_shadow->setColor(QColor(43, 54, 62, 20));
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(0);
    // A widget holds one graphics effect at a time, so the shadow waits until the fade is over.
    setGraphicsEffect(m_opacity);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    row->addSpacing(20);
    auto *dot = new QLabel(this);
    dot->setObjectName(QStringLiteral("ClassOverNotificationWidget_dot"));
    dot->setFixedSize(15, 15);
    row->addWidget(dot, 0, Qt::AlignVCenter);
    m_countdown = new QLabel(this);
    m_countdown->setObjectName(QStringLiteral("ClassOverNotificationWidget_countdown"));
    m_countdown->setTextFormat(Qt::PlainText);
    m_countdown->setText(countdownText(m_remaining));
    row->addWidget(m_countdown, 0, Qt::AlignVCenter);
    row->addStretch();

    placeNormally();

    m_timer = new QTimer(this);
    m_timer->setInterval(tickIntervalMs());
    connect(m_timer, &QTimer::timeout, this, &ClassOverNotificationWidget::onTimeout);
    m_timer->start();

    if (auto *window = qobject_cast<ClassroomWindow *>(parent)) {
        connect(window, &ClassroomWindow::signal_enterFullScreen, this,
                &ClassOverNotificationWidget::onEnetrFullScreen);
        connect(window, &ClassroomWindow::signal_restoreNormalWindow, this,
                &ClassOverNotificationWidget::onLeaveFullScreen);
        connect(window, &ClassroomWindow::signal_prepareRebuild, this,
                &ClassOverNotificationWidget::onPrepareRebuild);
    }
}

ClassOverNotificationWidget::~ClassOverNotificationWidget() = default;

// Counts ticks, not clock time: started at 2, the banner shows 1 after the first tick and closes
// on the second.
void ClassOverNotificationWidget::onTimeout()
{
    --m_remaining;
    if (m_remaining > 0)
        m_countdown->setText(countdownText(m_remaining));
    else
        close();
}

// In a window 1280 wide x is 1280 - 210 - 60 = 1010. With a strip of 120 and a title bar of 40, y
// is 202; if either size is invalid, y is 215.
void ClassOverNotificationWidget::placeNormally()
{
    auto *window = qobject_cast<ClassroomWindow *>(parentWidget());
    if (!window)
        return;
    const QSize strip = window->cameraViewSize();
    const QSize title = window->titlebarSize();
    const int x = window->width() - width() - 60;
    const int y = strip.isValid() && title.isValid() ? strip.height() + title.height() + 42 : 215;
    move(x, y);
    raise();
}

void ClassOverNotificationWidget::onEnetrFullScreen()
{
    auto *window = qobject_cast<ClassroomWindow *>(parentWidget());
    if (!window)
        return;
    move(window->width() - width() - 80,
         heightOf(window->cameraViewSize()) + heightOf(window->titlebarSize()) + 40);
    raise();
}

void ClassOverNotificationWidget::onLeaveFullScreen()
{
    placeNormally();
}

void ClassOverNotificationWidget::onPrepareRebuild()
{
    close();
}

void ClassOverNotificationWidget::showEvent(QShowEvent *event)
{
    // m_fading keeps a second show during the fade from starting another animation.
    if (m_opacity && !m_fading) {
        m_fading = true;
        auto *fade = new QPropertyAnimation(m_opacity, "opacity", this);
        fade->setDuration(kFadeInMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        connect(fade, &QPropertyAnimation::finished, this, [this] {
            // Installing the shadow discards the opacity effect: later shows do not fade.
            setGraphicsEffect(m_shadow);
            m_opacity = nullptr;
            m_fading = false;
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    QFrame::showEvent(event);
}

} // namespace OV
