// The media courseware window over the fake player backend, with a teacher, a student without
// control and late joiners in one hub room: where it plays from, how the states written under
// its key keep everyone's player in step, and what it does with bad states and broken media.
#include "base/player/avplayer.h"
#include "base/player/videooutput.h"
#include "base/player/fakebackend.h"
#include "orvane/classroomwindow/canvas/base/cache/coursewarecachekey.h"
#include "orvane/classroomwindow/canvas/base/loadfailpanel.h"
#include "orvane/classroomwindow/canvas/mm/mmmasklayer.h"
#include "orvane/classroomwindow/canvas/mm/mmvideoplayerqtavview.h"
#include "orvane/common/currentusersession.h"
#include "base/fileutility.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "tests/orvane/http/clienttestsupport.h"
#include "tests/support/coursewareharness.h"
#include "tests/support/logcapture.h"
#include "tests/support/programlook.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

using namespace OV;
using namespace OV::Media;
using namespace OV::Test;

namespace {

// Upper bound in milliseconds for the waiting checks. They return as soon as their condition
// holds, so a passing run does not spend this time.
constexpr int kWaitMs = 5000;
// Serves both as the courseware's id and as the key its states are stored under, which is why
// StateRecorder and the late joiner test look it up directly.
constexpr ushort kId = 21;

// Every media state written under the courseware's key, as one participant's room saw it.
class StateRecorder final : public QObject
{
public:
    // Create it before the windows open, or the first states are missed. Passing this as the
    // connection's context ends the connection together with the recorder.
    explicit StateRecorder(CoursewareParticipant *p)
    {
        connect(p->wrapper(), &ZoneFrameWrapper::signal_on_kv_op_notify, this,
                [this](uint operation, uint key, const QByteArray &value) {
                    if (operation != 1 || key != kId)
                        return;
                    // cmdCast gives null for any other kind of command, so values that are no
                    // media state are skipped without failing the test.
                    if (const auto state = cmdCast<MediaSyncCommand>(parseCmd(value)))
                        states.push_back(*state);
                });
    }
    // Separates the states that others must act on from the routine position reports, keeping the
    // order of arrival. That makes back() the latest deliberate change.
    std::vector<MediaSyncCommand> necessary() const
    {
        std::vector<MediaSyncCommand> out;
        for (const MediaSyncCommand &s : states) {
            if (s.necessary)
                out.push_back(s);
        }
        return out;
    }
    std::vector<MediaSyncCommand> states;
};

FakeBackend *fakeOf(MMVideoPlayerQtAVView *window)
{
    // Gives null when the player runs on another backend. play() checks for that; the other
    // callers rely on the factory set in initTestCase().
    return qobject_cast<FakeBackend *>(window->player()->backend());
}

int linesWith(const QString &text)
{
    int n = 0;
    // Adds 1 for each line that contains the text, however often it occurs within that line.
    for (const QString &line : LogCapture::lines())
        n += line.contains(text);
    return n;
}

} // namespace

// One hub room per test: init() makes the room with a teacher and one student, open() adds windows
// to it, and cleanup() takes everything down in reverse. Time stands still for the fake players
// unless play() or advance() is called, which is what allows exact positions to be compared.
class TestMediaCourseware final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void playsFrom_data();
    void playsFrom();
    void positionReportsChangeNothingForWatchers();
    void lateJoinerStartsWhereTheTeacherIs();
    void sliderSeeksEveryone_data();
    void sliderSeeksEveryone();
    void sliderWhileStoppedPlaysFromStart();
    void endOfMedia_data();
    void endOfMedia();
    void clicksPauseAndPlay();
    void onlyTheLastRestoredStateIsApplied();
    void behindAnotherCourseware_data();
    void behindAnotherCourseware();
    void badStates_data();
    void badStates();
    void otherKindIsDropped();
    void brokenMediumShowsLoadFail();
    void replayHidesTheMask();
    void grabs_data();
    void grabs();

