// PDF courseware windows against the sandbox: a Word document that waits for its conversion,
// then downloads and opens the PDF the notice names; a cached file that cannot be opened,
// whose reload drops it and downloads it again. And the sandbox's conversion of Word
// documents itself: the placeholder always, LibreOffice where it is installed.

#include "base/fileutility.h"
#include "base/locale.h"
#include "orvane/classroomwindow/board/boardpagetoolbar.h"
#include "orvane/classroomwindow/canvas/base/cache/coursewarecachekey.h"
#include "orvane/classroomwindow/canvas/base/convertingpanel.h"
#include "orvane/classroomwindow/canvas/base/coursewarefilestatuslistener.h"
#include "orvane/classroomwindow/canvas/base/loadfailpanel.h"
#include "orvane/classroomwindow/canvas/pdf/pdfboardview.h"
#include "orvane/classroomwindow/canvas/pdf/pdfpluginloader.h"
#include "orvane/classroomwindow/canvas/pdf/pdfview.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/websocket/globalwebsocketmanager.h"
#include "orvane/websocket/websocketlistener.h"
#include "sdk/pdfplugin/ipdfreader.h"
#include "tests/orvane/http/clienttestsupport.h"
#include "tests/support/coursewareharness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {

// Runs PDF windows and the Word conversion scripts against one sandbox server and one push
// connection, both started in initTestCase(). Before each test, init() logs in afresh, empties the
// courseware cache and builds a new class harness. The window tests put a file in the sandbox's
// store, open a PDFView on it and count the store's requests, which tells an open from the cache
// apart from a download. The conversion tests use no window: they run python on a Word file and
// count the pages of the result with the program's own PDF reader.
constexpr int kWaitMs = 20000;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the sandbox's converter ("convert" or "placeholder") on `document`; how it converted,
// empty on failure.
QString convertWord(const QString &mode, const QString &document, const QString &pdf)
{
    // The script's standard output names the converter that did the work. waitForFinished() is
    // also false when python3 cannot be started, so a missing interpreter, a timeout, a crash and
    // a non-zero exit all come back as an empty string.
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(OV_SANDBOX_PDF_FILES), mode, document, pdf});
    if (!python.waitForFinished(150000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return QString();
    // Trimmed, so that a line end after the name does not upset the exact comparisons in the
    // tests.
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

// The pages of a PDF as the program's plug-in reads them; -1 when it does not open.
int pagesOf(const QString &pdf)
{
    // Static, so one loader serves every call and lives until the process ends. It is given its
    // folder here and does not depend on the setLibraryFolder() call in initTestCase().
    static PDFPluginLoader loader(QStringLiteral(OV_BIN_DIR));
    const QSharedPointer<Plugin::IPDFReader> reader = loader.createReader();
    if (!reader || !reader->open(pdf.toUtf8().toStdString()))
        return -1;
    return reader->pageCount();
}

QString makeDocx(const QString &folder, const QString &pages)
{
    // A page count of "3" gives doc-3.docx, and "-" gives doc-none.docx; the script itself still
    // receives the bare "-". An empty return tells the caller that no document was made.
    const QString out = QDir(folder).filePath(QStringLiteral("doc-%1.docx").arg(pages == QLatin1String("-") ? QStringLiteral("none") : pages));
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral(OV_MAKE_DOCX), pages, out});
    return python.waitForFinished(30000) && python.exitCode() == 0 ? out : QString();
}

bool hasLibreOffice()
{
    // Either name on the PATH is enough. The answer decides which page count
    // wordDocumentOpensOnceConverted() expects and whether libreOfficeConversion() runs.
    return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()
           || !QStandardPaths::findExecutable(QStringLiteral("libreoffice")).isEmpty();
}

} // namespace

class TestPdfDocuments final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void wordDocumentOpensOnceConverted();
    void badCachedFileIsFetchedAgain();
    void placeholderConversion_data();
    void placeholderConversion();
    void libreOfficeConversion();

private:
    // The courseware entry a window is opened on. It has no converted address, so a Word document
    // starts out with nothing but its own originUrl.
    CoursewareInfo info(int type, const QString &netPath, const QString &url) const;
    QString storeUrl(const QString &key) const { return m_sandbox.baseUrl(0) + "store/files/" + key; }
    // How many requests the sandbox has recorded for a stored file; 0 means that the window has
    // not gone to the store.
    int fetches(const QString &key) const { return m_sandbox.requests("/store/files/" + key).size(); }

    // Has to stay ahead of m_sandbox: members are initialised in the order of their declaration,
    // and the reference is bound through m_env.
    ClientTestEnvironment m_env;
    SandboxProcess &m_sandbox = m_env.sandbox();
    std::unique_ptr<CoursewareHarness> m_class;
};

