/*
 * Tests how coursewares stay the same on the canvases of a teacher and a student. An action on one
 * canvas writes entries to the room's key-value store, one meta entry per courseware plus a total
 * with the highest id, and after settle() the tests compare the windows, order and front of both
 * sides. Other tests skip the room and feed hand-made bytes straight into handleStoreChange() or
 * applySnapshot(), which is how malformed entries get in. Id 1 is the main board, and opened files
 * are numbered from 11 upwards.
 */
#include "base/locale.h"
#include "orvane/classroomwindow/board/boardpagetoolbar.h"
#include "orvane/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"
#include "orvane/classroomwindow/canvas/base/coursewarefactory.h"
#include "orvane/classroomwindow/canvas/hub/canvasstandard.h"
#include "orvane/classroomwindow/canvas/hub/canvasview.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/classroomwindow/canvas/mm/mmvideoplayerqtavview.h"
#include "orvane/classroomwindow/canvas/pdf/pdfpluginloader.h"
#include "orvane/classroomwindow/canvas/pdf/pdfview.h"
#include "orvane/classroomwindow/canvas/ppt/pptwebengineview.h"
#include "orvane/classroomwindow/canvas/toolbar/maintabbarview.h"
#include "orvane/classroomwindow/canvas/boardcw/boardcwview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "tests/support/canvasharness.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace OV;
using namespace OV::Test;

namespace {

// Builds the bytes of a meta entry as the store would hold them. Numbers are plain ints, wider
// than the sixteen bits a window's id and z-order have, so that out-of-range values can be
// written. An empty path becomes one made from the id, such as "/cw12" for 12, which keeps entries
// from looking like the same cloud file.
QByteArray metaEntry(int id, int zOrder, int type, int flags = 0, const QString &netPath = QString())
{
    CWMetaSyncCmd meta;
    meta.cw_id = id;
    meta.cw_zorder = zOrder;
    meta.cw_type = type;
    meta.cw_flags = flags;
    meta.cw_name = QStringLiteral("cw%1").arg(id);
    meta.cw_netpath = netPath.isEmpty() ? QStringLiteral("/cw%1").arg(id) : netPath;
    return serializeCmd(&meta);
}

// Builds the value stored under KVKeyCoursewareTotal; the id is an int here as well, so 70000 can
// be passed to test the range.
QByteArray totalEntry(int maxId)
{
    CWTotalStateSyncCmd total;
    total.max_id = maxId;
    return serializeCmd(&total);
}

// Lists ids in the order of coursewares(), which is not the stacking order: with 11 brought in
// front of 12 the result is still {1, 11, 12}. Compare frontCourseware() to learn what is on top.
QList<ushort> ids(const CanvasView *canvas)
{
    QList<ushort> out;
    for (CoursewareBaseWidget *w : canvas->coursewares())
        out.append(w->Id());
    return out;
}

// The id is left alone because openAsCourseware() assigns it. The path tells which cloud file it
// is and the url which version, so tests vary one and keep the other to get a switch or a
// replacement.
CoursewareInfo boardFile(const QString &path, const QString &url = QStringLiteral("http://127.0.0.1/x"))
{
    CoursewareInfo info;
    info.type = CoursewareWhiteboard;
    info.name = QStringLiteral("board");
    info.netPath = path;
    info.originUrl = url;
    return info;
}

// A canvas of its own over an already joined participant, fed a snapshot by hand.
struct LoneCanvas
{
    // The context keeps a raw pointer to the participant's wrapper, so the participant has to
    // outlive this object.
    explicit LoneCanvas(RoomParticipant *p, ClassMode mode = kClassModeLive)
        : context(p->wrapper.get(), int(p->uid))
    {
        bg = new CanvasBGView(mode, &window, &context);
        // 1600x900 is exactly 16:9, so the canvas fills the frame without margins.
        bg->resize(1600, 900);
        window.resize(1600, 900);
        window.show();
    }
    CanvasView *canvas() const { return bg->canvasView(); }
    // Declared before window on purpose: members are destroyed in reverse, so window goes first
    // and takes its child bg with it while the context that bg points to still exists.
    CanvasContext context;
    QWidget window;
    CanvasBGView *bg = nullptr;
};

// A teacher and a student, the teacher having opened the boards /a (id 11) and /b (id 12).
struct ClassWithTwoBoards
{
    ClassWithTwoBoards()
    {
        t = h.joinTeacher();
        s = h.joinStudent(2001, QStringLiteral("S1"));
        // A constructor cannot end the test that uses it, so a failed join just leaves the boards
        // unopened. Each test therefore begins with QVERIFY(c.t && c.s).
        if (!t || !s)
            return;
        t->canvas()->openAsCourseware(boardFile(QStringLiteral("/a")));
        t->canvas()->openAsCourseware(boardFile(QStringLiteral("/b")));
        h.settle();
    }
    CanvasHarness h;
    CanvasParticipant *t = nullptr;
    CanvasParticipant *s = nullptr;
};

} // namespace