private:
    // A null url means the default medium, while an empty but non-null one is kept and describes a
    // courseware without a URL.
    CoursewareInfo info(int type = 6, const QString &url = QString()) const;
    MMVideoPlayerQtAVView *open(CoursewareParticipant *p, ClassMode mode = kClassModeLive,
                                const CoursewareInfo &given = CoursewareInfo());
    // Opens the teacher's and the student's windows and waits until both play.
    bool openBoth();
    // Moves every player on by seconds, one second at a time, and lets the room deliver.
    void play(int seconds);

    ClientTestEnvironment m_env;
    std::unique_ptr<CoursewareHarness> m_class;
    // Owns the windows. It is declared after m_class, so even without cleanup() the windows would
    // be destroyed before the contexts they use.
    std::vector<std::unique_ptr<MMVideoPlayerQtAVView>> m_windows;
    // These four pointers own nothing: the participants belong to m_class and the windows to
    // m_windows. They are set anew in every test that needs them.
    CoursewareParticipant *m_teacher = nullptr;
    CoursewareParticipant *m_student = nullptr;
    MMVideoPlayerQtAVView *m_teacherWindow = nullptr;
    MMVideoPlayerQtAVView *m_studentWindow = nullptr;
    QString m_url;
};

void TestMediaCourseware::initTestCase()
{
    QString error;
    QVERIFY2(m_env.start(&error, {QStringLiteral("--push-port"), QStringLiteral("-1")}), qPrintable(error));
    loadProgramLook();
    // Must happen before the first window is made, because a player created earlier would not get
    // the fake backend.
    AVPlayer::setBackendFactory(FakeBackend::factory());
    // Under this URL init() registers the fake medium. The name is a key for the fake backend,
    // which plays from its table and not from the file.
    m_url = m_env.sandbox().baseUrl(0) + QStringLiteral("store/files/lesson.mp4");
}

void TestMediaCourseware::cleanupTestCase()
{
    AVPlayer::setBackendFactory({});
    m_env.stop();
}

void TestMediaCourseware::init()
{
    QVERIFY(m_env.resetAndLogin());
    const QString cache = CurrentUserSession::instance()->coursewareCacheDir();
    // A file cached by an earlier row would be played in place of the origin, so the folder is
    // emptied. It is made again because playsFrom() writes into it directly.
    QVERIFY(FileUtility::RemoveDirectory(QDir(cache).absolutePath()));
    QVERIFY(QDir().mkpath(cache));
    // The table of media is shared by all fake backends and outlives a single test, so it is
    // cleared before the standard video is added.
    FakeBackend::clearMedia();
    FakeBackend::Media video;
    // Two minutes. Other tests depend on this number: 121 seconds of play pass the end, and a seek
    // to 999000 stops at 120000.
    video.durationMs = 120000;
    video.videoSize = QSize(640, 360);
    FakeBackend::addMedia(m_url, video);
    m_class = std::make_unique<CoursewareHarness>();
    m_teacher = m_class->joinTeacher();
    m_student = m_class->joinStudent(2001, QStringLiteral("学生甲"));
    QVERIFY(m_teacher && m_student);
    // Comes last, so that lines logged while joining are not counted by linesWith().
    LogCapture::clear();
}

void TestMediaCourseware::cleanup()
{
    // Windows go before the contexts they were made over.
    m_windows.clear();
    // Cleared along with the owning vector, as they would otherwise point to deleted windows.
    m_teacherWindow = m_studentWindow = nullptr;
    m_class.reset();
    FakeBackend::clearMedia();
}

CoursewareInfo TestMediaCourseware::info(int type, const QString &url) const
{
    CoursewareInfo made;
    made.id = kId;
    made.zOrder = 2;
    made.uid = kTeacherUid;
    made.type = type;
    made.netPath = QStringLiteral("/Lessons/lesson.mp4");
    made.name = QStringLiteral("第2课 lesson.mp4");
    // isNull() and not isEmpty(): the row without a URL passes an empty, non-null string, which
    // isEmpty() would replace with the default and so start playback.
    made.originUrl = url.isNull() ? m_url : url;
    return made;
}

MMVideoPlayerQtAVView *TestMediaCourseware::open(CoursewareParticipant *p, ClassMode mode, const CoursewareInfo &given)
{
    // A type of 0 marks the default argument, and the standard description is used in its place.
    CoursewareInfo described = given.type ? given : info();
    // Control follows the participant's role: the teacher's window may operate and write, a
    // student's may not. This overrides what the caller's description says.
    described.operable = described.writable = p->room->isTeacher();
    m_windows.push_back(std::make_unique<MMVideoPlayerQtAVView>(p->context.get(), mode, described));
    // The raw pointer stays good when the vector grows, since only the unique_ptr objects move and
    // not the windows.
    MMVideoPlayerQtAVView *window = m_windows.back().get();
    window->resize(1280, 720);
    window->show();
    // From here on the router knows the window and can hand it states from the room.
    p->router->addWindow(window);
    return window;
}

