// The courseware cache: the solver's outcomes against the sandbox's store, package unpacking
// with archives made here, and the threads the unpacking runs on.
#include "base/fileutility.h"
#include "orvane/classroomwindow/canvas/base/cache/coursecompressedcachetask.h"
#include "orvane/classroomwindow/canvas/base/cache/coursewarecachekey.h"
#include "orvane/classroomwindow/canvas/base/cache/coursewarecachesolver.h"
#include "orvane/classroomwindow/canvas/base/cache/coursewareunpack.h"
#include "orvane/classroomwindow/canvas/base/cache/uncompressziptask.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/globalconfig.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/http/downloadtask.h"
#include "orvane/http/globaldownloadmanager.h"
#include "orvane/http/globalnetworkmanager.h"
#include "tests/support/logcapture.h"
#include "tests/support/sandboxprocess.h"
#include "tests/updater/installkit.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QtTest>

#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {

// The cache folder follows the logged-in account, so solver() logs back in under this one after
// swapping users; otherwise its last checks would look in the other user's folder.
constexpr char kAccount[] = "13800000077";

// Byte i is (i + seed) % 251, so pattern(4000, 7) begins with 7 and reaches 0 at index 244. The
// period does not divide power-of-two block sizes, so a block that is lost or written twice shows
// up in a comparison, and different seeds give different content of the same length.
QByteArray pattern(int size, int seed = 0)
{
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char((i + seed) % 251);
    return out;
}

// What a solver said, in order: "start", "finished", "miss N".
struct SolverLog
{
    // Construct the log before calling solve(): a cache hit is reported before solve() returns and
    // would be missed otherwise. The lambdas hold a pointer to the log while the connections last
    // as long as the solver, so the log must stay alive, at the same address, while the solver can
    // still emit.
    explicit SolverLog(CoursewareCacheSolver *solver)
    {
        QObject::connect(solver, &CoursewareCacheSolver::downloadStart, solver, [this] { events << "start"; });
        QObject::connect(solver, &CoursewareCacheSolver::cacheDownloadFinished, solver, [this](const QString &path) {
            events << "finished";
            paths << path;
        });
        // The reason is read from the solver while the signal is being delivered, so it has to be
        // set before cacheMiss is emitted. A reason of 2 is recorded as "miss 2".
        QObject::connect(solver, &CoursewareCacheSolver::cacheMiss, solver,
                         [this, solver] { events << QStringLiteral("miss %1").arg(solver->lastMissReason()); });
        QObject::connect(solver, &CoursewareCacheSolver::downloadProgressChanged, solver,
                         [this](const QString &, qint64 sent, qint64) { lastSent = sent; });
    }
    // "start" alone does not count as an end. filter() matches substrings, so any "miss N" will
    // do, whatever its number.
    bool ended() const { return events.contains("finished") || events.filter("miss").size() > 0; }

    QStringList events;
    QStringList paths;
    // Stays at -1 until progress is reported, so waiting for a value above 0 means waiting until
    // bytes have really arrived.
    qint64 lastSent = -1;
};

// Folders and files below `dir` (relative, folders with a trailing "/"), the marker left out.
QStringList treeOf(const QString &dir)
{
    QStringList out;
    // Hidden and System are asked for so that dot files and dangling links show up too; a member
    // that should have been skipped must not escape the comparison just because the listing left
    // it out.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Cuts off `dir` and one separator, so `dir` must be passed without a trailing slash; with
        // one, the first letter of each name would be lost.
        const QString relative = path.mid(dir.size() + 1);
        // Compares the whole relative path, so only a marker at the top of `dir` is left out; a
        // file of that name in a subfolder would be listed.
        if (relative == QLatin1String(kPackageCompleteMarker))
            continue;
        // A link to a folder gets no slash, which keeps it distinguishable from a real folder.
        out << relative + (it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? QStringLiteral("/") : QString());
    }
    // The iterator promises no order, so the expected lists in the tests have to be written sorted
    // as well, for example "a/", "a/b/", "a/b/c.txt", "top.txt".
    out.sort();
    return out;
}

// A file that cannot be opened gives "<missing>" instead of an empty array, so a lost file is not
// mistaken for an empty one.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A CRC mismatch: a stored member's bytes changed after the archive was made.
QByteArray withFlippedStoredByte(const QByteArray &data, const QByteArray &content)
{
    // Looks for the content verbatim, so the member must be stored uncompressed; if it is not
    // found, the archive comes back unchanged. Only the first content byte changes: for
    // pattern(2000, 9) that is 9, which becomes 41 (9 ^ 0x20), while the checksum recorded in the
    // archive stays as it was.
    QByteArray out = data;
    const int at = out.indexOf(content);
    if (at >= 0)
        out[at] = char(out.at(at) ^ 0x20);
    return out;
}

} // namespace

// QtTest needs the type registered before it can be a data column in unpack_data() and be fetched
// in unpack(). The macro has to stand outside any namespace and ahead of those uses.
Q_DECLARE_METATYPE(OV::PackageUnpackLimits)

