/*
 * Declares the data and the asynchronous client for three supervision queries: running classes,
 * subjects and the address of the class-watching service. The fetch methods return nothing; an
 * outcome arrives later as a signal, with one signal for a reply and another for a network
 * failure. The structs hold the replies, and the converter lists declared here tie them to JSON.
 */
#pragma once

#include "orvane/http/httphelperbase.h"
#include "orvane/http/jsonconverter.h"

#include <QMetaType>
#include <QString>
#include <QVector>

namespace OV {

// One class running now that the user may watch.
struct SupervisionCourseInfo
{
    unsigned int host_uid = 0;
    int room_id = 0;
    QString course_id;
    QString nick_name;
    int subject = 0;
    unsigned int course_time = 0;
};

struct GetSupervisionInfoResponse
{
    int code = -1;
    QString msg;
    QVector<SupervisionCourseInfo> infos;
};

struct SubjectInfo
{
    int subject_id = -1;
    QString subject_name;
};

struct GetSubjectListReponse
{
    int code = -1;
    QString msg;
    QVector<SubjectInfo> infos;
};

struct MonitorHostAddress
{
    int code = 0;
    QString msg;
    // Host and port of the class-watching service, joined by a colon.
    QString service_addr;
};

// Declared beside the types because an explicit specialization must be known before its first use
// in every source file that converts them.
template <> void buildConverters<SupervisionCourseInfo>(ConverterList<SupervisionCourseInfo> &list);
template <> void buildConverters<GetSupervisionInfoResponse>(ConverterList<GetSupervisionInfoResponse> &list);
template <> void buildConverters<SubjectInfo>(ConverterList<SubjectInfo> &list);
template <> void buildConverters<GetSubjectListReponse>(ConverterList<GetSubjectListReponse> &list);
template <> void buildConverters<MonitorHostAddress>(ConverterList<MonitorHostAddress> &list);

// Client of the supervision queries of the course service; the server knows the user by the
// common headers alone.
class SupervisionHttpHelper final : public HttpHelperBase
{
    Q_OBJECT
    Q_DISABLE_COPY(SupervisionHttpHelper)

public:
    explicit SupervisionHttpHelper(QObject *parent = nullptr);

    void fetchCourse();
    void fetchSubject();
    void fetchMonitorHost();

signals:
    // The list signals carry no result code or message, so a receiver sees only the entries.
    void fetchCourseFinished(QVector<OV::SupervisionCourseInfo> info);
    void fetchCourseNetError();
    void fetchSubjectFinished(QVector<OV::SubjectInfo> info);
    void fetchSubjectNetError();
    void fetchMonitorHostReply(QString address);
    void fetchMonitorHostNetError();

protected:
    // One pair of handlers stands for three queries with signals of their own, so the reply itself
    // has to tell which signal is due.
    void processReply(HttpReply *reply) override;
    void processNetError(HttpReply *reply) override;
};

} // namespace OV

// The macro specializes a Qt template, so it has to stand outside namespace OV.
Q_DECLARE_METATYPE(OV::SubjectInfo)
Q_DECLARE_METATYPE(OV::SupervisionCourseInfo)
Q_DECLARE_METATYPE(QVector<OV::SubjectInfo>)
Q_DECLARE_METATYPE(QVector<OV::SupervisionCourseInfo>)
