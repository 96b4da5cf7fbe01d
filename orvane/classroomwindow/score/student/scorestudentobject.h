#pragma once

#include "orvane/classroomwindow/score/scorebaseobject.h"
#include "orvane/classroomwindow/score/student/cardlist/scorecardlistwidget.h"
#include "orvane/classroomwindow/score/student/choosegift/scorechoosegiftwidget.h"
#include "orvane/http/scorehttphelper.h"

#include <QList>
#include <QPointer>

class QTimer;

namespace OV {

// The student's score object: card lists one at a time (later ones queued), the gift
// chooser, and the room's congratulation when the student's list reaches the target.
class ScoreStudentObject final : public ScoreBaseObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ScoreStudentObject)

public:
    static constexpr int kNextListDelayMs = 1000;
    // A list the team competition sent waits for the competition's result banner; a
    // banner that never closes must not keep it back longer than this.
    static constexpr int kCompetitionWaitMs = 5000;
    // A longer list is refused: no gift comes in that many cards, and the dialog could not
    // show them.
    static constexpr int kMaxCards = 200;

    explicit ScoreStudentObject(QObject *parent = nullptr, ScoreEnvironment environment = ScoreEnvironment());
    ~ScoreStudentObject() override;

    void openScorePanel() override;

    // The list as it is shown: a list that reaches the target shows one card of its sum.
    static GetScoreCardNotifyResp mergeReachedCardList(const GetScoreCardNotifyResp &resp);

    ScoreCardListWidget *cardListWidget() const { return m_cardList; }
    ScoreChooseGiftWidget *chooseGiftWidget() const { return m_chooseGift; }
    int pendingCardListCount() const { return m_pending.size(); }
    const GetAvailableGiftListResponse &keptGiftList() const { return m_giftList; }
    bool shouldShowGiftWidget() const { return m_shouldShowGiftWidget; }
    // Type-13 commands sent so far.
    int scoreSyncSent() const { return m_syncSent; }

    void setNextListDelayMs(int ms);
    void setCompetitionWaitMs(int ms);

public slots:
    void onStudentGetCard(OV::GetScoreCardNotifyResp resp);
    void onNeedChooseGift(const OV::GetAvailableGiftListResponse &resp);
    void onGiftChooseDone(qint64 itemId);
    void onSetTargetRewardResp(OV::SetTargetRewardResp &resp);
    void onSetTargetRewardNetError();
    void onTargetScoreReached();
    void onAllCardFlipped();
    void onShowNextTimout();
    void shouldShowNextCardList();
    void onPKResultWidgetDestroyed() override;

private:
    void createCardListWidget(const GetScoreCardNotifyResp &resp);
    void createChooseGiftWidget(const GetAvailableGiftListResponse &resp);

    GetAvailableGiftListResponse m_giftList;
    QList<GetScoreCardNotifyResp> m_pending;
    QPointer<ScoreCardListWidget> m_cardList;
    QPointer<ScoreChooseGiftWidget> m_chooseGift;
    QTimer *m_nextTimer;
    QTimer *m_competitionTimer;
    bool m_shouldShowGiftWidget = false;
    int m_syncSent = 0;
};

} // namespace OV