class TestCoursewareCache final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void solver_data();
    void solver();
    void destroyedSolverAbortsDownload();
    void encodedAndRawUrlShareEntry();
    void signedUrlTokenNeverLogged_data();
    void signedUrlTokenNeverLogged();
    void keyRules_data();
    void keyRules();

    void unpack_data();
    void unpack();
    void unpackRunsOnPoolReportsOnGuiThread();
    void sameNamedPackagesUnpackAtOnce();

private:
    // The key goes in as it is, without percent-encoding; encodedAndRawUrlShareEntry() relies on
    // this to build a URL with a bare space and one with "%20".
    QString storeUrl(const QString &key) const { return m_sandbox.baseUrl(0) + "store/files/" + key; }
    int fetches(const QString &key) const { return m_sandbox.requests("/store/files/" + key).size(); }
    CoursewareInfo infoOfKind(const QString &kind) const;
    QString cacheDir() const { return CurrentUserSession::instance()->coursewareCacheDir(); }
    // Files of the cache folder other than finished entries: downloads or unpacks left behind.
    QStringList leftovers() const;

    SandboxProcess m_sandbox;
    // Built once in initTestCase() and put into the store again by init() for each test, so tests
    // may read it but must not change it.
    QByteArray m_package;
    QTemporaryDir m_work;
};

void TestCoursewareCache::initTestCase()
{
    // Comes before anything can ask QStandardPaths for a location, so that such paths point to
    // test folders instead of the user's own. This matters because init() deletes a whole folder.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_work.isValid());
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    GlobalNetworkManager::instance()->startThread();
    LogCapture::install();
    // Each member covers a case: "slides\\1.svg" must end up inside the slides folder,
    // "data/notes.txt" has no folder member of its own, so data/ must be made from its name, and
    // the file itself is empty. Four members therefore unpack to five tree entries.
    m_package = makeZip({{"index.html", "<html>slides</html>"},
                         {"slides/", "", 040755},
                         {"slides\\1.svg", pattern(3000)},
                         {"data/notes.txt", ""}});
    QVERIFY(!m_package.isEmpty());
}

// QtTest calls this before each test function and before each data row, so each row starts with a
// fresh session, an empty cache folder and a known store.
void TestCoursewareCache::init()
{
    QVERIFY(m_sandbox.reset());
    // The session is made anew each time, because a row that fails between swapping users and
    // swapping back would otherwise hand the wrong account to the next one.
    CurrentUserSession::destroy();
    CurrentUserSession::create(QString::fromLatin1(kAccount));
    // cacheDir() ends with a separator, which keyRules() relies on when it appends a file name;
    // going through QDir drops it before the folder is removed. The folder is then made again
    // empty.
    QVERIFY(FileUtility::RemoveDirectory(QDir(cacheDir()).absolutePath()));
    QVERIFY(QDir().mkpath(cacheDir()));
    QVERIFY(!m_sandbox.putStoreFile("lesson.pdf", pattern(20000)).isEmpty());
    QVERIFY(!m_sandbox.putStoreFile("pack.zip", m_package).isEmpty());
    QVERIFY(!m_sandbox.putStoreFile("broken.zip", "this is no zip archive").isEmpty());
    // Done last, so that lines logged during the setup cannot satisfy or upset the log checks of
    // the test.
    LogCapture::clear();
}

void TestCoursewareCache::cleanup()
{
    // The cap is set on a process-wide object and solver() may return early on a failed check, so
    // it is put back here, where QtTest comes after failed rows too.
    GlobalConfig::instance().SetCoursewareUnpackEntries(GlobalConfig::kDefaultCoursewareUnpackEntries);
}

void TestCoursewareCache::cleanupTestCase()
{
    LogCapture::uninstall();
    GlobalNetworkManager::instance()->exitThread();
    CurrentUserSession::destroy();
    m_sandbox.stop();
}

// Any kind other than "pdf", "word" and "broken" becomes a presentation with the good package.
// Word gets an origin URL but no converted one, which leaves its key without a URL. init() puts no
// slides.pptx into the store, so a presentation can only be served through its package URL.
CoursewareInfo TestCoursewareCache::infoOfKind(const QString &kind) const
{
    CoursewareInfo info;
    info.id = 11;
    if (kind == QLatin1String("pdf")) {
        info.type = CoursewarePDF;
        info.netPath = "/Lessons/lesson.pdf";
        info.originUrl = storeUrl("lesson.pdf");
    } else if (kind == QLatin1String("word")) {
        info.type = CoursewareWord;
        info.netPath = "/Lessons/essay.docx";
        info.originUrl = storeUrl("lesson.pdf");
    } else {
        info.type = CoursewarePPT;
        info.netPath = "/Lessons/slides.pptx";
        info.originUrl = storeUrl("slides.pptx");
        info.packageUrl = storeUrl(kind == QLatin1String("broken") ? "broken.zip" : "pack.zip");
    }
    info.name = info.netPath.mid(info.netPath.lastIndexOf('/') + 1);
    return info;
}

