/*
 * Opens real slide-deck windows for a teacher and students of a simulated classroom and checks
 * that slide, step, media and trigger changes travel between them as they should. A teacher's move
 * leaves as a state entry of the room, a media or trigger event as a control message; m_states and
 * m_ctrl record both on arrival, and the tests count them to prove what was sent and what was not.
 * useDeck has to run before a test touches the shared windows, because it opens or resets them and
 * empties those records. Positions are read twice, from the view and from the player inside the
 * page, since either can lag behind the other. The remaining tests cover package access, load
 * failure, cloud conversion and screenshots.
 */
#include "base/locale.h"
#include "orvane/classroomwindow/board/boardlayerview.h"
#include "orvane/classroomwindow/board/boardpagetoolbar.h"
#include "orvane/classroomwindow/canvas/base/loadfailpanel.h"
#include "orvane/classroomwindow/canvas/base/webenginejscontext.h"
#include "orvane/classroomwindow/canvas/ppt/pptcontroldispatch.h"
#include "orvane/classroomwindow/canvas/ppt/pptwebenginerecoveryhelper.h"
#include "orvane/classroomwindow/canvas/ppt/pptwebengineview.h"
#include "orvane/classroomwindow/canvas/web/coursewarewebprofile.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "sdk/roomwire/roomwire.h"
#include "tests/support/coursewareharness.h"
#include "tests/support/logcapture.h"
#include "tests/orvane/http/clienttestsupport.h"
#include "tests/support/sandboxprocess.h"
#include "tests/support/webenginewarmup.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <QCryptographicHash>

#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {

// The uids also serve as keys of m_windows and m_ctrl, so no two participants may share one.
constexpr uint kTeacher = 1000;
constexpr uint kBen = 2001;
constexpr uint kDan = 2004;
// The room's state key is derived from this id. Tests that need a second courseware beside the
// deck take kDeckId + 1, so the two don't answer for each other.
constexpr ushort kDeckId = 11;

// What writeDeck puts into the manifest for one slide. The fields are in the order plainDeck and
// fullDeck fill them by position, so a new field belongs at the end.
struct Slide
{
    // Reveals after the bare slide: with 2 the slide has the positions step 0, 1 and 2.
    int steps = 0;
    // Numbers of the clickable triggers; trigger 1 becomes the page element "trigger-1".
    QList<int> triggers;
    // Each id is also the base name of a sound file that writeDeck creates.
    QStringList media;
    // Element ids, used as the labels too; the page reports a click on one as an xpath built from
    // its id.
    QStringList html;
};

// A package: the player, manifest.json and a picture per slide.
bool writeDeck(const QString &folder, const QVector<Slide> &slides, bool withIndex = true)
{
    // Any failed step returns false and leaves what was written so far, so callers stop the test
    // on false.
    QDir dir(folder);
    if (!dir.mkpath(QStringLiteral(".")))
        return false;
    for (const char *name : {"index.html", "player.js", "player.css"}) {
        // Leaving out index.html makes a package whose start page cannot load, which is what
        // loadFailPanel needs.
        if (!withIndex && QLatin1String(name) == QLatin1String("index.html"))
            continue;
        // QFile::copy refuses to overwrite, so a folder that already holds a deck makes this fail.
        // Give each deck a folder of its own.
        if (!QFile::copy(QStringLiteral(OV_PLAYER_DIR "/") + QLatin1String(name), dir.filePath(QLatin1String(name))))
            return false;
    }
    QJsonArray list;
    for (int i = 0; i < slides.size(); ++i) {
        QImage picture(640, 360, QImage::Format_RGB32);
        // The hue moves 50 degrees per slide, so slide 1 has hue 0 and slide 6 has hue 250, and
        // neighbours are easy to tell apart in a screenshot.
        picture.fill(QColor::fromHsv((i * 50) % 360, 90, 230));
        QPainter painter(&picture);
        painter.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 40));
        painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("第 %1 页").arg(i + 1));
        // Finishes the drawing before the picture is saved.
        painter.end();
        const QString image = QStringLiteral("slide%1.png").arg(i + 1);
        if (!picture.save(dir.filePath(image)))
            return false;
        QJsonObject s{{"image", image}, {"steps", slides[i].steps}};
        QJsonArray triggers;
        for (int t : slides[i].triggers)
            triggers.append(t);
        // The arrays are written even when they are empty, so each slide in the manifest has the
        // same keys.
        s.insert("triggers", triggers);
        QJsonArray media;
        for (const QString &m : slides[i].media) {
            media.append(QJsonObject{{"id", m}, {"src", QString(m + QStringLiteral(".wav"))}});
            // Five seconds of 8 kHz, 8-bit silence.
            const quint32 samples = 5 * 8000;
            QByteArray wav("RIFF");
            // WAV numbers are stored lowest byte first: 8000 is 0x1F40 and goes out as 40 1F 00
            // 00.
            auto le32 = [&wav](quint32 v) { for (int b = 0; b < 4; ++b) wav.append(char((v >> (8 * b)) & 0xFF)); };
            auto le16 = [&wav](quint16 v) { wav.append(char(v & 0xFF)).append(char(v >> 8)); };
            // The RIFF size leaves out its own first 8 bytes: 36 bytes of header plus 40000
            // samples give 40036, for a file of 40044 bytes.
            le32(36 + samples);
            wav.append("WAVEfmt ");
            // The format block in the order WAV fixes: block size 16, PCM, one channel, 8000
            // samples a second, 8000 bytes a second, 1 byte per sample frame, 8 bits per sample. A
            // change of rate or width must be carried through the byte rate and the frame size as
            // well.
            le32(16); le16(1); le16(1); le32(8000); le32(8000); le16(1); le16(8);
            wav.append("data");
            le32(samples);
            // 8-bit WAV samples are unsigned, so silence is the middle value 0x80; zeros would be
            // a full negative swing.
            wav.append(QByteArray(int(samples), char(0x80)));
            QFile sound(dir.filePath(m + QStringLiteral(".wav")));
            // A short write counts as a failure too, because a cut-off sound would only show up
            // later as a confusing media error.
            if (!sound.open(QIODevice::WriteOnly) || sound.write(wav) != wav.size())
                return false;
        }
        s.insert("media", media);
        QJsonArray html;
        for (const QString &h : slides[i].html)
            html.append(QJsonObject{{"id", h}, {"label", h}});
        s.insert("html", html);
        list.append(s);
    }
    QFile manifest(dir.filePath(QStringLiteral("manifest.json")));
    if (!manifest.open(QIODevice::WriteOnly))
        return false;
    manifest.write(QJsonDocument(QJsonObject{{"width", 1280}, {"height", 720}, {"version", 0}, {"slides", list}})
                       .toJson());
    return true;
}

// The deck's description as the teacher's canvas gives it.
CoursewareInfo deckInfo(bool operable, const QString &netPath, const QString &originUrl)
{
    CoursewareInfo info;
    info.id = kDeckId;
    info.zOrder = 2;
    info.type = 4;
    // Both rights follow one flag: the teacher's window gets both, a student's gets neither. The
    // uid below stays the teacher's in either case.
    info.operable = operable;
    info.writable = operable;
    info.uid = int(kTeacher);
    info.netPath = netPath;
    // Takes the part after the last slash, so "/Lessons/six.zip" is shown as "six.zip".
    info.name = netPath.section(QLatin1Char('/'), -1);
    info.originUrl = originUrl;
    return info;
}

