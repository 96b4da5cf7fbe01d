#pragma once

// What the course card tests share: course objects as the stores make them, the toasts a
// widget shows, the card's hand-offs counted instead of launching a classroom, and the
// sandbox as the course service with the seeded teacher logged in.

#include "base/widgets/toastwidget.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/serverurllist.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/mainwindow/schedule/courseinfoboxwidget.h"
#include "orvane/mainwindow/schedule/object/courseinfoobject.h"
#include "tests/support/programlook.h"
#include "tests/support/sandboxprocess.h"

#include <QStandardPaths>
#include <QStringList>
#include <QTest>

#include <memory>

namespace OV {
namespace Test {

const QString kTeacherPhone = QStringLiteral("13800000001");
constexpr quint32 kTeacherUid = 10001;
// A seeded coming course of the teacher and a file of the teacher's cloud disk.
const QString kSeededCourse = QStringLiteral("2026121500000000000001");
const QString kSeededMate = QStringLiteral("/Lessons/week 1 slides.pptx");
const QString kOtherDiskFile = QStringLiteral("/Lessons/练习 答案.pdf");

inline QSharedPointer<CourseInfoObject> courseObject(const QString &id, bool owned, const QString &netPath = QString(),
                                                     int status = 0)
{
    CourseInfo info;
    info.course_id = id;
    info.course_name = QStringLiteral("Algebra ") + id;
    info.course_time = 1765760400; // 09:00 at UTC+8
    info.duration = 2700;
    info.invite_code = QStringLiteral("4200001");
    info.host_uid = owned ? kTeacherUid : 10009;
    info.host_account = owned ? kTeacherPhone : QStringLiteral("13800000009");
    info.status_flag = status;
    info.mate_info.net_path = netPath;
    info.teacher_info.nick_name = QStringLiteral("李老师");
    return QSharedPointer<CourseInfoObject>::create(info);
}

inline QStringList toastTexts(const QWidget *host)
{
    QStringList texts;
    for (const ToastWidget *toast : host->findChildren<ToastWidget *>())
        texts << toast->text();
    return texts;
}

// Counts what the cards hand on; restores the real routes when it goes.
struct RouteLog
{
    QVector<CourseInfo> entered;
    QVector<CourseInfo> replayed;
    QVector<CourseInfo> classroomUpdates;
    bool classroomOpen = false;
    QString classroomCourse;

    RouteLog()
    {
        CourseCardRoutes routes;
        routes.enterClassroom = [this](const CourseInfo &c) { entered << c; };
        routes.enterReplay = [this](const CourseInfo &c) { replayed << c; };
        routes.classroomOpen = [this] { return classroomOpen; };
        routes.classroomCourseId = [this] { return classroomOpen ? classroomCourse : QString(); };
        routes.updateClassroomCourse = [this](const CourseInfo &c) { classroomUpdates << c; };
        CourseCardRoutes::set(routes);
    }
    ~RouteLog() { CourseCardRoutes::set(CourseCardRoutes()); }
    RouteLog(const RouteLog &) = delete;
    RouteLog &operator=(const RouteLog &) = delete;
};

// The teacher's session against a started sandbox.
inline void useSandbox(SandboxProcess &sandbox, std::unique_ptr<ServerUrlList> &list)
{
    list = std::make_unique<ServerUrlList>(QStringList{sandbox.baseUrl(0)});
    GlobalNetworkManager::instance()->setFailoverList(list.get());
    GlobalNetworkManager::instance()->startThread();
    ServerUrlList::instance().SetCurrentUrl(sandbox.baseUrl(0));
    CurrentUserSession::destroy();
    CurrentUserSession::create(kTeacherPhone);
    CurrentUserSession::instance()->setUid(int(kTeacherUid));
    CurrentUserSession::instance()->setToken(QStringLiteral("sandbox-token"));
}

inline void sendHover(QWidget *widget, bool enter)
{
    if (enter) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(widget, &event);
    } else {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }
}

} // namespace Test
} // namespace OV
