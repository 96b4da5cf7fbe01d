// The media courseware on libmpv (no sound device) with the sandbox's generated video and tone,
// streamed from its store: the teacher's play, pause, seek and loop reach a student in step,
// a late joiner lands where the teacher is, and the tone plays and ends the same way.
#include "base/player/avplayer.h"
#include "base/player/videooutput.h"
#include "orvane/classroomwindow/canvas/mm/mmmasklayer.h"
#include "orvane/classroomwindow/canvas/mm/mmvideoplayerqtavview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "tests/orvane/http/clienttestsupport.h"
#include "tests/support/coursewareharness.h"

#include <QUrl>
#include <QtTest>

#include <memory>
#include <vector>

using namespace OV;
using namespace OV::Media;
using namespace OV::Test;

namespace {

// The usual upper limit for a wait, in milliseconds. The QTRY macros go on as soon as their
// condition holds, so a generous value costs time only when something fails.
constexpr int kWaitMs = 10000;

bool playing(MMVideoPlayerQtAVView *w)
{
    return w->player()->state() == AVPlayer::PlayingState;
}

} // namespace

// The sandbox servers run once for all test functions, while init() builds a fresh class with one
// teacher and one student for each. The tests drive only the teacher's window and then watch the
// other windows follow.
class TestMediaCoursewareMpv final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void videoInStep();
    void toneInStep();

private:
    CoursewareInfo info(ushort id, int type, const QString &name);
    // The fixture keeps the window; the returned pointer is good until cleanup().
    MMVideoPlayerQtAVView *open(CoursewareParticipant *p, const CoursewareInfo &given);
    // Both positions read at one moment, in milliseconds apart.
    static qint64 apart(MMVideoPlayerQtAVView *a, MMVideoPlayerQtAVView *b)
    {
        return qAbs(a->player()->position() - b->player()->position());
    }

    ClientTestEnvironment m_env;
    std::unique_ptr<CoursewareHarness> m_class;
    std::vector<std::unique_ptr<MMVideoPlayerQtAVView>> m_windows;
    // Set anew by init() from the harness it has just built, so neither pointer may be used after
    // cleanup().
    CoursewareParticipant *m_teacher = nullptr;
    CoursewareParticipant *m_student = nullptr;
};

void TestMediaCoursewareMpv::initTestCase()
{
    QString error;
    QVERIFY2(m_env.start(&error, {QStringLiteral("--push-port"), QStringLiteral("-1"), QStringLiteral("--courseware-dir"),
                                  QStringLiteral(OV_SANDBOX_COURSEWARE_DIR)}),
             qPrintable(error));
}

void TestMediaCoursewareMpv::cleanupTestCase()
{
    m_env.stop();
}

void TestMediaCoursewareMpv::init()
{
    QVERIFY(m_env.resetAndLogin());
    m_class = std::make_unique<CoursewareHarness>();
    m_teacher = m_class->joinTeacher();
    m_student = m_class->joinStudent(2001, QStringLiteral("学生甲"));
    QVERIFY(m_teacher && m_student);
}

void TestMediaCoursewareMpv::cleanup()
{
    // Each window was given a raw pointer to its participant's context and added to that
    // participant's router, so the windows go while the harness still stands.
    m_windows.clear();
    m_class.reset();
}

CoursewareInfo TestMediaCoursewareMpv::info(ushort id, int type, const QString &name)
{
    CoursewareInfo made;
    made.id = id;
    made.zOrder = 2;
    made.uid = kTeacherUid;
    made.type = type;
    made.netPath = QStringLiteral("/Lessons/") + name;
    made.name = name;
    // The store key is encoded as one path piece: toPercentEncoding() also turns the slash and the
    // space, so "courseware/Lesson video.mp4" becomes "courseware%2FLesson%20video.mp4".
    made.originUrl = m_env.sandbox().baseUrl(0) + QStringLiteral("store/files/")
                     + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("courseware/") + name));
    return made;
}

MMVideoPlayerQtAVView *TestMediaCoursewareMpv::open(CoursewareParticipant *p, const CoursewareInfo &given)
{
    // A copy, because the same description serves every participant but only the teacher's window
    // may operate and write.
    CoursewareInfo described = given;
    described.operable = described.writable = p->room->isTeacher();
    m_windows.push_back(std::make_unique<MMVideoPlayerQtAVView>(p->context.get(), kClassModeLive, described));
    MMVideoPlayerQtAVView *window = m_windows.back().get();
    window->resize(960, 540);
    window->show();
    p->router->addWindow(window);
    return window;
}

