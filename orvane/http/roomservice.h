#pragma once

#include "orvane/http/replypolicy.h"

#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace OV {

class HttpReply;

// The class type of a course, carried through the room admission unchanged.
enum CourseMode : int {
    CourseModeNormal = 0,
};

struct ConnectRoomRequest
{
    int roomid = 0;
    int uid = 0;
    // Neither sent nor logged by the room client.
    QString token;
    QString course_id;
    CourseMode class_mode = CourseModeNormal;
};

struct ConnectRoomResponse
{
    int code = -1;
    int success = 0;
    QString msg;
    QString error_text;
    // The room entry ticket for the room SDK: a secret, never logged.
    QString data;
};

// Asks the room service to admit the current user to a course's live room.
class QtHttpRoomService final : public QObject, public ReplyPolicyHolder
{
    Q_OBJECT
    Q_DISABLE_COPY(QtHttpRoomService)

public:
    explicit QtHttpRoomService(QObject *parent = nullptr);

    void ConnectRoom(ConnectRoomRequest request);

    // The room service base and the kernel's network interface folder; the program's own
    // by default, replaceable for tests.
    void setServiceHost(const QString &host) { m_serviceHost = host; }
    void setSysClassNetPath(const QString &path) { m_sysClassNet = path; }

    // The indented request body for `request` ("data" is a compact JSON text).
    QByteArray requestBody(const ConnectRoomRequest &request) const;

    // Reads a reply body; a body that is no JSON object leaves every default in place.
    static void fillResponse(const QByteArray &body, ConnectRoomResponse *response);

signals:
    void signal_connectRoomResponse(QSharedPointer<OV::ConnectRoomResponse> response, OV::CourseMode class_type);
    void signal_connectRoomNetError(int code, QString msg);

private:
    void onReply(HttpReply *reply, int roomId, int uid, CourseMode classType);

    QString m_serviceHost;
    QString m_sysClassNet;
};

} // namespace OV

Q_DECLARE_METATYPE(OV::CourseMode)
Q_DECLARE_METATYPE(QSharedPointer<OV::ConnectRoomResponse>)