bool TestMediaCourseware::openBoth()
{
    m_teacherWindow = open(m_teacher);
    m_studentWindow = open(m_student);
    auto playing = [](MMVideoPlayerQtAVView *w) { return w->player()->state() == AVPlayer::PlayingState; };
    // Gives false after kWaitMs when either player has not started, so callers wrap it in QVERIFY
    // and stop there.
    return QTest::qWaitFor([&] { return playing(m_teacherWindow) && playing(m_studentWindow); }, kWaitMs);
}

void TestMediaCourseware::play(int seconds)
{
    // All players take the same step before events are processed and the room delivers. Going
    // second by second keeps teacher and student level and leaves room for a position report at
    // every step, which a single long jump would not.
    for (int i = 0; i < seconds; ++i) {
        for (const auto &w : m_windows) {
            if (FakeBackend *fake = fakeOf(w.get()))
                fake->advance(1000);
        }
        QCoreApplication::processEvents();
        m_class->settle();
    }
}

// --- where it plays from -------------------------------------------------------------------------

void TestMediaCourseware::playsFrom_data()
{
    QTest::addColumn<bool>("cached");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("starts");
    // A cached file wins over the URL, a missing one falls back to streaming, and with neither
    // nothing may start.
    QTest::newRow("cached file") << true << QString() << true;
    QTest::newRow("miss streams the origin") << false << QString() << true;
    QTest::newRow("no URL") << false << QStringLiteral("") << false;
}

