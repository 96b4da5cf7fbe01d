// The courseware window base, through a kind derived from it: loading through the cache and
// the plain download against the sandbox's store, the wait for a conversion (get_file and
// push 119), the meta command, board events that wait for their board, the z-order, the
// echoes of the window's own states, the bottom bar, front and back, the layout on resize and
// pen input. Participants of one hub room through tests/support's harness.

#include "base/fileutility.h"
#include "base/locale.h"
#include "orvane/classroomwindow/board/boardpenevent.h"
#include "orvane/classroomwindow/board/boardeventhandler.h"
#include "orvane/classroomwindow/board/boardindicators.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardstickerobject.h"
#include "orvane/classroomwindow/board/boardview.h"
#include "orvane/classroomwindow/canvas/base/cache/coursewarecachekey.h"
#include "orvane/classroomwindow/canvas/base/cache/coursewarecachesolver.h"
#include "orvane/classroomwindow/canvas/base/cache/loggableurl.h"
#include "orvane/classroomwindow/canvas/base/convertingpanel.h"
#include "orvane/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"
#include "orvane/classroomwindow/canvas/base/coursewarefilestatuslistener.h"
#include "orvane/classroomwindow/canvas/base/downloadstatusview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/http/downloadhelper.h"
#include "orvane/http/downloadtask.h"
#include "orvane/http/globaldownloadmanager.h"
#include "orvane/websocket/globalwebsocketmanager.h"
#include "orvane/websocket/websocketlistener.h"
#include "tests/orvane/http/clienttestsupport.h"
#include "tests/support/classroomtestcontent.h"
#include "tests/support/coursewareharness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {

constexpr int kWaitMs = 15000;

QString ids(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

QByteArray pattern(int size, int seed = 0)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 7 + seed) % 251);
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A board that is ready only when the test says so, as a document's board waits for its pages.
class LateBoardView final : public BoardView
{
    Q_OBJECT

public:
    LateBoardView(BoardContext *context, QWidget *parent = nullptr)
        : BoardView(context, false, QColor(Qt::white), parent)
    {
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        resize(1280, 720);
        setSceneSize(QSize(1280, 720));
        setAspect(1, kDefaultAspectRatio);
    }
    bool isReady() const override { return m_ready; }
    void makeReady()
    {
        m_ready = true;
        emit ready();
    }
    QPointF pagePointToScene(const BoardPagePoint &point) const override { return point.point; }
    BoardPagePoint sceneToPagePoint(const QPointF &point, int) const override { return BoardPagePoint{0, point}; }

private:
    bool m_ready = false;
};

// A courseware kind made for the tests: it notes what the base asks of it, writes a PDF-like
// state (or any state it is handed) and may carry a board and a bottom bar.
class TestKindView final : public CoursewareBaseWidget
{
    Q_OBJECT

public:
    TestKindView(CoursewareContext *context, ClassMode mode, const CoursewareInfo &info, QWidget *parent = nullptr)
        : CoursewareBaseWidget(context, mode, info, parent)
    {
        auto *content = new QLabel(QStringLiteral("课件内容 · %1").arg(info.name), this);
        content->setAlignment(Qt::AlignCenter);
        content->setStyleSheet(QStringLiteral("background:#F4F6FA;color:#333333;font-size:28px;"));
        SetContentWidget(content);
        CacheSolver()->setDownloadEnabled(true);
    }

    LateBoardView *addBoard()
    {
        auto *board = new LateBoardView(Context()->boardContext(), this);
        board->setViewId(Id());
        connect(board, &BoardView::ready, this, &CoursewareBaseWidget::processPendingBoardCommands);
        SetBoardView(board);
        return board;
    }
    QWidget *addBottomBar()
    {
        auto *bar = new QFrame(this);
        bar->setObjectName(QStringLiteral("TestBottomBar"));
        bar->setStyleSheet(QStringLiteral("background:#2B2F38;"));
        bar->resize(400, 50);
        SetBottomBar(bar);
        return bar;
    }
    int writeState(CWStateSyncCmd *cmd) { return WriteStateSyncCmd(cmd); }
    void setDownloadEnabled(bool on) { CacheSolver()->setDownloadEnabled(on); }
    CoursewareCacheSolver *solver() const { return CacheSolver(); }
    DownloadStatusView *downloadPanel() const { return DownloadPanel(); }
    ConvertingPanel *convertingPanel() const { return ConvertingPanelView(); }
    QWidget *bar() const { return BottomBar(); }

    void OpenFileOnDownloadSucceed(const QString &path) override { opened << path; }
    void OnCacheMiss() override { ++misses; }
    void OnFileConverted(const QString &url) override
    {
        converted << url;
        CoursewareBaseWidget::OnFileConverted(url);
    }
    void Pause() override { ++pauses; }
    void Sync() override
    {
        ++syncs;
        PDFSyncCommand state;
        state.page = page;
        writeState(&state);
    }

    QStringList opened;
    QStringList converted;
    QList<QByteArray> applied;
    int misses = 0;
    int pauses = 0;
    int syncs = 0;
    int page = 0;

protected:
    void HandleStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd) override
    {
        applied << serializeCmd(cmd.get());
        if (const auto pdf = cmdCast<PDFSyncCommand>(cmd))
            page = pdf->page;
        CoursewareBaseWidget::HandleStateSyncCmd(cmd);
    }
};

// The store notices one participant received, in order.
class StoreLog final : public QObject
{
public:
    explicit StoreLog(CoursewareParticipant *p)
    {
        connect(p->wrapper(), &ZoneFrameWrapper::signal_on_kv_op_notify, this,
                [this](uint op, uint key, const QByteArray &value) {
                    if (op == 1)
                        sets.append({key, value});
                });
    }
    int count(uint key) const
    {
        int n = 0;
        for (const auto &entry : sets)
            n += entry.first == key ? 1 : 0;
        return n;
    }
    QByteArray last(uint key) const
    {
        for (int i = sets.size() - 1; i >= 0; --i) {
            if (sets.at(i).first == key)
                return sets.at(i).second;
        }
        return {};
    }
    QList<QPair<uint, QByteArray>> sets;
};

constexpr uint kMarkerKey = 0x00000FFEu;

std::shared_ptr<BoardSyncEvent> sticker(int objectId, int x, int cwId = 11)
{
    auto event = std::make_shared<BoardStickerSyncEvent>();
    event->object_id = qint16(objectId);
    event->cw_id = cwId;
    event->type = BoardStickerStar;
    event->color = 1;
    event->width = 1000;
    event->height = 1000;
    event->pos_x = x;
    event->pos_y = 2000;
    event->z = 1;
    return event;
}

} // namespace

class TestCoursewareBase final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void loading_data();
    void loading();
    void retryFetchesKeptUrlAgain();
    void plainDownloadTargets_data();
    void plainDownloadTargets();
    void packageUrl_data();
    void packageUrl();
    void updateInfo();
    void metaCommand_data();
    void metaCommand();
    void metaReadBack_data();
    void metaReadBack();
    void urlsLoggedWithoutToken_data();
    void urlsLoggedWithoutToken();
    void conversion();
    void conversionFailure();
    void conversionNoticeForAnotherFile();
    void boardEventsWait_data();
    void boardEventsWait();
    void boardEventsOfOtherClasses();
    void pendingEventsLoggedAtDestruction();
    void zOrderOnPress_data();
    void zOrderOnPress();
    void ownEchoesSkipped_data();
    void ownEchoesSkipped();
    void othersStatesApply();
    void badStates_data();
    void badStates();
    void bottomBar_data();
    void bottomBar();
    void bottomBarInReplay();
    void frontAndBack();
    void resizeLayout();
    void penEvents_data();
    void penEvents();
    void grabs_data();
    void grabs();

private:
    CoursewareInfo info(int type = CoursewarePDF, ushort id = 11) const;
    QString storeUrl(const QString &key) const { return m_sandbox.baseUrl(0) + "store/files/" + key; }
    int fetches(const QString &key) const { return m_sandbox.requests("/store/files/" + key).size(); }
    int fileRequests() const { return m_sandbox.requests(QStringLiteral("/api/v1/netdisk/get_file")).size(); }
    bool putFile(const QString &path, int transStatus);
    // Writes a marker as `p` and waits until `log` has it back: every earlier notice is in.
    bool drain(CoursewareParticipant *p, StoreLog *log);
    QString grabPath(const QString &name) const;

    ClientTestEnvironment m_env;
    SandboxProcess &m_sandbox = m_env.sandbox();
    std::unique_ptr<CoursewareHarness> m_class;
    int m_marker = 0;
};