void TestMediaCoursewareMpv::videoInStep()
{
    const CoursewareInfo video = info(31, 6, QStringLiteral("Lesson video.mp4"));
    MMVideoPlayerQtAVView *teacher = open(m_teacher, video);
    MMVideoPlayerQtAVView *student = open(m_student, video);
    // No play command is given here: both windows have to start by themselves once open.
    QTRY_VERIFY_WITH_TIMEOUT(playing(teacher) && playing(student), kWaitMs);
    // The player counts in milliseconds and the slider in seconds, so the same clip reads as about
    // 20000 here and as 20 below.
    QVERIFY(qAbs(teacher->player()->duration() - 20000) < 200);
    QCOMPARE(teacher->mask()->toolbar()->findChild<QSlider *>()->maximum(), 20);

    // The second toggle waits until the pause has reached the student. Otherwise the playing state
    // checked afterwards could be the one from before the pause.
    teacher->PlayOrPause();
    QTRY_COMPARE_WITH_TIMEOUT(student->player()->state(), AVPlayer::PausedState, kWaitMs);
    teacher->PlayOrPause();
    QTRY_VERIFY_WITH_TIMEOUT(playing(student), kWaitMs);

    // Emitted in place of a slider release. The mask speaks in seconds, so 12 must arrive as 12000
    // ms; the margin of 1000 leaves room for playback that runs on between two polls.
    emit teacher->mask()->signal_posChanged(12);
    QTRY_VERIFY_WITH_TIMEOUT(qAbs(student->player()->position() - 12000) < 1000
                                 && qAbs(teacher->player()->position() - 12000) < 1000,
                             kWaitMs);
    QVERIFY(playing(student));
    // Each player runs on its own, so a small gap remains; it has to settle under half a second.
    QTRY_VERIFY_WITH_TIMEOUT(apart(teacher, student) < 500, 3000);
    // Pictures came through the whole way.
    QTRY_VERIFY_WITH_TIMEOUT(!student->output()->currentImage().isNull(), kWaitMs);
    QCOMPARE(student->output()->currentImage().size(), QSize(640, 360));

    // A late joiner lands where the teacher is.
    CoursewareParticipant *late = m_class->joinStudent(2002, QStringLiteral("学生乙"));
    QVERIFY(late && late->room->storeSnapshot.contains(31));
    MMVideoPlayerQtAVView *joiner = open(late, video);
    // The newcomer was not there for the seek, so its window takes the state from the room's
    // snapshot, stored under the id that info() was given.
    joiner->RestoreStateSyncCmd(parseCmd(late->room->storeSnapshot.value(31)));
    QTRY_VERIFY_WITH_TIMEOUT(playing(joiner) && joiner->player()->position() > 10000, kWaitMs);
    // Wider than the 500 ms asked of the student who was there from the start, as the joiner opens
    // its stream while the teacher plays on.
    QTRY_VERIFY_WITH_TIMEOUT(apart(teacher, joiner) < 1500, kWaitMs);

    // Loop on: the end restarts everyone.
    emit teacher->mask()->signal_notLoopClicked();
    // The button that stands for single play was clicked, so this turns looping on.
    QTRY_VERIFY_WITH_TIMEOUT(student->isLoop() && joiner->isLoop(), kWaitMs);
    // The teacher is some 10 s in; a busy machine may play the next 5 s slower than real time.
    QTRY_VERIFY_WITH_TIMEOUT(teacher->player()->position() > 15000, 2 * kWaitMs);
    // The student was already near 12 s, so a position under 3 s can only come from starting over.
    QTRY_VERIFY_WITH_TIMEOUT(playing(student) && student->player()->position() < 3000, kWaitMs);
    QVERIFY(student->mask()->state() != int(MMMaskLayer::Ended));
}

void TestMediaCoursewareMpv::toneInStep()
{
    const CoursewareInfo tone = info(32, 5, QStringLiteral("Lesson tone.wav"));
    MMVideoPlayerQtAVView *teacher = open(m_teacher, tone);
    MMVideoPlayerQtAVView *student = open(m_student, tone);
    QTRY_VERIFY_WITH_TIMEOUT(playing(teacher) && playing(student), kWaitMs);
    QVERIFY(!student->player()->hasVideo());
    // Close to the end, so that the tone runs out within the wait below. Only a lower bound is
    // checked next, since it plays on meanwhile.
    emit teacher->mask()->signal_posChanged(17);
    QTRY_VERIFY_WITH_TIMEOUT(student->player()->position() >= 16500, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(apart(teacher, student) < 500, 3000);
    // With looping off, both windows must reach the end without a command. The player's state is
    // compared without waiting, so it has to be stopped by the time the overlay shows the end.
    for (MMVideoPlayerQtAVView *w : {teacher, student}) {
        QTRY_COMPARE_WITH_TIMEOUT(w->mask()->state(), int(MMMaskLayer::Ended), kWaitMs);
        QCOMPARE(w->player()->state(), AVPlayer::StoppedState);
    }
}

QTEST_MAIN(TestMediaCoursewareMpv)
#include "tst_mediacoursewarempv.moc"