// Six slides with 0, 2, 0, 1, 0 and 0 steps and nothing to click. The positions expected in the
// tests are worked out from these counts, so a change here means changing those tables too.
QVector<Slide> plainDeck() { return {{0}, {2}, {0}, {1}, {0}, {0}}; }
QVector<Slide> fullDeck()
{
    // Same step counts as plainDeck, with trigger 1 on slide 3, the sound audio5 on slide 5 and
    // the elements a and b on slide 6.
    return {{0}, {2}, {0, {1}}, {1}, {0, {}, {"audio5"}}, {0, {}, {}, {"a", "b"}}};
}

} // namespace

// Qt Test runs the slots in the order they are declared, and some rely on it: loadFailPanel uses
// the classroom an earlier function left open, while cloudPackage ends with everything closed, so
// that the next useDeck builds afresh.
class TestPPTCourseware final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Page loads are slow: the teacher's and Ben's windows stay open from one function to the
    // next while the deck is the same, each function starting at slide 1, step 0. The source
    // builds two programs, so that each stays short: slide and step, and the triggers.
#ifndef OV_PPT_TRIGGERS
    void progressWritesOnce();
    void studentFollows();
    void pageBarBounds();
    void fastOperator();
    void studentCannotMove();
    void lateJoinerAndRecovery();
    void packageStaysInside();
    void loadFailPanel();
#else
    void mediaAndTriggers();
    void htmlTriggers();
    void cloudPackage();
    void grabs_data();
    void grabs();
#endif

private:
    // The teacher's and Ben's windows on `folder`, both at (1, 0), the logs empty.
    bool useDeck(const QString &folder);
    // Leaves m_deck empty, which makes the next useDeck open new windows.
    void closeAll();
    // Null while the teacher has no open window, because QMap::value gives a default for a missing
    // key.
    PPTWebEngineView *teacherView() const { return m_windows.value(kTeacher); }
    PPTWebEngineView *benView() const { return m_windows.value(kBen); }
    // Returns null if the window is not exposed, not switched in, or not fully loaded within 15
    // seconds. A restored command is handed to the view before its page exists.
    PPTWebEngineView *open(CoursewareParticipant *p, const QString &folder, bool operable,
                           const std::shared_ptr<BaseCmd> &restored = nullptr);
    // Runs a script in the page and waits for its value; the result is an invalid QVariant if no
    // answer comes within 5 seconds.
    QVariant evaluate(PPTWebEngineView *view, const QString &script);
    QPoint pagePosition(PPTWebEngineView *view);
    // True once the page and the view both stand at (slide, step), false after 5 seconds.
    bool waitPosition(PPTWebEngineView *view, const QPoint &position);
    int writesOf(const QList<QByteArray> &log) const { return log.size(); }
    void routeControl(CoursewareParticipant *p);

    QTemporaryDir m_dir;
    QString m_plain;
    QString m_full;
    // Folder of the deck now open, empty when none is. useDeck compares against it to decide
    // between a reset and a rebuild.
    QString m_deck;
    // Declared before m_owned on purpose: members are destroyed in reverse order, so the windows
    // go before the classroom whose contexts they were given.
    std::unique_ptr<CoursewareHarness> m_class;
    // Borrowed pointers by uid, used to find the receiver of a control message; m_owned holds the
    // windows themselves. A window can be in m_owned without being listed here.
    QMap<uint, PPTWebEngineView *> m_windows;
    std::vector<std::unique_ptr<PPTWebEngineView>> m_owned;
    // Deck state entries as the room hands them out, seen by the teacher's wrapper.
    QList<QByteArray> m_states;
    // Control messages every participant received: receiver uid -> (sender, text).
    QMultiMap<uint, QPair<uint, QByteArray>> m_ctrl;
};

void TestPPTCourseware::initTestCase()
{
    // Has to come before the web profile is first used, so that the standard locations it asks for
    // are already the test ones.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
    // Starts the engine once up front, so the first deck's load time is not spent on engine
    // start-up and its waits stay meaningful.
    QVERIFY(warmUpWebEngine(CoursewareWeb::profile()));
    m_plain = m_dir.filePath(QStringLiteral("plain"));
    m_full = m_dir.filePath(QStringLiteral("full"));
    QVERIFY(writeDeck(m_plain, plainDeck()));
    QVERIFY(writeDeck(m_full, fullDeck()));
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QFile css(QStringLiteral(":/skin.css"));
    QVERIFY(css.open(QIODevice::ReadOnly));
    // The application's own style is applied because sizes and the saved screenshots depend on it.
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
    // Installed last, so messages from the set-up above are not captured.
    LogCapture::install();
}

// Tests call this first. The same folder as before only moves the open windows back; another
// folder closes everything and builds a new classroom.
bool TestPPTCourseware::useDeck(const QString &folder)
{
    // Only the teacher and Ben are put back. A late joiner from an earlier test stays in the
    // class, so a test that joins one must not do so twice on the same classroom.
    if (m_deck == folder && teacherView() && benView()) {
        // Ben is moved by himself, without writing, because a test may have left him where the
        // teacher is not: progressWritesOnce ends with his view on slide 3 and the teacher's on
        // slide 2.
        benView()->GotoPosition(1, 0, false);
        teacherView()->GotoPosition(1, 0, true);
        if (!waitPosition(teacherView(), QPoint(1, 0)) || !waitPosition(benView(), QPoint(1, 0)))
            return false;
        // Reaching the position is not the end of a command. One still running could write its
        // state during the next test and spoil its counts.
        if (!QTest::qWaitFor([this] { return !teacherView()->currentCommand() && !benView()->currentCommand(); }))
            return false;
        // Lets the entries caused by the reset arrive before the records are cleared. In the other
        // order they would count as the next test's writes.
        m_class->settle();
        m_states.clear();
        m_ctrl.clear();
        LogCapture::clear();
        return true;
    }
    closeAll();
    m_deck = folder;
    m_class = std::make_unique<CoursewareHarness>();
    CoursewareParticipant *teacher = m_class->joinTeacher(kTeacher, QSize(1280, 720));
    CoursewareParticipant *ben = m_class->joinStudent(kBen, QStringLiteral("Ben"), QSize(1280, 720));
    if (!teacher || !ben)
        return false;
    // Listening at one participant is enough: each entry is then counted once, however many people
    // are in the class.
    connect(teacher->wrapper(), &ZoneFrameWrapper::signal_on_kv_op_notify, this,
            [this](uint, uint key, const QByteArray &value) {
                // Other room entries share this signal, and counting them would break the checks
                // for "nothing written".
                if (key == coursewareStateKey(kDeckId))
                    m_states << value;
            });
    // Connected before the windows open, so messages sent during loading are recorded too, even
    // though no window is found for them yet.
    routeControl(teacher);
    routeControl(ben);
    if (!open(teacher, folder, true) || !open(ben, folder, false))
        return false;
    m_class->settle();
    m_states.clear();
    m_ctrl.clear();
    LogCapture::clear();
    return true;
}

