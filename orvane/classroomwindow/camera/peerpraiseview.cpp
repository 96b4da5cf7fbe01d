/*
 * Takes a praise from the click to the tile: it checks the limit, has the course service record
 * the praise, then sends it to the room. The tile's count doesn't change on that path;
 * setPraised() plays the animation and adds to the count after a delay. m_busy spans the whole
 * trip and drops further clicks until a refusal or that count update clears it. The limit and the
 * number given are shared by all instances, while the count shown belongs to one tile.
 */
#include "orvane/classroomwindow/camera/peerpraiseview.h"

#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/camerastrings.h"
#include "orvane/classroomwindow/camera/peerview.h"
#include "base/lottie/lottieview.h"
#include "base/player/shortsound.h"
#include "base/widgets/toastwidget.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/http/coursehttphelper.h"

#include <QLabel>
#include <QTimer>

namespace OV {

namespace {

// With the limit still 0, each praise is refused, since 0 < 0 + 1; setPraiseLimit() has to come
// first.
int s_praiseLimit = 0;
int s_praisesGiven = 0;


} // namespace

PeerPraiseView::PeerPraiseView(int uid, QWidget *parent, CameraContext *context)
    : QWidget(parent), m_context(CameraContext::orDefault(context)), m_uid(uid)
{
    setObjectName(QStringLiteral("PraiseView"));
}

PeerPraiseView::~PeerPraiseView() = default;

// Builds the labels on demand, so the result is never null even on a tile without praises.
QLabel *PeerPraiseView::iconLabel() const
{
    const_cast<PeerPraiseView *>(this)->makeCountLabels();
    return m_icon;
}

QLabel *PeerPraiseView::countLabel() const
{
    const_cast<PeerPraiseView *>(this)->makeCountLabels();
    return m_countLabel;
}

// The two labels are made together, so a set m_icon stands for both here and in showCount() and
// resizeEvent().
void PeerPraiseView::makeCountLabels()
{
    // Most tiles are never praised: a strip of them is built without these.
    if (m_icon)
        return;
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("PraiseIcon"));
    m_icon->setFixedSize(16, 16);
    m_icon->move(7, 7);
    m_icon->hide();

    m_countLabel = new QLabel(this);
    m_countLabel->setObjectName(QStringLiteral("PraiseLabel"));
    m_countLabel->setFixedSize(50, 16);
    m_countLabel->move(26, 7);
    m_countLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_countLabel->setTextFormat(Qt::PlainText);
    shadowTileText(m_countLabel);
    m_countLabel->hide();
    // Under a running praise animation, as if they had been there first.
    m_countLabel->lower();
    m_icon->lower();
}

void PeerPraiseView::setPraiseLimit(int limit)
{
    s_praiseLimit = limit;
}

void PeerPraiseView::setPraiseCount(int count)
{
    s_praisesGiven = count;
}

int PeerPraiseView::praiseLimit()
{
    return s_praiseLimit;
}

int PeerPraiseView::praiseCount()
{
    return s_praisesGiven;
}

// Sending a praise doesn't raise the total by itself; it changes only here and in
// setPraiseCount().
void PeerPraiseView::increasePraiseCount()
{
    ++s_praisesGiven;
}

void PeerPraiseView::praise()
{
    qInfo().noquote() << QStringLiteral("praise:") << m_busy;
    if (!m_busy)
        onPraiseButtonClicked();
}

// Every failure on the sending path ends here, because a busy flag left set would block later
// clicks.
void PeerPraiseView::refuse(const QString &message)
{
    m_busy = false;
    ToastWidget::showToast(this, message, 3000);
}

void PeerPraiseView::onPraiseButtonClicked()
{
    m_busy = true;
    // Asks whether one more would pass the limit: with a limit of 5, the fifth praise passes (5 <
    // 5 is false) and the sixth is refused (5 < 6).
    if (s_praiseLimit < s_praisesGiven + 1) {
        refuse(cameraText("IDS_PRAISE_EXCEEDED").arg(s_praiseLimit));
        return;
    }
    // The course service records the praise first; the room hears of it only once recorded,
    // so a refused praise is never shown anywhere.
    const QString courseId = m_context->courseInfo().course_id;
    // One helper serves one request. Being a child of this view it can't outlive it, and it's
    // released with deleteLater() because the handlers run inside its own signals.
    auto *client = new CourseHttpHelper(this);
    connect(client, &CourseHttpHelper::givePraiseReply, this,
            [this, client](QSharedPointer<OV::GivePraiseResponse> response) {
                client->deleteLater();
                onGivePraiseReply(response);
            });
    connect(client, &CourseHttpHelper::givePraiseNetError, this,
            [this, client](int code, const QString &message) {
                client->deleteLater();
                qWarning().noquote() << QStringLiteral("PeerPraiseView: give_praise failed")
                                     << code << message;
                refuse(cameraText("IDS_NET_ERROR"));
            });
    GivePraiseRequest request;
    request.uid = m_uid;
    request.course_id = courseId;
    client->givePraiseRequest(request);
}