void TestMediaCourseware::playsFrom()
{
    QFETCH(bool, cached);
    QFETCH(QString, url);
    QFETCH(bool, starts);
    const CoursewareInfo described = info(6, url);
    // The path is computed from the same description that the window gets, so both arrive at the
    // same cache entry.
    const QString entry = coursewareCachePath(CoursewareCacheKey::forCourseware(described));
    if (cached) {
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The content is plain text, as it is never decoded. What makes it playable is the medium
        // registered under this path just below.
        file.write("cached video");
        file.close();
        FakeBackend::Media media;
        // 20 seconds and not 120, so that the slider's maximum shows which of the two sources was
        // opened.
        media.durationMs = 20000;
        media.videoSize = QSize(640, 360);
        FakeBackend::addMedia(entry, media);
    }
    MMVideoPlayerQtAVView *window = open(m_teacher, kClassModeLive, described);
    if (!starts) {
        // The log line is the sign that the decision has been made. Only after it does an open
        // count of 0 mean that nothing will be opened, and not merely that nothing has been opened
        // yet.
        QTRY_VERIFY_WITH_TIMEOUT(linesWith(QStringLiteral("nothing started")) == 1, kWaitMs);
        QCOMPARE(fakeOf(window)->openCount(), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(window->player()->state(), AVPlayer::PlayingState, kWaitMs);
    QCOMPARE(fakeOf(window)->source(), cached ? entry : m_url);
    QCOMPARE(window->mask()->state(), int(MMMaskLayer::Playing));
    // The slider counts seconds and the player milliseconds: 20000 becomes 20 and 120000 becomes
    // 120.
    QCOMPARE(window->mask()->toolbar()->findChild<QSlider *>()->maximum(), cached ? 20 : 120);
    // Nothing was downloaded into the cache for a stream.
    QCOMPARE(QFile::exists(entry), cached);
}

// --- keeping in step -----------------------------------------------------------------------------

void TestMediaCourseware::positionReportsChangeNothingForWatchers()
{
    StateRecorder seen(m_student);
    QVERIFY(openBoth());
    play(5);
    // Reports arrive through the room, so at least four of the five steps are awaited before the
    // list is examined.
    QTRY_VERIFY_WITH_TIMEOUT(seen.states.size() >= 4, kWaitMs);
    for (const MediaSyncCommand &s : seen.states) {
        // A routine report is not necessary, carries flag 1 for playing and names whole seconds:
        // five steps end at 5000.
        QVERIFY(!s.necessary);
        QCOMPARE(s.flag, 1);
        QCOMPARE(s.pos % 1000, 0);
    }
    QCOMPARE(seen.states.back().pos, 5000);
    // The student's player was moved on by play() too and stands at the same place. An empty list
    // of seeks proves that the reports did not pull it about.
    QVERIFY(fakeOf(m_studentWindow)->seeks().isEmpty());
    QCOMPARE(m_studentWindow->player()->state(), AVPlayer::PlayingState);
    // Only the teacher reports.
    QCOMPARE(linesWith(QStringLiteral("send video sync cmd")), int(seen.states.size()));
}

void TestMediaCourseware::lateJoinerStartsWhereTheTeacherIs()
{
    m_teacherWindow = open(m_teacher);
    QTRY_COMPARE_WITH_TIMEOUT(m_teacherWindow->player()->state(), AVPlayer::PlayingState, kWaitMs);
    // Only the teacher's window exists so far, so the stored state after 80 steps is the teacher's
    // position, 80000.
    play(80);
    CoursewareParticipant *late = m_class->joinStudent(2002, QStringLiteral("学生乙"));
    QVERIFY(late);
    QVERIFY(late->room->storeSnapshot.contains(kId));
    const std::shared_ptr<BaseCmd> stored = parseCmd(late->room->storeSnapshot.value(kId));
    const auto state = cmdCast<MediaSyncCommand>(stored);
    QVERIFY(state);
    QCOMPARE(state->pos, 80000);
    // What the late joiner finds is a routine report. Watchers ignore such a report while playing,
    // but as a restored state it decides where to begin.
    QVERIFY(!state->necessary);

    MMVideoPlayerQtAVView *window = open(late);
    // Before its start the state waits.
    window->RestoreStateSyncCmd(stored);
    QVERIFY(window->hasPendingCommand());
    QTRY_COMPARE_WITH_TIMEOUT(window->player()->state(), AVPlayer::PlayingState, kWaitMs);
    // Compared as a whole list: one seek to 80000, neither a second one nor a detour over another
    // position.
    QTRY_COMPARE_WITH_TIMEOUT(fakeOf(window)->seeks(), QList<qint64>{80000}, kWaitMs);
    QVERIFY(!window->hasPendingCommand());
    // One more second leads to 81000, which shows that the player really runs on from the sought
    // position.
    fakeOf(window)->advance(1000);
    QTRY_COMPARE_WITH_TIMEOUT(window->player()->position(), qint64(81000), kWaitMs);
    QCOMPARE(window->player()->state(), AVPlayer::PlayingState);
}

void TestMediaCourseware::sliderSeeksEveryone_data()
{
    QTest::addColumn<bool>("loop");
    QTest::addColumn<int>("flag");
    // 9 is 8 | 1, playing plus the bit that goes with a seek. The looping row adds 0x10: 9 + 16 =
    // 25.
    QTest::newRow("single") << false << 9;
    QTest::newRow("loop") << true << 25;
}

void TestMediaCourseware::sliderSeeksEveryone()
{
    QFETCH(bool, loop);
    QFETCH(int, flag);
    StateRecorder seen(m_student);
    QVERIFY(openBoth());
    if (loop) {
        // Stands for a click on the loop button while looping is off. The student has to follow
        // before the test goes on.
        emit m_teacherWindow->mask()->signal_notLoopClicked();
        m_class->settle();
        QTRY_VERIFY_WITH_TIMEOUT(m_studentWindow->isLoop(), kWaitMs);
    }
    // Taken after the loop switch, so a state written by that switch is not counted as the
    // slider's.
    const int before = int(seen.necessary().size());
    // The slider speaks in seconds, the written state in milliseconds: 30 becomes 30000.
    emit m_teacherWindow->mask()->signal_posChanged(30);
    m_class->settle();
    QTRY_COMPARE_WITH_TIMEOUT(int(seen.necessary().size()), before + 1, kWaitMs);
    const MediaSyncCommand written = seen.necessary().back();
    QCOMPARE(written.flag, flag);
    QCOMPARE(written.pos, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(fakeOf(m_studentWindow)->seeks().contains(30000), kWaitMs);
    QVERIFY(fakeOf(m_teacherWindow)->seeks().contains(30000));
    for (MMVideoPlayerQtAVView *w : {m_teacherWindow, m_studentWindow}) {
        // The exact value can be expected because nobody advances the fake players after the seek.
        QTRY_COMPARE_WITH_TIMEOUT(w->player()->position(), qint64(30000), kWaitMs);
        QCOMPARE(w->player()->state(), AVPlayer::PlayingState);
    }
    // The teacher's own state came back and was not applied again.
    QCOMPARE(fakeOf(m_teacherWindow)->seeks().count(30000), 1);
    // The two log lines use different units: the sender's ends in seconds, 30, and the receiver's
    // in milliseconds, 30000.
    QVERIFY(LogCapture::lines().contains(QStringLiteral("send video sync cmd, state: %1, pos30").arg(flag)));
    QVERIFY(LogCapture::lines().contains(QStringLiteral("recv video sync cmd, state: %1 ,pos:30000").arg(flag)));
}

void TestMediaCourseware::sliderWhileStoppedPlaysFromStart()
{
    StateRecorder seen(m_student);
    QVERIFY(openBoth());
    // One second more than the medium lasts, so both players run into the end and stop.
    play(121);
    QTRY_COMPARE_WITH_TIMEOUT(m_teacherWindow->player()->state(), AVPlayer::StoppedState, kWaitMs);
    emit m_teacherWindow->mask()->signal_posChanged(40);
    m_class->settle();
    QTRY_COMPARE_WITH_TIMEOUT(m_teacherWindow->player()->state(), AVPlayer::PlayingState, kWaitMs);
    // The end itself already wrote a necessary state, so the test waits until the latest one has
    // flag 9. The check for empty comes first, since back() on an empty vector is undefined.
    QTRY_VERIFY_WITH_TIMEOUT(!seen.necessary().empty() && seen.necessary().back().flag == 9, kWaitMs);
    // The slider asked for 40, yet 0 is written: after the end a slider move starts the medium
    // again from the beginning, for the student too.
    QCOMPARE(seen.necessary().back().pos, 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_studentWindow->player()->state(), AVPlayer::PlayingState, kWaitMs);
    QCOMPARE(m_studentWindow->player()->position(), qint64(0));
}

void TestMediaCourseware::endOfMedia_data()
{
    QTest::addColumn<bool>("loop");
    QTest::newRow("loop restarts") << true;
    QTest::newRow("single ends") << false;
}

void TestMediaCourseware::endOfMedia()
{
    QFETCH(bool, loop);
    StateRecorder seen(m_student);
    QVERIFY(openBoth());
    if (loop) {
        emit m_teacherWindow->mask()->signal_notLoopClicked();
        m_class->settle();
        QTRY_VERIFY_WITH_TIMEOUT(m_studentWindow->isLoop(), kWaitMs);
    }
    // Both this count and the spy below begin after the start and the loop switch, so they measure
    // nothing but what happens at the end of the medium.
    const int writtenBefore = int(seen.necessary().size());
    QSignalSpy teacherStarts(m_teacherWindow->player(), &AVPlayer::started);
    play(121);
    if (loop) {
        for (MMVideoPlayerQtAVView *w : {m_teacherWindow, m_studentWindow}) {
            QTRY_COMPARE_WITH_TIMEOUT(w->player()->state(), AVPlayer::PlayingState, kWaitMs);
            // 121 seconds over a medium of 120 leave the player near its beginning. The bound of
            // 5000 allows for a step more or less around the restart.
            QVERIFY(w->player()->position() < 5000);
            QCOMPARE(w->mask()->state(), int(MMMaskLayer::Playing));
        }
        QVERIFY(teacherStarts.count() >= 1);
        // Each side loops by itself, so no necessary state is written for the restart.
        QCOMPARE(int(seen.necessary().size()), writtenBefore);
        return;
    }
    for (MMVideoPlayerQtAVView *w : {m_teacherWindow, m_studentWindow}) {
        // Both masks get here, the student's included, and each puts its slider back to 0.
        QTRY_COMPARE_WITH_TIMEOUT(w->mask()->state(), int(MMMaskLayer::Ended), kWaitMs);
        QVERIFY(w->mask()->endToast()->isVisible());
        QCOMPARE(w->mask()->endToast()->text(), QStringLiteral("视频播放结束"));
        QCOMPARE(w->mask()->sliderValue(), 0);
    }
    // One state and not two: both players ended, but only the side with control writes. Flag 4 is
    // the end.
    QTRY_COMPARE_WITH_TIMEOUT(int(seen.necessary().size()), writtenBefore + 1, kWaitMs);
    QCOMPARE(seen.necessary().back().flag, 4);
}

void TestMediaCourseware::clicksPauseAndPlay()
{
    StateRecorder seen(m_student);
    QVERIFY(openBoth());
    // open() gives both windows 1280 by 720, so this point, 640 and 240, lies at the same place in
    // each of them.
    const QPoint middle(m_teacherWindow->width() / 2, m_teacherWindow->height() / 3);

    // Without control nothing happens.
    QTest::mouseClick(m_studentWindow->mask(), Qt::LeftButton, {}, middle);
    m_class->settle();
    QCOMPARE(m_studentWindow->player()->state(), AVPlayer::PlayingState);
    // Besides proving that the student wrote nothing, this sets the starting point for the count
    // of 2 at the end of the test.
    QVERIFY(seen.necessary().empty());

    QTest::mouseClick(m_teacherWindow->mask(), Qt::LeftButton, {}, middle);
    m_class->settle();
    for (MMVideoPlayerQtAVView *w : {m_teacherWindow, m_studentWindow}) {
        QTRY_COMPARE_WITH_TIMEOUT(w->player()->state(), AVPlayer::PausedState, kWaitMs);
        QCOMPARE(w->mask()->state(), int(MMMaskLayer::Paused));
        QVERIFY(w->mask()->pauseIcon()->isVisible());
    }
    // 2 is the paused state, and the second click writes 1, playing. The two clicks together make
    // exactly two necessary states.
    QCOMPARE(seen.necessary().back().flag, 2);

    QTest::mouseClick(m_teacherWindow->mask(), Qt::LeftButton, {}, middle);
    m_class->settle();
    for (MMVideoPlayerQtAVView *w : {m_teacherWindow, m_studentWindow})
        QTRY_COMPARE_WITH_TIMEOUT(w->player()->state(), AVPlayer::PlayingState, kWaitMs);
    QCOMPARE(seen.necessary().back().flag, 1);
    QCOMPARE(int(seen.necessary().size()), 2);
}

void TestMediaCourseware::onlyTheLastRestoredStateIsApplied()
{
    MMVideoPlayerQtAVView *window = open(m_student);
    // Three different states in the order pause, seek, loop. The last one, 0x10 | 1 = 17 at 70000,
    // must win, with no trace of 10000 or 50000 among the seeks.
    const std::pair<int, int> restored[] = {{2, 10000}, {9, 50000}, {1 | 0x10, 70000}};
    for (const auto &r : restored) {
        auto state = std::make_shared<MediaSyncCommand>();
        state->cw_id = kId;
        state->cw_zorder = 2;
        state->flag = r.first;
        state->pos = r.second;
        // No events are processed within the loop, so all three arrive before the player has
        // started, and each replaces the one before.
        window->RestoreStateSyncCmd(state);
    }
    QTRY_COMPARE_WITH_TIMEOUT(window->player()->state(), AVPlayer::PlayingState, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fakeOf(window)->seeks(), QList<qint64>{70000}, kWaitMs);
    QVERIFY(window->isLoop());
    QCOMPARE(window->lastReceivedState().pos, 70000);
    // A state restored after the start applies at once.
    auto later = std::make_shared<MediaSyncCommand>();
    later->cw_id = kId;
    later->flag = 2;
    later->pos = 15000;
    window->RestoreStateSyncCmd(later);
    QTRY_COMPARE_WITH_TIMEOUT(window->player()->state(), AVPlayer::PausedState, kWaitMs);
    QCOMPARE(fakeOf(window)->seeks().last(), qint64(15000));
}

void TestMediaCourseware::behindAnotherCourseware_data()
{
    QTest::addColumn<bool>("pausedFirst");
    QTest::newRow("playing") << false;
    QTest::newRow("paused before") << true;
}

void TestMediaCourseware::behindAnotherCourseware()
{
    QFETCH(bool, pausedFirst);
    StateRecorder seen(m_student);
    QVERIFY(openBoth());
    if (pausedFirst) {
        m_teacherWindow->PlayOrPause();
        m_class->settle();
        QTRY_COMPARE_WITH_TIMEOUT(m_studentWindow->player()->state(), AVPlayer::PausedState, kWaitMs);
    }
    // In the paused row the pause has already been written, so it is left out of the count.
    const int before = int(seen.necessary().size());
    m_teacherWindow->OnBringToBackground();
    m_studentWindow->OnBringToBackground();
    m_class->settle();
    for (MMVideoPlayerQtAVView *w : {m_teacherWindow, m_studentWindow})
        QTRY_COMPARE_WITH_TIMEOUT(w->player()->state(), AVPlayer::PausedState, kWaitMs);
    // Both windows went to the background, but one state is added: the teacher's. It is written
    // even when the video was paused already.
    QTRY_COMPARE_WITH_TIMEOUT(int(seen.necessary().size()), before + 1, kWaitMs);
    QCOMPARE(seen.necessary().back().flag, 2);

    m_teacherWindow->Resume();
    m_studentWindow->Resume();
    m_class->settle();
    // Resume() returns to the state from before the window went behind, so a video that the
    // teacher had paused stays paused.
    const AVPlayer::State expected = pausedFirst ? AVPlayer::PausedState : AVPlayer::PlayingState;
    for (MMVideoPlayerQtAVView *w : {m_teacherWindow, m_studentWindow})
        QTRY_COMPARE_WITH_TIMEOUT(w->player()->state(), expected, kWaitMs);
    // A resumed video writes a second state, before + 2, with flag 1. One that stays paused writes
    // nothing more and remains at before + 1.
    QCOMPARE(int(seen.necessary().size()), before + (pausedFirst ? 1 : 2));
    if (!pausedFirst)
        QCOMPARE(seen.necessary().back().flag, 1);
}

// --- bad input -----------------------------------------------------------------------------------

void TestMediaCourseware::badStates_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<int>("pos");
    QTest::addColumn<qint64>("seekedTo");
    QTest::addColumn<int>("state");
    // Positions are brought into the medium's range: -5000 becomes 0 and 999000 becomes 120000,
    // the full length. In the last row -1 stands for no seek at all.
    QTest::newRow("negative position") << 9 << -5000 << qint64(0) << int(AVPlayer::PlayingState);
    QTest::newRow("beyond the end") << 9 << 999000 << qint64(120000) << int(AVPlayer::PlayingState);
    QTest::newRow("unknown bits") << (0x40 | 0x80 | 0x02) << 0 << qint64(-1) << int(AVPlayer::PausedState);
}

void TestMediaCourseware::badStates()
{
    QFETCH(int, flag);
    QFETCH(int, pos);
    QFETCH(qint64, seekedTo);
    QFETCH(int, state);
    QVERIFY(openBoth());
    auto cmd = std::make_shared<MediaSyncCommand>();
    cmd->cw_id = kId;
    cmd->cw_zorder = 2;
    cmd->flag = flag;
    cmd->pos = pos;
    // Handed to the window directly, without the room, so values that a regular window would not
    // send can be tried. The result is true for bad values as well.
    QVERIFY(m_studentWindow->ReceiveStateSyncCmd(cmd));
    QTRY_COMPARE_WITH_TIMEOUT(int(m_studentWindow->player()->state()), state, kWaitMs);
    if (seekedTo >= 0)
        QCOMPARE(fakeOf(m_studentWindow)->seeks(), QList<qint64>{seekedTo});
    else
        QVERIFY(fakeOf(m_studentWindow)->seeks().isEmpty());
    // The low five bits are kept: 0xC2 & 0x1F is 0x02, a plain pause, while 9 stays 9. No row sets
    // 0x10, so looping must stay off.
    QCOMPARE(m_studentWindow->lastReceivedState().flag, flag & 0x1F);
    QVERIFY(!m_studentWindow->isLoop());
}

void TestMediaCourseware::otherKindIsDropped()
{
    QVERIFY(openBoth());
    auto other = std::make_shared<MainViewSyncCommand>();
    // Id and order fit this courseware, so the kind of command is the sole reason for dropping it.
    other->cw_id = kId;
    other->cw_zorder = 2;
    // True even though the command is dropped. The log line and the untouched player show that it
    // had no effect.
    QVERIFY(m_studentWindow->ReceiveStateSyncCmd(other));
    QCOMPARE(linesWith(QStringLiteral("not a media state, dropped")), 1);
    QCOMPARE(m_studentWindow->player()->state(), AVPlayer::PlayingState);
    QVERIFY(fakeOf(m_studentWindow)->seeks().isEmpty());
    // Restoring checks the kind separately and logs its own line, so both ways in are covered.
    m_studentWindow->RestoreStateSyncCmd(other);
    QCOMPARE(linesWith(QStringLiteral("restored state is not a media state")), 1);
}

void TestMediaCourseware::brokenMediumShowsLoadFail()
{
    FakeBackend::Media broken;
    broken.openError = AVError(AVError::FormatError, QStringLiteral("not a medium"));
    // Registered under the same URL as the good video from init(), which it replaces for this
    // test.
    FakeBackend::addMedia(m_url, broken);
    // Listens at the student, where anything the teacher's window wrote about the failure would
    // arrive.
    StateRecorder seen(m_student);
    MMVideoPlayerQtAVView *window = open(m_teacher);
    QTRY_VERIFY_WITH_TIMEOUT(window->loadFailPanel()->isVisible(), kWaitMs);
    QCOMPARE(linesWith(QStringLiteral("AVPlayer On Error")), 1);
    // Gives a state that was wrongly written the time to arrive; without it the empty check could
    // pass too early.
    m_class->settle();
    // A failure is no end: nothing written, no end toast.
    QVERIFY(seen.states.empty());
    QVERIFY(window->mask()->state() != int(MMMaskLayer::Ended));

    // Mended, the reload plays it.
    FakeBackend::Media video;
    video.durationMs = 20000;
    video.videoSize = QSize(640, 360);
    // Replaces the broken entry before the reload is clicked, because the click opens the same URL
    // again.
    FakeBackend::addMedia(m_url, video);
    QPushButton *reload = window->loadFailPanel()->findChild<QPushButton *>();
    QVERIFY(reload);
    QTest::mouseClick(reload, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->player()->state(), AVPlayer::PlayingState, kWaitMs);
    QVERIFY(!window->loadFailPanel()->isVisible());
    QCOMPARE(window->mask()->state(), int(MMMaskLayer::Playing));
}

void TestMediaCourseware::replayHidesTheMask()
{
    // Both windows belong to the same student, so the class mode is the one difference between
    // them.
    MMVideoPlayerQtAVView *live = open(m_student);
    MMVideoPlayerQtAVView *replay = open(m_student, kClassModeReplay);
    QVERIFY(live->mask()->isVisible());
    // isHidden() tells that the mask itself was hidden. A plain not visible would also hold if
    // merely its window were not shown.
    QVERIFY(replay->mask()->isHidden());
    QVERIFY(replay->LocksBoardTools());
}

void TestMediaCourseware::grabs_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

// Playing with the tool bar shown, paused and ended, at the two screen sizes.
void TestMediaCourseware::grabs()
{
    QFETCH(QSize, size);
    MMVideoPlayerQtAVView *window = open(m_teacher);
    // open() sizes windows to 1280 by 720, so the row's size is applied afterwards, and the mask
    // has to follow it.
    window->resize(size);
    QTRY_COMPARE_WITH_TIMEOUT(window->player()->state(), AVPlayer::PlayingState, kWaitMs);
    play(3);
    // A grab before the first frame would show an empty picture, so the output must hold an image
    // first.
    QTRY_VERIFY_WITH_TIMEOUT(!window->output()->currentImage().isNull(), kWaitMs);
    // The tool bar appears on mouse movement over the mask, so it is moved before the bar is
    // awaited.
    QTest::mouseMove(window->mask(), QPoint(size.width() / 2, size.height() / 2));
    MMToolbarView *bar = window->mask()->toolbar();
    QTRY_VERIFY_WITH_TIMEOUT(bar->isVisible(), kWaitMs);
    QVERIFY(window->mask()->geometry() == window->rect());
    // At the smaller size too, the bar has to lie wholly within the window, as does the end toast
    // further down.
    QVERIFY(window->rect().contains(bar->geometry()));
    const QString tag = QStringLiteral("mediacw_%1x%2_").arg(size.width()).arg(size.height());
    QCOMPARE(window->grab().size(), size);
    keepGrab(window, tag + QStringLiteral("playing"));

    window->PlayOrPause();
    QTRY_VERIFY_WITH_TIMEOUT(window->mask()->pauseIcon()->isVisible(), kWaitMs);
    keepGrab(window, tag + QStringLiteral("paused"));

    window->PlayOrPause();
    // 3 seconds were played before the pause, so 120 more are enough to pass the end of the 120
    // second video.
    play(120);
    QTRY_VERIFY_WITH_TIMEOUT(window->mask()->endToast()->isVisible(), kWaitMs);
    QVERIFY(window->rect().contains(window->mask()->endToast()->geometry()));
    keepGrab(window, tag + QStringLiteral("ended"));
}

QTEST_MAIN(TestMediaCourseware)
#include "tst_mediacourseware.moc"