// The slots run in the order declared, and each *_data() slot supplies the rows for the slot of
// the same name. Every test sets up its own harness, so no store or id counter carries over.
class TestCanvasSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void factoryMakesRegisteredKinds_data();
    void factoryMakesRegisteredKinds();
    void teacherOpensBoardEverywhere();
    void presentationOpensEverywhere();
    void tabClickFrontsEverywhere();
    void sameCloudFileSwitchesOrReplaces();
    void deletionsReachTheirWindows();
    void stateKeyKeepsSixteenBits();
    void triggerWithoutWindowIsLogged();
    void joinOrderAndMainCoursewares();
    void mainPictureIsNotOpened();
    void badEntriesAreDropped_data();
    void badEntriesAreDropped();
    void rotationDeletionStopsRotating();
    void onlyTheClosingClientPostsNotices_data();
    void onlyTheClosingClientPostsNotices();
};

void TestCanvasSync::initTestCase()
{
    // The plug-in of the program folder; its absence is reported here, not in a message box.
    PDFPluginLoader::setLibraryFolder(QStringLiteral(OV_BIN_DIR));
    PDFPluginLoader::setReporter([](const QString &, const QString &) {});
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    registerCanvasCoursewares();
}

// Names are given with their namespace, as metaObject()->className() returns them. Some kinds
// share a class: PDF and Word open in PDFView, audio and video in the same player.
void TestCanvasSync::factoryMakesRegisteredKinds_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("className"); // empty: no window
    QTest::newRow("board") << int(CoursewareWhiteboard) << QStringLiteral("OV::BoardCWView");
    QTest::newRow("pdf") << int(CoursewarePDF) << QStringLiteral("OV::PDFView");
    QTest::newRow("word") << int(CoursewareWord) << QStringLiteral("OV::PDFView");
    QTest::newRow("audio") << int(CoursewareAudio) << QStringLiteral("OV::MMVideoPlayerQtAVView");
    QTest::newRow("video") << int(CoursewareVideo) << QStringLiteral("OV::MMVideoPlayerQtAVView");
    QTest::newRow("ppt") << int(CoursewarePPT) << QStringLiteral("OV::PPTWebEngineView");
    // Type 7 (the HTML5 courseware) starts a web engine: tst_h5courseware makes it on canvases.
    QTest::newRow("picture") << int(CoursewarePicture) << QString();
    QTest::newRow("zero") << 0 << QString();
    QTest::newRow("unknown 99") << 99 << QString();
}