void TestPdfDocuments::initTestCase()
{
    QString error;
    // Port 0 leaves the choice of a port to the other side, so the push address further down is
    // built from pushPort() once the sandbox has started.
    QVERIFY2(m_env.start(&error, {QStringLiteral("--push-port"), QStringLiteral("0")}), qPrintable(error));
    QVERIFY(m_env.resetAndLogin());
    GlobalWebSocketManager *push = GlobalWebSocketManager::instance();
    push->setServerAddress(QStringLiteral("127.0.0.1:%1/").arg(m_sandbox.pushPort()));
    push->setToken(m_env.token());
    // The spy is in place before connectServer(), so the signal cannot slip by before anyone
    // counts it.
    QSignalSpy connected(push->listener(), &WebSocketListener::connected);
    push->connectServer();
    QTRY_VERIFY_WITH_TIMEOUT(connected.count() >= 1, kWaitMs);
    QFile css(QStringLiteral(":/skin.css"));
    QVERIFY(css.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
    PDFPluginLoader::setLibraryFolder(QStringLiteral(OV_BIN_DIR));
}

void TestPdfDocuments::cleanupTestCase()
{
    // The harness and the push connection are let go while the sandbox still runs.
    m_class.reset();
    GlobalWebSocketManager::instance()->logout();
    // Looked up before stop() but checked after it: QVERIFY2 returns from the function on failure,
    // and checking earlier would then skip the stop.
    const QString leak = m_env.lineWithSecret();
    m_env.stop();
    QVERIFY2(leak.isEmpty(), qPrintable(leak));
}

void TestPdfDocuments::init()
{
    QVERIFY(m_env.resetAndLogin());
    QVERIFY(m_sandbox.control(QStringLiteral("conversion"), {{"delay_ms", 0}}).toObject().value("ok").toBool());
    // The folder is asked of the current user's session, so this comes after the login. It is
    // removed and made again because a file left by an earlier test could be opened in place of a
    // download and spoil the request counts.
    const QString cache = CurrentUserSession::instance()->coursewareCacheDir();
    QVERIFY(FileUtility::RemoveDirectory(QDir(cache).absolutePath()));
    QVERIFY(QDir().mkpath(cache));
    m_class = std::make_unique<CoursewareHarness>();
}

void TestPdfDocuments::cleanup()
{
    // The tests' windows are locals and already gone, so the contexts they were built on can go
    // now.
    m_class.reset();
}

CoursewareInfo TestPdfDocuments::info(int type, const QString &netPath, const QString &url) const
{
    CoursewareInfo made;
    made.id = 11;
    made.zOrder = 1;
    made.operable = true;
    made.writable = true;
    made.uid = kTeacherUid;
    made.type = type;
    made.netPath = netPath;
    // The name is the last part of the path: /lessons/waves.docx gives waves.docx.
    made.name = QFileInfo(netPath).fileName();
    made.originUrl = url;
    return made;
}

void TestPdfDocuments::wordDocumentOpensOnceConverted()
{
    // A three-page document in the store, its cloud record still converting.
    const QString docx = m_sandbox.putStoreFile(QStringLiteral("waves.docx"), readFile(QStringLiteral(OV_THREE_PAGE_DOCX)));
    QVERIFY(!docx.isEmpty());
    const QString path = QStringLiteral("/lessons/waves.docx");
    const QJsonObject entry{{"filepath", path}, {"fileurl", docx}, {"trans_status", 1}, {"upload_status", 2},
                            {"transurl", ""}, {"file_size", 1243}};
    // The record is filed as public or not by the listener's own rule for this path, not by a
    // value fixed in the test.
    QVERIFY(m_sandbox.control(QStringLiteral("netdisk_file"),
                              {{"entry", entry}, {"public", CoursewareFileStatusListener::isPublicFile(path)}})
                .toObject().value("ok").toBool());

    CoursewareParticipant *teacher = m_class->joinTeacher();
    QVERIFY(teacher);
    PDFView view(teacher->context.get(), kClassModeLive, info(CoursewareWord, path, docx));
    view.SetCanvasSize(QSize(1366, 768));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *converting = view.findChild<ConvertingPanel *>();
    QVERIFY(converting);
    QVERIFY(converting->isVisible());
    QVERIFY(!view.isOpened());
    // The conversion is not triggered until the window has its notifier; a notice sent earlier
    // could find nobody listening.
    QTRY_VERIFY_WITH_TIMEOUT(view.findChild<FileSystemNotifier *>(), kWaitMs);

    QVERIFY(m_sandbox.control(QStringLiteral("convert"), {{"path", path}}).toObject().value("ok").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(view.isOpened(), kWaitMs);
    QVERIFY(converting->isHidden());
    const QString converted = view.Info().convertedUrl;
    QVERIFY(converted.contains(QLatin1String("/store/files/trans")));
    // One request shows that the PDF was downloaded once. The path is compared in its encoded
    // form, as it stands in a request.
    QCOMPARE(m_sandbox.requests(QUrl(converted).path(QUrl::FullyEncoded)).size(), 1);
    // An opened file is not yet a laid-out board, so the layout is waited for separately.
    QTRY_VERIFY(view.pdfBoardView()->isReady());
    if (hasLibreOffice()) {
        // LibreOffice lays the document out itself.
        QVERIFY(view.pageCount() >= 1);
    } else {
        // The placeholder has the page count the document names.
        QCOMPARE(view.pageCount(), 3);
        QCOMPARE(view.pageBar()->totalLabel()->text(), QStringLiteral("/3"));
    }
    // The panel may not exist at all when nothing has failed, so null passes as well.
    QVERIFY(!view.loadFailPanel() || view.loadFailPanel()->isHidden());
}

void TestPdfDocuments::badCachedFileIsFetchedAgain()
{
    QFile lesson(QStringLiteral(OV_NUMBERED_PDF));
    QVERIFY(lesson.open(QIODevice::ReadOnly));
    const QString url = m_sandbox.putStoreFile(QStringLiteral("numbered.pdf"), lesson.readAll());
    QVERIFY(!url.isEmpty());
    const CoursewareInfo described = info(CoursewarePDF, QStringLiteral("/numbered.pdf"), url);
    // A download cut short long ago left this in the cache.
    const QString entry = coursewareCachePath(CoursewareCacheKey::forCourseware(described));
    QVERIFY(!entry.isEmpty());
    {
        // The block closes the file, which puts its bytes on disk before the window reads them.
        // They begin like a PDF but stop inside the first object.
        QFile cut(entry);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write("%PDF-1.4\n1 0 obj << /Type /Catalog");
    }

    CoursewareParticipant *teacher = m_class->joinTeacher();
    QVERIFY(teacher);
    PDFView view(teacher->context.get(), kClassModeLive, described);
    view.SetCanvasSize(QSize(1366, 768));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY_WITH_TIMEOUT(view.loadFailPanel() && view.loadFailPanel()->isVisible(), kWaitMs);
    QVERIFY(!view.isOpened());
    // No request so far: the failure came from the cached file and not from a bad download.
    QCOMPARE(fetches(QStringLiteral("numbered.pdf")), 0);

    QPushButton *reload = view.loadFailPanel()->findChild<QPushButton *>();
    QVERIFY(reload);
    reload->click();
    QTRY_VERIFY_WITH_TIMEOUT(view.isOpened(), kWaitMs);
    QCOMPARE(fetches(QStringLiteral("numbered.pdf")), 1);
    QVERIFY(view.loadFailPanel()->isHidden());
    QCOMPARE(view.pageCount(), 12);
    // The damaged entry has been replaced by a file as long as the lesson, at the same cache path.
    QCOMPARE(readFile(entry).size(), lesson.size());
}

void TestPdfDocuments::placeholderConversion_data()
{
    QTest::addColumn<QString>("kind"); // the pages named in docProps/app.xml, "-" none, or a raw name
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("pages");
    QTest::newRow("docx of 3 pages") << "3" << QByteArray() << 3;
    // A count of 0, a missing app.xml and an unreadable document come down to one page, so there
    // is a page to show in each case.
    QTest::newRow("docx of 0 pages") << "0" << QByteArray() << 1;
    QTest::newRow("docx without app.xml") << "-" << QByteArray() << 1;
    // The space after \x04 is needed: a hex escape runs on through following hex digits and would
    // swallow the c of "cut".
    QTest::newRow("docx that is no zip") << "broken.docx" << QByteArray("PK\x03\x04 cut short") << 1;
    QTest::newRow("doc") << "old.doc" << QByteArray("\xd0\xcf\x11\xe0 binary Word") << 1;
}

void TestPdfDocuments::placeholderConversion()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, raw);
    QFETCH(int, pages);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString document;
    // Empty raw bytes mean that kind is a page count for makeDocx(); otherwise kind is the file
    // name to write the bytes under. The file closes with its block, before python reads it.
    if (raw.isEmpty()) {
        document = makeDocx(dir.path(), kind);
    } else {
        document = dir.filePath(kind);
        QFile file(document);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(raw);
    }
    QVERIFY(!document.isEmpty());
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    QCOMPARE(convertWord(QStringLiteral("placeholder"), document, pdf), QStringLiteral("placeholder"));
    QCOMPARE(pagesOf(pdf), pages);
}

void TestPdfDocuments::libreOfficeConversion()
{
    // QSKIP returns from the test, so nothing below runs without LibreOffice.
    if (!hasLibreOffice())
        QSKIP("soffice is not installed (scripts/run --office installs it): LibreOffice conversion not tested");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString document = makeDocx(dir.path(), QStringLiteral("2"));
    QVERIFY(!document.isEmpty());
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    // The reported name matters as much as the file: a PDF made by the placeholder would not pass
    // here. Its page count is LibreOffice's own affair, so one page or more will do.
    QCOMPARE(convertWord(QStringLiteral("convert"), document, pdf), QStringLiteral("libreoffice"));
    QVERIFY(pagesOf(pdf) >= 1);
}

QTEST_MAIN(TestPdfDocuments)
#include "tst_pdfdocuments.moc"