void TestCoursewareBase::initTestCase()
{
    QString error;
    QVERIFY2(m_env.start(&error, {QStringLiteral("--push-port"), QStringLiteral("0")}), qPrintable(error));
    QVERIFY(m_env.resetAndLogin());
    GlobalWebSocketManager *push = GlobalWebSocketManager::instance();
    push->setServerAddress(QStringLiteral("127.0.0.1:%1/").arg(m_sandbox.pushPort()));
    push->setToken(m_env.token());
    QSignalSpy connected(push->listener(), &WebSocketListener::connected);
    push->connectServer();
    QTRY_VERIFY_WITH_TIMEOUT(connected.count() >= 1, 20000);
    QApplication::setFont(QFont(ids("IDS_MICROSOFT_YAHEI")));
    QFile css(QStringLiteral(":/skin.css"));
    QVERIFY(css.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
}

void TestCoursewareBase::cleanupTestCase()
{
    m_class.reset();
    CoursewareBaseWidget::setSnapshotUploadHandler({});
    GlobalWebSocketManager::instance()->logout();
    const QString leak = m_env.lineWithSecret();
    m_env.stop();
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
}

void TestCoursewareBase::init()
{
    QVERIFY(m_env.resetAndLogin());
    QVERIFY(m_sandbox.control(QStringLiteral("conversion"), {{"delay_ms", 0}}).toObject().value("ok").toBool());
    const QString cache = CurrentUserSession::instance()->coursewareCacheDir();
    QVERIFY(FileUtility::RemoveDirectory(QDir(cache).absolutePath()));
    QVERIFY(QDir().mkpath(cache));
    m_class = std::make_unique<CoursewareHarness>();
    LogCapture::clear();
}

void TestCoursewareBase::cleanup()
{
    m_class.reset();
}

CoursewareInfo TestCoursewareBase::info(int type, ushort id) const
{
    CoursewareInfo made;
    made.id = id;
    made.zOrder = 1;
    made.operable = true;
    made.writable = true;
    made.uid = kTeacherUid;
    made.type = type;
    made.netPath = QStringLiteral("/lessons/lesson.pdf");
    made.name = QStringLiteral("第1课 lesson.pdf");
    made.originUrl = storeUrl(QStringLiteral("lesson.pdf"));
    return made;
}

bool TestCoursewareBase::putFile(const QString &path, int transStatus)
{
    const QJsonObject entry{{"filepath", path}, {"fileurl", QString(storeUrl("origin"))},
                            {"trans_status", transStatus}, {"upload_status", 2}, {"transurl", ""},
                            {"file_size", 1243}};
    const QJsonObject args{{"entry", entry}, {"public", CoursewareFileStatusListener::isPublicFile(path)}};
    return m_sandbox.control(QStringLiteral("netdisk_file"), args).toObject().value("ok").toBool();
}

bool TestCoursewareBase::drain(CoursewareParticipant *p, StoreLog *log)
{
    const QByteArray marker = QByteArray::number(++m_marker);
    if (p->wrapper()->KVSet(kMarkerKey, marker) != 0)
        return false;
    for (int i = 0; i < 100; ++i) {
        m_class->settle();
        if (log->last(kMarkerKey) == marker)
            return true;
    }
    return false;
}

QString TestCoursewareBase::grabPath(const QString &name) const
{
    QString dir = qEnvironmentVariable("OV_GRAB_DIR");
    if (dir.isEmpty())
        dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("grabs"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// --- loading ---------------------------------------------------------------------------------------

void TestCoursewareBase::loading_data()
{
    QTest::addColumn<QString>("how");     // cache or plain
    QTest::addColumn<bool>("cached");     // the entry is in the cache before
    QTest::addColumn<bool>("download");   // the kind lets the cache download
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QString>("outcome"); // opened, miss, failed, nothing
    QTest::addColumn<int>("fetches");

    QTest::newRow("hit") << "cache" << true << true << QJsonObject() << true << "opened" << 0;
    QTest::newRow("miss, downloaded") << "cache" << false << true << QJsonObject() << true << "opened" << 1;
    QTest::newRow("miss") << "cache" << false << false << QJsonObject() << true << "miss" << 0;
    QTest::newRow("miss, nobody logged in") << "cache" << false << true << QJsonObject() << false << "miss" << 0;
    QTest::newRow("plain download") << "plain" << false << false << QJsonObject() << true << "opened" << 1;
    QTest::newRow("plain download fails") << "plain" << false << false << QJsonObject{{"status", 500}} << true
                                          << "failed" << 1;
    QTest::newRow("plain download cut off") << "plain" << false << false << QJsonObject{{"cut_after", 5000}}
                                            << true << "failed" << 1;
    QTest::newRow("plain, nobody logged in") << "plain" << false << false << QJsonObject() << false << "nothing" << 0;
}

void TestCoursewareBase::loading()
{
    QFETCH(QString, how);
    QFETCH(bool, cached);
    QFETCH(bool, download);
    QFETCH(QJsonObject, fault);
    QFETCH(bool, loggedIn);
    QFETCH(QString, outcome);
    QFETCH(int, fetches);

    const QByteArray content = pattern(60000);
    QVERIFY(!m_sandbox.putStoreFile(QStringLiteral("lesson.pdf"), content).isEmpty());
    if (!fault.isEmpty())
        QVERIFY(m_sandbox.setFault(QStringLiteral("/store/files/lesson.pdf"), fault));
    CoursewareParticipant *teacher = m_class->joinTeacher();
    QVERIFY(teacher);
    const CoursewareInfo described = info();
    const QString entry = coursewareCachePath(CoursewareCacheKey::forCourseware(described));
    if (cached) {
        QFile file(entry);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("cached before");
    }
    TestKindView window(teacher->context.get(), kClassModeLive, described);
    window.resize(1280, 720);
    window.setDownloadEnabled(download);
    DownloadStatusView *panel = window.downloadPanel();
    QLabel *status = panel->findChild<QLabel *>(QStringLiteral("DownloadViewStatusLabel"));
    QPushButton *retry = panel->findChild<QPushButton *>(QStringLiteral("DownloadViewRetryBtn"));
    QProgressBar *bar = panel->findChild<QProgressBar *>(QStringLiteral("ReplayDwonloadPanelProgressBar"));
    QVERIFY(status && retry && bar);
    // What the panel looked like whenever the download went on, after the window had its say.
    bool shownAtStart = false;
    bool raisedAtStart = false;
    int bestProgress = -1;
    auto watch = [&] {
        shownAtStart = !panel->isHidden();
        raisedAtStart = window.children().last() == panel;
    };
    connect(window.solver(), &CoursewareCacheSolver::downloadStart, &window, watch);
    connect(window.solver(), &CoursewareCacheSolver::downloadProgressChanged, &window,
            [&] { bestProgress = qMax(bestProgress, bar->value()); });
    const QString plainTarget = CurrentUserSession::instance()->coursewareCacheDir()
                                + FileUtility::CacheFileNameForUrl(described.originUrl);
    if (!loggedIn)
        CurrentUserSession::destroy();

    if (how == QLatin1String("cache")) {
        window.StartLoad();
    } else {
        window.DownloadDirectly(described.originUrl);
        watch();
        connect(window.findChild<DownloadHelper *>(), &DownloadHelper::signal_downloadFileProgress, &window,
                [&] { bestProgress = qMax(bestProgress, bar->value()); });
    }

    if (outcome == QLatin1String("opened")) {
        QTRY_COMPARE_WITH_TIMEOUT(window.opened.size(), 1, kWaitMs);
        const QString path = window.opened.first();
        QCOMPARE(path, how == QLatin1String("cache") ? entry : plainTarget);
        QCOMPARE(readAll(path), cached ? QByteArray("cached before") : content);
        QVERIFY(panel->isHidden());
        QCOMPARE(status->text(), ids("IDS_DOWNLOAD_SUCCEED"));
        QCOMPARE(window.misses, 0);
        if (fetches > 0) {
            QVERIFY(shownAtStart);
            QVERIFY(raisedAtStart);
            QCOMPARE(bestProgress, 100);
        }
    } else if (outcome == QLatin1String("miss")) {
        QTRY_COMPARE_WITH_TIMEOUT(window.misses, 1, kWaitMs);
        // The base leaves the panel as it was: what a miss means is the kind's to say.
        QCOMPARE(panel->isHidden(), !download);
        QVERIFY(window.opened.isEmpty());
    } else if (outcome == QLatin1String("failed")) {
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), ids("IDS_DOWNLOAD_FAILED"), kWaitMs);
        QVERIFY(!panel->isHidden());
        QVERIFY(!retry->isHidden());
        QCOMPARE(retry->text(), ids("IDS_RETRY"));
        QVERIFY(window.opened.isEmpty());
        QCOMPARE(window.misses, 0);
    } else {
        // Nothing happens at all: no panel, no request, no file.
        QVERIFY(panel->isHidden());
        QVERIFY(window.opened.isEmpty());
        QCOMPARE(window.misses, 0);
        QCOMPARE(window.findChild<DownloadHelper *>()->taskCount(), 0);
    }
    QCOMPARE(this->fetches(QStringLiteral("lesson.pdf")), fetches);
    if (!loggedIn)
        QVERIFY(m_env.resetAndLogin());
}

void TestCoursewareBase::retryFetchesKeptUrlAgain()
{
    QVERIFY(!m_sandbox.putStoreFile(QStringLiteral("lesson.pdf"), pattern(20000, 3)).isEmpty());
    QVERIFY(m_sandbox.setFault(QStringLiteral("/store/files/lesson.pdf"), {{"status", 503}, {"count", 1}}));
    CoursewareParticipant *teacher = m_class->joinTeacher();
    TestKindView window(teacher->context.get(), kClassModeLive, info());
    const QString url = storeUrl(QStringLiteral("lesson.pdf")) + QStringLiteral("?v=2");
    window.DownloadDirectly(url);
    QPushButton *retry = window.downloadPanel()->findChild<QPushButton *>(QStringLiteral("DownloadViewRetryBtn"));
    QTRY_VERIFY_WITH_TIMEOUT(!retry->isHidden(), kWaitMs);
    QVERIFY(window.opened.isEmpty());

    retry->click();
    // Downloading again at once: the failed look has gone.
    QVERIFY(retry->isHidden());
    QTRY_COMPARE_WITH_TIMEOUT(window.opened.size(), 1, kWaitMs);
    QCOMPARE(readAll(window.opened.first()), pattern(20000, 3));
    const QJsonArray asked = m_sandbox.requests(QStringLiteral("/store/files/lesson.pdf"));
    QCOMPARE(asked.size(), 2);
    for (const QJsonValue &request : asked)
        QCOMPARE(request.toObject().value("query").toString(), QStringLiteral("v=2"));
}

void TestCoursewareBase::plainDownloadTargets_data()
{
    QTest::addColumn<QString>("firstKey");
    QTest::addColumn<QString>("secondKey");
    QTest::addColumn<QString>("second"); // own file, same file, refused
    // Two documents of one name: each gets its own file (they shared one, and the second
    // download was refused while its panel stayed at "正在下载").
    QTest::newRow("documents named alike") << "unit1/lesson.pdf" << "unit2/lesson.pdf" << "own file";
    // One document in two windows at once: one download, the same file for both.
    QTest::newRow("one document twice at once") << "unit1/lesson.pdf" << "unit1/lesson.pdf" << "same file";
    // A start the download manager refuses (its path busy with another URL) says so and
    // offers a retry.
    QTest::newRow("path busy with another download") << "unit1/lesson.pdf" << "unit2/lesson.pdf" << "refused";
    // A name that would leave the cache folder stays a plain name inside it.
    QTest::newRow("separators and dots in the name") << "unit1/..%2F..%2Fevil.pdf" << "unit2/%2e%2e" << "own file";
}

void TestCoursewareBase::plainDownloadTargets()
{
    QFETCH(QString, firstKey);
    QFETCH(QString, secondKey);
    QFETCH(QString, second);
    const QString firstUrl = m_sandbox.putStoreFile(firstKey, pattern(30000, 1));
    const QString secondUrl = firstKey == secondKey ? firstUrl : m_sandbox.putStoreFile(secondKey, pattern(30000, 2));
    QVERIFY(!firstUrl.isEmpty() && !secondUrl.isEmpty());
    QVERIFY(m_sandbox.setFault("/store/files/" + firstKey, {{"stall_ms", 400}, {"count", 1}}));
    CoursewareParticipant *teacher = m_class->joinTeacher();
    TestKindView first(teacher->context.get(), kClassModeLive, info(CoursewarePDF, 11));
    TestKindView other(teacher->context.get(), kClassModeLive, info(CoursewarePDF, 12));
    const QString cacheDir = QDir(CurrentUserSession::instance()->coursewareCacheDir()).absolutePath();
    const QString secondTarget = CurrentUserSession::instance()->coursewareCacheDir()
                                 + FileUtility::CacheFileNameForUrl(secondUrl);
    QSharedPointer<DownloadTask> squatter;
    if (second == QLatin1String("refused"))
        squatter = GlobalDownloadManager::instance()->download(firstUrl, secondTarget);
    else
        first.DownloadDirectly(firstUrl);
    other.DownloadDirectly(secondUrl);
    QLabel *status = other.downloadPanel()->findChild<QLabel *>(QStringLiteral("DownloadViewStatusLabel"));
    QPushButton *retry = other.downloadPanel()->findChild<QPushButton *>(QStringLiteral("DownloadViewRetryBtn"));
    if (second == QLatin1String("refused")) {
        QCOMPARE(status->text(), ids("IDS_DOWNLOAD_FAILED"));
        QVERIFY(!retry->isHidden());
        QVERIFY(!other.downloadPanel()->isHidden());
        // Once the other download is done with the path, the retry fetches the document.
        QTRY_VERIFY_WITH_TIMEOUT(!GlobalDownloadManager::instance()->isDownloading(secondTarget), kWaitMs);
        squatter.reset();
        QFile::remove(secondTarget);
        retry->click();
        QTRY_COMPARE_WITH_TIMEOUT(other.opened.size(), 1, kWaitMs);
        QCOMPARE(readAll(other.opened.first()), pattern(30000, 2));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(first.opened.size(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(other.opened.size(), 1, kWaitMs);
    QCOMPARE(QFileInfo(first.opened.first()).absolutePath(), cacheDir);
    QCOMPARE(QFileInfo(other.opened.first()).absolutePath(), cacheDir);
    QCOMPARE(readAll(first.opened.first()), pattern(30000, 1));
    if (second == QLatin1String("same file")) {
        QCOMPARE(other.opened.first(), first.opened.first());
        const QJsonArray all = m_sandbox.requests();
        int asked = 0;
        for (const QJsonValue &request : all)
            asked += request.toObject().value("path").toString().contains(QLatin1String("lesson.pdf")) ? 1 : 0;
        QCOMPARE(asked, 1);
    } else {
        QVERIFY(other.opened.first() != first.opened.first());
        QCOMPARE(readAll(other.opened.first()), pattern(30000, 2));
    }
    for (const QString &name : QDir(cacheDir).entryList(QDir::Files | QDir::NoDotAndDotDot))
        QVERIFY2(!name.contains(QLatin1String("..")) && !name.contains(QLatin1Char('/')), qPrintable(name));
}

// --- the description and the meta command ----------------------------------------------------------

void TestCoursewareBase::packageUrl_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("expected");
    const QString zip = QStringLiteral("http://127.0.0.1/store/files/slides.zip");
    QTest::newRow("zip upload is its own package") << 4 << zip << "" << zip;
    QTest::newRow("ZIP keeps it empty") << 4 << "http://127.0.0.1/store/files/slides.ZIP" << "" << "";
    QTest::newRow("zip with a query") << 4 << zip + "?token=abc" << "" << zip + "?token=abc";
    QTest::newRow("presentation") << 4 << "http://127.0.0.1/store/files/slides.pptx" << "" << "";
    QTest::newRow("package given stays") << 4 << zip << "http://127.0.0.1/p.zip" << "http://127.0.0.1/p.zip";
    QTest::newRow("not a presentation") << 2 << zip << "" << "";
}

void TestCoursewareBase::packageUrl()
{
    QFETCH(int, type);
    QFETCH(QString, origin);
    QFETCH(QString, package);
    QFETCH(QString, expected);
    CoursewareParticipant *teacher = m_class->joinTeacher();
    CoursewareInfo described = info(type);
    described.originUrl = origin;
    described.packageUrl = package;
    TestKindView window(teacher->context.get(), kClassModeLive, described);
    QCOMPARE(window.Info().packageUrl, expected);
    // The cache fetches what the description now names.
    QCOMPARE(window.solver()->downloadUrl(), coursewareDownloadUrl(window.Info()));
    if (!expected.isEmpty())
        QCOMPARE(window.solver()->downloadUrl(), expected);
}

void TestCoursewareBase::updateInfo()
{
    CoursewareParticipant *teacher = m_class->joinTeacher();
    TestKindView window(teacher->context.get(), kClassModeLive, info());
    CoursewareInfo changed = window.Info();
    changed.operable = false;
    changed.name = QStringLiteral("renamed.pdf");
    window.UpdateInfo(changed);
    QVERIFY(window.converted.isEmpty());
    QCOMPARE(window.Info().operable, false);
    QCOMPARE(window.Info().name, QStringLiteral("renamed.pdf"));
    // The name on the panel stays the one the window was made with.
    QCOMPARE(window.FileName(), QStringLiteral("第1课 lesson.pdf"));

    changed.convertedUrl = storeUrl(QStringLiteral("converted.pdf"));
    window.UpdateInfo(changed);
    QCOMPARE(window.converted, QStringList{changed.convertedUrl});
    window.UpdateInfo(changed);
    changed.convertedUrl = storeUrl(QStringLiteral("converted-again.pdf"));
    window.UpdateInfo(changed);
    QCOMPARE(window.converted.size(), 1);
    QCOMPARE(window.Info().convertedUrl, changed.convertedUrl);
}

void TestCoursewareBase::metaCommand_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::newRow("cw_id") << "cw_id" << QJsonValue(12);
    QTest::newRow("cw_zorder") << "cw_zorder" << QJsonValue(7);
    QTest::newRow("cw_type") << "cw_type" << QJsonValue(4);
    QTest::newRow("cw_flags") << "cw_flags" << QJsonValue(2);
    QTest::newRow("uid") << "uid" << QJsonValue(kTeacherUid);
    QTest::newRow("cw_name") << "cw_name" << QJsonValue("物理 第二课.pptx");
    QTest::newRow("cw_netpath") << "cw_netpath" << QJsonValue("/lessons/物理 第二课.pptx");
    QTest::newRow("cw_ori_url") << "cw_ori_url" << QJsonValue("http://127.0.0.1/store/files/second.pptx");
    QTest::newRow("cw_conv_url") << "cw_conv_url" << QJsonValue("http://127.0.0.1/store/files/second.html");
    QTest::newRow("cw_package_url empty with a package") << "cw_package_url" << QJsonValue("");
    QTest::newRow("bookmark in order")
        << "bookmark"
        << QJsonValue(QJsonArray{QJsonObject{{"desc", "引言"}, {"pos", 3}}, QJsonObject{{"desc", "实验"}, {"pos", 1}}});
}

void TestCoursewareBase::metaCommand()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    CoursewareParticipant *teacher = m_class->joinTeacher();
    CoursewareInfo described;
    described.id = 12;
    described.zOrder = 7;
    described.operable = true;
    described.writable = true;
    described.flags = CWFlagMainCourseware;
    described.uid = kTeacherUid;
    described.type = CoursewarePPT;
    described.name = QStringLiteral("物理 第二课.pptx");
    described.netPath = QStringLiteral("/lessons/物理 第二课.pptx");
    described.originUrl = QStringLiteral("http://127.0.0.1/store/files/second.pptx");
    described.convertedUrl = QStringLiteral("http://127.0.0.1/store/files/second.html");
    described.packageUrl = QStringLiteral("http://127.0.0.1/store/files/second.zip");
    described.bookmarks = {CWBookmark{3, QStringLiteral("引言")}, CWBookmark{1, QStringLiteral("实验")}};
    TestKindView window(teacher->context.get(), kClassModeLive, described);
    const CWMetaSyncCmd meta = window.CreateMetaSyncCmd();
    const QJsonObject envelope = QJsonDocument::fromJson(serializeCmd(&meta)).object();
    QCOMPARE(envelope.value("type").toInt(), 4);
    const QJsonObject data = envelope.value("data").toObject();
    QCOMPARE(data.value(key), value);
    // Nothing local travels.
    QCOMPARE(data.size(), 11);
}

void TestCoursewareBase::metaReadBack_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("zOrder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("bookmarks");
    QTest::newRow("whole")
        << QByteArray(R"({"type":4,"ver":1,"to_uid":0,"data":{"cw_id":13,"cw_zorder":4,"cw_type":2,"cw_flags":0,)"
                      R"("uid":5,"cw_name":"a.pdf","cw_netpath":"/a.pdf","cw_ori_url":"http://h/a.pdf","cw_conv_url":"",)"
                      R"("cw_package_url":"","bookmark":[{"pos":1,"desc":"x"}]}})")
        << true << 13 << 4 << "a.pdf" << 1;
    QTest::newRow("keys absent") << QByteArray(R"({"type":4,"data":{"cw_id":13}})") << true << 13 << 0 << "" << 0;
    QTest::newRow("keys of the wrong type")
        << QByteArray(R"({"type":4,"data":{"cw_id":13,"cw_zorder":"4","cw_name":7,"bookmark":{"pos":1}}})")
        << true << 13 << 0 << "" << 0;
    QTest::newRow("id past 16 bits") << QByteArray(R"({"type":4,"data":{"cw_id":70000,"cw_zorder":1}})") << false
                                     << 0 << 0 << "" << 0;
    QTest::newRow("negative z-order") << QByteArray(R"({"type":4,"data":{"cw_id":13,"cw_zorder":-3}})") << false
                                      << 0 << 0 << "" << 0;
}

void TestCoursewareBase::metaReadBack()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    QFETCH(int, id);
    QFETCH(int, zOrder);
    QFETCH(QString, name);
    QFETCH(int, bookmarks);
    const auto meta = cmdCast<CWMetaSyncCmd>(parseCmd(text));
    QVERIFY(meta);
    CoursewareInfo read;
    read.name = QStringLiteral("untouched");
    QCOMPARE(coursewareInfoFromMeta(*meta, true, false, &read), accepted);
    if (!accepted) {
        QCOMPARE(read.name, QStringLiteral("untouched"));
        return;
    }
    QCOMPARE(int(read.id), id);
    QCOMPARE(int(read.zOrder), zOrder);
    QCOMPARE(read.name, name);
    QCOMPARE(read.bookmarks.size(), bookmarks);
    QCOMPARE(read.operable, true);
    QCOMPARE(read.writable, false);
    // What a window writes reads back as its description, the local rights aside.
    const CWMetaSyncCmd again = coursewareMetaCmd(read, true);
    CoursewareInfo twice;
    QVERIFY(coursewareInfoFromMeta(*cmdCast<CWMetaSyncCmd>(parseCmd(serializeCmd(&again))), true, false, &twice));
    const CWMetaSyncCmd fromTwice = coursewareMetaCmd(twice, true);
    QCOMPARE(serializeCmd(&again), serializeCmd(&fromTwice));
}