void TestCanvasSync::factoryMakesRegisteredKinds()
{
    QFETCH(int, type);
    QFETCH(QString, className);
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    QVERIFY(t);
    CanvasView *canvas = t->canvas();
    const QList<ushort> before = ids(canvas);
    CoursewareInfo info;
    // Far from the main board's 1 and from the ids counted up from 11, so the new window cannot be
    // mistaken for another.
    info.id = 40;
    info.zOrder = 40;
    info.type = type;
    info.name = QStringLiteral("file");
    info.netPath = QStringLiteral("/file");
    info.originUrl = QStringLiteral("http://127.0.0.1:1/file");
    CoursewareBaseWidget *w = canvas->CreateCourseware(info);
    // A kind without a window must leave no trace: a null result, an unchanged list and no tab
    // that would lead nowhere.
    if (className.isEmpty()) {
        QVERIFY(!w);
        QCOMPARE(ids(canvas), before);
        QVERIFY(!canvas->tabBar()->tab(40));
        return;
    }
    QVERIFY(w);
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    QCOMPARE(canvas->courseware(40), w);
    // A created window is more than returned: it is registered under its id, placed in the
    // container at full canvas size and given a tab.
    QCOMPARE(w->parentWidget(), canvas->coursewareContainer());
    QCOMPARE(w->size(), canvas->size());
    QVERIFY(canvas->tabBar()->tab(40));
}

void TestCanvasSync::teacherOpensBoardEverywhere()
{
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    CanvasParticipant *s = h.joinStudent(2001, QStringLiteral("S1"));
    QVERIFY(t && s);
    t->canvas()->openAsCourseware(boardFile(QStringLiteral("/lesson")));
    h.settle();

    // What the student saw written: the meta of 11 and the total {"max_id": 11}.
    QVERIFY(s->store.contains(coursewareMetaKey(11)));
    const auto meta = cmdCast<CWMetaSyncCmd>(parseCmd(s->store.value(coursewareMetaKey(11))));
    // cmdCast() gives null when the entry holds another command, so the pointer is checked before
    // its fields are used.
    QVERIFY(meta);
    QCOMPARE(meta->cw_id, 11);
    QCOMPARE(meta->cw_netpath, QStringLiteral("/lesson"));
    const auto total = cmdCast<CWTotalStateSyncCmd>(parseCmd(s->store.value(KVKeyCoursewareTotal)));
    QVERIFY(total);
    QCOMPARE(total->max_id, 11);

    for (CanvasParticipant *p : {t, s}) {
        QVERIFY2(p->canvas()->courseware(11), qPrintable(QString::number(p->uid())));
        QCOMPARE(p->canvas()->frontCourseware(), p->canvas()->courseware(11));
        QVERIFY(p->canvas()->courseware(11)->isVisible());
        // Only the front courseware is shown; the main board stays in the list but is hidden
        // behind 11.
        QVERIFY(!p->canvas()->courseware(1)->isVisible());
    }
}

void TestCanvasSync::presentationOpensEverywhere()
{
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    CanvasParticipant *s = h.joinStudent(2001, QStringLiteral("S1"));
    QVERIFY(t && s);
    CoursewareInfo deck;
    deck.type = CoursewarePPT;
    // Name and path contain Chinese characters, and the comparison of netPath below shows that
    // they survive being written to the store and read back.
    deck.name = QStringLiteral("六页.pptx");
    deck.netPath = QStringLiteral("/第2课/六页.pptx");
    deck.originUrl = QStringLiteral("http://127.0.0.1:1/six.pptx");
    t->canvas()->openAsCourseware(deck);
    h.settle();

    const auto meta = cmdCast<CWMetaSyncCmd>(parseCmd(s->store.value(coursewareMetaKey(11))));
    QVERIFY(meta);
    QCOMPARE(meta->cw_type, int(CoursewarePPT));
    for (CanvasParticipant *p : {t, s}) {
        const QString who = QString::number(p->uid());
        // The cast gives null both when window 11 is missing and when it is of another class, so
        // one check covers both.
        auto *window = qobject_cast<PPTWebEngineView *>(p->canvas()->courseware(11));
        QVERIFY2(window, qPrintable(who));
        QCOMPARE(p->canvas()->frontCourseware(), window);
        QVERIFY2(window->isVisible(), qPrintable(who));
        QCOMPARE(window->Info().netPath, deck.netPath);
        QVERIFY2(p->canvas()->tabBar()->tab(11), qPrintable(who));
        // Only the teacher turns the pages.
        QCOMPARE(window->pageBar()->isEnabled(), p == t);
    }
}