void TestPPTCourseware::routeControl(CoursewareParticipant *p)
{
    const uint uid = p->uid();
    ZoneFrameWrapper *room = p->wrapper();
    // The wrapper and uid are captured per participant, so a message is judged and delivered as
    // that receiver would see it.
    connect(room, &ZoneFrameWrapper::signal_on_ctrl_message, this,
            [this, uid, room](uint sender, uint, uchar, const QByteArray &text) {
                // Recorded before it is dispatched, so a message the dispatcher refuses still
                // counts as received. The dropped-message check in mediaAndTriggers depends on
                // this.
                m_ctrl.insert(uid, qMakePair(sender, text));
                dispatchPPTControlMessage(room, sender, text, [this, uid](int id) -> PPTWebEngineView * {
                    // Looked up at delivery and not captured, because the window may open after
                    // this connection is made or be closed before it ends. An id of another
                    // courseware also gives null.
                    PPTWebEngineView *view = m_windows.value(uid);
                    return view && view->Id() == id ? view : nullptr;
                });
            });
}

void TestPPTCourseware::closeAll()
{
    // The order matters: first the borrowed pointers, then the windows they point to, then the
    // classroom whose contexts the windows use.
    m_windows.clear();
    m_owned.clear();
    m_class.reset();
    m_states.clear();
    m_ctrl.clear();
    m_deck.clear();
}

void TestPPTCourseware::cleanupTestCase() { closeAll(); }

PPTWebEngineView *TestPPTCourseware::open(CoursewareParticipant *p, const QString &folder, bool operable,
                                         const std::shared_ptr<BaseCmd> &restored)
{
    CoursewareInfo info = deckInfo(operable, QStringLiteral("/第2课 六页.pptx"),
                                   QStringLiteral("http://127.0.0.1/store/files/six.pptx"));
    // The local folder is served through the package scheme, so no web server is needed.
    info.convertedUrl = CoursewareWeb::packageUrl(folder).toString();
    auto view = std::make_unique<PPTWebEngineView>(p->context.get(), kClassModeLive, info);
    view->resize(1280, 760);
    p->router->addWindow(view.get());
    p->router->bringToFront(view.get());
    // Done before the view comes to the foreground, as for someone who joins late: the view has to
    // keep the position until its page can take it.
    if (restored)
        view->RestoreStateSyncCmd(restored);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    // Bringing the window to the foreground is what switches the page in; the checks below fail if
    // no web view came of it.
    view->OnBringToForeground();
    if (!view->isSwitchedIn() || !view->webView())
        return nullptr;
    // A plain pointer for the wait and the result, since the owning one is moved away at the end.
    PPTWebEngineView *made = view.get();
    // "Loaded" is not enough. The step counts must be known for each slide, because going back
    // from a slide lands on the last step of the one before it.
    if (!QTest::qWaitFor([made] { return made->isLoaded() && made->stepCounts().size() == made->initInfo().total_slides; },
                         15000))
        return nullptr;
    // Listed only once it is loaded, so routeControl finds no half-loaded window.
    m_windows.insert(p->uid(), made);
    m_owned.push_back(std::move(view));
    return made;
}

