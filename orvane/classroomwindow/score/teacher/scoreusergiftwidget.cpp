/*
 * Runs the teacher's card panel, whose one button has two modes. While nobody has a gift it emits
 * distributeTips; once that succeeds, or when someone already has a gift, it distributes cards to
 * the students in the table. The button's text is the mode itself, so it must be set before the
 * button or countdown is refreshed. Permission and time left come from a request made on each
 * showing and again when the countdown ends. Card and permission requests use the panel's own
 * client, while the receiver of distributeTips reports back through the panel's slots.
 */
#include "orvane/classroomwindow/score/teacher/scoreusergiftwidget.h"

#include "base/widgets/commontitlebar.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/score/teacher/scoreusergifttable.h"
#include "orvane/common/serverconfig.h"
#include "orvane/mainwindow/score/scoretext.h"

#include <QLabel>
#include <QPushButton>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

namespace OV {

namespace {

constexpr int kToastMs = 3000;

} // namespace

ScoreUserGiftWidget::ScoreUserGiftWidget(QWidget *parent, ScoreEnvironment environment)
    : ShadowDlg(parent)
    , m_environment(std::move(environment))
    , m_titleBar(new CommonTitleBar(contentFrame()))
    , m_table(new ScoreUserGiftTableView(contentFrame()))
    , m_button(new QPushButton(contentFrame()))
    , m_message(new QLabel(contentFrame()))
    , m_countdown(new QLabel(contentFrame()))
    , m_emptyPicture(new QLabel(contentFrame()))
    , m_emptyText(new QLabel(contentFrame()))
    , m_client(new ScoreHttpHelper(this))
    , m_timer(new QTimer(this))
{
    initWindowButtons(MovableFramelessDlg::CloseButton);
    setFixedSize(400, 550);
    m_titleBar->setTitle(scoreText("IDS_DISTRIBUTE_CARD"));
    m_table->setFixedWidth(390);
    m_button->setObjectName(QStringLiteral("CommonBtn1"));
    m_button->setFixedSize(98, 36);
    m_button->setEnabled(false);
    m_message->setObjectName(QStringLiteral("ScoreUserGiftWidget_msg"));
    m_message->setText(scoreText("IDS_ONCE_COURSE_ONLY_ONE_DISPATCH_CARD"));
    m_countdown->setObjectName(QStringLiteral("ScoreUserGiftWidget_msg"));
    // The countdown and the two empty-state labels are placed by hand and not added to the layout,
    // so their sizes and stacking are handled in code.
    m_countdown->move(261, 458);
    m_countdown->hide();
    m_emptyPicture->setObjectName(QStringLiteral("ScoreUserGiftWidget_emptyBg"));
    m_emptyPicture->setFixedSize(177, 129);
    m_emptyPicture->setScaledContents(true);
    m_emptyPicture->move(111, 164);
    m_emptyPicture->hide();
    m_emptyText->setObjectName(QStringLiteral("ScoreUserGiftWidget_emptyTxt"));
    m_emptyText->setText(scoreText("IDS_NONE_USER_GET_SCORE"));
    m_emptyText->adjustSize();
    m_emptyText->move(152, 313);
    m_emptyText->hide();
    m_timer->setInterval(1000);
    // No card can be sent until a reply grants it.
    m_permission.code = -1;
    m_permission.can_send_score = false;

    auto *layout = new QVBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_titleBar);
    layout->addWidget(m_table, 0, Qt::AlignHCenter);
    layout->addSpacing(30);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addSpacing(17);
    layout->addWidget(m_message, 0, Qt::AlignHCenter);
    layout->addSpacing(20);