void TestCanvasSync::tabClickFrontsEverywhere()
{
    ClassWithTwoBoards c;
    QVERIFY(c.t && c.s);
    CanvasHarness &h = c.h;
    CanvasParticipant *t = c.t;
    CanvasParticipant *s = c.s;
    // The board opened last is in front, so clicking the tab of 11 is a real change.
    QCOMPARE(s->canvas()->frontCourseware(), s->canvas()->courseware(12));
    // Coming to the front works by taking a higher z-order than the present front window has. That
    // number is what the other side sees, so both canvases agree on the order.
    const ushort zBefore = t->canvas()->courseware(12)->ZOrder();

    emit t->canvas()->tabBar()->tabClicked(11);
    h.settle();
    QVERIFY(t->canvas()->courseware(11)->ZOrder() > zBefore);
    for (CanvasParticipant *p : {t, s})
        QCOMPARE(p->canvas()->frontCourseware(), p->canvas()->courseware(11));
    // QCOMPARE needs the same type on both sides, hence the cast; the same goes for the ushort
    // values further down.
    QCOMPARE(t->canvas()->tabBar()->currentTabId(), short(11));
}

void TestCanvasSync::sameCloudFileSwitchesOrReplaces()
{
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    CanvasParticipant *s = h.joinStudent(2001, QStringLiteral("S1"));
    QVERIFY(t && s);
    CanvasView *canvas = t->canvas();
    canvas->openAsCourseware(boardFile(QStringLiteral("/x"), QStringLiteral("http://127.0.0.1/v1")));
    canvas->openAsCourseware(boardFile(QStringLiteral("/y")));
    h.settle();
    // The steps run as follows: /x and /y become 11 and 12; /x with the same url only brings 11
    // forward; /x with a new url removes 11 and opens 13.
    QCOMPARE(ids(canvas), QList<ushort>({1, 11, 12}));

    // The same file again: its tab, nothing new.
    canvas->openAsCourseware(boardFile(QStringLiteral("/x"), QStringLiteral("http://127.0.0.1/v1")));
    h.settle();
    QCOMPARE(ids(canvas), QList<ushort>({1, 11, 12}));
    QCOMPARE(canvas->frontCourseware(), canvas->courseware(11));

    // A new version: the old one goes everywhere, the new one takes a new id.
    canvas->openAsCourseware(boardFile(QStringLiteral("/x"), QStringLiteral("http://127.0.0.1/v2")));
    h.settle();
    for (CanvasParticipant *p : {t, s}) {
        // The freed id 11 is not used again. The counter only goes up, so a client still holding
        // something about the old window cannot apply it to the new one.
        QCOMPARE(ids(p->canvas()), QList<ushort>({1, 12, 13}));
        QCOMPARE(p->canvas()->courseware(13)->Info().originUrl, QStringLiteral("http://127.0.0.1/v2"));
        QCOMPARE(p->canvas()->frontCourseware(), p->canvas()->courseware(13));
    }
}

void TestCanvasSync::deletionsReachTheirWindows()
{
    ClassWithTwoBoards c;
    QVERIFY(c.t && c.s);
    CanvasHarness &h = c.h;
    CanvasParticipant *t = c.t;
    CanvasParticipant *s = c.s;

    // The meta entry alone changes nothing.
    QCOMPARE(t->wrapper()->KVDelete(coursewareMetaKey(12)), 0);
    h.settle();
    QVERIFY(s->canvas()->courseware(12));

    QList<Statistic::EventData> events;
    t->canvas()->setEventPoster([&events](const Statistic::EventData &e) { events.append(e); });
    // Emitted as if the user had closed the tab. Both sides lose 12 and fall back to 11, the next
    // highest.
    emit t->canvas()->tabBar()->tabClosed(12);
    h.settle();
    for (CanvasParticipant *p : {t, s}) {
        QVERIFY(!p->canvas()->courseware(12));
        QCOMPARE(p->canvas()->frontCourseware(), p->canvas()->courseware(11));
    }
    // Closing is counted once, under the uid of the teacher who did it.
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.at(0).EventID, 10021);
    QCOMPARE(events.at(0).UID, int(t->uid()));
}