// Looks in the folder of whoever is logged in now, so after a user swap the first account must be
// back before this is called.
QStringList TestCoursewareCache::leftovers() const
{
    QStringList out;
    for (const QString &name : QDir(cacheDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (name.endsWith(".tmp") || name.endsWith(".unpack"))
            out << name;
    }
    return out;
}

void TestCoursewareCache::solver_data()
{
    // `kind` goes to infoOfKind(), `before` sets what lies at the entry path in advance, and
    // `events` must match the solver's log exactly. An `entryCap` of 0 keeps the default cap,
    // `otherEvents` is compared only when `other` asks for a second solver, and `fetches` counts
    // the store requests of both solvers together.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("before"); // none, file, package, zip-left, unmarked
    QTest::addColumn<bool>("download");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("other"); // a second solver: "", "during" or "after" the first
    QTest::addColumn<bool>("swapUser");
    QTest::addColumn<int>("entryCap");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("otherEvents");
    QTest::addColumn<int>("fetches");
    QTest::addColumn<bool>("usable");

    const QStringList none;
    const QStringList hit{"finished"};
    const QStringList fetched{"start", "finished"};
    auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };
    // Downloads are off and no request is expected, so "finished" can only come from the file
    // already in the cache.
    row("hit") << "pdf" << "file" << false << QJsonObject() << "" << false << 0 << hit << none << 0 << true;
    row("download then hit") << "pdf" << "none" << true << QJsonObject() << "after" << false << 0 << fetched << hit
                             << 1 << true;
    row("2: status 500") << "pdf" << "none" << true << QJsonObject{{"status", 500}} << "" << false << 0
                         << QStringList{"start", "miss 2"} << none << 1 << false;
    // The store file has 20000 bytes and the body stops after 5000, so a partial download must
    // count as a failure and must not become an entry.
    row("2: body cut off") << "pdf" << "none" << true << QJsonObject{{"cut_after", 5000}} << "" << false << 0
                           << QStringList{"start", "miss 2"} << none << 1 << false;
    row("3: download off") << "pdf" << "none" << false << QJsonObject() << "" << false << 0
                           << QStringList{"miss 3"} << none << 0 << false;
    // The 300 ms stall keeps the first download running while the second solver asks for the same
    // entry. The second one gives up with reason 4 instead of fetching again, hence one request,
    // and the first still finishes.
    row("4: second solver while the first downloads")
        << "pdf" << "none" << true << QJsonObject{{"stall_ms", 300}} << "during" << false << 0 << fetched
        << QStringList{"start", "miss 4"} << 1 << true;
    // The origin URL is not used as a fallback for Word: the solver says "start" and then misses
    // without sending a request.
    row("4: Word without converted URL") << "word" << "none" << true << QJsonObject() << "" << false << 0
                                         << QStringList{"start", "miss 4"} << none << 0 << false;
    // The file landed in the folder of the user who was logged in when it started.
    row("6: entry gone at completion") << "pdf" << "none" << true << QJsonObject() << "" << true << 0
                                       << QStringList{"start", "miss 6"} << none << 1 << true;
    // A plain file lies where the unpacked folder belongs. It exists, yet it is not usable as a
    // package, and with downloads off the solver may only report that.
    row("7: zip left by an unpack, download off") << "package" << "zip-left" << false << QJsonObject() << "" << false
                                                  << 0 << QStringList{"miss 7"} << none << 0 << false;
    row("7: folder without marker, download off") << "package" << "unmarked" << false << QJsonObject() << "" << false
                                                  << 0 << QStringList{"miss 7"} << none << 0 << false;
    // The same leftover zip as above but with downloads on: the solver replaces it with one fetch
    // and ends in "finished" instead of a miss.
    row("unusable entry fetched once more") << "package" << "zip-left" << true << QJsonObject() << "" << false << 0
                                            << fetched << none << 1 << true;
    row("package download then hit") << "package" << "none" << true << QJsonObject() << "after" << false << 0
                                      << fetched << hit << 1 << true;
    row("package hit") << "package" << "package" << false << QJsonObject() << "" << false << 0 << hit << none << 0
                       << true;
    row("2: not a zip") << "broken" << "none" << true << QJsonObject() << "" << false << 0
                        << QStringList{"start", "miss 2"} << none << 1 << false;
    // The cap of 2 is below the four members of m_package, so the download works and the unpacking
    // fails, which is reported as reason 2 just like a failed download.
    row("2: package over the member cap") << "package" << "none" << true << QJsonObject() << "" << false << 2
                                          << QStringList{"start", "miss 2"} << none << 1 << false;
}