QVariant TestPPTCourseware::evaluate(PPTWebEngineView *view, const QString &script)
{
    QVariant result;
    bool done = false;
    // The page runs in another process and answers through the event loop, so the callback stores
    // the value and the wait below turns it into a plain return value.
    view->webView()->page()->runJavaScript(script, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    QTest::qWaitFor([&] { return done; }, 5000);
    return result;
}

QPoint TestPPTCourseware::pagePosition(PPTWebEngineView *view)
{
    const QVariantList p = evaluate(view, QStringLiteral("__player.position()")).toList();
    // (-1, -1) stands for "no answer yet". It matches no real position, so waitPosition simply
    // tries again.
    return p.size() == 2 ? QPoint(p[0].toInt(), p[1].toInt()) : QPoint(-1, -1);
}

bool TestPPTCourseware::waitPosition(PPTWebEngineView *view, const QPoint &position)
{
    return QTest::qWaitFor([&] {
        // Gives the room a turn on each try, because a student's window moves only when the
        // teacher's entry is handed out.
        m_class->room().settle(1);
        // Both sides must agree: the view can already name the new slide while the page still
        // shows the old one, and the reverse happens too.
        return pagePosition(view) == position && view->currentSlide() == position.x()
            && view->currentStep() == position.y();
    }, 5000);
}

#ifndef OV_PPT_TRIGGERS
void TestPPTCourseware::progressWritesOnce()
{
    QVERIFY(useDeck(m_plain));
    PPTWebEngineView *teacher = teacherView();
    PPTWebEngineView *ben = benView();
    // These counts come from the loaded page, so this also shows that the manifest was read
    // correctly.
    QCOMPARE(teacher->stepCounts(), (QVector<int>{0, 2, 0, 1, 0, 0}));
    m_class->settle();
    // Opening and resetting must leave no write behind, otherwise the exact counts below mean
    // nothing.
    QCOMPARE(m_states.size(), 0);

    const QString report = QStringLiteral(R"({"type":14,"slide":2,"step":0,"report_progress":true})");
    // The message is injected as if the page had sent it, which tests the report's path without a
    // click or a key.
    emit teacher->jsContext()->onMsg(report);
    QTRY_COMPARE(m_states.size(), 1);
    // The raw entry is parsed back, so the check covers what others receive and not just that
    // something was sent.
    const auto written = cmdCast<PPTSyncCommand>(parseCmd(m_states.first()));
    QVERIFY(written);
    QCOMPARE(written->slide, 2);
    QCOMPARE(written->step, 0);
    QCOMPARE(written->flag, 0);
    QCOMPARE(written->cw_id, int(kDeckId));
    // The student's page follows; a repeat writes nothing.
    QVERIFY(waitPosition(ben, QPoint(2, 0)));
    // The page bar is checked apart from the position, since it is a separate widget that has to
    // be told.
    QCOMPARE(ben->pageBar()->currentPage(), 2);
    teacher->jsContext()->onMsg(report);
    m_class->settle();
    // Settling on both sides of a short wait catches a write that is started late by the event
    // loop; a single settle could finish before it.
    QTest::qWait(50);
    m_class->settle();
    QCOMPARE(m_states.size(), 1);
    // Read-only: the same report writes nothing.
    ben->jsContext()->onMsg(QStringLiteral(R"({"type":14,"slide":3,"step":0,"report_progress":true})"));
    // Ben's own view does take the reported slide. Waiting for that first proves the report was
    // handled, so the unchanged count below is not just a message still on its way.
    QTRY_COMPARE(ben->currentSlide(), 3);
    m_class->settle();
    QCOMPARE(m_states.size(), 1);
}

void TestPPTCourseware::studentFollows()
{
    QVERIFY(useDeck(m_plain));
    PPTWebEngineView *teacher = teacherView();
    PPTWebEngineView *ben = benView();
    // The plain deck has nothing to click, so a cover lies over the page and takes the mouse and
    // keys. mediaAndTriggers checks the opposite for the full deck.
    QVERIFY(teacher->navigationCover()->isVisible());
    QWidget *cover = teacher->navigationCover();

    struct Move
    {
        // Shown when a check fails, to tell which row of the table it was.
        const char *what;
        std::function<void()> act;
        QPoint at;
    };
    // The rows form one walk from (1, 0), each starting where the last one ended, so a row can't
    // be moved or removed alone. Slide 2 has two steps: right and down reach (2, 2), and the next
    // move goes on to (3, 0). Going left from there returns to (2, 2), not (2, 0). The page bar
    // opens a slide at step 0.
    const QVector<Move> moves{
        {"click", [&] { QTest::mouseClick(cover, Qt::LeftButton); }, {2, 0}},
        {"right", [&] { QTest::keyClick(cover, Qt::Key_Right); }, {2, 1}},
        {"down", [&] { QTest::keyClick(cover, Qt::Key_Down); }, {2, 2}},
        {"return to next slide", [&] { QTest::keyClick(cover, Qt::Key_Return); }, {3, 0}},
        {"left to last step", [&] { QTest::keyClick(cover, Qt::Key_Left); }, {2, 2}},
        {"right click", [&] { QTest::mouseClick(cover, Qt::RightButton); }, {2, 1}},
        {"up", [&] { QTest::keyClick(cover, Qt::Key_Up); }, {2, 0}},
        {"page bar 4", [&] { emit teacher->pageBar()->currentPageChanged(4); }, {4, 0}},
        {"next after bar", [&] { QTest::keyClick(cover, Qt::Key_Right); }, {4, 1}},
        {"page bar 1", [&] { emit teacher->pageBar()->currentPageChanged(1); }, {1, 0}},
    };
    for (const Move &move : moves) {
        // Taken before the act, because the entry may arrive while the positions are being waited
        // for.
        const int before = m_states.size();
        move.act();
        QVERIFY2(waitPosition(teacher, move.at), move.what);
        QVERIFY2(waitPosition(ben, move.at), move.what);
        // Asks for growth and not for exactly one entry, so the test does not fix how many writes
        // a move may take.
        QTRY_VERIFY2(m_states.size() > before, move.what);
        QCOMPARE(ben->pageBar()->currentPage(), move.at.x());
        QCOMPARE(teacher->pageBar()->currentPage(), move.at.x());
        // Board pages count from 0 and slides from 1: slide 4 draws on board page 3.
        QCOMPARE(ben->boardLayer()->currentPage(), move.at.x() - 1);
    }
    // Every command ran its course and went.
    QTRY_VERIFY(!teacher->currentCommand());
    // Each entry the teacher wrote has come back and been counted off. A rest here would make the
    // view ignore a later entry as its own.
    QCOMPARE(teacher->waitingStateEchoes(), 0);
    // At slide 1, step 0 there is no step back.
    const int before = m_states.size();
    QTest::mouseClick(cover, Qt::RightButton);
    m_class->settle();
    QVERIFY(!teacher->currentCommand());
    QCOMPARE(m_states.size(), before);
}

void TestPPTCourseware::pageBarBounds()
{
    QVERIFY(useDeck(m_plain));
    PPTWebEngineView *teacher = teacherView();
    PPTWebEngineView *ben = benView();
    // Numbers outside the deck are pulled to its nearest end: 99 becomes slide 6 and, further
    // down, 0 becomes slide 1. Ben must get the corrected number too.
    emit teacher->pageBar()->currentPageChanged(99);
    QVERIFY(waitPosition(teacher, QPoint(6, 0)));
    QVERIFY(waitPosition(ben, QPoint(6, 0)));
    emit teacher->pageBar()->currentPageChanged(0);
    QVERIFY(waitPosition(teacher, QPoint(1, 0)));
    QVERIFY(waitPosition(ben, QPoint(1, 0)));
}

void TestPPTCourseware::fastOperator()
{
    QVERIFY(useDeck(m_plain));
    PPTWebEngineView *teacher = teacherView();
    PPTWebEngineView *ben = benView();
    // A move replaced before it finished goes at once, not with the window.
    teacher->GotoPosition(5, 0, true);
    // A QPointer turns null when its object is deleted, which is how the test sees that the
    // replaced command is really gone.
    QPointer<PPTScriptCommand> replaced = teacher->currentCommand();
    QVERIFY(replaced);
    teacher->GotoPosition(2, 1, true);
    QVERIFY(teacher->currentCommand() != replaced);
    // Retried, since the deletion may happen only when the event loop runs again.
    QTRY_VERIFY(!replaced);
    QVERIFY(waitPosition(teacher, QPoint(2, 1)));
    QVERIFY(waitPosition(ben, QPoint(2, 1)));

    // Three keys before the room hands back any entry: the echoes of the older writes must
    // not pull the teacher back a step.
    QWidget *cover = teacher->navigationCover();
    QTest::keyClick(cover, Qt::Key_Right);
    // Waits on the view alone. waitPosition would settle the room and bring the echoes in between
    // the keys, which is just what this part has to avoid. The keys go from (2, 1) to (2, 2), (3,
    // 0) and (4, 0).
    QVERIFY(QTest::qWaitFor([&] { return teacher->currentSlide() == 2 && teacher->currentStep() == 2; }));
    QTest::keyClick(cover, Qt::Key_Right);
    QVERIFY(QTest::qWaitFor([&] { return teacher->currentSlide() == 3; }));
    QTest::keyClick(cover, Qt::Key_Right);
    QVERIFY(QTest::qWaitFor([&] { return teacher->currentSlide() == 4 && teacher->currentStep() == 0; }));
    QVERIFY(waitPosition(teacher, QPoint(4, 0)));
    QVERIFY(waitPosition(ben, QPoint(4, 0)));
    // Now the held-back entries are let through; the position and the echo count are checked after
    // they had their chance to do harm.
    for (int i = 0; i < 5; ++i)
        m_class->settle();
    QTest::qWait(200);
    QCOMPARE(pagePosition(teacher), QPoint(4, 0));
    QCOMPARE(teacher->waitingStateEchoes(), 0);
}

void TestPPTCourseware::studentCannotMove()
{
    QVERIFY(useDeck(m_plain));
    PPTWebEngineView *teacher = teacherView();
    PPTWebEngineView *ben = benView();
    QVERIFY(!ben->pageBar()->isEnabled());
    // The events are sent straight to Ben's cover, so the test shows that the view ignores them
    // and not merely that they can't reach it.
    QTest::mouseClick(ben->navigationCover(), Qt::LeftButton);
    QTest::keyClick(ben->navigationCover(), Qt::Key_Right);
    QTest::keyClick(ben->navigationCover(), Qt::Key_Return);
    m_class->settle();
    QVERIFY(!ben->currentCommand());
    QCOMPARE(pagePosition(ben), QPoint(1, 0));
    QCOMPARE(pagePosition(teacher), QPoint(1, 0));
    // An unchanged position is not enough: a write that restates (1, 0) would still disturb the
    // others.
    QCOMPARE(m_states.size(), 0);
}

void TestPPTCourseware::lateJoinerAndRecovery()
{
    QVERIFY(useDeck(m_plain));
    PPTWebEngineView *teacher = teacherView();
    emit teacher->pageBar()->currentPageChanged(4);
    QVERIFY(waitPosition(teacher, QPoint(4, 0)));
    QTest::keyClick(teacher->navigationCover(), Qt::Key_Right);
    QVERIFY(waitPosition(teacher, QPoint(4, 1)));
    // Waits for the command to end, so that its write is in the number taken below and can't be
    // mistaken for one by the late joiner.
    QTRY_VERIFY(!teacher->currentCommand());
    m_class->settle();
    const int written = m_states.size();

    // The late joiner gets the stored state in its snapshot before its page exists.
    CoursewareParticipant *dan = m_class->joinStudent(kDan, QStringLiteral("Dan"), QSize(1280, 720));
    QVERIFY(dan);
    // The joiner's own snapshot is used and not m_states, so the test also covers that the room
    // stored the last entry.
    const QByteArray stored = dan->room->storeSnapshot.value(coursewareStateKey(kDeckId));
    QVERIFY(!stored.isEmpty());
    QSignalSpy danWrites(dan->wrapper(), &ZoneFrameWrapper::signal_on_kv_op_notify);
    PPTWebEngineView *late = open(dan, m_plain, false, parseCmd(stored));
    QVERIFY(late);
    // Step 1 matters here: restoring the slide alone would give (4, 0).
    QVERIFY(waitPosition(late, QPoint(4, 1)));
    m_class->settle();
    QCOMPARE(m_states.size(), written);
    // Restoring is not a write of its own, so no echo may be expected; a count left here would
    // swallow the teacher's next move.
    QCOMPARE(late->waitingStateEchoes(), 0);

    // The teacher's page process dies: reload, back to (4, 1), nothing written.
    LogCapture::clear();
    // Only the signal is raised, the process itself keeps running. That makes the failure
    // repeatable and still starts the whole recovery.
    emit teacher->webView()->page()->renderProcessTerminated(QWebEnginePage::CrashedTerminationStatus, 11);
    // Holds at once, because the signal's handler runs before emit returns.
    QVERIFY(teacher->recoveryHelper()->isPending());
    QTRY_VERIFY_WITH_TIMEOUT(!teacher->recoveryHelper()->isPending(), 10000);
    QVERIFY(waitPosition(teacher, QPoint(4, 1)));
    // The list must contain this exact line, so a change of the log text has to be made here as
    // well.
    QVERIFY(LogCapture::lines().contains(
        QStringLiteral("web engine restored from terminated current slide: 4 current step: 1")));
    // The reload's init info started the counts over.
    QTRY_COMPARE(teacher->stepCounts(), (QVector<int>{0, 2, 0, 1, 0, 0}));
    m_class->settle();
    QCOMPARE(m_states.size(), written);
}

#endif

#ifdef OV_PPT_TRIGGERS
void TestPPTCourseware::mediaAndTriggers()
{
    QVERIFY(useDeck(m_full));
    PPTWebEngineView *teacher = teacherView();
    PPTWebEngineView *ben = benView();
    // The full deck has elements to click, so the teacher's page must get the mouse itself. Ben's
    // page is disabled instead, or he could start media and triggers on his own.
    QVERIFY(!teacher->navigationCover()->isVisible());
    QVERIFY(teacher->webView()->isEnabled());
    QVERIFY(!ben->webView()->isEnabled());

    // The page counts in seconds and the command in milliseconds: 3.5 is sent as 3500 and reaches
    // Ben's player as 3.5 again. Playing is sent as flag 1.
    teacher->jsContext()->onMsg(QStringLiteral(R"({"type":12,"id":"audio5","is_play":true,"pos":3.5})"));
    QTRY_COMPARE(m_ctrl.values(kBen).size(), 1);
    const auto sent = cmdCast<PPTTriggerSyncCommand>(parseCmd(m_ctrl.values(kBen).first().second));
    QVERIFY(sent);
    QCOMPARE(sent->flag, 1);
    QCOMPARE(sent->value, 3500);
    QCOMPARE(sent->element_id, QStringLiteral("audio5"));
    QCOMPARE(sent->cw_id, int(kDeckId));
    // The player's own list of the media calls it was given; its length shows how many commands
    // were carried out.
    auto mediaLog = [&](PPTWebEngineView *v) { return evaluate(v, QStringLiteral("__player.media()")).toList(); };
    QTRY_COMPARE(mediaLog(ben).size(), 1);
    QCOMPARE(mediaLog(ben).at(0).toMap().value("pos").toDouble(), 3.5);
    QCOMPARE(mediaLog(ben).at(0).toMap().value("play").toInt(), 1);

    // The student's page reports media too: nothing goes out.
    ben->jsContext()->onMsg(QStringLiteral(R"({"type":12,"id":"audio5","is_play":false,"pos":1})"));
    m_class->settle();
    QTest::qWait(50);
    m_class->settle();
    // The teacher has sent a message and still received none, so a sender's own messages don't
    // come back and this count is purely what others sent.
    QCOMPARE(m_ctrl.values(kTeacher).size(), 0);

    // Flag 3: pause, then play, both at the value.
    PPTTriggerSyncCommand both;
    both.cw_id = kDeckId;
    both.element_id = QStringLiteral("audio5");
    both.flag = 3;
    both.value = 1200;
    // Dispatched directly and not through the room, so m_ctrl stays as it is and the counts below
    // still hold.
    QVERIFY(dispatchPPTControlMessage(m_class->find(kBen)->wrapper(), kTeacher, serializeCmd(&both),
                                      [ben](int) { return ben; }));
    // One call from before plus two from this single command make three.
    QTRY_COMPARE(mediaLog(ben).size(), 3);
    QCOMPARE(mediaLog(ben).at(1).toMap().value("play").toInt(), 0);
    QCOMPARE(mediaLog(ben).at(2).toMap().value("play").toInt(), 1);
    QCOMPARE(mediaLog(ben).at(2).toMap().value("pos").toDouble(), 1.2);

    // Leaving the front pauses at 3.5 here and tells the others 3000.
    teacher->OnBringToBackground();
    // Two messages so far: play and this pause. The newest comes first in a QMultiMap, so first()
    // below is the pause, flag 2.
    QTRY_COMPARE(m_ctrl.values(kBen).size(), 2);
    const auto pause = cmdCast<PPTTriggerSyncCommand>(parseCmd(m_ctrl.values(kBen).first().second));
    QVERIFY(pause);
    QCOMPARE(pause->flag, 2);
    QCOMPARE(pause->value, 3000);
    QTRY_COMPARE(mediaLog(teacher).size(), 1);
    QCOMPARE(mediaLog(teacher).at(0).toMap().value("play").toInt(), 0);
    QCOMPARE(mediaLog(teacher).at(0).toMap().value("pos").toDouble(), 3.5);

    // A trigger clicked in the teacher's page runs on the student's.
    teacher->GotoPosition(3, 0, true);
    QVERIFY(waitPosition(teacher, QPoint(3, 0)));
    QVERIFY(waitPosition(ben, QPoint(3, 0)));
    // The click is made inside the page, so the report takes the same way as a real one.
    evaluate(teacher, QStringLiteral("document.getElementById('trigger-1').click()"));
    QTRY_COMPARE(evaluate(ben, QStringLiteral("__player.triggers()")).toList(), QVariantList{1});
    QCOMPARE(evaluate(teacher, QStringLiteral("__player.triggers()")).toList(), QVariantList{1});
    // The replay reports nothing back.
    m_class->settle();
    // If the replay were reported, teacher and student would send the same trigger back and forth
    // without end.
    QCOMPARE(m_ctrl.values(kTeacher).size(), 0);

    // A student's forged media state is dropped by the teacher.
    LogCapture::clear();
    // A copy of the teacher's real command, changed in its value only, so that the sender is the
    // one reason to refuse it.
    PPTTriggerSyncCommand forged = *sent;
    forged.value = 9000;
    QCOMPARE(m_class->find(kBen)->wrapper()->SendCtrlMsg(0, 0, &forged), 0);
    // Shows that the message did arrive. Without this, the unchanged media list could just mean it
    // was still on its way.
    QTRY_COMPARE(m_ctrl.values(kTeacher).size(), 1);
    QTest::qWait(50);
    // Still the one entry from the pause, so 9000 never reached the player.
    QCOMPARE(mediaLog(teacher).size(), 1);
    QVERIFY(LogCapture::lines().filter(QStringLiteral("ppt control message dropped")).size() >= 1);

    // A trigger for a courseware nobody has.
    LogCapture::clear();
    PPTTriggerSyncCommand stray;
    stray.cw_id = 77;
    stray.flag = 4;
    stray.value = 1;
    // The lookup finds nothing, so the dispatcher returns false and logs the id, here 77, and has
    // no view to call.
    QVERIFY(!dispatchPPTControlMessage(m_class->find(kBen)->wrapper(), kTeacher, serializeCmd(&stray),
                                       [](int) -> PPTWebEngineView * { return nullptr; }));
    QVERIFY(LogCapture::lines().contains(QStringLiteral("Can't find the target ppt view for ppt trigger cmd: 77")));
}

void TestPPTCourseware::htmlTriggers()
{
    QVERIFY(useDeck(m_full));
    PPTWebEngineView *teacher = teacherView();
    PPTWebEngineView *ben = benView();
    teacher->GotoPosition(6, 0, true);
    // Waiting for Ben is enough, as he gets there only by following the teacher.
    QVERIFY(waitPosition(ben, QPoint(6, 0)));
    evaluate(teacher, QStringLiteral("document.getElementById('a').click()"));
    evaluate(teacher, QStringLiteral("document.getElementById('b').click()"));
    // The expected order is the order of the clicks; each list below is compared as a sequence.
    const QVector<QString> fired{QStringLiteral(R"(//*[@id="a"])"), QStringLiteral(R"(//*[@id="b"])")};
    QTRY_COMPARE(teacher->firedH5Triggers(), fired);
    QTRY_COMPARE(ben->firedH5Triggers(), fired);
    QTRY_COMPARE(evaluate(ben, QStringLiteral("__player.fired()")).toStringList(), (QStringList{"a", "b"}));
    m_class->settle();
    QCOMPARE(m_ctrl.values(kTeacher).size(), 0); // the replays report nothing

    // A late joiner: two type-31 messages to its uid, in order; the others ignore them.
    const int benBefore = m_ctrl.values(kBen).size();
    CoursewareParticipant *dan = m_class->joinStudent(kDan, QStringLiteral("Dan"), QSize(1280, 720));
    QVERIFY(dan);
    // Control messages go to the whole class, so what was meant for Dan can be read from Ben's
    // copies.
    QTRY_COMPARE(m_ctrl.values(kBen).size(), benBefore + 2);
    QList<QPair<uint, QByteArray>> toDan = m_ctrl.values(kBen).mid(0, 2);
    std::reverse(toDan.begin(), toDan.end()); // QMultiMap::values is newest first
    for (int i = 0; i < 2; ++i) {
        const auto cmd = cmdCast<PPTH5TriggerSyncCommand>(parseCmd(toDan[i].second));
        QVERIFY(cmd);
        // The address is inside the command, and a receiver has to compare it with its own uid.
        QCOMPARE(cmd->to_uid, int(kDan));
        QCOMPARE(cmd->xpath, fired[i]);
    }
    // Ben got the same two messages and must not fire a and b again.
    QCOMPARE(ben->firedH5Triggers(), fired);
    // Delivered once its page exists, they fire there.
    PPTWebEngineView *late = open(dan, m_full, false);
    QVERIFY(late);
    late->GotoPosition(6, 0, false);
    QVERIFY(waitPosition(late, QPoint(6, 0)));
    for (const auto &message : toDan)
        QVERIFY(dispatchPPTControlMessage(dan->wrapper(), message.first, message.second,
                                          [late](int) { return late; }));
    QTRY_COMPARE(evaluate(late, QStringLiteral("__player.fired()")).toStringList(), (QStringList{"a", "b"}));

    // A hostile xpath reaches the page as plain data.
    PPTH5TriggerSyncCommand hostile;
    hostile.cw_id = kDeckId;
    // The text closes a string and a call, adds a statement and ends a script element. U+2028
    // counts as a line end in older JavaScript and would break a string literal that holds it
    // unescaped.
    hostile.xpath = QStringLiteral(R"("); window.__pwned = 1; (")") + QChar(0x2028) + QStringLiteral("</script>");
    QVERIFY(dispatchPPTControlMessage(m_class->find(kBen)->wrapper(), kTeacher, serializeCmd(&hostile),
                                      [ben](int) { return ben; }));
    // The xpath is still taken as an ordinary third entry, so the check after it runs on text that
    // really went through.
    QTRY_COMPARE(ben->firedH5Triggers().size(), 3);
    QTest::qWait(100);
    QCOMPARE(evaluate(ben, QStringLiteral("typeof window.__pwned")).toString(), QStringLiteral("undefined"));
    // A student's own type 31 is refused.
    PPTH5TriggerSyncCommand fromStudent;
    fromStudent.cw_id = kDeckId;
    fromStudent.xpath = fired[0];
    // The command is well formed and a window is found for it; the sender not being the teacher is
    // what makes this return false.
    QVERIFY(!dispatchPPTControlMessage(m_class->find(kTeacher)->wrapper(), kBen, serializeCmd(&fromStudent),
                                       [teacher](int) { return teacher; }));
    QCOMPARE(teacher->firedH5Triggers(), fired);

    // A queue: [a, b] + [a, b, c] runs only c; too long a queue is dropped.
    PPTH5QueueTriggerSyncCommand queue;
    queue.cw_id = kDeckId;
    queue.xpaths = {fired[0], fired[1], QStringLiteral("//*[@id='c']")};
    // Late already has a and b from the two messages, so the list grows from 2 to 3. Running the
    // whole queue would fire a and b twice.
    QVERIFY(dispatchPPTControlMessage(dan->wrapper(), kTeacher, serializeCmd(&queue), [late](int) { return late; }));
    QCOMPARE(late->firedH5Triggers().size(), 3);
    queue.xpaths = QVector<QString>(1001, fired[0]);
    dispatchPPTControlMessage(dan->wrapper(), kTeacher, serializeCmd(&queue), [late](int) { return late; });
    QCOMPARE(late->firedH5Triggers().size(), 3);
}

#endif

#ifndef OV_PPT_TRIGGERS
void TestPPTCourseware::packageStaysInside()
{
    QVERIFY(useDeck(m_plain));
    PPTWebEngineView *teacher = teacherView();
    // Another package served to someone else, and a file outside every package.
    const QString otherPage = CoursewareWeb::packageUrl(m_full, QStringLiteral("manifest.json")).toString();
    QFile secret(m_dir.filePath(QStringLiteral("secret.txt")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    // A link inside the package that leads out of it: the path looks proper until the link is
    // followed.
    QVERIFY(QFile::link(secret.fileName(), QDir(m_plain).filePath(QStringLiteral("link.txt"))));

    // Each request ends in one entry, either "status:text" or "error", so six keys mean that all
    // have finished. The "up2" address hides the two dots as %2e%2e. The three values go into a
    // single arg call because it fills the places in one pass; chained calls would take the "%2"
    // of "%2e" for a place marker.
    const QString probe = QStringLiteral(
        "window.__probe = {}; function probe(name, url) { var r = new XMLHttpRequest();"
        " try { r.open('GET', url); r.onload = function () { window.__probe[name] = r.status + ':' + r.responseText; };"
        " r.onerror = function () { window.__probe[name] = 'error'; }; r.send(); }"
        " catch (e) { window.__probe[name] = 'error'; } }"
        " probe('own', 'manifest.json'); probe('file', 'file://%1'); probe('other', '%2');"
        " probe('up', '../secret.txt'); probe('up2', '%3'); probe('link', 'link.txt');")
                              .arg(secret.fileName(), otherPage,
                                   teacher->Info().convertedUrl.replace(QStringLiteral("index.html"),
                                                                        QStringLiteral("%2e%2e/secret.txt")));
    evaluate(teacher, probe);
    QTRY_COMPARE(evaluate(teacher, QStringLiteral("Object.keys(window.__probe).length")).toInt(), 6);
    const QVariantMap results = evaluate(teacher, QStringLiteral("window.__probe")).toMap();
    // The package's own file must load, or a profile that blocks everything would pass the other
    // checks.
    QVERIFY(results.value("own").toString().startsWith(QStringLiteral("200:")));
    for (const char *key : {"file", "other", "up", "up2", "link"}) {
        const QString r = results.value(QLatin1String(key)).toString();
        // Looks for words from the contents: "secret" is the text of the outside file and "slides"
        // a key in the manifest of the other package.
        QVERIFY2(!r.contains(QStringLiteral("secret")) && !r.contains(QStringLiteral("slides")), key);
        // Which kind of refusal comes back depends on the address, so an error, a 404 and status 0
        // are each accepted.
        QVERIFY2(r == QStringLiteral("error") || r.startsWith(QStringLiteral("404")) || r.startsWith(QStringLiteral("0:")),
                 qPrintable(QLatin1String(key) + QStringLiteral(" ") + r));
    }
    QVERIFY(CoursewareWeb::resolvePackagePath(QUrl(teacher->Info().convertedUrl)).endsWith("index.html"));

    // Nothing of the web engine reached the test's home.
    QDirIterator it(QDir::homePath(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // Walks the whole home folder, hidden entries included, and names the path found when the
    // check fails.
    while (it.hasNext()) {
        const QString path = it.next();
        QVERIFY2(!path.contains(QStringLiteral("QtWebEngine")), qPrintable(path));
    }
}

void TestPPTCourseware::loadFailPanel()
{
    const QString broken = m_dir.filePath(QStringLiteral("broken"));
    // Complete except for index.html, so the failure comes from the start page and not from a
    // damaged manifest.
    QVERIFY(writeDeck(broken, plainDeck(), false));
    // Unlike its neighbours this function does not call useDeck; it needs the classroom left by
    // one that did and can't run alone.
    QVERIFY(m_class);
    CoursewareParticipant *teacher = m_class->find(kTeacher);
    CoursewareInfo info;
    info.id = kDeckId + 1;
    info.zOrder = 3;
    info.type = 4;
    info.operable = true;
    info.name = QStringLiteral("损坏的课件.pptx");
    info.originUrl = QStringLiteral("http://127.0.0.1/store/files/broken.pptx");
    info.convertedUrl = CoursewareWeb::packageUrl(broken).toString();
    // Neither in m_windows nor in m_owned: the view ends with this function, while the classroom
    // is still there.
    auto view = std::make_unique<PPTWebEngineView>(teacher->context.get(), kClassModeLive, info);
    view->resize(1280, 760);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    view->OnBringToForeground();
    QTRY_VERIFY_WITH_TIMEOUT(view->loadFailPanel() && view->loadFailPanel()->isVisible(), 10000);
    // The panel must fill the content frame, or parts of the failed page would show beside it.
    QCOMPARE(view->loadFailPanel()->geometry(), view->contentFrame()->rect());
    QVERIFY(!view->isLoaded());
    // Screenshots go to OV_GRAB_DIR if it is set, otherwise to a folder beside the program.
    const QString dir = qEnvironmentVariable("OV_GRAB_DIR", QCoreApplication::applicationDirPath() + "/grabs");
    QDir().mkpath(dir);
    QVERIFY(view->grab().save(QDir(dir).filePath(QStringLiteral("ppt_loadfail.png"))));
}

#endif

#ifdef OV_PPT_TRIGGERS
namespace {

// The folder as a zip, members named relative to it.
QByteArray zipFolder(const QString &folder)
{
    // Uses Python's zipfile, as Qt has no public class for writing zips. It takes the folder's
    // direct entries in sorted order, and the zip comes back over standard output without a
    // temporary file.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import io, os, sys, zipfile\n"
                                 "b = io.BytesIO()\n"
                                 "with zipfile.ZipFile(b, 'w') as z:\n"
                                 "    for n in sorted(os.listdir(sys.argv[1])): z.write(os.path.join(sys.argv[1], n), n)\n"
                                 "sys.stdout.buffer.write(b.getvalue())\n"),
                  folder});
    // A missing python3 ends here as well, because waitForFinished is false for a process that did
    // not start. The caller then gets an empty array.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return QByteArray();
    return python.readAllStandardOutput();
}

} // namespace

void TestPPTCourseware::cloudPackage()
{
    // This test needs a classroom and a session of its own, so the shared windows go first.
    closeAll();
    ClientTestEnvironment env;
    QString error;
    // The environment captures the log itself while it runs.
    LogCapture::uninstall();
    QVERIFY2(env.start(&error), qPrintable(error));
    QVERIFY(env.resetAndLogin());
    SandboxProcess &sandbox = env.sandbox();
    // With no delay the conversions finish quickly enough for the 15-second limit in convert.
    QVERIFY(!sandbox.control(QStringLiteral("conversion"), {{"delay_ms", 0}}).isNull());
    // Stores the file, enters it in the net disk and asks for its conversion, then polls the entry
    // until the status is 2 or higher: 2 is done, 3 is failed. If time runs out, the last entry
    // seen is returned and the caller's status check fails.
    auto convert = [&](const QString &path, const QByteArray &data) {
        const QString url = sandbox.putStoreFile(QStringLiteral("netdisk/10001") + path, data);
        sandbox.control(QStringLiteral("netdisk_file"), {{"entry", QJsonObject{{"filepath", path}, {"fileurl", url}}}});
        sandbox.control(QStringLiteral("convert"), {{"path", path}});
        QJsonObject entry;
        QTest::qWaitFor([&] {
            entry = sandbox.control(QStringLiteral("netdisk_entry"), {{"path", path}}).toObject().value("entry").toObject();
            return entry.value("trans_status").toInt() >= 2;
        }, 15000);
        return entry;
    };

    // A package with a picture missing, and one whose member leaves its folder, fail whole.
    const QString missing = m_dir.filePath(QStringLiteral("missing"));
    QVERIFY(writeDeck(missing, plainDeck()));
    // The manifest still names slide3.png, so the package is incomplete although the zip itself
    // can be read.
    QVERIFY(QFile::remove(QDir(missing).filePath(QStringLiteral("slide3.png"))));
    QJsonObject failed = convert(QStringLiteral("/Lessons/missing.zip"), zipFolder(missing));
    QCOMPARE(failed.value("trans_status").toInt(), 3);
    QCOMPARE(failed.value("trans_result_code").toInt(), 3003);
    // A failed conversion must leave no addresses, or a client could open half a deck.
    QCOMPARE(failed.value("trans_zip_url").toString(), QString());
    QCOMPARE(failed.value("transurl").toString(), QString());

    // Without LibreOffice a .pptx fails and says why.
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        // The contents don't matter here, since without the converter the file can't be processed;
        // the .pptx ending is what leads to this path.
        failed = convert(QStringLiteral("/Lessons/six.pptx"), zipFolder(m_plain));
        QCOMPARE(failed.value("trans_status").toInt(), 3);
        QCOMPARE(failed.value("trans_result_code").toInt(), 3001);
        QCOMPARE(failed.value("trans_result_msg").toString(), QStringLiteral("presentation converter not installed"));
    }

    // The deck uploaded as a package converts, opens from the cache and is taught.
    const QJsonObject entry = convert(QStringLiteral("/Lessons/six.zip"), zipFolder(m_full));
    QCOMPARE(entry.value("trans_status").toInt(), 2);
    const QString zipUrl = entry.value("trans_zip_url").toString();
    QVERIFY(zipUrl.endsWith(QLatin1String(".zip")));
    QVERIFY(entry.value("transurl").toString().endsWith(QLatin1String("/index.html")));
    // Fetches the file anew and hashes what arrived. A failed download hashes nothing and so can't
    // match the entry.
    auto md5Of = [](const QString &url) {
        QProcess curl;
        curl.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                   QStringLiteral("import sys, urllib.request; sys.stdout.buffer.write(urllib.request.urlopen(sys.argv[1]).read())"),
                   url});
        curl.waitForFinished(30000);
        return QString::fromLatin1(QCryptographicHash::hash(curl.readAllStandardOutput(), QCryptographicHash::Md5).toHex());
    };
    QCOMPARE(md5Of(zipUrl), entry.value("zip_md5").toString());

    QVERIFY(CurrentUserSession::instance());
    m_class = std::make_unique<CoursewareHarness>();
    CoursewareParticipant *teacher = m_class->joinTeacher(kTeacher, QSize(1280, 720));
    QVERIFY(teacher);
    // The teacher's window on a cloud file's package, switched in.
    auto openCloudFile = [&](const QJsonObject &file, ushort id) {
        CoursewareInfo info = deckInfo(true, file.value("filepath").toString(), file.value("fileurl").toString());
        info.id = id;
        // The view gets both addresses: the converted page on the server and the zip it can keep
        // locally.
        info.convertedUrl = file.value("transurl").toString();
        info.packageUrl = file.value("trans_zip_url").toString();
        auto view = std::make_unique<PPTWebEngineView>(teacher->context.get(), kClassModeLive, info);
        view->resize(1280, 760);
        view->show();
        PPTWebEngineView *opened = view.get();
        m_owned.push_back(std::move(view));
        if (!QTest::qWaitForWindowExposed(opened))
            return static_cast<PPTWebEngineView *>(nullptr);
        opened->OnBringToForeground();
        return opened;
    };
    PPTWebEngineView *made = openCloudFile(entry, kDeckId);
    QVERIFY(made);
    QTRY_VERIFY_WITH_TIMEOUT(made->isLoaded() && made->stepCounts().size() == 6, 20000);
    // The page may start from the server, so the scheme is polled until the window shows the local
    // package. On failure the message carries the address and the log lines containing "ache",
    // which fits "cache" and "Cache".
    QTRY_VERIFY2_WITH_TIMEOUT(made->webView()->url().scheme() == QLatin1String(CoursewareWeb::kPackageScheme),
                              qPrintable(made->webView()->url().toString() + QLatin1Char(' ')
                                         + LogCapture::lines().filter(QStringLiteral("ache")).join(QLatin1Char('|'))),
                              10000);
    m_windows.insert(kTeacher, made);
    // Shows that the zip was unpacked into the session's cache folder and not somewhere else.
    QVERIFY(QDir(CurrentUserSession::instance()->coursewareCacheDir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() >= 1);
    emit made->pageBar()->currentPageChanged(3);
    QVERIFY(waitPosition(made, QPoint(3, 0)));

    // The seeded courses' main courseware is the six-slide deck, its zip as its MD5 says.
    const QJsonObject seeded = sandbox.control(QStringLiteral("netdisk_entry"),
                                               {{"path", QStringLiteral("/Lessons/week 1 slides.pptx")}})
                                   .toObject().value("entry").toObject();
    QCOMPARE(md5Of(seeded.value("trans_zip_url").toString()), seeded.value("zip_md5").toString());
    // Its own id, because the first deck is still open in the same classroom.
    PPTWebEngineView *seededDeck = openCloudFile(seeded, kDeckId + 1);
    QVERIFY(seededDeck);
    QTRY_VERIFY_WITH_TIMEOUT(seededDeck->isLoaded() && seededDeck->stepCounts().size() == 6, 20000);
    QCOMPARE(seededDeck->stepCounts(), (QVector<int>{0, 2, 0, 1, 0, 0}));
    // The windows close while the server is still running, then the server stops, and the log
    // capture returns last for the tests that follow.
    closeAll();
    env.stop();
    LogCapture::install();
}