void TestCanvasSync::stateKeyKeepsSixteenBits()
{
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    QVERIFY(t);
    CanvasView *canvas = t->canvas();
    canvas->handleStoreChange(1, coursewareMetaKey(10), metaEntry(10, 30, CoursewareWhiteboard));
    QVERIFY(canvas->courseware(10));
    // 4106 is 4096 + 10, so its low twelve bits are 10 while its low sixteen are still 4106. An id
    // cut to twelve bits would close window 10 here, which must stay until its own key, 10, is
    // deleted.
    canvas->HandleKVDelete(4106);
    QVERIFY(canvas->courseware(10));
    canvas->HandleKVDelete(10);
    QVERIFY(!canvas->courseware(10));
}

void TestCanvasSync::triggerWithoutWindowIsLogged()
{
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    QVERIFY(t);
    auto trigger = std::make_shared<PPTTriggerSyncCommand>();
    trigger->cw_id = 11;
    // The expectation has to be set before the call. QTest fails the test if the warning does not
    // come, so this line is itself the check; the trigger is otherwise ignored.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Can't find the target ppt view for ppt trigger cmd: +11$")));
    t->canvas()->HandlePPTTriggerCmd(trigger);
}

void TestCanvasSync::joinOrderAndMainCoursewares()
{
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    QVERIFY(t);
    // The teacher's own snapshot had no main board: id 1 "白板" made and published.
    CoursewareBaseWidget *main = t->canvas()->courseware(1);
    QVERIFY(main);
    QCOMPARE(main->Info().name, QStringLiteral("白板"));
    QCOMPARE(main->Info().flags, int(CWFlagMainBoard));
    CanvasParticipant *s = h.joinStudent(2001, QStringLiteral("S1"));
    QVERIFY(s);
    QVERIFY(s->store.contains(coursewareMetaKey(1)));
    // The student finds the published main board in the snapshot and does not make a second one.
    QCOMPARE(ids(s->canvas()), QList<ushort>({1}));

    // A late joiner's snapshot: two coursewares of equal z-order, the lower id in front; a
    // total below the counter leaves it at its start.
    QMap<uint, QByteArray> store;
    store.insert(coursewareMetaKey(1), metaEntry(1, 2, CoursewareWhiteboard, CWFlagMainBoard));
    store.insert(coursewareMetaKey(12), metaEntry(12, 3, CoursewareWhiteboard));
    store.insert(coursewareMetaKey(11), metaEntry(11, 3, CoursewareWhiteboard));
    store.insert(KVKeyCoursewareTotal, totalEntry(5));
    // Joined through the room, which returns a RoomParticipant for LoneCanvas to build its canvas
    // on.
    RoomParticipant *late = h.room().joinStudent(2009, QStringLiteral("Late"));
    QVERIFY(late);
    LoneCanvas lone(late);
    lone.canvas()->applySnapshot(store);
    QVERIFY(lone.canvas()->isSnapshotApplied());
    QCOMPARE(ids(lone.canvas()), QList<ushort>({1, 11, 12}));
    QCOMPARE(lone.canvas()->frontCourseware(), lone.canvas()->courseware(11));
    QVERIFY(lone.canvas()->courseware(11)->isVisible());
    QVERIFY(!lone.canvas()->courseware(12)->isVisible());
    // The counter stays at its start of 10, since a total of 5 may not pull it back. The z-order,
    // in contrast, follows the entries: the highest of 2, 3 and 3 is 3.
    QCOMPARE(lone.context.coursewares()->currentCoursewareId(), ushort(10));
    QCOMPARE(lone.context.coursewares()->currentZOrder(), ushort(3));

    // A higher total moves it.
    lone.canvas()->handleStoreChange(1, KVKeyCoursewareTotal, totalEntry(20));
    QCOMPARE(lone.context.coursewares()->currentCoursewareId(), ushort(20));
}