void TestCoursewareCache::solver()
{
    QFETCH(QString, kind);
    QFETCH(QString, before);
    QFETCH(bool, download);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, other);
    QFETCH(bool, swapUser);
    QFETCH(int, entryCap);
    QFETCH(QStringList, events);
    QFETCH(QStringList, otherEvents);
    QFETCH(int, fetches);
    QFETCH(bool, usable);

    const CoursewareInfo info = infoOfKind(kind);
    const CoursewareCacheKey key = CoursewareCacheKey::forCourseware(info);
    // Worked out before any swap of users, so it stays the path in the first account's folder for
    // the checks at the end.
    const QString entry = coursewareCachePath(key);
    const QString storeKey = QUrl(coursewareDownloadUrl(info)).fileName();
    if (entryCap > 0)
        GlobalConfig::instance().SetCoursewareUnpackEntries(entryCap);
    // Faults, the member cap and the prepared entry must all be in place before solve(), which may
    // answer at once or start the download.
    if (!fault.isEmpty())
        QVERIFY(m_sandbox.setFault("/store/files/" + storeKey, fault));
    if (before == QLatin1String("file")) {
        QVERIFY(writeFile(entry, "cached before"));
    } else if (before == QLatin1String("zip-left")) {
        QVERIFY(writeFile(entry, m_package));
    } else if (before == QLatin1String("unmarked")) {
        QVERIFY(writeFile(entry + "/index.html", "half copied"));
    } else if (before == QLatin1String("package")) {
        // The marker is what sets this case apart from "unmarked": the same folder without it does
        // not count as a complete package.
        QVERIFY(writeFile(entry + "/index.html", "unpacked before"));
        QVERIFY(writeFile(packageCompleteMarkerPath(entry), "complete\n"));
    }

    auto first = std::make_unique<CoursewareCacheSolver>(&info);
    first->setDownloadEnabled(download);
    SolverLog log(first.get());
    first->solve();
    // No event loop runs in this thread between the return of solve() and the swap, so a result
    // queued to this thread is handled only after the user has changed.
    if (swapUser) {
        CurrentUserSession::destroy();
        CurrentUserSession::create(QStringLiteral("someone-else"));
    }
    std::unique_ptr<CoursewareCacheSolver> second;
    std::unique_ptr<SolverLog> secondLog;
    // The log is attached before solve() for the same reason as with the first solver. Both
    // objects are held outside the lambda, because the second solver may still be working when the
    // lambda returns.
    auto askAgain = [&] {
        second = std::make_unique<CoursewareCacheSolver>(&info);
        second->setDownloadEnabled(download);
        secondLog = std::make_unique<SolverLog>(second.get());
        second->solve();
    };
    if (other == QLatin1String("during"))
        askAgain();
    QTRY_VERIFY_WITH_TIMEOUT(log.ended(), 15000);
    QCOMPARE(log.events, events);
    if (other == QLatin1String("after"))
        askAgain();
    if (second) {
        QTRY_VERIFY_WITH_TIMEOUT(secondLog->ended(), 15000);
        QCOMPARE(secondLog->events, otherEvents);
    }
    // The checks below that go through the cache folder, isCoursewareUsable() and leftovers()
    // among them, are meant for the first account. Row 6 expects a usable file there although its
    // solver reported a miss.
    if (swapUser) {
        CurrentUserSession::destroy();
        CurrentUserSession::create(QString::fromLatin1(kAccount));
    }
    if (log.events.last().startsWith("miss")) {
        QVERIFY(LogCapture::lines().contains(QStringLiteral("cache miss when %1").arg(first->lastMissReason())));
    } else {
        QCOMPARE(log.paths, QStringList{entry});
        QVERIFY(log.paths.first().endsWith(key.fileName + '_' + key.urlMd5));
    }
    QCOMPARE(this->fetches(storeKey), fetches);
    QCOMPARE(isCoursewareUsable(key), usable);
    // Skipped for a package prepared by hand, since that one holds only index.html and the marker
    // and not the contents of m_package.
    if (usable && isZipUrl(key.url) && before != QLatin1String("package")) {
        QCOMPARE(treeOf(entry), (QStringList{"data/", "data/notes.txt", "index.html", "slides/", "slides/1.svg"}));
        QCOMPARE(readAll(entry + "/slides/1.svg"), pattern(3000));
    }
    // Limited to rows that fetched something: with downloads off, an unusable zip or folder stays
    // where it was and only a miss is reported.
    if (!usable && fetches > 0)
        QVERIFY2(!QFileInfo::exists(entry), qPrintable(entry)); // a failure leaves no entry
    // Polled instead of checked once, so a temporary file that is removed shortly after the final
    // signal does not fail the test.
    QTRY_COMPARE(leftovers(), QStringList());
}

