#pragma once

#include "orvane/http/courseinfo.h"
#include "orvane/http/roomservice.h"

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>

#include <functional>

namespace OV {

class ClassroomWindow;
class CourseHttpHelper;
struct FetchCourseInfoResponse;
struct GetCourseReplayPublicUrlResponse;

// The one road from a course to an open classroom window, live or replayed. One launch at a
// time: it is in flight while the pending course has an id, and every reply resets it.
// Refusals reach the owner as signals carrying the text to show. GUI thread only.
class ClassroomLauncher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ClassroomLauncher)

public:
    // Results of the three entry calls.
    enum Result {
        Sent = 0,          // the outcome arrives later as a reply or a signal
        AlreadyOpen = 1,   // the open window shows this course; raised
        Busy = 2,          // another launch is in flight
        NameRejected = 3,  // checkNameRejected was emitted
        NotLoggedIn = 4,
        Refused = 5,       // a rejection signal was emitted at once; nothing was sent
    };

    explicit ClassroomLauncher(QObject *parent = nullptr);

    // Turns the nick-name check on (the main window's launcher; supervisors enter without it).
    void setCheckUserName() { m_checkUserName = true; }

    int enterClassroom(const CourseInfo &course);
    int enterClassroomById(const QString &courseId);
    int enterReplay(const CourseInfo &course);

    bool isLaunching() const { return !m_pending.course_id.isEmpty(); }

    // True when nobody is logged in, or the current nick name follows the rule (not empty).
    static bool isUserNameValid();
    static bool isCurrentUserHostOfOpenClass();
    // Shows and raises the open window when it shows `courseId`.
    static bool activateIfOpen(const QString &courseId);
    // Opens the replay window of `course` with its recording at `url`.
    static void openReplay(CourseInfo course, const QString &url);

    // The clients, for tests that point them elsewhere.
    CourseHttpHelper *courseClient() const { return m_courseClient; }
    QtHttpRoomService *roomClient() const { return m_roomClient; }

signals:
    void checkNameRejected(OV::CourseInfo info);
    void enterRoomRejected(QString detail);
    void fetchCourseInfoNetError();
    void enterReplayRejected(QString detail);

public slots:
    void onEnterRoomReply(QSharedPointer<OV::ConnectRoomResponse> response, OV::CourseMode mode);
    void onEnterRoomNetError();
    void onFetchCourseInfoReply(QSharedPointer<OV::FetchCourseInfoResponse> resp);
    void onGetReplayUrlReply(QSharedPointer<OV::GetCourseReplayPublicUrlResponse> &pResp);
    void onGetReplayUrlNetError();

private:
    bool nameRejected() const;
    // Asks the open window to close and remembers it until it is gone.
    void closeOpenWindow();
    // Runs `open` once the window asked to close is gone: a window still being deleted would
    // release the parts of the new one.
    void openWhenGone(std::function<void()> open);
    void sendEntry(const CourseInfo &course);

    CourseHttpHelper *m_courseClient = nullptr;
    QtHttpRoomService *m_roomClient = nullptr;
    bool m_checkUserName = false;
    CourseInfo m_pending;
    QPointer<ClassroomWindow> m_closing;
};

} // namespace OV
