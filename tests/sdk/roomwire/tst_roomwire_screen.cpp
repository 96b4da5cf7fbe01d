// The stand-in's screen share: the asked rectangle of the X screen reaches the players of
// picture 1, refused rectangles never start a capture, and every way out stops it. Runs on the
// test display (QT_QPA_PLATFORM=xcb) against the hub, and against a redis-server as well.
#include "sdk/roomwire/roomwire.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/deskrec/deskrectestenv.h"
#include "tests/sdk/roomwire/recordingsink.h"
#include "tests/sdk/roomwire/redisserver.h"
#include "tests/support/sanitizerslowdown.h"

#include <QColor>
#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <mutex>

using namespace RoomWire;

namespace {

// Chooses the backend for the whole run. Any value of the variable other than exactly "redis",
// including an unset one, leaves the tests on the hub. The answer decides both the server set-up
// in initTestCase and the colour tolerance.
bool onRoomServer()
{
    return qgetenv("ROOMWIRE_TEST_BACKEND") == "redis";
}

// Guards g_log, because collectLog may be called from a thread other than the one running the
// tests. Every access to the list in this file takes it.
std::mutex g_logMutex;
QStringList g_log;

// Passed to the frame as a plain function pointer, so it can't carry state and has to write to a
// global list. The text is filled in last, so percent signs in a message are not taken for
// placeholders.
void collectLog(int level, const char *text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log << QStringLiteral("%1 %2").arg(level).arg(QString::fromUtf8(text));
}

// Returns a filtered copy, so callers can count and join lines after the lock is released. The
// match is a case-sensitive substring, not a pattern.
QStringList logLines(const QString &part)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    return g_log.filter(part);
}

// One participant: a frame and the sink that records its callbacks. The destructor body destroys
// the frame before the member sink goes, so the sink pointers given to init stay valid for the
// frame's whole life.
struct Client {
    RecordingSink sink;
    IZoneFrame *frame = nullptr;

    Client()
    {
        frame = Control::createFrame();
        frame->init(&sink, collectLog, &sink, 1);
    }
    ~Client() { destroy(); }
    // May be called twice: the pointer is cleared, so the destructor does nothing after a test has
    // already destroyed the frame itself.
    void destroy()
    {
        if (frame)
            Control::destroyFrame(frame);
        frame = nullptr;
    }
    int join(unsigned room, unsigned uid, unsigned identity)
    {
        // The identity is filed under the uid before the connect call, so it is already in place
        // when the join happens.
        Control::setIdentity(uid, identity);
        JoinInfo join;
        join.uid = uid;
        join.room_id = room;
        join.course_id = "course-1";
        join.user_name = "user";
        // Only a successful join is flushed. Any other result goes straight back to the caller,
        // which compares it with 0.
        const int result = frame->connectRoom(&join);
        if (result == 0)
            Control::flush(frame);
        return result;
    }
};

// The newest picture of each picture id, converted back to RGB at the asked points.
class PictureFilter : public IRemoteVideoFilter {
public:
    // A snapshot of one picture id. The frame count grows over the filter's life, while the other
    // fields are overwritten by each new picture.
    struct Seen {
        int frames = 0;
        unsigned uid = 0;
        int width = 0;
        int height = 0;
        // A deep copy leaves the lock with the caller: no data shared with the video thread.
        std::vector<QColor> colours;
        // Out of range, or before the first picture, this gives an invalid QColor whose channels
        // read as 0, so polling tests can ask early without a size check.
        QColor colour(size_t i) const { return i < colours.size() ? colours[i] : QColor(); }
    };
    explicit PictureFilter(QVector<QPointF> relativePoints) : m_points(std::move(relativePoints)) {}

    void on_remote_video_frame(unsigned uid, unsigned char pic, VideoFrame *f) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Keyed by picture id alone, not by sender: camera pictures from two uids add to the same
        // count. everyEndStopsTheCapture relies on this when a second camera takes over as clock.
        Seen &seen = m_seen[pic];
        ++seen.frames;
        seen.uid = uid;
        seen.width = f->width;
        seen.height = f->height;
        seen.colours.clear();
        for (const QPointF &p : m_points) {
            // A relative point of 1.0 would land one past the last pixel, so it is held to width -
            // 1. For a 640 wide picture 0.125 gives column 80, the middle of the first 160 pixel
            // bar.
            const int x = std::min(f->width - 1, int(p.x() * f->width));
            const int y = std::min(f->height - 1, int(p.y() * f->height));
            // Video-range YUV: luma starts at 16 and chroma is centred on 128. White at Y 235
            // gives 1.164 * 219 = 254.9, which rounds to 255.
            const double Y = f->y[y * f->y_stride + x] - 16;
            // The chroma planes have half the resolution both ways, so each 2x2 block of pixels
            // shares one U and one V sample. Rows are stepped by stride, which may be larger than
            // the width.
            const double U = f->u[(y / 2) * f->u_stride + x / 2] - 128;
            const double V = f->v[(y / 2) * f->v_stride + x / 2] - 128;
            auto clamp = [](double c) { return std::max(0, std::min(255, int(c + 0.5))); };
            seen.colours.push_back(QColor(clamp(1.164 * Y + 1.596 * V), clamp(1.164 * Y - 0.392 * U - 0.813 * V),
                                   clamp(1.164 * Y + 2.017 * U)));
        }
    }
    Seen seen(unsigned char pic)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Asking for an id that never arrived inserts an empty entry, so its frame count reads 0.
        // The tests that expect no screen picture depend on that.
        return m_seen[pic];
    }
    int frames(unsigned char pic) { return seen(pic).frames; }

