/*
 * Sends the answer-card requests of a room and reports their outcomes as signals. Preparing,
 * committing and ending go out as compact JSON posts, and processReply or processNetError picks
 * the signal by the endpoint name in the request. Destroying the card and reading its status go
 * through an inner GadgetHttpHelper, whose signals are passed on unchanged. A status read is
 * either immediate or left to a timer, with m_pending recording that one is wanted.
 */
#include "orvane/classroomwindow/gadget/answercard/answerhttpproxy.h"

#include "orvane/common/jsoninteger.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/common/serverconfig.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httpreply.h"
#include "orvane/http/httprequest.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <map>

namespace OV {

namespace {

const char kPrepareCard[] = "prepare_card";
const char kCommitAnswer[] = "commit_answer";
const char kDestroyClassTool[] = "destroy_class_tool";
constexpr int kEndAnswerType = 3;

QJsonArray toArray(const QStringList &list)
{
    QJsonArray out;
    for (const QString &s : list)
        out.append(s);
    return out;
}

} // namespace

AnswerHttpProxy::AnswerHttpProxy(ZoneFrameWrapper *room, const QString &courseId, QObject *parent)
    : HttpHelperBase(parent)
    , m_room(room)
{
    m_gadget = new GadgetHttpHelper(courseId, this);
    connect(m_gadget, &GadgetHttpHelper::answercardStatusUpdated, this, &AnswerHttpProxy::answercardStatusUpdated);
    connect(m_gadget, &GadgetHttpHelper::destroyGadgetSucceed, this, &AnswerHttpProxy::destroyGadgetSucceed);
    connect(m_gadget, &GadgetHttpHelper::destroyGadgetFailed, this, &AnswerHttpProxy::destroyGadgetFailed);
}

AnswerHttpProxy::~AnswerHttpProxy() = default;

ZoneFrameWrapper *AnswerHttpProxy::room() const
{
    // A proxy made without a room uses the shared instance, looked up anew on each call.
    return m_room ? m_room : ZoneFrameWrapper::instance();
}

void AnswerHttpProxy::setCourseId(const QString &courseId)
{
    m_gadget->setCourseId(courseId);
}

QString AnswerHttpProxy::courseId() const
{
    return m_gadget->courseId();
}

// False means the user list could not be read and leaves out untouched; a room without students is
// a success with an empty list. Entries have the form id/name and follow ascending user id, the
// order of the map.
bool AnswerHttpProxy::participantsOf(ZoneFrameWrapper *room, QStringList *out)
{
    RoomWire::IZoneFrame *frame = room ? room->zoneFrame() : nullptr;
    std::map<unsigned, RoomWire::UserInfo> users;
    if (!frame || frame->remoteUsers(users) != 0)
        return false;
    out->clear();
    for (const auto &entry : users) {
        if (entry.second.identity == RoomWire::kIdentityStudent)
            out->append(QString::number(entry.first) + QLatin1Char('/') + QString::fromStdString(entry.second.name));
    }
    return true;
}

void AnswerHttpProxy::post(const char *endpoint, const QJsonObject &body)
{
    // The endpoint is appended as it is, so the configured base address has to bring its own
    // trailing separator.
    httpPost(ServerConfig::instance().GetCourseApiUrl() + QLatin1String(endpoint),
             QJsonDocument(body).toJson(QJsonDocument::Compact), this);
}

void AnswerHttpProxy::prepareCard(PrepareCardRequest &request)
{
    // The request is filled in place: course id and participants set by the caller are
    // overwritten, and the caller can read the values used afterwards.
    request.course_id = courseId();
    if (!participantsOf(room(), &request.participants)) {
        // Without the student list nothing is sent, but the dialog waiting for an answer
        // must still hear one.
        qWarning() << "AnswerHttpProxy::prepareCard: the room's user list cannot be read";
        // Queued, so the signal comes from the event loop after this call has returned to its
        // caller.
        QMetaObject::invokeMethod(this, &AnswerHttpProxy::prepareCardNetError, Qt::QueuedConnection);
        return;
    }
    post(kPrepareCard, QJsonObject{{"options", toArray(request.options)},
                                   {"course_id", request.course_id},
                                   {"participants", toArray(request.participants)},
                                   {"results", toArray(request.results)}});
}

void AnswerHttpProxy::commitAnswer(CommitAnswerRequest &request)
{
    request.course_id = courseId();
    request.student_key = room()->localStudentKey();
    post(kCommitAnswer, QJsonObject{{"course_id", request.course_id},
                                    {"answer", request.answer},
                                    {"student_key", request.student_key}});
}

void AnswerHttpProxy::endAnswer()
{
    // Unlike destroyCard this is posted directly, so its outcome arrives as endAnswerResp or
    // endAnswerNetError and not as destroyGadgetSucceed or destroyGadgetFailed.
    post(kDestroyClassTool, QJsonObject{{"course_id", courseId()}, {"type", kEndAnswerType}});
}

void AnswerHttpProxy::destroyCard()
{
    m_gadget->destroyAnswerCardGadget();
}

void AnswerHttpProxy::requestStatus(bool now)
{
    if (now) {
        fetchStatus();
        return;
    }
    // Several calls between two ticks merge into one fetch at the next tick. An immediate request
    // above leaves this flag alone, so a waiting fetch still happens.
    m_pending = true;
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(m_intervalMs);
        connect(m_timer, &QTimer::timeout, this, &AnswerHttpProxy::onTimeout);
    }
    // start() on a running timer would begin the interval again, and frequent calls could then put
    // the fetch off indefinitely.
    if (!m_timer->isActive())
        m_timer->start();
}

void AnswerHttpProxy::stopPolling()
{
    if (m_timer)
        m_timer->stop();
}

void AnswerHttpProxy::onTimeout()
{
    // The timer keeps ticking, but a tick without a new requestStatus(false) since the last fetch
    // sends nothing.
    if (!m_pending)
        return;
    m_pending = false;
    fetchStatus();
}

void AnswerHttpProxy::fetchStatus()
{
    // The key of the user the room has now: it may have joined since the proxy was made.
    m_gadget->setStudentKey(room()->localStudentKey());
    m_gadget->fetchAllGadgetStatus();
}

void AnswerHttpProxy::processReply(HttpReply *reply)
{
    const QString endpoint = reply->request().fileName();
    // A body that is not JSON yields an empty object and so ends up as -1 as well.
    const QJsonValue code = QJsonDocument::fromJson(reply->data()).object().value(QLatin1String("code"));
    // A missing or non-numeric code is a failure.
    const int value = readJsonInteger<int>(code).value_or(-1);
    // endAnswer is the only other caller of post, so the last branch stands for its endpoint; a
    // further endpoint would need its own branch here and in processNetError.
    if (endpoint == QLatin1String(kPrepareCard))
        emit prepareCardResp(value);
    else if (endpoint == QLatin1String(kCommitAnswer))
        emit commitAnswerResp(value);
    else
        emit endAnswerResp(value);
}

void AnswerHttpProxy::processNetError(HttpReply *reply)
{
    const QString endpoint = reply->request().fileName();
    qWarning() << "AnswerHttpProxy:" << endpoint << "failed:" << reply->errorString();
    if (endpoint == QLatin1String(kPrepareCard))
        emit prepareCardNetError();
    else if (endpoint == QLatin1String(kCommitAnswer))
        emit commitAnswerNetError();
    else
        emit endAnswerNetError();
}

} // namespace OV