void TestCanvasSync::mainPictureIsNotOpened()
{
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    QVERIFY(t);
    // A second canvas over the teacher's participant, so that an empty snapshot can be applied
    // after the course is known.
    LoneCanvas lone(t->room);
    CourseInfo course;
    course.mate_info.net_path = QStringLiteral("/lesson/cover.png");
    course.mate_info.origin_url = QStringLiteral("http://127.0.0.1/cover.png");
    // Must come before applySnapshot(), because that is where the main coursewares are opened and
    // the course's file is looked at.
    lone.canvas()->SetCourseInfo(course);
    QTest::ignoreMessage(QtCriticalMsg, "main cw is picture");
    // An empty snapshot still yields the main board as 1. The picture would have been 2, but is
    // only logged.
    lone.canvas()->applySnapshot({});
    QVERIFY(lone.canvas()->courseware(1));
    QVERIFY(!lone.canvas()->courseware(2));
}

// Covers values that parse but make no sense, and bytes that do not parse. 70000 does not fit
// sixteen bits: cut down it would be 70000 - 65536 = 4464, a believable id or z-order, so the
// range has to be checked before the value is narrowed.
void TestCanvasSync::badEntriesAreDropped_data()
{
    QTest::addColumn<uint>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("cw_id 0") << coursewareMetaKey(0) << metaEntry(0, 50, CoursewareWhiteboard);
    QTest::newRow("unknown type") << coursewareMetaKey(30) << metaEntry(30, 50, 77);
    QTest::newRow("picture, no window") << coursewareMetaKey(31) << metaEntry(31, 50, CoursewarePicture);
    QTest::newRow("z-order past 16 bits") << coursewareMetaKey(32) << metaEntry(32, 70000, CoursewareWhiteboard);
    // Key and value disagree here: the key names 33, while the cw_id inside is out of range.
    QTest::newRow("id past 16 bits") << coursewareMetaKey(33) << metaEntry(70000, 5, CoursewareWhiteboard);
    QTest::newRow("max_id past 16 bits") << uint(KVKeyCoursewareTotal) << totalEntry(70000);
    QTest::newRow("not json") << coursewareMetaKey(34) << QByteArray("{\"type\":4,");
    QTest::newRow("empty") << coursewareMetaKey(35) << QByteArray();
}

void TestCanvasSync::badEntriesAreDropped()
{
    QFETCH(uint, key);
    QFETCH(QByteArray, value);
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    QVERIFY(t);
    t->canvas()->openAsCourseware(boardFile(QStringLiteral("/a")));
    CanvasView *canvas = t->canvas();
    // Kept as a pointer, so the later comparison also notices a front window that was closed and
    // made anew.
    CoursewareBaseWidget *front = canvas->frontCourseware();
    const QList<ushort> before = ids(canvas);
    const ushort counter = t->context->coursewares()->currentCoursewareId();
    // Called directly, so its effect can be checked at once without settle().
    canvas->handleStoreChange(1, key, value);
    QCOMPARE(ids(canvas), before);
    QCOMPARE(canvas->frontCourseware(), front);
    // The counter may not go down, or an id already in use would be handed out again.
    QVERIFY(t->context->coursewares()->currentCoursewareId() >= counter);
}

void TestCanvasSync::rotationDeletionStopsRotating()
{
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    CanvasParticipant *s = h.joinStudent(2001, QStringLiteral("S1"));
    QVERIFY(t && s);
    RotateStageData on;
    on.is_on = true;
    on.time = 30;
    QCOMPARE(t->wrapper()->KVSet(KVKeyRotateStage, &on), 0);
    h.settle();
    QVERIFY(s->wrapper()->isRotating());
    // Deleting the key counts as switching rotation off; no entry with is_on set to false is
    // needed. The student, who wrote neither change, is the one checked.
    QCOMPARE(t->wrapper()->KVDelete(KVKeyRotateStage), 0);
    h.settle();
    QVERIFY(!s->wrapper()->isRotating());
}

