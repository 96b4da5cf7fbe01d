/*
 * Posts classroom-tool operations as JSON and turns the replies into Qt signals and typed state.
 * The send methods funnel into sendGadgetOperation, while destroys and status fetches build their
 * own bodies; each reply comes back to a slot that finds it through sender(), reports the outcome
 * and schedules the reply's deletion. A status reply is parsed by the free read functions, which
 * replace missing or mistyped values with defaults instead of failing. Fetches, their replies and
 * the retry timer share one in-flight count, which lets the timer skip a tick while an answer is
 * pending.
 */
#include "orvane/http/gadget/gadgethttphelper.h"

#include "orvane/common/serverconfig.h"
#include "orvane/http/httphelperbase.h"
#include "orvane/http/httpreply.h"
#include "orvane/http/httprequest.h"
#include "orvane/http/servicerequest.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QVariant>

namespace OV {

namespace {

int intOf(const QJsonObject &o, const char *key)
{
    // QJsonValue::toInt falls back to 0 for a missing key, a string such as "5", a fraction such
    // as 3.5 and a number beyond the int range.
    return o.value(QLatin1String(key)).toInt(0);
}

qint64 int64Of(const QJsonValue &value)
{
    // Goes through QVariant because toInt would turn a value beyond 32 bits, such as
    // 1700000000000, into its default. This way also accepts digits sent as a string.
    return value.toVariant().toLongLong();
}

QVector<AnswerCardAnswer> readAnswers(const QJsonValue &value)
{
    QVector<AnswerCardAnswer> answers;
    // An element that is not an object still adds an entry, with an empty answer and time 0, so
    // positions match the array's. A value that is not an array gives an empty list.
    for (const QJsonValue &element : value.toArray()) {
        const QJsonObject o = element.toObject();
        AnswerCardAnswer answer;
        answer.answer = o.value(QLatin1String("answer")).toString();
        answer.answer_ts = int64Of(o.value(QLatin1String("answer_ts")));
        answers.append(answer);
    }
    return answers;
}

QVector<QString> readStrings(const QJsonValue &value)
{
    QVector<QString> out;
    for (const QJsonValue &element : value.toArray())
        out.append(element.toString());
    return out;
}

// "code" as a whole number; -1 when the reply has none.
int replyCode(const QJsonObject &o)
{
    // The default has to differ from 0, which callers take as success: an unparsable body becomes
    // an empty object and so counts as a failure.
    return o.value(QLatin1String("code")).toInt(-1);
}

// True when the transfer worked and the reply's "code" is 0; the body (secrets blanked) or the
// failure is logged under the handler's name.
bool operationSucceeded(HttpReply *reply, const char *handler)
{
    if (reply->isSucceeded()) {
        const QByteArray body = reply->data();
        qInfo().noquote() << handler << loggableBody(*reply, body);
        if (replyCode(QJsonDocument::fromJson(body).object()) == 0)
            return true;
    }
    // Reached both when the transfer failed and when the service answered with a nonzero code. In
    // the second case curlCode describes a transfer that worked; the service's own code is in the
    // body logged above.
    qWarning().noquote() << handler << "failed, code: " << reply->curlCode() << " msg: " << reply->errorString();
    return false;
}

} // namespace

AnswerCardUserKey AnswerCardUserKey::fromText(const QString &text)
{
    // Empty parts are kept so that "7/" still splits in two and gives uid 7 with an empty name. A
    // text without a slash, or with more than one, gives the default key.
    const QStringList parts = text.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return {};
    bool ok = false;
    const quint32 uid = parts.at(0).toUInt(&ok);
    return AnswerCardUserKey(ok ? uid : 0, parts.at(1));
}

GadgetsInitialState readGadgetsState(const QJsonObject &reply)
{
    GadgetsInitialState state;
    // The service leaves out the object of a gadget that is not open: that gadget reads as
    // closed (-1), never as a gadget open at 0.
    const QJsonValue sifterValue = reply.value(QLatin1String("sifter"));
    // Present but incomplete differs from absent: an empty "sifter" object reads as 0 through
    // intOf, while a missing or null one leaves -1.
    state.sifter_result = -1;
    if (sifterValue.isObject())
        state.sifter_result = intOf(sifterValue.toObject(), "sifter_result");

    const QJsonValue preemptValue = reply.value(QLatin1String("preempt_answer"));
    state.preempt_remain = -1;
    if (preemptValue.isObject()) {
        const QJsonObject preempt = preemptValue.toObject();
        state.preempt_choice = intOf(preempt, "preempt_choice");
        state.preempt_last_time = intOf(preempt, "preempt_last_time");
        state.preempt_prepare_time = intOf(preempt, "preempt_prepare_time");
        state.preempt_remain = intOf(preempt, "preempt_remain");
        for (const QJsonValue &uid : preempt.value(QLatin1String("preempt_uids")).toArray())
            state.preempt_uids.append(uid.toInt(0));
        // A race still preparing has no outcome yet; otherwise a choice flag of -1 means it
        // ended without a winner, whatever uid the service kept.
        if (state.preempt_prepare_time != -1 && intOf(preempt, "choice_flag") == -1)
            state.preempt_choice = -1;
    }

    const QJsonValue counterValue = reply.value(QLatin1String("counter"));
    // Only this field tells a closed timer from an open one with nothing left: last_counter_cnt is
    // 0 for a closed timer too.
    state.counter_remain = -1;
    if (counterValue.isObject()) {
        const QJsonObject counter = counterValue.toObject();
        state.last_counter_cnt = intOf(counter, "last_counter_cnt");
        state.counter_remain = intOf(counter, "counter_remain");
    }
    return state;
}

AnswerCardGadgetStatus readAnswerCardStatus(const QJsonObject &card)
{
    AnswerCardGadgetStatus status;
    status.card_flag = intOf(card, "card_flag");
    status.card_start_ts = int64Of(card.value(QLatin1String("card_start_ts")));
    status.server_now_ts = int64Of(card.value(QLatin1String("server_now_ts")));
    status.user_answers = readAnswers(card.value(QLatin1String("user_answers")));
    status.card_option = readStrings(card.value(QLatin1String("card_option")));
    status.card_result = readStrings(card.value(QLatin1String("card_result")));
    for (const QJsonValue &flag : card.value(QLatin1String("card_multiple")).toArray())
        status.card_multiple.append(flag.toBool(false));
    const QJsonObject map = card.value(QLatin1String("user_answers_map")).toObject();
    // Keys are compared by uid alone, so "7/Ann" and "7/Bob" end up as one entry named Ann with
    // Bob's answers. Keys that yield uid 0 likewise share a single entry.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // QMap::insert keeps the key already there, so a uid keeps its first name and takes
        // the latest list.
        status.user_answers_map.insert(AnswerCardUserKey::fromText(it.key()), readAnswers(it.value()));
    }
    return status;
}

