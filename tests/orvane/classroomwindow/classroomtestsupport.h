#pragma once

// What the classroom window's tests share: the program's content over the room stand-in's
// process frame, a logged-in user, a pen engine that notes what is done to it, a replay player
// of a chosen state, and closing a window to its deletion.

#include "base/locale.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/classroomwindow/room/classroomroomcontent.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/support/classroomwindowclose.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFont>
#include <QPointer>
#include <QStandardPaths>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace OV {
namespace Test {

constexpr uint kTeacherUid = 1000;
constexpr uint kStudentUid = 2001;

// A USB pen engine that lists scripted pens and notes every call, with what a probe says at
// the moments the window lets it go.
class FakePenEngine final : public RobotPen
{
public:
    void setListener(IRobotPenEngineListener *listener) override
    {
        note(listener ? "setListener" : "setListener(null)");
        m_listener = listener;
    }
    void refreshDevices() override
    {
        note("refreshDevices");
        if (m_listener) {
            for (const std::string &name : pens)
                m_listener->onDeviceFound(name);
        }
    }
    void deviceNames(std::vector<std::string> &names) override { names = pens; }
    bool connectDevice(int index) override
    {
        note("connectDevice " + QString::number(index));
        return index >= 0 && index < int(pens.size()) && index != refusedIndex;
    }
    void disconnectDevice() override { note("disconnectDevice"); }

    std::vector<std::string> pens;
    // The pen at this index does not open.
    int refusedIndex = -1;
    QStringList calls;
    // Called with each call's name; what it returns is noted beside the call.
    std::function<QString()> probe;

private:
    void note(const QString &call)
    {
        calls << (probe ? call + QStringLiteral(" [") + probe() + QStringLiteral("]") : call);
    }

    IRobotPenEngineListener *m_listener = nullptr;
};

// The last fake engine a window was given, shared so a test can read it after the window went.
inline std::shared_ptr<FakePenEngine> &lastPenEngine()
{
    static std::shared_ptr<FakePenEngine> engine;
    return engine;
}

inline void useFakePenEngine(std::vector<std::string> pens = {})
{
    ClassroomWindow::setPenEngineFactory([pens]() -> std::shared_ptr<RobotPen> {
        auto engine = std::make_shared<FakePenEngine>();
        engine->pens = pens;
        lastPenEngine() = engine;
        return engine;
    });
}

class FakeReplayPlayer final : public RoomWire::IReplayPlayer
{
public:
    void seek(uint32_t) override {}
    void pause() override { ++pauses; }
    void resume() override { ++resumes; }
    int state() override { return currentState; }

    int currentState = kStopped;
    int pauses = 0;
    int resumes = 0;
};

// The string table, the skin, the program's font, the room frame and the program's content.
inline void setUpClassroomTests()
{
    QStandardPaths::setTestModeEnabled(true);
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QApplication::setFont(QFont(Locale::instance().GetStringFromID(QStringLiteral("IDS_MICROSOFT_YAHEI"))));
    QFile skin(QStringLiteral(":/skin.css"));
    if (skin.open(QIODevice::ReadOnly | QIODevice::Text))
        qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    ZoneFrameWrapper *room = ZoneFrameWrapper::instance();
    room->setStatisticPoster([](const Statistic::EventData &) {});
    if (!room->zoneFrame())
        room->init();
    registerClassroomRoomContent();
    useFakePenEngine();
}

inline void tearDownClassroomTests()
{
    ZoneFrameWrapper::instance()->uninit();
    ZoneFrameWrapper::destroyInstance();
    ClassroomWindow::setPenEngineFactory({});
    ClassroomWindow::setContentFactory({});
}

inline void logIn(uint uid, const QString &nickName = QStringLiteral("王老师"))
{
    CurrentUserSession::destroy();
    CurrentUserSession::create(QStringLiteral("1380000%1").arg(uid));
    CurrentUserSession::instance()->setUid(int(uid));
    CurrentUserSession::instance()->setNickName(nickName);
}

inline CourseInfo course(const QString &id, uint roomId, const QString &name = QStringLiteral("三年级数学"))
{
    CourseInfo c;
    c.course_id = id;
    c.room_id = roomId;
    c.course_name = name;
    return c;
}

// The stand-in's calls on the process frame whose name starts with prefix.
inline QStringList frameCalls(const std::string &prefix)
{
    QStringList out;
    RoomWire::IZoneFrame *frame = ZoneFrameWrapper::instance()->zoneFrame();
    if (!frame)
        return out;
    for (const std::string &call : RoomWire::Control::callLog(frame)) {
        if (call.compare(0, prefix.size(), prefix) == 0)
            out << QString::fromStdString(call);
    }
    return out;
}

inline bool waitForLocalUser(uint uid)
{
    RoomWire::IZoneFrame *frame = ZoneFrameWrapper::instance()->zoneFrame();
    QDeadlineTimer deadline(5000);
    RoomWire::UserInfo me;
    while (!deadline.hasExpired()) {
        RoomWire::Control::flush(frame);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (frame->localUser(me) == 0 && me.uid == uid)
            return true;
    }
    return false;
}

} // namespace Test
} // namespace OV