// A missing response is logged as code -1 and refused like a nonzero code. The service's own text
// is shown if there is one, otherwise the general limit message.
void PeerPraiseView::onGivePraiseReply(QSharedPointer<OV::GivePraiseResponse> response)
{
    if (!response || response->code != 0) {
        const int code = response ? response->code : -1;
        qWarning().noquote() << QStringLiteral("PeerPraiseView: give_praise refused, code")
                             << code;
        refuse(response && !response->error_text.isEmpty() ? response->error_text
                                                           : cameraText("IDS_PRAISE_REACH_UPPER_LIMIT"));
        return;
    }
    ZoneFrameWrapper *room = m_context->room();
    if (!room || room->GivePraise(uint(m_uid)) != 0) {
        qWarning().noquote() << QStringLiteral("PeerPraiseView: the praise could not be sent");
        refuse(cameraText("IDS_NET_ERROR"));
    }
    // Otherwise busy stays until the praise comes back to this tile.
}

// The first call starts the sound, the animation and the timer; calls before the timer fires only
// add to m_pending. Three calls in that time on a tile showing 2 give one animation and then 5.
void PeerPraiseView::setPraised()
{
    qInfo().noquote() << QStringLiteral("setPraised");
    ++m_pending;
    if (m_updateDue)
        return;
    qInfo().noquote() << QStringLiteral("playPraiseAnimation");
    playPraiseAnimation();
    m_updateDue = true;
    // Bound to this view, so the update is dropped if the view is destroyed first. It also frees
    // m_busy, ending the wait begun by a click.
    QTimer::singleShot(kCountUpdateMs, this, [this] {
        if (m_pending != 0) {
            m_count += m_pending;
            showCount();
        }
        m_busy = false;
        m_animation.clear();
        m_pending = 0;
        m_updateDue = false;
    });
}

// A count of 0 creates no labels, but hides them if they already exist.
void PeerPraiseView::showCount()
{
    if (m_count == 0 && !m_icon)
        return;
    makeCountLabels();
    m_icon->setVisible(m_count != 0);
    m_countLabel->setVisible(m_count != 0);
    m_countLabel->setText(cameraText("IDS_MULTIPLY") + QString::number(m_count));
}

// Replaces the total without animation. Praises still pending are added on top: setting 7 with one
// pending ends at 8.
void PeerPraiseView::setCount(int count)
{
    if (count == m_count)
        return;
    m_count = count;
    showCount();
}

void PeerPraiseView::playPraiseAnimation()
{
    // The sound object is made at the first praise and used again. It plays even if an earlier
    // animation is still running, in which case no second one is started.
    if (!m_sound)
        m_sound = new Media::ShortSound(QStringLiteral("qrc:/sound/Praise.wav"), this);
    m_sound->play();
    if (m_animation)
        return;
    auto *view = new LottieView(QStringLiteral(":/Lottie/PraiseAnimation.json"),
                                LottieView::PlayOnce | LottieView::AutoPlay
                                    | LottieView::DeleteWhenFinished,
                                this);
    m_animation = view;
    // Lifts this view above its siblings so they don't cover the animation.
    raise();
    emit animationStarted();
    view->show();
    view->resize(size());
    connect(view, &LottieView::finished, this, &PeerPraiseView::onPraiseAnimationFinished);
}

void PeerPraiseView::onPraiseAnimationFinished()
{
}

// A running animation was sized to the old area, so it's dropped rather than stretched. The timer
// in setPraised() is untouched, so the count still gets updated.
void PeerPraiseView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_icon) {
        m_icon->move(7, 7);
        m_countLabel->move(26, 7);
    }
    if (m_animation) {
        m_animation->deleteLater();
        m_animation.clear();
    }
}

} // namespace OV