GadgetHttpHelper::GadgetHttpHelper(const QString &courseId, QObject *parent)
    : QObject(parent)
    , m_courseId(courseId)
{
    // The static initializer runs once per process, however many helpers are made. Registration
    // lets the two structs travel as signal arguments over queued connections, which need the type
    // known at run time.
    static const bool registered = [] {
        qRegisterMetaType<GadgetsInitialState>();
        qRegisterMetaType<AnswerCardGadgetStatus>();
        return true;
    }();
    Q_UNUSED(registered)
}

void GadgetHttpHelper::sendDiceGadgetPlayRequest(const DiceGadgetPlayRequest &request)
{
    qInfo() << "sendDiceGadgetPlayRequest, number: " << request.number;
    const int number = request.number;
    sendGadgetOperation("sifter_result", [number](QJsonObject &body) { body.insert(QStringLiteral("number"), number); });
}

void GadgetHttpHelper::sendRaceGadgetStartRequest(const RaceGadgetStartRequest &request)
{
    qInfo() << "sendRaceGadgetStartRequest, student count: " << request.role;
    const int role = request.role;
    sendGadgetOperation("preemptive_answer", [role](QJsonObject &body) { body.insert(QStringLiteral("role"), role); });
}

void GadgetHttpHelper::sendRaceGadgetFinishRequest(const RaceGadgetFinishRequest &request)
{
    qInfo() << "sendRaceGadgetFinishRequest, flag: " << request.choice_flag << ",uid: " << request.uid;
    // The builder captures its own copy, so it does not depend on the lifetime of the caller's
    // request.
    const RaceGadgetFinishRequest copy = request;
    sendGadgetOperation("preemptive_choice", [copy](QJsonObject &body) {
        body.insert(QStringLiteral("uid"), copy.uid);
        body.insert(QStringLiteral("choice_flag"), copy.choice_flag);
    });
}

