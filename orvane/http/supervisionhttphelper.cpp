/*
 * Fetches running classes, subjects and the monitor address with GET requests and reports each
 * result as a Qt signal. The fetch methods differ only in the endpoint they pass to get, which
 * names the helper as the client. The answer is matched to its request by the endpoint name in the
 * request's URL. A non-zero result code and a failed transfer raise the same error signal.
 */
#include "orvane/http/supervisionhttphelper.h"

#include "orvane/common/serverconfig.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httpreply.h"

#include <QJsonDocument>

namespace OV {

namespace {

// These names build the URL and also identify the reply, so both uses have to go through the same
// constant.
const char kRunningClasses[] = "get_rtclass";
const char kSubjects[] = "get_subject";
const char kMonitorAddress[] = "get_monitor_addr";

// Nothing is put between base and endpoint, so the configured course URL has to end in a slash. No
// parameters are added.
void get(const char *endpoint, HttpHelperBase *client)
{
    httpGet(ServerConfig::instance().GetCourseApiUrl() + QLatin1String(endpoint), client);
}

} // namespace

template <>
void buildConverters<SupervisionCourseInfo>(ConverterList<SupervisionCourseInfo> &list)
{
    addField(list, "room_id", &SupervisionCourseInfo::room_id);
    addField(list, "course_id", &SupervisionCourseInfo::course_id);
    addField(list, "nick_name", &SupervisionCourseInfo::nick_name);
    addField(list, "subject", &SupervisionCourseInfo::subject);
    addField(list, "course_time", &SupervisionCourseInfo::course_time);
    addField(list, "host_uid", &SupervisionCourseInfo::host_uid);
}

// Head and payload share one list here, so a single parseJson call fills code, msg and infos
// together.
template <>
void buildConverters<GetSupervisionInfoResponse>(ConverterList<GetSupervisionInfoResponse> &list)
{
    addResultCode(list, "code", &GetSupervisionInfoResponse::code);
    addField(list, "msg", &GetSupervisionInfoResponse::msg);
    addRepeatedMessage(list, "infos", &GetSupervisionInfoResponse::infos);
}

template <>
void buildConverters<SubjectInfo>(ConverterList<SubjectInfo> &list)
{
    addField(list, "subject_id", &SubjectInfo::subject_id);
    addField(list, "subject_name", &SubjectInfo::subject_name);
}

template <>
void buildConverters<GetSubjectListReponse>(ConverterList<GetSubjectListReponse> &list)
{
    addResultCode(list, "code", &GetSubjectListReponse::code);
    addField(list, "msg", &GetSubjectListReponse::msg);
    addRepeatedMessage(list, "infos", &GetSubjectListReponse::infos);
}

template <>
void buildConverters<MonitorHostAddress>(ConverterList<MonitorHostAddress> &list)
{
    addResultCode(list, "code", &MonitorHostAddress::code);
    addField(list, "msg", &MonitorHostAddress::msg);
    addField(list, "service_addr", &MonitorHostAddress::service_addr);
}

SupervisionHttpHelper::SupervisionHttpHelper(QObject *parent)
    : HttpHelperBase(parent)
{
    // Qt can only carry these vectors through a queued connection when their types are registered.
    // The text has to match the type as it is spelled in the signal, namespace included, because
    // Qt looks it up by name.
    qRegisterMetaType<QVector<OV::SupervisionCourseInfo>>("QVector<OV::SupervisionCourseInfo>");
    qRegisterMetaType<QVector<OV::SubjectInfo>>("QVector<OV::SubjectInfo>");
}

void SupervisionHttpHelper::fetchCourse()
{
    get(kRunningClasses, this);
}

void SupervisionHttpHelper::fetchSubject()
{
    get(kSubjects, this);
}

void SupervisionHttpHelper::fetchMonitorHost()
{
    get(kMonitorAddress, this);
}

// Chooses the struct by endpoint, parses the body into it and emits either the payload or the
// error signal. For get_subject, code 0 emits fetchSubjectFinished with the list, while code 7
// emits fetchSubjectNetError. An unknown endpoint emits nothing.
void SupervisionHttpHelper::processReply(HttpReply *reply)
{
    const QString endpoint = reply->request().fileName();
    const QByteArray body = reply->data();
    if (endpoint == QLatin1String(kRunningClasses)) {
        GetSupervisionInfoResponse resp;
        parseJson(body, &resp);
        if (resp.code == 0)
            emit fetchCourseFinished(resp.infos);
        else
            emit fetchCourseNetError();
    } else if (endpoint == QLatin1String(kSubjects)) {
        GetSubjectListReponse resp;
        parseJson(body, &resp);
        if (resp.code == 0)
            emit fetchSubjectFinished(resp.infos);
        else
            emit fetchSubjectNetError();
    } else if (endpoint == QLatin1String(kMonitorAddress)) {
        // The code of this reply starts at 0, so a body that is no JSON object must not pass
        // for a success with an empty address.
        if (!QJsonDocument::fromJson(body).isObject()) {
            // An empty body, an HTML page and a JSON array all end here. The return keeps the
            // request to one signal, as parsing on would emit a second.
            emit fetchMonitorHostNetError();
            return;
        }
        MonitorHostAddress resp;
        parseJson(body, &resp);
        if (resp.code == 0)
            emit fetchMonitorHostReply(resp.service_addr);
        else
            emit fetchMonitorHostNetError();
    }
}

// Repeats the error signals of processReply for requests that brought no usable answer. A new
// endpoint needs a branch in both methods, or its failures go unreported.
void SupervisionHttpHelper::processNetError(HttpReply *reply)
{
    const QString endpoint = reply->request().fileName();
    if (endpoint == QLatin1String(kRunningClasses))
        emit fetchCourseNetError();
    else if (endpoint == QLatin1String(kSubjects))
        emit fetchSubjectNetError();
    else if (endpoint == QLatin1String(kMonitorAddress))
        emit fetchMonitorHostNetError();
}

} // namespace OV