    connect(m_button, &QPushButton::clicked, this, &ScoreUserGiftWidget::onBtnClicked);
    connect(m_client, &ScoreHttpHelper::distributeScoreCardResp, this, &ScoreUserGiftWidget::onDistributeCardFinished);
    connect(m_client, &ScoreHttpHelper::distributeScoreCardNetError, this,
            &ScoreUserGiftWidget::onDistributeCardNetError);
    connect(m_client, &ScoreHttpHelper::getUserGiftInfoResp, this, &ScoreUserGiftWidget::onGetSendCardPermitionResp);
    connect(m_client, &ScoreHttpHelper::getUserGiftInfoNetError, this,
            &ScoreUserGiftWidget::onGetSendCardPermitionNetError);
    connect(m_table, &ScoreUserGiftTableView::remindChooseGift, this, &ScoreUserGiftWidget::onRemindChooseGift);
    connect(m_table->giftModel(), &ScoreUserGiftTableModel::userCountChanged, this,
            &ScoreUserGiftWidget::onUserCountChanged);
    connect(m_timer, &QTimer::timeout, this, &ScoreUserGiftWidget::onLeftTimerTimeout);
}

ScoreUserGiftWidget::~ScoreUserGiftWidget() = default;

// Before setUserGiftInfo() the text is empty and neither mode holds. The two texts must differ in
// every language, or the modes could not be told apart.
bool ScoreUserGiftWidget::isSendCardMode() const
{
    return m_button->text() == scoreText("IDS_DISTRIBUTE_CARD");
}

bool ScoreUserGiftWidget::isDitributeTipsMode() const
{
    return m_button->text() == scoreText("IDS_OPEN_SCORE_MODE");
}

void ScoreUserGiftWidget::setUserGiftInfo(const QVector<ScoreUserGiftInfoItem *> &items, bool noneHasGift,
                                          qint64 leftTime)
{
    // The order counts: the button check needs the row count, and both the countdown and the
    // button check read the mode from the text set here.
    m_table->giftModel()->setItems(items);
    if (noneHasGift) {
        m_button->setText(scoreText("IDS_OPEN_SCORE_MODE"));
        m_message->setText(scoreText("IDS_PLEASE_OPEN_REWARD"));
    } else {
        setSendCardMode();
    }
    startCountdown(leftTime);
    updateButtonEnabled();
    updateEmptyState();
}

void ScoreUserGiftWidget::setSendCardMode()
{
    m_button->setText(scoreText("IDS_DISTRIBUTE_CARD"));
    m_message->setText(scoreText("IDS_ONCE_COURSE_ONLY_ONE_DISPATCH_CARD"));
}

void ScoreUserGiftWidget::onDistributeTipsFinished()
{
    setSendCardMode();
    updateButtonEnabled();
}

void ScoreUserGiftWidget::onDistributeTipsNetError()
{
    ToastWidget::showToast(this, scoreText("IDS_REMIND_REWARD_NET_ERROR"), kToastMs);
    // The mode stays, so the next click tries the same request again.
    updateButtonEnabled();
}

void ScoreUserGiftWidget::onBtnClicked()
{
    if (isDitributeTipsMode()) {
        emit distributeTips();
    } else if (isSendCardMode()) {
        m_client->distributeScoreCard(m_environment.courseIdOrDefault(), m_environment.localUidOrDefault(),
                                      m_table->giftModel()->rowUids());
    }
    // Blocks a second click while the request runs; the reply and error handlers of both modes
    // work out the enabled state again through updateButtonEnabled().
    m_button->setEnabled(false);
}

void ScoreUserGiftWidget::onDistributeCardFinished()
{
    // Production allows one distribution per class.
    if (m_environment.serverEnvOrDefault() == int(ServerEnv::PD)) {
        // Clearing the permission alone would not last, since the next permission reply could
        // grant it again; m_sentForGood makes onGetSendCardPermitionResp() keep it false. Other
        // environments keep the last reply's permission.
        m_permission.can_send_score = false;
        m_sentForGood = true;
    }
    updateButtonEnabled();
}

void ScoreUserGiftWidget::onDistributeCardNetError()
{
    ToastWidget::showToast(this, scoreText("IDS_SEND_CARD_NET_ERROR"), kToastMs);
    updateButtonEnabled();
}

void ScoreUserGiftWidget::onGetSendCardPermitionResp(GetUserGiftInfoResponse &resp)
{
    m_permission.code = resp.code;
    m_permission.msg = resp.msg;
    m_permission.infos = resp.infos;
    m_permission.can_send_score = m_sentForGood ? false : resp.can_send_score;
    m_permission.left_time = resp.left_time;
    startCountdown(resp.left_time);
    updateButtonEnabled();
}