void TestCoursewareBase::urlsLoggedWithoutToken_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("logged");
    QTest::newRow("token in the middle") << "https://h.example/page.html?uid=5&token=SECRET1&role=1"
                                         << "https://h.example/page.html?uid=5&token=&role=1";
    QTest::newRow("token last") << "https://h.example/a.pdf?v=2&token=SECRET2" << "https://h.example/a.pdf?v=2&token=";
    QTest::newRow("token in capitals") << "https://h.example/a.pdf?TOKEN=SECRET3" << "https://h.example/a.pdf?TOKEN=";
    QTest::newRow("token twice") << "https://h.example/a?token=SECRET4&token=SECRET5" << "https://h.example/a?token=&token=";
    QTest::newRow("user and password") << "https://me:SECRET6@h.example/a.pdf" << "https://h.example/a.pdf";
    QTest::newRow("other items kept") << "https://h.example/a.pdf?tokens=1&x=%20y" << "https://h.example/a.pdf?tokens=1&x=%20y";
    QTest::newRow("no query") << "http://127.0.0.1:8000/store/files/a.pdf" << "http://127.0.0.1:8000/store/files/a.pdf";
    QTest::newRow("empty") << "" << "";
}

void TestCoursewareBase::urlsLoggedWithoutToken()
{
    QFETCH(QString, url);
    QFETCH(QString, logged);
    QCOMPARE(loggableUrl(url), logged);
    if (url.isEmpty())
        return;
    CoursewareParticipant *teacher = m_class->joinTeacher();
    CoursewareInfo described = info(CoursewareH5);
    described.originUrl = url;
    described.convertedUrl = url;
    LogCapture::clear();
    {
        TestKindView window(teacher->context.get(), kClassModeLive, described);
        window.DownloadDirectly(url);
    }
    const QStringList lines = LogCapture::lines();
    const QStringList created = lines.filter(QStringLiteral("Create cw, type: 7 id:11 file_name: "));
    QCOMPARE(created.size(), 1);
    QVERIFY2(created.first().endsWith(" original_file_url: " + logged + " converted_file_url: " + logged),
             qPrintable(created.first()));
    for (const QString &line : lines)
        QVERIFY2(!line.contains(QLatin1String("SECRET")), qPrintable(line));
}

