#pragma once

#include "base/widgets/shadowdlg.h"
#include "orvane/classroomwindow/score/scoreenvironment.h"
#include "orvane/http/scorehttphelper.h"

#include <QVector>

class QLabel;
class QPushButton;
class QTimer;

namespace OV {

class CommonTitleBar;
class ScoreUserGiftInfoItem;
class ScoreUserGiftTableView;

// The teacher's card panel: the students present with their gift state, one main button that
// first opens the reward and then sends the cards, and the countdown until cards may go.
// Closing only hides it.
class ScoreUserGiftWidget final : public ShadowDlg
{
    Q_OBJECT
    Q_DISABLE_COPY(ScoreUserGiftWidget)

public:
    explicit ScoreUserGiftWidget(QWidget *parent = nullptr, ScoreEnvironment environment = ScoreEnvironment());
    ~ScoreUserGiftWidget() override;

    void setUserGiftInfo(const QVector<ScoreUserGiftInfoItem *> &items, bool noneHasGift, qint64 leftTime);

    ScoreUserGiftTableView *table() const { return m_table; }
    QPushButton *mainButton() const { return m_button; }
    QLabel *messageLabel() const { return m_message; }
    QLabel *countdownLabel() const { return m_countdown; }
    QLabel *emptyPicture() const { return m_emptyPicture; }
    QLabel *emptyText() const { return m_emptyText; }
    ScoreHttpHelper *scoreClient() const { return m_client; }
    QTimer *countdownTimer() const { return m_timer; }
    qint64 timeLeft() const { return m_timeLeft; }
    bool canSendScore() const { return m_permission.can_send_score; }

    bool isSendCardMode() const;
    bool isDitributeTipsMode() const;

signals:
    void distributeTips();
    void remindRewardFinished(uint uid);
    void waitRemindResponse(uint uid);
    void remindNetError(uint uid);

public slots:
    void onDistributeTipsFinished();
    void onDistributeTipsNetError();

private slots:
    void onBtnClicked();
    void onDistributeCardFinished();
    void onDistributeCardNetError();
    void onGetSendCardPermitionResp(OV::GetUserGiftInfoResponse &resp);
    void onGetSendCardPermitionNetError();
    void onRemindChooseGift(uint uid);
    void onUserCountChanged(int count);
    void onLeftTimerTimeout();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setSendCardMode();
    void updateButtonEnabled();
    void updateEmptyState();
    void startCountdown(qint64 seconds);
    void tickCountdown();
    void updateCountdownVisibility();

    ScoreEnvironment m_environment;
    CommonTitleBar *m_titleBar;
    ScoreUserGiftTableView *m_table;
    QPushButton *m_button;
    QLabel *m_message;
    QLabel *m_countdown;
    QLabel *m_emptyPicture;
    QLabel *m_emptyText;
    ScoreHttpHelper *m_client;
    QTimer *m_timer;
    GetUserGiftInfoResponse m_permission;
    qint64 m_timeLeft = 0;
    // Cards went out in production: no permission reply enables sending again this class.
    bool m_sentForGood = false;
};

} // namespace OV
