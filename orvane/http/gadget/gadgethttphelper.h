#pragma once

#include "orvane/http/replypolicy.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

class QTimer;

namespace OV {

// The class-tool type sent as "type" when a tool is destroyed.
enum GadgetType {
    GadgetTimer = 1,
    GadgetRace = 2,
    GadgetAnswerCard = 4,
    GadgetDice = 5,
};

struct DiceGadgetPlayRequest
{
    int number = 0; // 0 when the dice is only opened
};

struct RaceGadgetStartRequest
{
    int role = 0;
};

struct RaceGadgetFinishRequest
{
    int choice_flag = 0; // -1 when the race ended without a winner
    int uid = 0;
};

struct TimerGadgetStartRequest
{
    int counter_cnt = 0;
};

// Dice, race and timer as the service keeps them; -1 in sifter_result, preempt_remain or
// counter_remain means that gadget is not open.
struct GadgetsInitialState
{
    int sifter_result = -1;
    int preempt_choice = 0; // the race winner's uid, -1 for a race without one
    int preempt_last_time = 0;
    int preempt_prepare_time = 0;
    int preempt_remain = -1;
    int last_counter_cnt = 0;
    int counter_remain = -1;
    QList<int> preempt_uids;
};

struct AnswerCardAnswer
{
    qint64 answer_ts = 0;
    QString answer;
};

// A user of the answer card. Ordered by uid alone: the name plays no part.
struct AnswerCardUserKey
{
    AnswerCardUserKey() = default;
    AnswerCardUserKey(quint32 uid, const QString &name) : uid(uid), name(name) {}
    // From "uid/name"; anything else gives uid 0 and an empty name.
    static AnswerCardUserKey fromText(const QString &text);

    quint32 uid = 0;
    QString name;

    bool operator<(const AnswerCardUserKey &other) const { return uid < other.uid; }
};

struct AnswerCardGadgetStatus
{
    int card_flag = 0;
    QVector<AnswerCardAnswer> user_answers;
    QVector<QString> card_option;
    QVector<QString> card_result;
    // Per question: more than one correct letter. What a student is told before the end,
    // when the results are withheld; empty from a service that does not send it.
    QVector<bool> card_multiple;
    qint64 card_start_ts = 0;
    qint64 server_now_ts = 0;
    QMap<AnswerCardUserKey, QVector<AnswerCardAnswer>> user_answers_map;
};

// Read the objects of a state reply; absent objects or keys leave their fields at 0 or empty.
GadgetsInitialState readGadgetsState(const QJsonObject &reply);
AnswerCardGadgetStatus readAnswerCardStatus(const QJsonObject &answerCard);

// Client of the classroom-tool service: gadget operations, destroys, and the state of every
// gadget of the class (asked again every retry interval while the fetch fails).
class GadgetHttpHelper final : public QObject, public ReplyPolicyHolder
{
    Q_OBJECT
    Q_DISABLE_COPY(GadgetHttpHelper)

public:
    static constexpr int kDefaultRetryIntervalMs = 2000;

    explicit GadgetHttpHelper(const QString &courseId, QObject *parent = nullptr);

    QString courseId() const { return m_courseId; }
    void setCourseId(const QString &courseId) { m_courseId = courseId; }
    // The student key status fetches send ("uid/name" of a student, from the room's
    // ZoneFrameWrapper::localStudentKey(); empty for anyone else).
    void setStudentKey(const QString &key) { m_studentKey = key; }
    QString studentKey() const { return m_studentKey; }

    void sendDiceGadgetPlayRequest(const DiceGadgetPlayRequest &request);
    void sendRaceGadgetStartRequest(const RaceGadgetStartRequest &request);
    void sendRaceGadgetFinishRequest(const RaceGadgetFinishRequest &request);
    void sendTimerGadgetStartRequest(const TimerGadgetStartRequest &request);
    void destroyGadget(OV::GadgetType type);
    void destroyAnswerCardGadget();
    void fetchAllGadgetStatus();

    void startRetryTimer();
    void stopRetryTimer();
    // Null until the first failed fetch.
    QTimer *retryTimer() const { return m_retryTimer; }
    // Status fetches sent and not yet answered.
    int statusFetchesInFlight() const { return m_statusFetchesInFlight; }
    // Test seam; applies to the timer when it is next (re)started.
    void setRetryIntervalMs(int intervalMs) { m_retryIntervalMs = intervalMs; }

signals:
    void answercardStatusUpdated(OV::AnswerCardGadgetStatus status);
    void destroyGadgetSucceed();
    void destroyGadgetFailed();
    void gadgetOperationOk();
    void gadgetOperationError();
    void gadgetsStatePrepared(OV::GadgetsInitialState state);

private slots:
    void onGadgetOperationResponse();
    void fetchAllGadgetStatusReply();
    void destroyGadgetStatusReply();

private:
    using BodyBuilder = std::function<void(QJsonObject &)>;
    void sendGadgetOperation(const char *endpoint, const BodyBuilder &builder);

    QString m_courseId;
    QString m_studentKey;
    QTimer *m_retryTimer = nullptr;
    int m_retryIntervalMs = kDefaultRetryIntervalMs;
    int m_statusFetchesInFlight = 0;
};

} // namespace OV

Q_DECLARE_METATYPE(OV::GadgetsInitialState)
Q_DECLARE_METATYPE(OV::AnswerCardGadgetStatus)
