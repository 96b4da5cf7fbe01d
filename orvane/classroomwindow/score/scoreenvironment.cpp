/*
 * Answers what a score object asks about its class: the pointer or callback its creator supplied
 * wins, otherwise the program-wide source is read. Nothing is cached here, so a callback or
 * fallback is evaluated anew on each call and can give a different answer later.
 */
#include "orvane/classroomwindow/score/scoreenvironment.h"

#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/common/serverconfig.h"

namespace OV {

ZoneFrameWrapper *ScoreEnvironment::roomOrDefault() const
{
    return room ? room : ZoneFrameWrapper::instance();
}

QString ScoreEnvironment::courseIdOrDefault() const
{
    if (courseId)
        return courseId();
    // With neither a callback nor a current classroom window the id is a null string.
    if (ClassroomWindow *window = ClassroomWindow::current())
        return window->courseInfo().course_id;
    return QString();
}

int ScoreEnvironment::serverEnvOrDefault() const
{
    return serverEnv ? serverEnv() : ServerConfig::instance().GetEnv();
}

unsigned int ScoreEnvironment::localUidOrDefault() const
{
    if (localUid)
        return localUid();
    const CurrentUserSession *session = CurrentUserSession::instance();
    // 0 stands for "no session"; callers get no separate error.
    return session ? unsigned(session->uid()) : 0u;
}

QString ScoreEnvironment::localNickNameOrDefault() const
{
    if (localNickName)
        return localNickName();
    const CurrentUserSession *session = CurrentUserSession::instance();
    return session ? session->nickName() : QString();
}

QString ScoreEnvironment::scoreApiUrlOrDefault() const
{
    return scoreApiUrl ? scoreApiUrl() : ServerConfig::instance().GetScoreApiUrl();
}

} // namespace OV