void GadgetHttpHelper::sendTimerGadgetStartRequest(const TimerGadgetStartRequest &request)
{
    qInfo() << "sendTimerGadgetStartRequest, time:" << request.counter_cnt;
    const int count = request.counter_cnt;
    sendGadgetOperation("start_counter",
                        [count](QJsonObject &body) { body.insert(QStringLiteral("counter_cnt"), count); });
}

void GadgetHttpHelper::sendGadgetOperation(const char *endpoint, const BodyBuilder &builder)
{
    // The endpoint is appended with no separator, so the base URL has to supply the one it needs.
    const QString url = ServerConfig::instance().GetCourseApiUrl() + QLatin1String(endpoint);
    QJsonObject body{{"course_id", m_courseId}};
    // Runs before the body is serialized and before this method returns. A builder that inserts
    // "course_id" would replace the one set above.
    if (builder)
        builder(body);
    HttpReply *reply = postServiceRequest(
        withReplyPolicy(makeServiceRequest(url, QJsonDocument(body).toJson(QJsonDocument::Compact), false)), this);
    connect(reply, &HttpReply::finished, this, &GadgetHttpHelper::onGadgetOperationResponse);
}

void GadgetHttpHelper::destroyGadget(GadgetType type)
{
    qInfo() << "destroyGadget, type: " << int(type);
    const QString url = ServerConfig::instance().GetCourseApiUrl() + QLatin1String("destroy_class_tool");
    const QJsonObject body{{"course_id", m_courseId}, {"type", int(type)}};
    HttpReply *reply = postServiceRequest(
        withReplyPolicy(makeServiceRequest(url, QJsonDocument(body).toJson(QJsonDocument::Compact))), this);
    connect(reply, &HttpReply::finished, this, &GadgetHttpHelper::destroyGadgetStatusReply);
}

void GadgetHttpHelper::destroyAnswerCardGadget()
{
    destroyGadget(GadgetAnswerCard);
}

void GadgetHttpHelper::fetchAllGadgetStatus()
{
    qInfo() << "fetchAllGadgetStatus";
    const QString url = ServerConfig::instance().GetCourseApiUrl() + QLatin1String("get_class_tool");
    const QJsonObject body{{"course_id", m_courseId}, {"student_key", m_studentKey}};
    HttpReply *reply = postServiceRequest(
        withReplyPolicy(makeServiceRequest(url, QJsonDocument(body).toJson(QJsonDocument::Compact))), this);
    // Counts this fetch until its reply is handled; the retry timer sends nothing while the count
    // is above 0.
    ++m_statusFetchesInFlight;
    connect(reply, &HttpReply::finished, this, &GadgetHttpHelper::fetchAllGadgetStatusReply);
    connect(reply, &HttpReply::progressStopped, this, [this] {
        // A count left above 0 would make every later tick skip its fetch, so this ending is
        // counted off too. The guard matters as well: the timer tests for exactly 0, and a
        // negative count would also silence it.
        if (m_statusFetchesInFlight > 0)
            --m_statusFetchesInFlight;
    });
}