// Destroying a solver halfway must stop its download, remove the partial file and report nothing
// more. The stall of 3000 ms leaves time to destroy the solver while the transfer is still open.
void TestCoursewareCache::destroyedSolverAbortsDownload()
{
    QVERIFY(m_sandbox.setFault("/store/files/lesson.pdf", {{"stall_ms", 3000}}));
    const CoursewareInfo info = infoOfKind("pdf");
    const QString entry = coursewareCachePath(CoursewareCacheKey::forCourseware(info));
    auto solver = std::make_unique<CoursewareCacheSolver>(&info);
    solver->setDownloadEnabled(true);
    SolverLog log(solver.get());
    solver->solve();
    // Half the file has arrived and lies in the ".tmp" file.
    QTRY_VERIFY(log.lastSent > 0);
    QVERIFY(QFileInfo::exists(entry + ".tmp"));
    solver.reset();
    // Downloads are looked up by their target path. The end of the transfer is waited for first,
    // as the ".tmp" file is only certain to be gone after that.
    QTRY_VERIFY(!GlobalDownloadManager::instance()->isDownloading(entry));
    QVERIFY(!QFileInfo::exists(entry + ".tmp"));
    QVERIFY(!QFileInfo::exists(entry));
    // The log outlives the solver, so a late "finished" or "miss" during the teardown would show
    // up here.
    QCOMPARE(log.events, QStringList{"start"});
}

void TestCoursewareCache::signedUrlTokenNeverLogged_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("downloaded") << "pdf" << QJsonObject() << QStringList{"start", "finished"};
    QTest::newRow("server error") << "pdf" << QJsonObject{{"status", 500}} << QStringList{"start", "miss 2"};
    QTest::newRow("package unpacked") << "package" << QJsonObject() << QStringList{"start", "finished"};
    QTest::newRow("package that is no zip") << "broken" << QJsonObject() << QStringList{"start", "miss 2"};
}

void TestCoursewareCache::signedUrlTokenNeverLogged()
{
    QFETCH(QString, kind);
    QFETCH(QJsonObject, fault);
    QFETCH(QStringList, events);
    const QString secret = QStringLiteral("s3cr3t-9f2e71");
    CoursewareInfo info = infoOfKind(kind);
    // A reference into `info`, so the query added below is part of what the solver is given. It
    // picks the URL that is really downloaded for the kind: the package for presentations, the
    // origin otherwise.
    QString &url = info.type == CoursewarePPT ? info.packageUrl : info.originUrl;
    url += "?token=" + secret + "&expires=1765000000";
    // path() drops the query, which matches how the sandbox is asked for faults and requests; the
    // token is looked up separately in the recorded query.
    const QString store = QUrl(url).path();
    if (!fault.isEmpty())
        QVERIFY(m_sandbox.setFault(store, fault));
    CoursewareCacheSolver solver(&info);
    solver.setDownloadEnabled(true);
    SolverLog log(&solver);
    solver.solve();
    QTRY_VERIFY_WITH_TIMEOUT(log.ended(), 15000);
    QCOMPARE(log.events, events);
    // The download went out with its token.
    const QJsonArray asked = m_sandbox.requests(store);
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked.at(0).toObject().value("query").toString().contains(secret));
    // A package is known by its path, whatever the query.
    const QString entry = coursewareCachePath(CoursewareCacheKey::forCourseware(info));
    if (kind == QLatin1String("package"))
        QVERIFY(isPackageFolderUsable(entry) && QFileInfo(entry + "/index.html").isFile());
    else if (kind == QLatin1String("broken"))
        QVERIFY(!QFileInfo::exists(entry));
    // Without this the loop below would pass on an empty log and prove nothing.
    QVERIFY(!LogCapture::lines().isEmpty());
    for (const QString &line : LogCapture::lines())
        QVERIFY2(!line.contains(secret), qPrintable(line));
}

// Both spellings of a URL must lead to one key, as its MD5 is part of the entry's name; otherwise
// the same file would be downloaded and kept twice. The key holds the encoded form, whichever was
// given.
void TestCoursewareCache::encodedAndRawUrlShareEntry()
{
    QVERIFY(!m_sandbox.putStoreFile("my lesson.pdf", pattern(4000, 7)).isEmpty());
    CoursewareInfo raw = infoOfKind("pdf");
    raw.originUrl = storeUrl("my lesson.pdf");
    CoursewareInfo escaped = raw;
    escaped.originUrl = storeUrl("my%20lesson.pdf");

    const CoursewareCacheKey rawKey = CoursewareCacheKey::forCourseware(raw);
    QCOMPARE(CoursewareCacheKey::forCourseware(escaped), rawKey);
    QCOMPARE(rawKey.url, storeUrl("my%20lesson.pdf"));
    // The readable part comes from netPath, "lesson.pdf", and not from the "my lesson.pdf" in the
    // URL; 32 hex digits of the MD5 follow it.
    QVERIFY(QRegularExpression("^lesson\\.pdf_[0-9a-f]{32}$")
                .match(QFileInfo(coursewareCachePath(rawKey)).fileName())
                .hasMatch());

    CoursewareCacheSolver downloading(&raw);
    downloading.setDownloadEnabled(true);
    SolverLog log(&downloading);
    downloading.solve();
    QTRY_COMPARE(log.events, (QStringList{"start", "finished"}));
    CoursewareCacheSolver hitting(&escaped);
    SolverLog hit(&hitting);
    hitting.solve();
    // Compared without waiting, so this also pins down that a hit is reported before solve()
    // returns.
    QCOMPARE(hit.events, QStringList{"finished"});
    QCOMPARE(hit.paths, log.paths);
    QCOMPARE(readAll(log.paths.first()), pattern(4000, 7));
    QCOMPARE(QDir(cacheDir()).entryList(QDir::Files).size(), 1);
}

