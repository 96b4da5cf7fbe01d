/*
 * Turns the notifier's score events into dialogs, with at most one card list open at a time. A new
 * list opens at once or waits in m_pending; the destruction of the open dialog triggers
 * shouldShowNextCardList, which takes the next list or, when none waits, opens a postponed gift
 * chooser. A chosen gift goes to the score client, whose response closes the chooser and whose
 * network error leaves it open. The dialogs are parented to host() and delete themselves, so they
 * are held only through guarded pointers.
 */
#include "orvane/classroomwindow/score/student/scorestudentobject.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/score/student/cardlist/scorecardlistwidget.h"
#include "orvane/classroomwindow/score/student/choosegift/scorechoosegiftwidget.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/mainwindow/score/scorenotifier.h"

#include <QTimer>
#include <QtDebug>

namespace OV {

namespace {

constexpr int kCompetitionReason = 2;

} // namespace

ScoreStudentObject::ScoreStudentObject(QObject *parent, ScoreEnvironment environment)
    : ScoreBaseObject(parent, std::move(environment))
    , m_nextTimer(new QTimer(this))
    , m_competitionTimer(new QTimer(this))
{
    // This timer repeats, unlike the competition timer; onShowNextTimout and
    // shouldShowNextCardList stop it.
    m_nextTimer->setInterval(kNextListDelayMs);
    m_competitionTimer->setInterval(kCompetitionWaitMs);
    m_competitionTimer->setSingleShot(true);
    connect(notifier(), &ScoreNotifier::studentGetScoreCard, this, &ScoreStudentObject::onStudentGetCard);
    connect(notifier(), &ScoreNotifier::studentNeedChooseGift, this, &ScoreStudentObject::onNeedChooseGift);
    connect(scoreClient(), &ScoreHttpHelper::setTargetRewardResp, this, &ScoreStudentObject::onSetTargetRewardResp);
    connect(scoreClient(), &ScoreHttpHelper::setTargetRewardNetError, this,
            &ScoreStudentObject::onSetTargetRewardNetError);
    connect(m_nextTimer, &QTimer::timeout, this, &ScoreStudentObject::onShowNextTimout);
    // The competition's result banner did not report its end in time: the list goes on.
    connect(m_competitionTimer, &QTimer::timeout, this, [this] {
        qInfo() << "ScoreStudentObject: no result banner closed in time, the waiting card list opens";
        onPKResultWidgetDestroyed();
    });
}

ScoreStudentObject::~ScoreStudentObject()
{
    // The dialogs belong to the canvas; they must not call back into a half-gone object.
    if (m_cardList)
        disconnect(m_cardList, nullptr, this, nullptr);
    if (m_chooseGift)
        disconnect(m_chooseGift, nullptr, this, nullptr);
}

void ScoreStudentObject::openScorePanel()
{
}

// On a running timer the new interval also starts the wait over.
void ScoreStudentObject::setNextListDelayMs(int ms)
{
    m_nextTimer->setInterval(ms);
}

void ScoreStudentObject::setCompetitionWaitMs(int ms)
{
    m_competitionTimer->setInterval(ms);
}

// Cards of 10, 20 and 30 with curr_score and max_score both 100 become one card of 60, so a single
// flip takes the dialog from 40 to 100. An empty list that reaches the target becomes one card of
// 0, and a sum beyond unsigned int is capped. Other lists are returned unchanged.
GetScoreCardNotifyResp ScoreStudentObject::mergeReachedCardList(const GetScoreCardNotifyResp &resp)
{
    GetScoreCardNotifyResp copy = resp;
    if (resp.curr_score == resp.max_score) {
        quint64 sum = 0;
        for (const unsigned int points : resp.score_list)
            sum += points;
        copy.score_list = {unsigned(qMin<quint64>(sum, std::numeric_limits<unsigned int>::max()))};
    }
    return copy;
}

void ScoreStudentObject::onStudentGetCard(GetScoreCardNotifyResp resp)
{
    // The limit spares lists that reach the target, since they are merged into one card before
    // they are shown.
    if (resp.curr_score != resp.max_score && resp.score_list.size() > kMaxCards) {
        qWarning() << "ScoreStudentObject: dropped a card list of" << resp.score_list.size() << "cards";
        return;
    }
    // A competition list is always queued. The wait starts only when no dialog is open, because
    // closing an open one continues the queue anyway; a second list does not restart a running
    // wait.
    if (resp.send_card_reason == kCompetitionReason) {
        m_pending.append(resp);
        if (!m_cardList && !m_competitionTimer->isActive())
            m_competitionTimer->start();
        return;
    }
    if (m_cardList) {
        m_pending.append(resp);
        return;
    }
    createCardListWidget(resp);
}

// Callers make sure that no card list is open, as m_cardList is overwritten here.
void ScoreStudentObject::createCardListWidget(const GetScoreCardNotifyResp &resp)
{
    // From here on the closing of this dialog drives the queue, so the wait for the banner is no
    // longer needed.
    m_competitionTimer->stop();
    auto *widget = new ScoreCardListWidget(mergeReachedCardList(resp), host());
    m_cardList = widget;
    connect(widget, &ScoreCardListWidget::targetScoreReached, this, &ScoreStudentObject::onTargetScoreReached);
    connect(widget, &QObject::destroyed, this, &ScoreStudentObject::shouldShowNextCardList);
    connect(widget, &ScoreCardListWidget::allCardFlipped, this, &ScoreStudentObject::onAllCardFlipped);
    widget->show();
}

// With lists waiting, the dialog is closed after the delay without a click; otherwise it stays
// until the student closes it. A list that reached the target does not come through here, so its
// gift page is not closed by this timer.
void ScoreStudentObject::onAllCardFlipped()
{
    if (!m_pending.isEmpty())
        m_nextTimer->start();
}

void ScoreStudentObject::onShowNextTimout()
{
    // Closing deletes the dialog, and its destroyed() signal then leads to shouldShowNextCardList.
    if (m_cardList)
        m_cardList->close();
    m_nextTimer->stop();
}

void ScoreStudentObject::shouldShowNextCardList()
{
    m_cardList = nullptr;
    m_nextTimer->stop();
    // Waiting card lists go before the gift chooser, which opens only once the queue is empty.
    // Each call takes one list, the oldest.
    if (!m_pending.isEmpty()) {
        createCardListWidget(m_pending.takeFirst());
        return;
    }
    if (m_shouldShowGiftWidget) {
        m_shouldShowGiftWidget = false;
        onNeedChooseGift(m_giftList);
    }
}

void ScoreStudentObject::onPKResultWidgetDestroyed()
{
    // With a card list open nothing is done: its closing will take the next one from the queue.
    if (!m_cardList)
        shouldShowNextCardList();
}

void ScoreStudentObject::onTargetScoreReached()
{
    ScoreSyncCmd cmd;
    cmd.ver = 1;
    cmd.to_uid = 0;
    cmd.uid = environment().localUidOrDefault();
    cmd.user_name = environment().localNickNameOrDefault();
    // The picture address comes from the open dialog's own record, as m_pending may already hold
    // later lists.
    cmd.item_url = m_cardList ? m_cardList->itemUrl() : QString();
    if (ZoneFrameWrapper *room = environment().roomOrDefault()) {
        room->SendCtrlMsg(0, 0, &cmd);
        // Counts commands handed to the room, whatever becomes of them; without a room nothing is
        // sent or counted.
        ++m_syncSent;
    }
}

void ScoreStudentObject::onNeedChooseGift(const GetAvailableGiftListResponse &resp)
{
    qInfo() << "ScoreStudentObject::onNeedChooseGift";
    // Kept even if the chooser must wait, and searched again when the service confirms the choice.
    // A newer list replaces an older one, so a postponed chooser shows the newest gifts.
    m_giftList = resp;
    if (m_cardList) {
        qInfo() << "m_shouldShowGiftWidget = true;";
        m_shouldShowGiftWidget = true;
        return;
    }
    createChooseGiftWidget(resp);
}

void ScoreStudentObject::createChooseGiftWidget(const GetAvailableGiftListResponse &resp)
{
    // An open chooser holds the gifts it was built with; the choice is searched in the
    // newest list, so the dialog is built again from it.
    if (m_chooseGift) {
        ScoreChooseGiftWidget *old = m_chooseGift;
        // Cut off before closing, so the old dialog can no longer send a choice from its outdated
        // list.
        disconnect(old, nullptr, this, nullptr);
        m_chooseGift = nullptr;
        old->close();
    }
    qInfo() << "createChooseGiftWidget";
    auto *widget = new ScoreChooseGiftWidget(resp, host());
    m_chooseGift = widget;
    // The guarded pointer forgets the dialog when it goes; a destroyed() handler could only
    // see it half torn down.
    connect(widget, &ScoreChooseGiftWidget::chooseDone, this, &ScoreStudentObject::onGiftChooseDone);
    widget->show();
}

void ScoreStudentObject::onGiftChooseDone(qint64 itemId)
{
    scoreClient()->setTargetReward(itemId, environment().courseIdOrDefault(), environment().localUidOrDefault());
}

void ScoreStudentObject::onSetTargetRewardResp(SetTargetRewardResp &resp)
{
    // The response is matched by id to get the full gift for the callback. If the newest list
    // lacks that id, the callback is not called, but the chooser still closes.
    for (const AvailableGiftInfo &gift : qAsConst(m_giftList.items)) {
        if (gift.item_id != resp.item_id)
            continue;
        if (environment().chooseGiftDidFinish)
            environment().chooseGiftDidFinish(gift);
        break;
    }
    if (m_chooseGift) {
        ScoreChooseGiftWidget *widget = m_chooseGift;
        m_chooseGift = nullptr;
        widget->close();
    }
}

// The chooser stays open under the toast with its selection, so the student can confirm again; if
// it was closed meanwhile, the error is not shown.
void ScoreStudentObject::onSetTargetRewardNetError()
{
    if (m_chooseGift) {
        ToastWidget::showToast(m_chooseGift, Locale::instance().GetStringFromID(QStringLiteral("IDS_CHOOSE_GIFT_NET_ERROR")),
                               3000);
    }
}

} // namespace OV
