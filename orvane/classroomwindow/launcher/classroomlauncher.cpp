/*
 * Takes a course, given whole or by its id alone, through a server request to an open classroom
 * window. A live entry asks the room service for a ticket, an entry by id fetches the course info
 * first and then goes the same way, and a replay asks for a public address of the recording.
 * m_pending carries the course from request to reply and doubles as the busy mark, while m_closing
 * carries the old window until a reply decides whether to wait for its end. The reply handlers
 * clear m_pending before they emit or open anything, so a slot may start the next launch at once.
 */
#include "orvane/classroomwindow/launcher/classroomlauncher.h"

#include "base/locale.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/common/currentusersession.h"
#include "orvane/http/coursehttphelper.h"
#include "orvane/mainwindow/nickname/nicknamevalidator.h"

#include <QtDebug>

namespace OV {
namespace {

constexpr int kReplayUrlLifetimeSec = 3600;
// The class mode whose rooms open half an hour before the class.
constexpr int kThirtyMinuteMode = 3;

// Looks up the display text of a string id; the keys are plain ASCII literals, so the Latin-1
// conversion loses nothing.
QString text(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

} // namespace

ClassroomLauncher::ClassroomLauncher(QObject *parent)
    : QObject(parent)
    , m_courseClient(new CourseHttpHelper(this))
    , m_roomClient(new QtHttpRoomService(this))
{
    connect(m_courseClient, &CourseHttpHelper::fetchCourseInfoReply, this, &ClassroomLauncher::onFetchCourseInfoReply);
    connect(m_courseClient, &CourseHttpHelper::fetchCourseInfoNetError, this,
            [this] {
                // Cleared before the signal: a slot that tries again at once would otherwise get
                // Busy.
                m_pending = CourseInfo();
                emit fetchCourseInfoNetError();
            });
    connect(m_courseClient, &CourseHttpHelper::getCourseReplayPublicUrlReply, this,
            &ClassroomLauncher::onGetReplayUrlReply);
    connect(m_courseClient, &CourseHttpHelper::getCourseReplayPublicUrlNetError, this,
            &ClassroomLauncher::onGetReplayUrlNetError);
    connect(m_roomClient, &QtHttpRoomService::signal_connectRoomResponse, this, &ClassroomLauncher::onEnterRoomReply);
    connect(m_roomClient, &QtHttpRoomService::signal_connectRoomNetError, this,
            &ClassroomLauncher::onEnterRoomNetError);
}

// False with nobody logged in, so the callers test the session first. Unlike isUserNameValid(), it
// lets any name through while the check is switched off.
bool ClassroomLauncher::nameRejected() const
{
    const CurrentUserSession *user = CurrentUserSession::instance();
    return m_checkUserName && user && !NickNameValidator::check(user->nickName(), false);
}

// With no current window m_closing keeps its value. An entry by id needs this: its first call
// remembers the window, and the second, from sendEntry, may find none current although the old one
// is still being deleted.
void ClassroomLauncher::closeOpenWindow()
{
    if (ClassroomWindow *window = ClassroomWindow::current()) {
        m_closing = window;
        window->close();
    }
}

// Waits only for a window that is still alive and no longer current. With none remembered, or one
// already deleted (the QPointer is then null), `open` runs before this returns. The launcher is
// the context of the connection, so if it dies first, `open` does not run.
void ClassroomLauncher::openWhenGone(std::function<void()> open)
{
    ClassroomWindow *going = m_closing;
    m_closing.clear();
    // A window that refused to close is still the current one and takes the entry itself.
    if (going && going != ClassroomWindow::current())
        connect(going, &QObject::destroyed, this, std::move(open));
    else
        open();
}

// Both callers have checked the session and the name by now. From the assignment of m_pending on,
// isLaunching() is true for a course with an id, until a reply or a network error clears it.
void ClassroomLauncher::sendEntry(const CourseInfo &course)
{
    closeOpenWindow();
    m_pending = course;
    ConnectRoomRequest request;
    request.roomid = int(course.room_id);
    request.uid = CurrentUserSession::instance() ? CurrentUserSession::instance()->uid() : 0;
    request.course_id = course.course_id;
    request.class_mode = static_cast<CourseMode>(course.classmode);
    m_roomClient->ConnectRoom(request);
}

// The order of the tests decides the answer: a launch in flight wins over an open window, and that
// over a missing login or a rejected name. Nothing is closed or sent until all of them have
// passed.
int ClassroomLauncher::enterClassroom(const CourseInfo &course)
{
    if (isLaunching())
        return Busy;
    // The open window is raised even with nobody logged in.
    if (activateIfOpen(course.course_id))
        return AlreadyOpen;
    if (!CurrentUserSession::instance())
        return NotLoggedIn;
    if (nameRejected()) {
        emit checkNameRejected(course);
        return NameRejected;
    }
    sendEntry(course);
    return Sent;
}

// Session and name are not tested here but in onFetchCourseInfoReply, once the whole course is
// known.
int ClassroomLauncher::enterClassroomById(const QString &courseId)
{
    if (isLaunching())
        return Busy;
    if (activateIfOpen(courseId))
        return AlreadyOpen;
    closeOpenWindow();
    // Only the id is set, enough to make isLaunching() true; the reply brings the full info and
    // sendEntry stores that instead.
    m_pending.course_id = courseId;
    FetchCourseInfoRequest request;
    request.course_id = courseId;
    m_courseClient->fetchCourseInfo(request);
    return Sent;
}

// The course waits in m_pending with the address of its recording as stored; the reply brings the
// public address, and openReplay() puts that in its place.
int ClassroomLauncher::enterReplay(const CourseInfo &course)
{
    if (isLaunching())
        return Busy;
    // Checked before anything closes: a live class is never ended for a replay.
    if (const ClassroomWindow *window = ClassroomWindow::current()) {
        if (window->mode() == kClassModeLive) {
            emit enterReplayRejected(text("IDS_PLEASE_LEAVE_CLASS"));
            return Refused;
        }
        if (activateIfOpen(course.course_id))
            return AlreadyOpen;
    }
    // A replay of another course stays until the new address is here, so that a failed
    // request leaves it playing.
    m_pending = course;
    GetCourseReplayPublicUrlRequest request;
    request.src_url = course.record_url;
    request.expire_sec = kReplayUrlLifetimeSec;
    m_courseClient->getCourseReplayPublicUrl(request);
    return Sent;
}

bool ClassroomLauncher::isUserNameValid()
{
    const CurrentUserSession *user = CurrentUserSession::instance();
    return !user || NickNameValidator::check(user->nickName(), false);
}

// False as well when nobody is logged in or no window is open. The mode is not looked at, so the
// host of a replayed course counts too.
bool ClassroomLauncher::isCurrentUserHostOfOpenClass()
{
    const CurrentUserSession *user = CurrentUserSession::instance();
    const ClassroomWindow *window = ClassroomWindow::current();
    return user && window && window->courseInfo().host_uid == quint32(user->uid());
}

// Compares the course id alone, not the mode: a window replaying "A1" also answers for a live
// entry to "A1". With no window or another course it returns false and changes nothing.
bool ClassroomLauncher::activateIfOpen(const QString &courseId)
{
    ClassroomWindow *window = ClassroomWindow::current();
    if (!window || window->courseInfo().course_id != courseId)
        return false;
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

// Takes its own copy of the course because it overwrites record_url. A replay needs no room
// ticket, so that argument stays empty.
void ClassroomLauncher::openReplay(CourseInfo course, const QString &url)
{
    course.record_url = url;
    ClassroomWindow::open(course, QString(), kClassModeReplay);
}

void ClassroomLauncher::onEnterRoomReply(QSharedPointer<ConnectRoomResponse> response, CourseMode mode)
{
    // Copied out before the reset, since the window to open needs the whole course and not just
    // the ticket.
    const CourseInfo course = m_pending;
    m_pending = CourseInfo();
    if (!response) {
        emit enterRoomRejected(text("IDS_GET_CLASS_INFO_NET_ERROR"));
        return;
    }
    if (response->code == 0) {
        // Course and ticket are captured by value: the lambda may run long after this reply is
        // gone, when the old window is finally destroyed.
        const QString ticket = response->data;
        openWhenGone([course, ticket] { ClassroomWindow::open(course, ticket, kClassModeLive); });
    } else if (!response->error_text.isEmpty()) {
        emit enterRoomRejected(response->error_text);
    } else {
        // Without a text from the server the reason is chosen by the mode in the reply: 3 gives
        // the thirty-minute text, any other value the ten-minute one.
        emit enterRoomRejected(text(int(mode) == kThirtyMinuteMode ? "IDS_ROOM_THIRTY_MINUTES_LIMIT"
                                                                   : "IDS_ROOM_TEN_MINUTES_LIMIT"));
    }
}

void ClassroomLauncher::onEnterRoomNetError()
{
    m_pending = CourseInfo();
    emit enterRoomRejected(text("IDS_GET_CLASS_INFO_NET_ERROR"));
}

void ClassroomLauncher::onFetchCourseInfoReply(QSharedPointer<FetchCourseInfoResponse> resp)
{
    // Ends the first half of an entry by id. If the checks below pass, sendEntry fills m_pending
    // again for the second half, the room request.
    m_pending = CourseInfo();
    if (!resp || resp->code != 0) {
        emit fetchCourseInfoNetError();
        return;
    }
    const CourseInfo &course = resp->info;
    // Asked again because the course may have been opened while the info was on its way.
    if (activateIfOpen(course.course_id))
        return;
    if (!CurrentUserSession::instance())
        return;
    if (nameRejected()) {
        emit checkNameRejected(course);
        return;
    }
    sendEntry(course);
}

void ClassroomLauncher::onGetReplayUrlReply(QSharedPointer<GetCourseReplayPublicUrlResponse> &pResp)
{
    const CourseInfo course = m_pending;
    m_pending = CourseInfo();
    if (!pResp || pResp->code != 0) {
        emit enterReplayRejected(pResp ? pResp->error_text : text("IDS_GET_COURSE_REPLAY_URL_FAILED"));
        return;
    }
    const QString url = pResp->public_url;
    if (url.isEmpty()) {
        // A success without an address can open nothing.
        qWarning().noquote() << "Replay address reply without an address, course_id:" << course.course_id;
        emit enterReplayRejected(pResp->error_text.isEmpty() ? text("IDS_GET_COURSE_REPLAY_URL_FAILED")
                                                             : pResp->error_text);
        return;
    }
    // Looked up afresh, since windows may have come or gone during the request. With none open the
    // replay still goes through openWhenGone, which waits if one asked to close earlier is not
    // deleted yet.
    ClassroomWindow *window = ClassroomWindow::current();
    if (!window) {
        openWhenGone([course, url] { openReplay(course, url); });
    } else if (window->mode() == kClassModeLive) {
        // Opened while the address was on its way.
        emit enterReplayRejected(text("IDS_PLEASE_LEAVE_CLASS"));
    } else if (window->courseInfo().course_id == course.course_id) {
        window->show();
        window->raise();
        window->activateWindow();
    } else {
        // The new window may open only once the old one is gone: open() would reuse it.
        m_closing.clear();
        // Connected before close(), so the end of the window cannot be missed however soon it
        // comes.
        connect(window, &QObject::destroyed, this, [course, url] { openReplay(course, url); });
        window->close();
    }
}

void ClassroomLauncher::onGetReplayUrlNetError()
{
    m_pending = CourseInfo();
    emit enterReplayRejected(text("IDS_GET_COURSE_REPLAY_URL_FAILED"));
}

} // namespace OV