void TestCoursewareCache::keyRules_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("netPath");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("converted");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("url");      // the key's URL
    QTest::addColumn<QString>("fileName"); // the key's file name

    const QString o = "http://h.example/o.pdf";
    const QString c = "http://h.example/c.pdf";
    const QString p = "http://h.example/p.zip";
    QTest::newRow("pdf: origin") << int(CoursewarePDF) << "/a/x.pdf" << o << c << p << o << "x.pdf";
    QTest::newRow("word: converted") << int(CoursewareWord) << "/a/x.docx" << o << c << p << c << "x.docx";
    // No converted URL means no URL at all, even though an origin and a package are there, so the
    // key is invalid.
    QTest::newRow("word unconverted: none") << int(CoursewareWord) << "/a/x.docx" << o << "" << p << "" << "x.docx";
    QTest::newRow("ppt: package") << int(CoursewarePPT) << "/a/x.pptx" << o << c << p << p << "x.pptx";
    // With no package URL, an origin ending in ".zip" serves as the package itself. The next row
    // shows that a query after the ending does not matter, and the one after it that the ending is
    // case-sensitive.
    QTest::newRow("zip upload: its own package")
        << int(CoursewarePPT) << "/a/x.zip" << "http://h.example/up.zip" << "" << "" << "http://h.example/up.zip"
        << "x.zip";
    QTest::newRow("signed zip upload: its own package")
        << int(CoursewarePPT) << "/a/x.zip" << "http://h.example/up.zip?token=t1" << "" << ""
        << "http://h.example/up.zip?token=t1" << "x.zip";
    QTest::newRow("ZIP upload: no package") << int(CoursewarePPT) << "/a/x.ZIP" << "http://h.example/up.ZIP" << ""
                                            << "" << "" << "x.ZIP";
    QTest::newRow("video: origin") << int(CoursewareVideo) << "/a/v.mp4" << o << c << "" << o << "v.mp4";
    // netPath is plain text and not a URL, so "#", "?" and "%20" are kept as they are instead of
    // being cut off or decoded.
    QTest::newRow("name with # ? %") << int(CoursewarePDF) << "/a/b#1?%20.pdf" << o << "" << "" << o
                                     << "b#1?%20.pdf";
    // A name of ".." would point out of the cache folder, so it becomes empty. The key then is
    // invalid although it has a URL, and its path is empty.
    QTest::newRow("dot-dot name") << int(CoursewarePDF) << "/a/.." << o << "" << "" << o << "";
    // Backslashes separate folders as well, so only the part after the last one remains.
    QTest::newRow("backslash path") << int(CoursewarePDF) << "\\a\\..\\evil.pdf" << o << "" << "" << o << "evil.pdf";
    QTest::newRow("control characters") << int(CoursewarePDF) << "/a/b\nc\td.pdf" << o << "" << "" << o << "bcd.pdf";
}

void TestCoursewareCache::keyRules()
{
    QFETCH(int, type);
    QFETCH(QString, netPath);
    QFETCH(QString, origin);
    QFETCH(QString, converted);
    QFETCH(QString, package);
    QFETCH(QString, url);
    QFETCH(QString, fileName);

    CoursewareInfo info;
    info.type = type;
    info.netPath = netPath;
    info.originUrl = origin;
    info.convertedUrl = converted;
    info.packageUrl = package;
    const CoursewareCacheKey key = CoursewareCacheKey::forCourseware(info);
    QCOMPARE(key.url, url);
    QCOMPARE(key.fileName, fileName);
    // The MD5 is taken over the key's URL in UTF-8; a key without a URL has an empty digest, not
    // the digest of an empty string.
    QCOMPARE(key.urlMd5, url.isEmpty() ? QString() : FileUtility::GetDataMd5(url.toUtf8()));
    QCOMPARE(key.isValid(), !url.isEmpty() && !fileName.isEmpty());
    if (key.isValid())
        QCOMPARE(coursewareCachePath(key), cacheDir() + fileName + '_' + key.urlMd5);
    else
        QCOMPARE(coursewareCachePath(key), QString());
}