#endif

#ifdef OV_PPT_TRIGGERS
// grabs runs once per row. The second run finds the deck still open, so useDeck only resets it and
// the new size is applied to the same windows.
void TestPPTCourseware::grabs_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

void TestPPTCourseware::grabs()
{
    QFETCH(QSize, size);
    QVERIFY(useDeck(m_full));
    PPTWebEngineView *teacher = teacherView();
    PPTWebEngineView *ben = benView();
    const QString dir = qEnvironmentVariable("OV_GRAB_DIR", QCoreApplication::applicationDirPath() + "/grabs");
    QDir().mkpath(dir);
    teacher->resize(size);
    ben->resize(size);
    teacher->GotoPosition(6, 0, true);
    QVERIFY(waitPosition(teacher, QPoint(6, 0)));
    // Ben is moved without writing and away from the teacher, so the two screenshots show
    // different slides. He passes (2, 1) first, so that the second reveal is played as a step of
    // its own.
    ben->GotoPosition(2, 1, false);
    QVERIFY(waitPosition(ben, QPoint(2, 1)));
    ben->GotoPosition(2, 2, false);
    QVERIFY(waitPosition(ben, QPoint(2, 2)));
    QTest::qWait(400); // the reveal's animation
    // The page bar shows while the cursor is over the window's bottom.
    for (PPTWebEngineView *v : {teacher, ben}) {
        // Replaces the real pointer with a point in the middle, 10 pixels above the bottom edge,
        // so the result does not depend on where the mouse is.
        v->setCursorSource([v] { return v->mapToGlobal(QPoint(v->width() / 2, v->height() - 10)); });
        // Called directly instead of waiting for the timer to fire.
        v->OnMouseDetectTimer();
    }
    QTest::qWait(200);
    const QRect page = teacher->webView()->geometry();
    QVERIFY(teacher->contentFrame()->rect().contains(page));
    // Compares width * 9 with height * 16, which are equal at 16:9: 1920 x 1080 gives 17280 on
    // both sides. One pixel of height changes the result by 16, so the limit allows for rounding
    // and nothing more.
    QVERIFY(qAbs(page.width() * 9 - page.height() * 16) <= 16); // the deck's 16:9 kept
    const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    QVERIFY(teacher->grab().save(QDir(dir).filePath(QStringLiteral("ppt_teacher_%1.png").arg(tag))));
    QVERIFY(ben->grab().save(QDir(dir).filePath(QStringLiteral("ppt_student_%1.png").arg(tag))));
}

#endif

// Written out and not left to Qt's test macro, because some set-up has to come before the
// application object exists.
int main(int argc, char *argv[])
{
    // The engine reads its schemes when it starts, before the application object.
    CoursewareWeb::registerPackageScheme();
    // Qt takes this attribute into account only if it is set before the application is
    // constructed; the web engine needs it to share its graphics context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Created after the application and so destroyed before it, which matters for a test that owns
    // windows.
    TestPPTCourseware test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pptcourseware.moc"