private:
    const QVector<QPointF> m_points;
    std::mutex m_mutex;
    std::map<unsigned char, Seen> m_seen;
};

// Four bars of known colours, left to right: windows of the test's own X server.
class Bars {
public:
    static QVector<QColor> colours()
    {
        return {QColor(220, 30, 30), QColor(30, 200, 40), QColor(30, 40, 220), QColor(240, 240, 240)};
    }
    bool show(const QRect &rect)
    {
        const QVector<QColor> bars = colours();
        for (int i = 0; i < 4; ++i) {
            // Both edges come from the same formula, so one bar's right edge is the next one's
            // left and no gap appears when the width doesn't divide by 4. With x 300 and width 640
            // the edges are 300, 460, 620, 780 and 940.
            const int left = rect.x() + i * rect.width() / 4;
            const int right = rect.x() + (i + 1) * rect.width() / 4;
            if (!m_windows[i].show(left, rect.y(), right - left, rect.height(), bars[i].rgb()))
                return false;
        }
        return true;
    }
    void setColour(int bar, const QColor &colour) { m_windows[bar].setColour(colour.rgb()); }

private:
    DeskRecTest::ColourWindow m_windows[4];
};

// Compares each channel separately, limit included, so one channel that is too far off fails the
// whole colour.
bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

const QVector<QPointF> kBarCentres = {{0.125, 0.5}, {0.375, 0.5}, {0.625, 0.5}, {0.875, 0.5}};

} // namespace

class TestRoomWireScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<RedisServer> m_server;
    DeskRecTest::DisplayServer m_display;
    std::unique_ptr<Bars> m_bars;
    // Lies wholly inside the 1920x1080 display, ending at 940 by 560, so sharing it is never
    // refused for its position or size.
    const QRect m_barsRect{300, 200, 640, 360};

    // Teacher 100 shares, student 200 plays picture 1 (and the teacher's camera, as a clock).
    void joinPair(Client &teacher, Client &student, PictureFilter &filter, unsigned room)
    {
        QCOMPARE(teacher.join(room, 100, kIdentityTeacher), 0);
        QCOMPARE(student.join(room, 200, kIdentityStudent), 0);
        // The filter is registered by pointer. The tests declare it before the clients, so it is
        // destroyed after them and outlives the frame that calls it.
        student.frame->addRemoteVideoFilter(&filter);
        student.frame->startPlay(100, 0);
        student.frame->startPlay(100, 1);
        teacher.frame->openCamera(nullptr);
    }
    // Pictures of the camera keep coming: long enough for a screen picture to have come too.
    void waitCameraPictures(PictureFilter &filter, int more)
    {
        // The target is counted from the present total, so pictures that came before the call
        // don't shorten the wait.
        const int until = filter.frames(0) + more;
        QTRY_VERIFY_WITH_TIMEOUT(filter.frames(0) >= until, 10000);
    }