void TestCoursewareCache::unpack_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<PackageUnpackLimits>("limits");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("tree");

    PackageUnpackLimits roomy;
    // Both limits lie far above what the rows need; the limit rows further down copy this object
    // and tighten one value each, so only that value can cause the failure.
    roomy.maxTotalBytes = 1 << 20;
    roomy.maxEntries = 100;
    // unpack() builds the same path again to check that nothing was written there, so the two
    // expressions must stay alike. The process id keeps parallel runs apart.
    const QString outside = QDir::tempPath() + QStringLiteral("/ov-unpack-outside-%1").arg(QCoreApplication::applicationPid());

    QTest::newRow("backslash names") << makeZip({{"a\\b\\c.txt", "c"}, {"top.txt", "t"}}) << roomy << true
                                     << QStringList{"a/", "a/b/", "a/b/c.txt", "top.txt"};
    // Five of the six members are left out, yet the unpacking still succeeds. Three names would
    // leave the target (a parent step, an absolute path, a drive letter), one member is a symbolic
    // link by its mode 0120777, and one name is 5000 bytes long.
    QTest::newRow("unsafe members skipped")
        << makeZip({{"../x", "up"},
                    {outside.toUtf8(), "abs"},
                    {"C:\\x", "drive"},
                    {"link", "/etc/passwd", 0120777},
                    {QByteArray(5000, 'n'), "long"},
                    {"ok/good.txt", "good"}})
        << roomy << true << QStringList{"ok/", "ok/good.txt"};
    // A folder can be told by a trailing slash, by a Unix folder mode without the slash
    // ("nomark"), or by the DOS folder attribute 0x10; "f" has none of these and stays a file.
    QTest::newRow("unix and dos folder entries")
        << makeZip({{"plain/", "", 040755}, {"nomark", "", 040755}, {"dosdir", "", 0, 0, 0x10}, {"f", "file"}})
        << roomy << true << QStringList{"dosdir/", "f", "nomark/", "plain/"};
    const QString piece(60, QLatin1Char('p'));
    // Four parts of 60 characters, a last one of 64 and four slashes make 308 bytes, more than the
    // 255 many file systems allow for one name, though each part fits. The name must arrive uncut,
    // with its four folders.
    const QString longPath = QStringList{piece, piece, piece, piece, piece + ".txt"}.join('/');
    QTest::newRow("305-byte name kept whole") << makeZip({{longPath.toUtf8(), "deep"}}) << roomy << true
                                              << QStringList{piece + "/", piece + "/" + piece + "/",
                                                             QStringList{piece, piece, piece}.join('/') + "/",
                                                             QStringList{piece, piece, piece, piece}.join('/') + "/",
                                                             longPath};
    QTest::newRow("zero entries") << makeZip({}) << roomy << true << QStringList();
    QTest::newRow("empty file") << makeZip({{"empty.txt", ""}}) << roomy << true << QStringList{"empty.txt"};
    QTest::newRow("not a zip") << QByteArray("PK but no archive") << roomy << false << QStringList();
    const QByteArray whole = makeZip({{"a.txt", pattern(4000)}, {"b.txt", pattern(4000, 3)}});
    // A zip keeps its directory at the end, so cutting off the second half loses the list of
    // members.
    QTest::newRow("truncated") << whole.left(whole.size() / 2) << roomy << false << QStringList();
    const QByteArray stored = pattern(2000, 9);
    QTest::newRow("CRC mismatch") << withFlippedStoredByte(makeZip({{"s.bin", stored, 0100644, 3, 0, true}}), stored)
                                  << roomy << false << QStringList();
    PackageUnpackLimits fewEntries = roomy;
    fewEntries.maxEntries = 2;
    QTest::newRow("over the member cap") << makeZip({{"1", "1"}, {"2", "2"}, {"3", "3"}}) << fewEntries << false
                                         << QStringList();
    // The cap is 1000 bytes and the member has 1001, so one byte too many is enough to fail.
    PackageUnpackLimits small = roomy;
    small.maxTotalBytes = 1000;
    QTest::newRow("over the size cap") << makeZip({{"big", pattern(1001)}}) << small << false << QStringList();
    PackageUnpackLimits noSpace = roomy;
    // Replaces the question to the disk with a fixed answer of 100 bytes, so a member of 101 bytes
    // runs out of space on any machine.
    noSpace.bytesAvailable = [](const QString &) { return qint64(100); };
    QTest::newRow("past the free space") << makeZip({{"big", pattern(101)}}) << noSpace << false << QStringList();
}