void GadgetHttpHelper::startRetryTimer()
{
    if (!m_retryTimer) {
        // Created and connected once, then reused: connecting on every call would send several
        // fetches per tick. The helper owns the timer as its parent.
        m_retryTimer = new QTimer(this);
        m_retryTimer->setSingleShot(false);
        // A retry waits for the fetch still on its way: two answers would restore twice.
        connect(m_retryTimer, &QTimer::timeout, this, [this] {
            if (m_statusFetchesInFlight == 0)
                fetchAllGadgetStatus();
        });
    }
    m_retryTimer->setInterval(m_retryIntervalMs);
    // Starting a running timer begins its interval again, so after a failure the next tick is a
    // full interval away, 2000 ms by default. The timer repeats until stopRetryTimer is called.
    m_retryTimer->start();
}

void GadgetHttpHelper::stopRetryTimer()
{
    if (m_retryTimer && m_retryTimer->isActive())
        m_retryTimer->stop();
}

void GadgetHttpHelper::onGadgetOperationResponse()
{
    auto *reply = qobject_cast<HttpReply *>(sender());
    // sender() is null when the slot is called directly and not through a signal; there is then no
    // reply to judge or delete.
    if (!reply)
        return;
    if (operationSucceeded(reply, "onGadgetOperationResponse"))
        emit gadgetOperationOk();
    else
        emit gadgetOperationError();
    // Deletion is deferred because the reply is still emitting the signal that led here.
    reply->deleteLater();
}

void GadgetHttpHelper::destroyGadgetStatusReply()
{
    auto *reply = qobject_cast<HttpReply *>(sender());
    if (!reply)
        return;
    if (operationSucceeded(reply, "destroyGadgetStatusReply")) {
        // A destroy reports through both pairs of signals, so a listener to the general operation
        // signals hears of it too. The general signal comes first on success and last on failure.
        emit gadgetOperationOk();
        emit destroyGadgetSucceed();
    } else {
        emit destroyGadgetFailed();
        emit gadgetOperationError();
    }
    reply->deleteLater();
}

void GadgetHttpHelper::fetchAllGadgetStatusReply()
{
    auto *reply = qobject_cast<HttpReply *>(sender());
    if (!reply)
        return;
    // Lowered before any signal is emitted or the timer restarted, so that whoever reacts sees
    // this fetch as no longer pending.
    if (m_statusFetchesInFlight > 0)
        --m_statusFetchesInFlight;
    bool ok = false;
    QJsonObject object;
    if (reply->isSucceeded()) {
        // Any completed transfer stops the timer, even if the service then reports an error. With
        // a nonzero code, ok stays false and the timer is started afresh below.
        stopRetryTimer();
        // Status bodies pass through gunzip before parsing, unlike those in operationSucceeded,
        // which are parsed as received.
        const QByteArray body = gunzip(reply->data());
        qInfo().noquote() << "fetchAllGadgetStatusReply: " << loggableBody(*reply, body);
        object = QJsonDocument::fromJson(body).object();
        ok = replyCode(object) == 0;
    }
    if (ok) {
        emit gadgetsStatePrepared(readGadgetsState(object));
        // Emitted after every successful fetch, even without an "answer_card" object: the status
        // then holds zeros and empty lists. The state of the other gadgets goes out first.
        emit answercardStatusUpdated(readAnswerCardStatus(object.value(QLatin1String("answer_card")).toObject()));
    } else {
        qWarning().noquote() << "fetchAllGadgetStatusReply failed, code: " << reply->curlCode() << " msg: "
                             << reply->errorString();
        // Covers a failed transfer and a refused or unreadable reply alike; no state signal is
        // emitted, so listeners keep what they had until a retry succeeds.
        startRetryTimer();
    }
    reply->deleteLater();
}

} // namespace OV