// --- conversion --------------------------------------------------------------------------------------

void TestCoursewareBase::conversion()
{
    const QString path = QStringLiteral("/lessons/waves.docx");
    QVERIFY(putFile(path, 1));
    CoursewareParticipant *teacher = m_class->joinTeacher();
    CoursewareParticipant *student = m_class->joinStudent(2001, QStringLiteral("Ana"));
    CoursewareParticipant *late = m_class->joinStudent(2002, QStringLiteral("Ben"));
    CoursewareInfo described = info(CoursewareWord);
    described.netPath = path;
    described.name = QStringLiteral("waves.docx");
    StoreLog atLate(late);
    TestKindView atTeacher(teacher->context.get(), kClassModeLive, described);
    TestKindView atStudent(student->context.get(), kClassModeLive, described);
    // A participant whose window was not waiting learns of the conversion from the meta.
    TestKindView reader(late->context.get(), kClassModeLive, described);
    late->router->addWindow(&reader);
    for (TestKindView *w : {&atTeacher, &atStudent}) {
        w->resize(1366, 768);
        w->WaitForConversion();
        QVERIFY(w->convertingPanel());
        QVERIFY(!w->convertingPanel()->isHidden());
        QCOMPARE(w->convertingPanel()->geometry(), w->rect());
    }
    // The teacher asks once; the student only listens.
    QTRY_COMPARE_WITH_TIMEOUT(fileRequests(), 1, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(atTeacher.findChild<FileSystemNotifier *>(), kWaitMs);
    QVERIFY(atStudent.findChild<FileSystemNotifier *>());

    QVERIFY(m_sandbox.control(QStringLiteral("convert"), {{"path", path}}).toObject().value("ok").toBool());
    QTRY_COMPARE_WITH_TIMEOUT(atTeacher.converted.size(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(atStudent.converted.size(), 1, kWaitMs);
    const QString convertedUrl = atTeacher.converted.first();
    QVERIFY(convertedUrl.contains(QLatin1String("/store/files/")));
    QCOMPARE(atStudent.converted.first(), convertedUrl);
    for (TestKindView *w : {&atTeacher, &atStudent}) {
        QVERIFY(w->convertingPanel()->isHidden());
        QCOMPARE(w->Info().convertedUrl, convertedUrl);
    }
    QCOMPARE(fileRequests(), 1);

    // The meta under 0x01000000 + id carries the converted URL, and the other window takes it.
    QTRY_COMPARE_WITH_TIMEOUT(reader.converted, QStringList{convertedUrl}, kWaitMs);
    const auto meta = cmdCast<CWMetaSyncCmd>(parseCmd(atLate.last(coursewareMetaKey(11))));
    QVERIFY(meta);
    QCOMPARE(meta->cw_conv_url, convertedUrl);
    QCOMPARE(meta->cw_netpath, path);
    QCOMPARE(meta->cw_package_url, QString());
    QCOMPARE(reader.Info().convertedUrl, convertedUrl);
}

void TestCoursewareBase::conversionFailure()
{
    const QString path = QStringLiteral("/lessons/broken.pptx");
    QVERIFY(putFile(path, 1));
    CoursewareParticipant *teacher = m_class->joinTeacher();
    StoreLog log(teacher);
    CoursewareInfo described = info(CoursewarePPT);
    described.netPath = path;
    TestKindView window(teacher->context.get(), kClassModeLive, described);
    window.resize(1280, 720);
    window.WaitForConversion();
    QTRY_VERIFY_WITH_TIMEOUT(window.findChild<FileSystemNotifier *>(), kWaitMs);
    QVERIFY(m_sandbox.control(QStringLiteral("conversion"), {{"fail_code", 3001}, {"status", 3}, {"path", path}})
                .toObject().value("ok").toBool());
    QVERIFY(m_sandbox.control(QStringLiteral("convert"), {{"path", path}}).toObject().value("ok").toBool());
    QLabel *tip = window.convertingPanel()->findChild<QLabel *>(QStringLiteral("ConvertingPanelTip"));
    QTRY_COMPARE_WITH_TIMEOUT(tip->text(), ids("IDS_COVERT_FAILED_TIP"), kWaitMs);
    // The failed look stays; nothing was converted or written.
    QVERIFY(!window.convertingPanel()->isHidden());
    QVERIFY(window.converted.isEmpty());
    QVERIFY(drain(teacher, &log));
    QCOMPARE(log.count(coursewareMetaKey(11)), 0);
    // Waiting again shows the converting look on the same panel.
    ConvertingPanel *panel = window.convertingPanel();
    window.WaitForConversion();
    QCOMPARE(window.convertingPanel(), panel);
    QCOMPARE(tip->text(), ids("IDS_CONVERTING_TIP"));
    QCOMPARE(window.findChildren<ConvertingPanel *>().size(), 1);
}

void TestCoursewareBase::conversionNoticeForAnotherFile()
{
    CoursewareParticipant *teacher = m_class->joinTeacher();
    StoreLog log(teacher);
    TestKindView window(teacher->context.get(), kClassModeLive, info());
    window.WaitForConversion();
    FileStatusInfo notice;
    notice.filepath = QStringLiteral("/lessons/other.pdf");
    notice.trans_status = 2;
    notice.trans_url = storeUrl(QStringLiteral("other-converted.pdf"));
    window.OnFileTransSucceed(notice);
    notice.filepath = QStringLiteral("/Lessons/lesson.pdf");
    window.OnFileTransSucceed(notice);
    QVERIFY(window.converted.isEmpty());
    QVERIFY(window.Info().convertedUrl.isEmpty());
    QVERIFY(!window.convertingPanel()->isHidden());
    QVERIFY(drain(teacher, &log));
    QCOMPARE(log.count(coursewareMetaKey(11)), 0);
}

// --- board events -----------------------------------------------------------------------------------

void TestCoursewareBase::boardEventsWait_data()
{
    // Steps: "L" a live event, "R" / "S" the first / a second snapshot, "!" the board turns
    // ready. Live events: object 5 at x 5000 and object 7. First snapshot: object 5 at x 1000
    // and object 6. Second snapshot: object 5 at x 2000.
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QList<int>>("objects");
    QTest::addColumn<int>("xOfFive");
    QTest::newRow("live, then ready") << "L!" << QList<int>{5, 7} << 5000;
    QTest::newRow("snapshot, then ready") << "R!" << QList<int>{5, 6} << 1000;
    QTest::newRow("snapshot, live, then ready") << "RL!" << QList<int>{5, 6, 7} << 5000;
    // Live events that came first still follow the snapshot (they were dropped).
    QTest::newRow("live, snapshot, then ready") << "LR!" << QList<int>{5, 6, 7} << 5000;
    QTest::newRow("a second snapshot replaces the first") << "RLS!" << QList<int>{5, 7} << 5000;
    QTest::newRow("ready first") << "!RL" << QList<int>{5, 6, 7} << 5000;
    QTest::newRow("ready, live, then snapshot") << "!LR" << QList<int>{5, 6, 7} << 1000;
}

void TestCoursewareBase::boardEventsWait()
{
    QFETCH(QString, steps);
    QFETCH(QList<int>, objects);
    QFETCH(int, xOfFive);
    CoursewareParticipant *teacher = m_class->joinTeacher();
    TestKindView window(teacher->context.get(), kClassModeLive, info());
    LateBoardView *board = window.addBoard();
    // A board that shows the expected object 5, for its position.
    LateBoardView reference(teacher->board.get());
    reference.makeReady();
    reference.applyBoardSyncEvent(BoardSyncAddOrUpdate, 5, sticker(5, xOfFive).get());

    QList<std::shared_ptr<BaseCmd>> live{sticker(5, 5000), sticker(7, 9000)};
    const QVector<std::shared_ptr<BaseCmd>> first{sticker(5, 1000), sticker(6, 3000)};
    const QVector<std::shared_ptr<BaseCmd>> second{sticker(5, 2000)};
    for (const QChar step : steps) {
        if (step == QLatin1Char('L')) {
            for (const auto &cmd : live)
                window.HandleBoardSyncEvent(cmd);
        } else if (step == QLatin1Char('R')) {
            window.RestoreBoardSyncEvents(first);
        } else if (step == QLatin1Char('S')) {
            window.RestoreBoardSyncEvents(second);
        } else {
            QVERIFY(board->eventHandler()->objectIds().isEmpty());
            board->makeReady();
        }
    }
    QCOMPARE(window.waitingBoardEvents(), 0);
    QList<int> held;
    for (qint16 id : board->eventHandler()->objectIds())
        held << id;
    std::sort(held.begin(), held.end());
    QCOMPARE(held, objects);
    BoardStandardObject *five = board->eventHandler()->object(5);
    QVERIFY(five);
    QCOMPARE(five->pos(), reference.eventHandler()->object(5)->pos());
    // Events applied on arrival to a ready board are live; those that waited are not.
    const bool readyBeforeLive = steps.indexOf('!') < steps.indexOf('L');
    QCOMPARE(std::static_pointer_cast<BoardSyncEvent>(live.first())->live, readyBeforeLive);
}

void TestCoursewareBase::boardEventsOfOtherClasses()
{
    CoursewareParticipant *teacher = m_class->joinTeacher();
    TestKindView window(teacher->context.get(), kClassModeLive, info());
    LateBoardView *board = window.addBoard();
    auto page = std::make_shared<PDFSyncCommand>();
    page->cw_id = 11;
    // Before the board is ready anything waits; only board events are applied.
    window.HandleBoardSyncEvent(page);
    window.HandleBoardSyncEvent(sticker(5, 1000));
    window.HandleBoardSyncEvent(nullptr);
    QCOMPARE(window.waitingBoardEvents(), 2);
    board->makeReady();
    QCOMPARE(board->eventHandler()->objectIds(), QList<qint16>{5});
    LogCapture::clear();
    window.HandleBoardSyncEvent(page);
    window.HandleBoardSyncEvent(std::make_shared<CWMetaSyncCmd>());
    QCOMPARE(board->eventHandler()->objectIds().size(), 1);
    QCOMPARE(window.waitingBoardEvents(), 0);
    QCOMPARE(LogCapture::lines().filter(QStringLiteral("not a board event, dropped")).size(), 2);
    // Without a board events wait; nothing is lost or applied anywhere.
    TestKindView plain(teacher->context.get(), kClassModeLive, info(CoursewarePDF, 12));
    plain.HandleBoardSyncEvent(sticker(5, 1000, 12));
    QCOMPARE(plain.waitingBoardEvents(), 1);
}

void TestCoursewareBase::pendingEventsLoggedAtDestruction()
{
    CoursewareParticipant *teacher = m_class->joinTeacher();
    CoursewareInfo described = info();
    described.name = QStringLiteral("几何.pdf");
    auto window = std::make_unique<TestKindView>(teacher->context.get(), kClassModeLive, described);
    window->addBoard();
    window->RestoreBoardSyncEvents({sticker(5, 1000)});
    window->HandleBoardSyncEvent(sticker(6, 1000));
    LogCapture::clear();
    window.reset();
    QCOMPARE(LogCapture::lines().filter(QStringLiteral("几何.pdf: pending board sync event not processed!!")).size(), 1);

    // A window whose board took its events logs nothing.
    auto done = std::make_unique<TestKindView>(teacher->context.get(), kClassModeLive, described);
    done->addBoard()->makeReady();
    done->HandleBoardSyncEvent(sticker(6, 1000));
    LogCapture::clear();
    done.reset();
    QVERIFY(LogCapture::lines().filter(QStringLiteral("pending board sync event")).isEmpty());
}

// --- z-order and the window's own states ---------------------------------------------------------------

void TestCoursewareBase::zOrderOnPress_data()
{
    QTest::addColumn<bool>("operable");
    QTest::addColumn<int>("zOrder");
    QTest::addColumn<int>("counter");
    QTest::addColumn<int>("newZOrder");
    QTest::addColumn<int>("writes");
    QTest::newRow("at the top") << true << 5 << 5 << 5 << 0;
    QTest::newRow("above the counter") << true << 6 << 5 << 6 << 0;
    QTest::newRow("below the counter") << true << 3 << 5 << 6 << 1;
    // The press moved everyone's front window for anyone.
    QTest::newRow("below, without the operate right") << false << 3 << 5 << 3 << 0;
}

void TestCoursewareBase::zOrderOnPress()
{
    QFETCH(bool, operable);
    QFETCH(int, zOrder);
    QFETCH(int, counter);
    QFETCH(int, newZOrder);
    QFETCH(int, writes);
    CoursewareParticipant *teacher = m_class->joinTeacher();
    CoursewareParticipant *student = m_class->joinStudent(2001, QStringLiteral("Ana"));
    StoreLog log(student);
    CoursewareParticipant *at = operable ? teacher : student;
    at->context->setCurrentZOrder(ushort(counter));
    CoursewareInfo described = info();
    described.zOrder = ushort(zOrder);
    described.operable = operable;
    TestKindView window(at->context.get(), kClassModeLive, described);
    window.page = 4;
    window.resize(800, 450);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    QVERIFY(window.hasFocus());
    QCOMPARE(int(window.ZOrder()), newZOrder);
    QCOMPARE(window.syncs, writes);
    QCOMPARE(int(at->context->currentZOrder()), writes ? newZOrder : counter);
    QVERIFY(drain(teacher, &log));
    QCOMPARE(log.count(coursewareStateKey(11)), writes);
    if (writes) {
        const auto state = cmdCast<PDFSyncCommand>(parseCmd(log.last(coursewareStateKey(11))));
        QVERIFY(state);
        QCOMPARE(state->cw_id, 11);
        QCOMPARE(state->cw_zorder, newZOrder);
        QCOMPARE(state->page, 4);
    }
    // The tab bar's way: the same rule.
    at->context->setCurrentZOrder(ushort(newZOrder + 2));
    window.RaiseZOrder();
    QCOMPARE(int(window.ZOrder()), operable ? newZOrder + 3 : newZOrder);
}

void TestCoursewareBase::ownEchoesSkipped_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("main view") << "main view";
    QTest::newRow("PowerPoint") << "ppt";
    QTest::newRow("PDF") << "pdf";
    QTest::newRow("media") << "media";
    QTest::newRow("HTML5") << "h5";
}

void TestCoursewareBase::ownEchoesSkipped()
{
    QFETCH(QString, kind);
    // Two states of the kind, as its window writes them.
    auto make = [&](int step) -> std::unique_ptr<CWStateSyncCmd> {
        if (kind == QLatin1String("main view")) {
            auto s = std::make_unique<MainViewSyncCommand>();
            s->pos = 5400 * step;
            return s;
        }
        if (kind == QLatin1String("ppt")) {
            auto s = std::make_unique<PPTSyncCommand>();
            s->slide = step;
            s->step = step + 1;
            s->flag = 1;
            return s;
        }
        if (kind == QLatin1String("pdf")) {
            auto s = std::make_unique<PDFSyncCommand>();
            s->page = step;
            s->offset = -step;
            return s;
        }
        if (kind == QLatin1String("media")) {
            auto s = std::make_unique<MediaSyncCommand>();
            s->pos = 1000 * step;
            s->flag = step;
            s->necessary = false;
            return s;
        }
        auto s = std::make_unique<H5CWSyncCommand>();
        s->total_page = 9;
        s->curr_page = step;
        s->flag = 2;
        return s;
    };
    CoursewareParticipant *teacher = m_class->joinTeacher();
    CoursewareParticipant *student = m_class->joinStudent(2001, QStringLiteral("Ana"));
    TestKindView writer(teacher->context.get(), kClassModeLive, info());
    TestKindView other(student->context.get(), kClassModeLive, info());
    teacher->router->addWindow(&writer);
    student->router->addWindow(&other);
    // A fast writer: three states before the first copy comes back.
    QList<QByteArray> sent;
    for (int step = 1; step <= 3; ++step) {
        auto state = make(step);
        QCOMPARE(writer.writeState(state.get()), 0);
        sent << serializeCmd(state.get());
    }
    QCOMPARE(writer.waitingStateEchoes(), 3);
    m_class->settle();
    QTRY_COMPARE(other.applied.size(), 3);
    // None of the copies pulled the writer back; the others took each state as written.
    QVERIFY(writer.applied.isEmpty());
    QCOMPARE(writer.waitingStateEchoes(), 0);
    QCOMPARE(teacher->router->echoesDropped(), 3);
    QCOMPARE(other.applied, sent);
    // The same state written by someone else applies.
    auto again = make(3);
    QCOMPARE(other.writeState(again.get()), 0);
    m_class->settle();
    QTRY_COMPARE(writer.applied.size(), 1);
    QCOMPARE(writer.applied.first(), sent.last());
}

void TestCoursewareBase::othersStatesApply()
{
    CoursewareParticipant *teacher = m_class->joinTeacher();
    CoursewareParticipant *student = m_class->joinStudent(2001, QStringLiteral("Ana"), QSize(1280, 720), true, true);
    TestKindView atTeacher(teacher->context.get(), kClassModeLive, info());
    TestKindView atStudent(student->context.get(), kClassModeLive, info());
    teacher->router->addWindow(&atTeacher);
    student->router->addWindow(&atStudent);
    // The room orders them: teacher 1, student 7, teacher 2, teacher 3.
    auto write = [](TestKindView &w, int page) {
        w.page = page;
        w.Sync();
    };
    write(atTeacher, 1);
    write(atStudent, 7);
    write(atTeacher, 2);
    write(atTeacher, 3);
    m_class->settle();
    // The student's own page came back after the teacher's first, so it applies too.
    QTRY_COMPARE(atStudent.applied.size(), 4);
    // The teacher took the student's page and then its own later pages again; both end where
    // the room ends.
    QTRY_COMPARE(atTeacher.applied.size(), 3);
    QCOMPARE(atTeacher.page, 3);
    QCOMPARE(atStudent.page, 3);
    QCOMPARE(cmdCast<PDFSyncCommand>(parseCmd(atTeacher.applied.first()))->page, 7);
    QCOMPARE(atTeacher.waitingStateEchoes(), 0);
    QCOMPARE(atStudent.waitingStateEchoes(), 0);
}

void TestCoursewareBase::badStates_data()
{
    QTest::addColumn<QByteArray>("text"); // empty: no command at all
    QTest::addColumn<int>("zOrder");
    QTest::newRow("a state") << QByteArray(R"({"type":5,"data":{"cw_cmd_type":4,"cw_id":11,"cw_zorder":9,"detail":{"page":2}}})") << 9;
    QTest::newRow("a meta command") << QByteArray(R"({"type":4,"data":{"cw_id":11,"cw_zorder":9}})") << 3;
    QTest::newRow("a z-order past 16 bits") << QByteArray(R"({"type":5,"data":{"cw_cmd_type":4,"cw_id":11,"cw_zorder":70000}})") << 3;
    QTest::newRow("a negative z-order") << QByteArray(R"({"type":5,"data":{"cw_cmd_type":2,"cw_id":11,"cw_zorder":-1}})") << 3;
    QTest::newRow("nothing") << QByteArray() << 3;
}

void TestCoursewareBase::badStates()
{
    QFETCH(QByteArray, text);
    QFETCH(int, zOrder);
    CoursewareParticipant *teacher = m_class->joinTeacher();
    CoursewareInfo described = info();
    described.zOrder = 3;
    TestKindView window(teacher->context.get(), kClassModeLive, described);
    const std::shared_ptr<BaseCmd> cmd = text.isEmpty() ? nullptr : parseCmd(text);
    QCOMPARE(bool(cmd), !text.isEmpty());
    window.RestoreStateSyncCmd(cmd);
    QCOMPARE(int(window.ZOrder()), zOrder);
    window.ReceiveStateSyncCmd(cmd);
    QCOMPARE(int(window.ZOrder()), zOrder);
}

// --- the bottom bar, front and back ------------------------------------------------------------------

void TestCoursewareBase::bottomBar_data()
{
    QTest::addColumn<QPoint>("cursor"); // in the window
    QTest::addColumn<bool>("panel");    // the download panel shows
    QTest::addColumn<bool>("shown");
    // A window of 1000 × 600 and a bar of 400 × 50: the strip is y 530 to 599.
    QTest::newRow("in the strip") << QPoint(500, 560) << false << true;
    QTest::newRow("top edge of the strip") << QPoint(10, 530) << false << true;
    QTest::newRow("just above the strip") << QPoint(10, 529) << false << false;
    QTest::newRow("left end of the strip") << QPoint(0, 599) << false << true;
    QTest::newRow("below the window") << QPoint(500, 600) << false << false;
    QTest::newRow("in the strip, download panel shown") << QPoint(500, 560) << true << false;
}

void TestCoursewareBase::bottomBar()
{
    QFETCH(QPoint, cursor);
    QFETCH(bool, panel);
    QFETCH(bool, shown);
    CoursewareParticipant *teacher = m_class->joinTeacher();
    TestKindView window(teacher->context.get(), kClassModeLive, info());
    window.resize(1000, 600);
    QPoint at = window.mapToGlobal(QPoint(-50, -50));
    window.setCursorSource([&] { return at; });
    QWidget *bar = window.addBottomBar();
    QTimer *hide = window.bottomBarHideTimer();
    QCOMPARE(hide->interval(), 3000);
    QVERIFY(hide->isSingleShot());
    QVERIFY(hide->isActive());
    QVERIFY(!window.mouseDetectTimer()->isActive());
    QVERIFY(!bar->isHidden());
    hide->setInterval(0);
    hide->start();
    QTRY_VERIFY(bar->isHidden());
    QCOMPARE(window.mouseDetectTimer()->interval(), 300);
    QVERIFY(window.mouseDetectTimer()->isActive());
    if (panel)
        window.DownloadDirectly(storeUrl(QStringLiteral("missing.pdf")));

    at = window.mapToGlobal(cursor);
    window.OnMouseDetectTimer();
    QCOMPARE(!bar->isHidden(), shown);
    // The cursor leaves: the bar goes again (a shown panel left it alone anyway).
    at = window.mapToGlobal(QPoint(500, 100));
    window.OnMouseDetectTimer();
    QVERIFY(bar->isHidden());
    // Under a shown bar, a hidden panel again lets it follow the cursor.
    if (panel) {
        window.downloadPanel()->hide();
        at = window.mapToGlobal(cursor);
        window.OnMouseDetectTimer();
        QVERIFY(!bar->isHidden());
    }
}

void TestCoursewareBase::bottomBarInReplay()
{
    CoursewareParticipant *teacher = m_class->joinTeacher();
    TestKindView replay(teacher->context.get(), kClassModeReplay, info());
    LateBoardView *board = replay.addBoard();
    QWidget *bar = replay.addBottomBar();
    QVERIFY(bar->isHidden());
    QVERIFY(!replay.bottomBarHideTimer()->isActive());
    QVERIFY(!replay.mouseDetectTimer()->isActive());
    replay.OnBringToBackground();
    QCOMPARE(replay.pauses, 0);
    QVERIFY(board->boardScene());

    TestKindView live(teacher->context.get(), kClassModeLive, info(CoursewarePDF, 12));
    live.OnBringToBackground();
    QCOMPARE(live.pauses, 1);
}

void TestCoursewareBase::frontAndBack()
{
    CoursewareParticipant *teacher = m_class->joinTeacher();
    QList<QVariantList> uploads;
    CoursewareBaseWidget::setSnapshotUploadHandler(
        [&](QWidget *canvas, int uploadId, ushort id, const QString &icon) {
            uploads << QVariantList{QVariant::fromValue<QObject *>(canvas), uploadId, int(id), icon};
        });
    TestKindView window(teacher->context.get(), kClassModeLive, info());
    LateBoardView *board = window.addBoard();
    // No classroom window: the snapshot goes nowhere.
    window.OnBringToForeground();
    emit board->snapshotToBeUploaded(3, QStringLiteral("/tmp/icon3.png"));
    QVERIFY(uploads.isEmpty());

    OpenedClassroom classroom = openTestClassroom(TestClassroomParts());
    QVERIFY(classroom && classroom->canvas());
    teacher->context->setClassroomWindow(classroom.get());
    window.OnBringToForeground();
    window.OnBringToForeground();
    emit board->snapshotToBeUploaded(4, QStringLiteral("/tmp/icon4.png"));
    QCOMPARE(uploads.size(), 1);
    QCOMPARE(uploads.first(),
             (QVariantList{QVariant::fromValue<QObject *>(classroom->canvas()), 4, 11, QStringLiteral("/tmp/icon4.png")}));
    // The program's context reads the open window itself.
    TestKindView program(nullptr, kClassModeLive, info(CoursewarePDF, 12));
    QCOMPARE(program.Context(), CoursewareContext::defaultContext());
    QCOMPARE(program.Context()->classroomWindow(), classroom.get());
    teacher->context->setClassroomWindow(nullptr);
    classroom.reset();
    CoursewareBaseWidget::setSnapshotUploadHandler({});
}

// --- layout and pen input -------------------------------------------------------------------------

void TestCoursewareBase::resizeLayout()
{
    CoursewareParticipant *teacher = m_class->joinTeacher();
    TestKindView window(teacher->context.get(), kClassModeLive, info());
    LateBoardView *board = window.addBoard();
    QWidget *bar = window.addBottomBar();
    window.WaitForConversion();
    window.DownloadDirectly(storeUrl(QStringLiteral("missing.pdf")));
    window.SetCanvasSize(QSize(1366, 768));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (const QSize size : {QSize(1366, 768), QSize(1920, 1080), QSize(1001, 563)}) {
        window.resize(size);
        QCoreApplication::processEvents();
        QCOMPARE(window.size(), size);
        QCOMPARE(window.downloadPanel()->geometry(), window.rect());
        QCOMPARE(window.convertingPanel()->geometry(), window.rect());
        QCOMPARE(board->geometry(), window.rect());
        QCOMPARE(bar->pos(), QPoint((size.width() - 400) / 2, size.height() - 50 - 10));
    }
    window.SetCanvasSize(QSize(1100, 619));
    QCOMPARE(window.geometry(), QRect(0, 0, 1100, 619));
    QCOMPARE(board->boardScene()->sceneRect(), QRectF(0, 0, 1100, 619));
}

void TestCoursewareBase::penEvents_data()
{
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QPointF>("logical");
    QTest::addColumn<QPointF>("pixels"); // where the board's pen marker lands; (-1, -1): nowhere
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("centre of 1280 × 720") << QSize(1280, 720) << QPointF(9600, 5400) << QPointF(640, 360);
    QTest::newRow("centre of 1920 × 1080") << QSize(1920, 1080) << QPointF(9600, 5400) << QPointF(960, 540);
    QTest::newRow("corner of 1366 × 768") << QSize(1366, 768) << QPointF(19200, 10800) << QPointF(1366, 768);
    QTest::newRow("not a number") << QSize(1280, 720) << QPointF(nan, 5400) << QPointF(-1, -1);
    QTest::newRow("infinite") << QSize(1280, 720) << QPointF(9600, inf) << QPointF(-1, -1);
}

void TestCoursewareBase::penEvents()
{
    QFETCH(QSize, canvas);
    QFETCH(QPointF, logical);
    QFETCH(QPointF, pixels);
    CoursewareParticipant *teacher = m_class->joinTeacher(1000, canvas);
    TestKindView window(teacher->context.get(), kClassModeLive, info());
    LateBoardView *board = window.addBoard();
    board->makeReady();
    BoardPenIndicator *marker = board->boardScene()->penIndicator();
    QVERIFY(marker);
    marker->hide();
    LogCapture::clear();
    const PenEvent down(PenEvent::PenDown, QPointF(), QPointF());
    window.DispatchPenEvent(&down);
    const PenEvent move(PenEvent::PenMove, QPointF(0, 0), logical, 0, 1.0);
    window.DispatchPenEvent(&move);
    if (pixels.x() < 0) {
        QVERIFY(!marker->isVisible());
        QCOMPARE(LogCapture::lines().filter(QStringLiteral("point not finite, dropped")).size(), 1);
    } else {
        QVERIFY(marker->isVisible());
        QCOMPARE(marker->pos(), pixels);
    }
    const PenEvent up(PenEvent::PenUp, QPointF(), QPointF());
    window.DispatchPenEvent(&up);
    // Without a board nothing happens.
    TestKindView plain(teacher->context.get(), kClassModeLive, info(CoursewarePDF, 12));
    plain.DispatchPenEvent(&move);
}

// --- looks -------------------------------------------------------------------------------------------

void TestCoursewareBase::grabs_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("panel"); // downloading, failed, converting
    for (const QSize size : {QSize(1920, 1080), QSize(1366, 768)}) {
        for (const char *panel : {"downloading", "failed", "converting"}) {
            const QByteArray name = QByteArray(panel) + " " + QByteArray::number(size.width());
            QTest::newRow(name.constData()) << size << QString::fromLatin1(panel);
        }
    }
}

void TestCoursewareBase::grabs()
{
    QFETCH(QSize, size);
    QFETCH(QString, panel);
    CoursewareParticipant *teacher = m_class->joinTeacher(1000, size);
    CoursewareInfo described = info();
    described.name = QStringLiteral("第三单元 光的折射.pdf");
    TestKindView window(teacher->context.get(), kClassModeLive, described);
    window.SetCanvasSize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (panel == QLatin1String("converting")) {
        window.WaitForConversion();
        QVERIFY(!window.convertingPanel()->isHidden());
    } else {
        QVERIFY(m_sandbox.putStoreFile(QStringLiteral("slow.pdf"), pattern(400000)).size() > 0);
        QVERIFY(m_sandbox.setFault(QStringLiteral("/store/files/slow.pdf"),
                                   panel == QLatin1String("failed") ? QJsonObject{{"status", 500}}
                                                                    : QJsonObject{{"stall_ms", 3000}}));
        window.DownloadDirectly(storeUrl(QStringLiteral("slow.pdf")));
        if (panel == QLatin1String("failed")) {
            QTRY_VERIFY_WITH_TIMEOUT(!window.downloadPanel()->findChild<QPushButton *>()->isHidden(), kWaitMs);
        } else {
            window.OnDownloadProgress(QString(), 157286, 400000);
        }
        QVERIFY(!window.downloadPanel()->isHidden());
    }
    QCoreApplication::processEvents();
    const QImage image = window.grab().toImage();
    QCOMPARE(image.size(), size * window.devicePixelRatioF());
    QVERIFY(image.save(grabPath(QStringLiteral("coursewarebase_%1_%2.png").arg(panel).arg(size.width()))));
    // The panel covers the window: the kind's light content is nowhere to be seen.
    const QColor content(QStringLiteral("#F4F6FA"));
    int contentPixels = 0;
    for (int y = 0; y < image.height(); y += 16) {
        for (int x = 0; x < image.width(); x += 16)
            contentPixels += QColor(image.pixel(x, y)) == content ? 1 : 0;
    }
    QCOMPARE(contentPixels, 0);
}

QTEST_MAIN(TestCoursewareBase)
#include "tst_coursewarebase.moc"