void TestCoursewareCache::unpack()
{
    QFETCH(QByteArray, archive);
    QFETCH(PackageUnpackLimits, limits);
    QFETCH(bool, ok);
    QFETCH(QStringList, tree);

    QTemporaryDir dir;
    const QString zip = dir.filePath("package.zip");
    // The target lies one level down in "out", so a member named "../x" would land in "out", still
    // inside the temporary folder, where the listing below finds it.
    const QString target = dir.filePath("out/target");
    QVERIFY(writeFile(zip, archive));
    QVERIFY(QDir().mkpath(target));
    QCOMPARE(unpackCoursewarePackage(zip, target, limits), ok);
    // After a failure only the return value and the surroundings of the target are checked; what
    // is left inside the target is not compared.
    if (ok)
        QCOMPARE(treeOf(target), tree);
    // Nothing lands beside the target or above it.
    QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"target"});
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"out", "package.zip"}));
    QVERIFY(!QFileInfo::exists(QDir::tempPath() + QStringLiteral("/ov-unpack-outside-%1").arg(QCoreApplication::applicationPid())));
    if (QTest::currentDataTag() == QByteArray("unsafe members skipped")) {
        const QStringList lines = LogCapture::lines();
        // The three are "../x", the absolute path and "C:\\x". init() clears the log before each
        // row, so lines of other rows cannot add to these counts.
        QCOMPARE(lines.filter("would leave its folder").size(), 3);
        QCOMPARE(lines.filter("link skipped").size(), 1);
        QCOMPARE(lines.filter("name of 5000 bytes").size(), 1);
    }
}

void TestCoursewareCache::unpackRunsOnPoolReportsOnGuiThread()
{
    QTemporaryDir dir;
    const QString zip = dir.filePath("p.zip");
    QVERIFY(writeFile(zip, m_package));
    QVERIFY(QDir().mkpath(dir.filePath("t")));
    PackageUnpackLimits limits;
    limits.maxTotalBytes = 1 << 20;
    limits.maxEntries = 10;
    auto *task = new UncompressZipTask(zip, dir.filePath("t"), limits);
    // The pool deletes the task once it has run, so `task` must not be used after start(); the
    // connections are therefore made before it.
    QVERIFY(task->autoDelete());
    QThread *ranOn = nullptr;
    QThread *heardOn = nullptr;
    QObject receiver;
    // The direct connection runs the lambda on the thread that emits. The task object itself
    // belongs to the test's thread, so the default connection type would queue the call there and
    // record the wrong thread.
    connect(task, &UncompressZipTask::taskFinished, task, [&ranOn] { ranOn = QThread::currentThread(); },
            Qt::DirectConnection);
    // `receiver` lives in the test's thread, so a signal from a pool thread is queued and
    // delivered once the event loop runs, which the wait below takes care of.
    connect(task, &UncompressZipTask::taskFinished, &receiver, [&heardOn] { heardOn = QThread::currentThread(); });
    QSignalSpy failed(task, &UncompressZipTask::taskFailed);
    QThreadPool::globalInstance()->start(task);
    QTRY_VERIFY(heardOn != nullptr);
    QVERIFY(ranOn != nullptr);
    QVERIFY(ranOn != thread());
    QCOMPARE(heardOn, thread());
    // The signal may be heard before the task has fully returned; waiting for the pool lets it end
    // before the temporary folder is compared and later removed.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
    QCOMPARE(treeOf(dir.filePath("t")), (QStringList{"data/", "data/notes.txt", "index.html", "slides/", "slides/1.svg"}));
}

void TestCoursewareCache::sameNamedPackagesUnpackAtOnce()
{
    const QByteArray first = makeZip({{"index.html", "first"}, {"only-first.txt", pattern(50000, 1)}});
    const QByteArray second = makeZip({{"index.html", "second"}, {"only-second.txt", pattern(50000, 2)}});
    CoursewareInfo a = infoOfKind("package");
    // Both packages are called slides.zip and both share one netPath, so the entries have the same
    // readable name and differ only by the MD5 of their URLs.
    a.packageUrl = m_sandbox.putStoreFile("a/slides.zip", first);
    CoursewareInfo b = infoOfKind("package");
    b.packageUrl = m_sandbox.putStoreFile("b/slides.zip", second);
    QVERIFY(!a.packageUrl.isEmpty() && !b.packageUrl.isEmpty());

    CoursewareCacheSolver one(&a);
    CoursewareCacheSolver two(&b);
    one.setDownloadEnabled(true);
    two.setDownloadEnabled(true);
    SolverLog logOne(&one);
    SolverLog logTwo(&two);
    // Both are started before the event loop runs again, so the downloads and unpackings can
    // overlap; each must end with its own files and none of the other's.
    one.solve();
    two.solve();
    QTRY_VERIFY(logOne.ended() && logTwo.ended());
    QCOMPARE(logOne.events, (QStringList{"start", "finished"}));
    QCOMPARE(logTwo.events, (QStringList{"start", "finished"}));
    QVERIFY(one.cachePath() != two.cachePath());
    QCOMPARE(treeOf(one.cachePath()), (QStringList{"index.html", "only-first.txt"}));
    QCOMPARE(treeOf(two.cachePath()), (QStringList{"index.html", "only-second.txt"}));
    QCOMPARE(readAll(one.cachePath() + "/index.html"), QByteArray("first"));
    QCOMPARE(readAll(two.cachePath() + "/index.html"), QByteArray("second"));
    QCOMPARE(leftovers(), QStringList());
}

// Makes a QCoreApplication without any display, which is enough for the event loop that queued
// signals and the QTRY checks need. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCoursewareCache)
#include "tst_coursewarecache.moc"