private slots:
    void initTestCase()
    {
        if (onRoomServer()) {
            QVERIFY2(RedisServer::available(), "redis-server is not installed");
            m_server = std::make_unique<RedisServer>();
            QVERIFY2(m_server->start(), m_server->output().constData());
            // The address and password are known only once the server runs, and must be in the
            // environment before any test creates a frame.
            qputenv("ROOMWIRE_SERVER", m_server->url());
            qputenv("ROOMWIRE_PASSWORD", m_server->password());
        }
        QVERIFY(m_display.start(1920, 1080));
        m_bars = std::make_unique<Bars>();
        QVERIFY(m_bars->show(m_barsRect));
    }
    void cleanupTestCase()
    {
        // The bars are windows on the test display, so they go before the display stops.
        m_bars.reset();
        m_display.stop();
        qunsetenv("ROOMWIRE_SERVER");
        qunsetenv("ROOMWIRE_PASSWORD");
        m_server.reset();
    }
    void init()
    {
        // Each test and each data row starts from the same state: failures, hub, solo mode, video
        // rate and collected log. Rows that reuse a room number and count log lines exactly need
        // this.
        Control::clearFailures();
        Control::resetHub();
        Control::setSoloMode(false);
        Control::setVideoRate(15);
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log.clear();
    }

    void sharedRectangleReachesThePlayers()
    {
        PictureFilter filter(kBarCentres);
        Client teacher, student;
        joinPair(teacher, student, filter, 61);
        const Rect rect{m_barsRect.x(), m_barsRect.y(), m_barsRect.width(), m_barsRect.height()};
        teacher.frame->openScreenCapture(&rect);
        // Checked at once without retrying: the capture has to be counted as running by the time
        // openScreenCapture returns.
        QCOMPARE(Control::runningScreenCaptures(), 1);
        // The codec over the room server smears colours a little more than the conversion.
        const int tolerance = onRoomServer() ? 40 : 16;
        const QVector<QColor> bars = Bars::colours();
        auto barsShown = [&] {
            const PictureFilter::Seen seen = filter.seen(1);
            // No colours exist until the first screen picture arrives, so this keeps the loop
            // below from indexing an empty vector.
            if (seen.colours.size() != size_t(bars.size()))
                return false;
            for (int i = 0; i < bars.size(); ++i) {
                if (!near(seen.colours[i], bars[i], tolerance))
                    return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(barsShown(), 10000);
        const PictureFilter::Seen seen = filter.seen(1);
        QCOMPARE(seen.uid, 100u);
        QCOMPARE(seen.width, rect.w);
        QCOMPARE(seen.height, rect.h);

        // The picture follows the screen: a bar changes colour, the picture with it.
        const QColor changed(240, 200, 20);
        m_bars->setColour(0, changed);
        // The old colour can't pass for the new one: green goes from 30 to 200, far beyond even
        // the wider tolerance of 40.
        QTRY_VERIFY_WITH_TIMEOUT(near(filter.seen(1).colour(0), changed, tolerance), 10000);
        QVERIFY(near(filter.seen(1).colour(1), bars[1], tolerance));
        // The bars are shared by the whole run, so the first one gets its colour back.
        m_bars->setColour(0, bars[0]);
        teacher.frame->closeScreenCapture();
        QCOMPARE(Control::runningScreenCaptures(), 0);
    }

    void refusedRectangles_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty width") << 0 << 0 << 0 << 400 << "empty capture rect";
        QTest::newRow("negative height") << 0 << 0 << 400 << -4 << "empty capture rect";
        QTest::newRow("left of the screen") << -4 << 0 << 400 << 400 << "off the screen";
        // 1600 + 324 = 1924, just past the 1920 wide screen. The next row does the same downwards
        // with 900 + 184 = 1084 against 1080.
        QTest::newRow("past the right edge") << 1600 << 0 << 324 << 400 << "off the screen";
        QTest::newRow("past the bottom") << 0 << 900 << 400 << 184 << "off the screen";
        // This rectangle also runs off the screen, yet the expected reason is the size, so the row
        // pins down which refusal is reported.
        QTest::newRow("wider than 1920") << 0 << 0 << 1924 << 400 << "over 1920 a side";
        // 2147483000 + 1000 exceeds the largest int, 2147483647. A plain int sum could wrap to a
        // negative number and seem to fit.
        QTest::newRow("wrapping sum") << 2147483000 << 0 << 1000 << 400 << "off the screen";
    }
    void refusedRectangles()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QString, reason);
        PictureFilter filter(kBarCentres);
        Client teacher, student;
        joinPair(teacher, student, filter, 62);
        const Rect rect{x, y, w, h};
        teacher.frame->openScreenCapture(&rect);
        QCOMPARE(Control::runningScreenCaptures(), 0);
        QTRY_COMPARE(teacher.sink.count("vcherror(-1)"), 1);
        QTRY_COMPARE(logLines(QStringLiteral("openScreenCapture refused: ")).size(), 1);
        // The row's reason must appear exactly once. On failure the refusals actually logged are
        // printed.
        QVERIFY2(logLines(reason).size() == 1, qPrintable(logLines("refused").join('\n')));
        // Absence can't be waited for directly, so five more camera pictures show that video was
        // flowing while picture 1 stayed at zero.
        waitCameraPictures(filter, 5);
        QCOMPARE(filter.frames(1), 0);
    }

    // Every way the share ends stops grabbing the screen and its pictures.
    void everyEndStopsTheCapture_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("stop capture") << "closeScreenCapture";
        QTest::newRow("close the channel") << "stopRecord";
        QTest::newRow("close all") << "closeAllCapture";
        QTest::newRow("leave the room") << "leaveRoom";
        QTest::newRow("frame destroyed") << "destroy";
    }
    void everyEndStopsTheCapture()
    {
        QFETCH(QString, end);
        PictureFilter filter(kBarCentres);
        Client teacher, student;
        joinPair(teacher, student, filter, 63);
        const Rect rect{m_barsRect.x(), m_barsRect.y(), m_barsRect.width(), m_barsRect.height()};
        teacher.frame->openScreenCapture(&rect);
        // Screen pictures must be arriving before the share is ended, or the silence afterwards
        // would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(filter.frames(1) >= 2, 10000);
        if (end == "closeScreenCapture")
            teacher.frame->closeScreenCapture();
        else if (end == "stopRecord")
            teacher.frame->stopRecord(1);
        else if (end == "closeAllCapture")
            teacher.frame->closeAllCapture();
        else if (end == "leaveRoom")
            teacher.frame->leaveRoom();
        else
            teacher.destroy();
        QCOMPARE(Control::runningScreenCaptures(), 0);
        // Another sender's camera is the clock: a picture already on its way may still land,
        // after that none comes.
        Client clock;
        // Some of the endings take the teacher's camera away as well, so a third participant in
        // the same room supplies picture 0.
        QCOMPARE(clock.join(63, 300, kIdentityStudent), 0);
        clock.frame->openCamera(nullptr);
        student.frame->startPlay(300, 0);
        waitCameraPictures(filter, 3);
        // The first three clock pictures give late screen pictures time to land. The count taken
        // here may then grow by one at most during the next ten.
        const int after = filter.frames(1);
        waitCameraPictures(filter, 10);
        QVERIFY2(filter.frames(1) <= after + 1, qPrintable(QString::number(filter.frames(1) - after)));
        student.frame->removeRemoteVideoFilter(&filter);
    }

    // A viewer who starts playing late has the screen within about a second: over the room
    // server a key picture comes every second, in process every picture stands alone.
    void lateViewerSeesTheScreenSoon()
    {
        PictureFilter early(kBarCentres);
        PictureFilter late(kBarCentres);
        Client teacher, student, latecomer;
        joinPair(teacher, student, early, 65);
        const Rect rect{m_barsRect.x(), m_barsRect.y(), m_barsRect.width(), m_barsRect.height()};
        teacher.frame->openScreenCapture(&rect);
        QTRY_VERIFY_WITH_TIMEOUT(early.frames(1) >= 25, 10000); // well past the first key picture
        QCOMPARE(latecomer.join(65, 300, kIdentityStudent), 0);
        latecomer.frame->addRemoteVideoFilter(&late);
        QElapsedTimer waited;
        // Started before startPlay, so the time covers the request itself as well as the wait for
        // a picture.
        waited.start();
        latecomer.frame->startPlay(100, 1);
        QTRY_VERIFY_WITH_TIMEOUT(late.frames(1) >= 1, 10000);
        // One second for the next key picture plus half a second of slack, stretched for slower
        // sanitizer builds. The 10 second wait above is longer, so a moderately late picture fails
        // here with its measured time.
        const qint64 limit = 1500 * OV::Test::kSanitizerSlowdown;
        QVERIFY2(waited.elapsed() < limit, qPrintable(QStringLiteral("%1 ms").arg(waited.elapsed())));
        QCOMPARE(late.seen(1).width, rect.w);
        latecomer.frame->removeRemoteVideoFilter(&late);
        student.frame->removeRemoteVideoFilter(&early);
    }

    // A second rectangle replaces the first: one capture, the new size.
    void newRectangleReplacesTheOld()
    {
        PictureFilter filter(kBarCentres);
        Client teacher, student;
        joinPair(teacher, student, filter, 64);
        const Rect first{m_barsRect.x(), m_barsRect.y(), m_barsRect.width(), m_barsRect.height()};
        const Rect second{m_barsRect.x(), m_barsRect.y(), 320, 180};
        teacher.frame->openScreenCapture(&first);
        // Opened without closing the first, so the frame itself has to swap the captures and leave
        // one running.
        teacher.frame->openScreenCapture(&second);
        QCOMPARE(Control::runningScreenCaptures(), 1);
        // Polled because pictures 640 wide from the first rectangle may still arrive before the
        // 320 wide ones.
        QTRY_COMPARE_WITH_TIMEOUT(filter.seen(1).width, 320, 10000);
        QCOMPARE(filter.seen(1).height, 180);
        student.frame->removeRemoteVideoFilter(&filter);
    }
};

// Runs on a QCoreApplication, which needs no display of its own, so initTestCase can start the
// test display after the application object exists.
QTEST_GUILESS_MAIN(TestRoomWireScreen)
#include "tst_roomwire_screen.moc"
