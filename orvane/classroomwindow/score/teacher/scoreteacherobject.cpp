/*
 * Ties the teacher's gift roster, the card panel and the score requests together. The roster
 * object exists from construction and is filled by the first reply; the panel is built at the
 * first opening and takes its rows from the roster. Pushes and room events change roster items,
 * and the panel follows through the items' signals. A reminder runs the other way: the panel sends
 * it, and its signals move the item from NeedRemind through Reminding to Choosing, or back to
 * NeedRemind on a network error.
 */
#include "orvane/classroomwindow/score/teacher/scoreteacherobject.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/score/teacher/scoreusergiftinfomanager.h"
#include "orvane/classroomwindow/score/teacher/scoreusergiftwidget.h"
#include "orvane/mainwindow/score/scorenotifier.h"

#include <QtDebug>

namespace OV {

// The parameter is already moved into the base when m_roster is built, so the room is read through
// this->environment(); the bare name would mean the moved-from parameter.
ScoreTeacherObject::ScoreTeacherObject(QObject *parent, ScoreEnvironment environment)
    : ScoreBaseObject(parent, std::move(environment))
    , m_roster(new ScoreUserGiftInfoManager(this->environment().roomOrDefault(), this))
{
    connect(scoreClient(), &ScoreHttpHelper::getUserGiftInfoResp, this, &ScoreTeacherObject::onGetUserGiftInfoFinished);
    connect(scoreClient(), &ScoreHttpHelper::getUserGiftInfoNetError, this,
            &ScoreTeacherObject::onGetUserGiftInfoNetError);
    connect(notifier(), &ScoreNotifier::teacherWhenStudentFinishChooseGift, this,
            &ScoreTeacherObject::onStudentFinishedChooseGift);
    connect(scoreClient(), &ScoreHttpHelper::distributeScoreTipsResp, this,
            &ScoreTeacherObject::onDistributeTipsFinished);
    connect(notifier(), &ScoreNotifier::getGiftItem, m_roster, &ScoreUserGiftInfoManager::onGiftItemReceived);
}

ScoreTeacherObject::~ScoreTeacherObject()
{
    // The panel belongs to the canvas; it must not reach into a half-gone object.
    if (m_panel)
        disconnect(m_panel, nullptr, this, nullptr);
}

void ScoreTeacherObject::openScorePanel()
{
    if (!m_panel)
        createUserGiftWidget();
    // Until a roster arrived (a failed request leaves none), every opening asks again.
    if (!m_rosterLoaded && !m_rosterAsked) {
        // Set before the request, because both reply handlers clear it; set afterwards, it could
        // stay true and block later openings.
        m_rosterAsked = true;
        scoreClient()->getUserGiftInfo(environment().courseIdOrDefault());
    }
    m_panel->show();
}

void ScoreTeacherObject::createUserGiftWidget()
{
    auto *panel = new ScoreUserGiftWidget(host(), environment());
    m_panel = panel;
    connect(panel, &ScoreUserGiftWidget::remindRewardFinished, this, &ScoreTeacherObject::onRemindFinshed);
    connect(panel, &ScoreUserGiftWidget::waitRemindResponse, m_roster, &ScoreUserGiftInfoManager::onWaitRemindResponse);
    connect(panel, &ScoreUserGiftWidget::remindNetError, m_roster, &ScoreUserGiftInfoManager::onRemindFailed);
    connect(panel, &ScoreUserGiftWidget::distributeTips, this, &ScoreTeacherObject::onDistributeTips);
    connect(scoreClient(), &ScoreHttpHelper::distributeScoreTipsNetError, panel,
            &ScoreUserGiftWidget::onDistributeTipsNetError);
    // A panel built after the reply gets the stored roster. The 0 starts no countdown; the panel's
    // own request on showing brings the time left.
    if (m_rosterLoaded)
        panel->setUserGiftInfo(m_roster->items(), m_roster->noneHasGift(), 0);
}

void ScoreTeacherObject::onGetUserGiftInfoFinished(GetUserGiftInfoResponse &resp)
{
    m_rosterAsked = false;
    // The first reply wins: a later one would replace items whose states pushes and reminders have
    // since moved on.
    if (m_rosterLoaded)
        return;
    m_rosterLoaded = true;
    m_roster->setUserGiftInfos(resp);
    if (m_panel)
        m_panel->setUserGiftInfo(m_roster->items(), m_roster->noneHasGift(), resp.left_time);
}

void ScoreTeacherObject::onGetUserGiftInfoNetError()
{
    m_rosterAsked = false;
    qWarning() << "ScoreTeacherObject: the roster request failed; the next opening asks again";
    if (m_panel) {
        ToastWidget::showToast(m_panel, Locale::instance().GetStringFromID(QStringLiteral("IDS_GET_SEND_CARD_PERMITION_NET_ERROR")),
                               3000);
    }
}

void ScoreTeacherObject::onStudentFinishedChooseGift(FinishedChooseGiftNotifyResp resp)
{
    m_roster->setChosenGift(resp.uid, resp.gift_name);
}

void ScoreTeacherObject::onDistributeTips()
{
    scoreClient()->distributeScoreTips(environment().courseIdOrDefault(), m_roster->uidsToRemind());
}

void ScoreTeacherObject::onDistributeTipsFinished()
{
    if (m_panel)
        m_panel->onDistributeTipsFinished();
    // Items are in None when the whole roster came without gifts. Absent students move to Choosing
    // too, though uidsToRemind() left them out; onUserAdded() turns that into NeedRemind when they
    // join.
    for (ScoreUserGiftInfoItem *item : m_roster->items()) {
        if (item->state() == ScoreGiftState::None && !item->hasGift())
            item->setState(ScoreGiftState::Choosing);
    }
}

void ScoreTeacherObject::onRemindFinshed(uint uid)
{
    ScoreUserGiftInfoItem *item = m_roster->item(uid);
    // A push may have changed the state while the reminder was under way, say to GotFinalGift; the
    // late reply must not overwrite it.
    if (item && item->state() == ScoreGiftState::Reminding)
        item->setState(ScoreGiftState::Choosing);
}

} // namespace OV