void TestCanvasSync::onlyTheClosingClientPostsNotices_data()
{
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QStringList>("posted"); // where the closing client posts
    // The expected addresses come from the same preset the test applies, so they follow the
    // configuration. The game page has "/g/1" appended, which means the front address is matched
    // as a part of the url and not as the whole.
    ServerConfig rd;
    rd.ApplyEnvPreset(ServerEnv::RD);
    QTest::newRow("game page") << true << rd.GetGameFrontUrl() + QStringLiteral("/g/1")
                               << QStringList{rd.GetGameExitUrl()};
    QTest::newRow("other page") << true << QStringLiteral("http://127.0.0.1/x") << QStringList();
    // Without a preset there is no configured game address to match, so even a url that looks like
    // a game page must not lead to a post.
    QTest::newRow("empty addresses") << false << QStringLiteral("https://game.test.pelora.example/g/1")
                                     << QStringList();
}

void TestCanvasSync::onlyTheClosingClientPostsNotices()
{
    QFETCH(bool, configured);
    QFETCH(QString, origin);
    QFETCH(QStringList, posted);
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    CanvasParticipant *s = h.joinStudent(2001, QStringLiteral("S1"));
    QVERIFY(t && s);
    ServerConfig config;
    if (configured)
        config.ApplyEnvPreset(ServerEnv::RD);
    QStringList teacherPosts;
    QStringList studentPosts;
    QByteArray body;
    // Each side gets a list of its own to tell who posted, while body is shared and simply holds
    // the last content sent.
    for (CanvasParticipant *p : {t, s}) {
        QStringList *posts = p == t ? &teacherPosts : &studentPosts;
        p->canvas()->setServerConfig(config);
        // posts is captured by value because the pointer ends with each turn of the loop; the
        // lists it points to live as long as the test.
        p->canvas()->setNoticePoster([posts, &body](const QString &url, const QByteArray &b) {
            posts->append(url);
            body = b;
        });
        CourseInfo course;
        course.course_id = QStringLiteral("c-77");
        p->canvas()->SetCourseInfo(course);
    }
    QList<Statistic::EventData> opened;
    t->canvas()->setEventPoster([&opened](const Statistic::EventData &e) { opened.append(e); });
    t->canvas()->openAsCourseware(boardFile(QStringLiteral("/game"), origin));
    h.settle();
    QVERIFY(s->canvas()->courseware(11));
    // A file the cloud disk hands over is counted whatever becomes of it.
    CoursewareInfo unknown;
    unknown.name = QStringLiteral("notes.xyz");
    unknown.originUrl = QStringLiteral("http://127.0.0.1:9/notes.xyz");
    // OpenFile() refuses the unknown kind but still reports event 10020 with the url. Opening the
    // board with openAsCourseware() added nothing, so the one event comes from here.
    QVERIFY(!t->canvas()->OpenFile(unknown));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.at(0).EventID, 10020);
    QCOMPARE(opened.at(0).Param1, unknown.originUrl);

    emit t->canvas()->tabBar()->tabClosed(11);
    h.settle();
    QVERIFY(!s->canvas()->courseware(11));
    // The window closes on both sides, yet only the client whose tab was closed posts, so the game
    // server is told once and not once per participant.
    QCOMPARE(teacherPosts, posted);
    QCOMPARE(studentPosts, QStringList());
    // The course id is sent under the name roomid; the body is only set when something was posted.
    if (!posted.isEmpty())
        QCOMPARE(body, QByteArray("{\"roomid\":\"c-77\"}"));
}

// Creates the QApplication that the widgets need before the first slot runs. The .moc include must
// follow the class, because Q_OBJECT is used inside a .cpp file and its generated code has to be
// compiled here.
QTEST_MAIN(TestCanvasSync)
#include "tst_canvassync.moc"