void ScoreUserGiftWidget::onGetSendCardPermitionNetError()
{
    ToastWidget::showToast(this, scoreText("IDS_GET_SEND_CARD_PERMITION_NET_ERROR"), kToastMs);
}

void ScoreUserGiftWidget::onRemindChooseGift(uint uid)
{
    // A client of its own per reminder: its one reply belongs to this uid and no other.
    auto *client = new ScoreHttpHelper(this);
    connect(client, &ScoreHttpHelper::distributeScoreTipsResp, this, [this, client, uid] {
        // Deletion is deferred because the client is still emitting this signal.
        client->deleteLater();
        emit remindRewardFinished(uid);
    });
    connect(client, &ScoreHttpHelper::distributeScoreTipsNetError, this, [this, client, uid] {
        client->deleteLater();
        emit remindNetError(uid);
    });
    client->distributeScoreTips(m_environment.courseIdOrDefault(), {uid});
    // Turns the item to Reminding through the roster, which disables its button while the answer
    // is awaited.
    emit waitRemindResponse(uid);
}

void ScoreUserGiftWidget::onUserCountChanged(int)
{
    updateButtonEnabled();
    updateEmptyState();
}

// The first tick comes at once. With 3 seconds the label shows 00:00:02, then 00:00:01, hides at
// 0, and the third timeout asks the server again and stops the timer. Zero or less starts no
// timer.
void ScoreUserGiftWidget::startCountdown(qint64 seconds)
{
    m_timeLeft = seconds;
    if (m_timeLeft > 0) {
        tickCountdown();
        m_timer->start();
    }
    updateCountdownVisibility();
}

void ScoreUserGiftWidget::tickCountdown()
{
    --m_timeLeft;
    // QTime covers one day, so whole days drop out of the text: 90061 seconds become 90060,
    // wrapped to 3660 and shown as 01:01:00.
    const qint64 wrapped = ((m_timeLeft % 86400) + 86400) % 86400;
    const QString clock = QTime(0, 0).addSecs(int(wrapped)).toString(QStringLiteral("hh:mm:ss"));
    m_countdown->setText(QStringLiteral("(") + clock + QStringLiteral(")"));
    m_countdown->adjustSize();
}

void ScoreUserGiftWidget::onLeftTimerTimeout()
{
    if (m_timeLeft <= 0) {
        m_client->getUserGiftInfo(m_environment.courseIdOrDefault());
        m_timer->stop();
    } else {
        tickCountdown();
    }
    updateCountdownVisibility();
}

void ScoreUserGiftWidget::updateCountdownVisibility()
{
    // The countdown keeps running unseen in tips mode; after the switch to card mode the next tick
    // shows it if time is left.
    m_countdown->setVisible(!isDitributeTipsMode() && m_timeLeft > 0);
}

void ScoreUserGiftWidget::updateButtonEnabled()
{
    const int rows = m_table->giftModel()->rowCount();
    // Cards need rows and the server's permission; tips need rows alone.
    if (isSendCardMode())
        m_button->setEnabled(rows > 0 && m_permission.can_send_score);
    else
        m_button->setEnabled(rows > 0);
}

void ScoreUserGiftWidget::updateEmptyState()
{
    const bool empty = m_table->giftModel()->rowCount() == 0;
    m_emptyPicture->setVisible(empty);
    m_emptyText->setVisible(empty);
    if (empty) {
        // The labels share the frame with the table, which could otherwise cover them.
        m_emptyPicture->raise();
        m_emptyText->raise();
    }
}

void ScoreUserGiftWidget::showEvent(QShowEvent *event)
{
    // Opening the panel again thus refreshes permission and time left. The reply does not refill
    // the table, whose rows come from setUserGiftInfo().
    m_client->getUserGiftInfo(m_environment.courseIdOrDefault());
    ShadowDlg::showEvent(event);
}

} // namespace OV
