#pragma once

// Course records, push notices and a log of every course signal in emission order, shared by
// the course-store tests.

#include "orvane/http/courseinfo.h"
#include "orvane/mainwindow/schedule/data/sortabledatestring.h"
#include "orvane/mainwindow/schedule/object/courseinfoobject.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <QTimeZone>

namespace OV {
namespace Test {

// Seconds since 1970 of a wall-clock time in the display zone "UTC+08:00".
inline qint64 displayTime(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone(QByteArrayLiteral("UTC+08:00")))
        .toSecsSinceEpoch();
}

inline CourseInfo course(const QString &id, qint64 time, quint32 host = 20001, const QString &netPath = "/a.pdf")
{
    CourseInfo info;
    info.course_id = id;
    info.course_name = QStringLiteral("Course ") + id;
    info.course_time = time;
    info.duration = 2700;
    info.host_uid = host;
    info.invite_code = QStringLiteral("code-") + id;
    info.mate_info.net_path = netPath;
    info.mate_info.origin_url = netPath.isEmpty() ? QString() : QStringLiteral("https://cdn.example.com") + netPath;
    return info;
}

// The course object of a push notice, as the service writes it.
inline QJsonObject courseJson(const CourseInfo &info, int flag = 0)
{
    return QJsonObject{
        {"course_info", QJsonObject{{"course_id", info.course_id}, {"course_name", info.course_name},
                                    {"course_time", double(info.course_time)}, {"duration", info.duration},
                                    {"host_uid", double(info.host_uid)}, {"invitationCode", info.invite_code},
                                    {"flag", flag}, {"class_type", info.class_type}}},
        {"mate_info", QJsonObject{{"net_path", info.mate_info.net_path}, {"origin_url", info.mate_info.origin_url}}},
        {"teacher_info", QJsonObject{{"photo_url", info.teacher_info.photo_url},
                                     {"nick_name", info.teacher_info.nick_name}}},
    };
}

inline QJsonObject recordNotice(const CourseInfo &info, int flag = 0)
{
    return QJsonObject{{"course", courseJson(info, flag)}};
}

inline QJsonObject idNotice(const QString &id)
{
    return QJsonObject{{"courseid", id}};
}

inline QJsonObject mateNotice(const QString &id, const QString &netPath)
{
    return QJsonObject{{"courseid", id},
                       {"mate_info", QJsonObject{{"net_path", netPath},
                                                 {"origin_url", QString(QStringLiteral("https://cdn.example.com") + netPath)}}}};
}

// Every course signal as one line "signal:course id[:detail]", in emission order.
class CourseEventLog final : public QObject
{
public:
    QStringList lines;

    void add(const QString &line) { lines << line; }

    // The object's own signals; `flagToo` adds its status flag at the moment of the signal.
    void watchObject(const QSharedPointer<CourseInfoObject> &course, bool flagToo = false)
    {
        CourseInfoObject *raw = course.data();
        const auto line = [this, raw, flagToo](const char *name) {
            QString text = QString::fromLatin1(name) + ':' + raw->info.course_id;
            if (flagToo)
                text += ':' + QString::number(raw->info.status_flag);
            lines << text;
        };
        connect(raw, &CourseInfoObject::updated, this, [line] { line("updated"); });
        connect(raw, &CourseInfoObject::deleted, this, [line] { line("deleted"); });
        connect(raw, &CourseInfoObject::almostStart, this, [line] { line("almostStart"); });
        connect(raw, &CourseInfoObject::alreadyStart, this, [line] { line("alreadyStart"); });
        connect(raw, &CourseInfoObject::over, this, [line] { line("over"); });
    }
};

// The days of a day map as "date: id id ...".
inline QStringList dayLines(const CourseDataMap &days)
{
    QStringList out;
    for (auto it = days.constBegin(); it != days.constEnd(); ++it) {
        QStringList ids;
        for (const QSharedPointer<CourseInfoObject> &c : it.value())
            ids << c->info.course_id;
        out << it.key().date + QStringLiteral(": ") + ids.join(' ');
    }
    return out;
}

} // namespace Test
} // namespace OV
