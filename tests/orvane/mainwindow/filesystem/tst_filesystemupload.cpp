// The upload list and the cloud uploader against the sandbox, logged in as its teacher: the
// checks on sparse files, registration answers, real transfers with the headers the store
// logged, cancel, retry, failures of the store, the same file for two folders, another user,
// and a Word file that is converted (and one that fails) with the push channel on.

#include "base/locale.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/filesystemuploader.h"
#include "orvane/common/serverurllist.h"
#include "orvane/http/filesystemhttphelper.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/loginhttphelper.h"
#include "orvane/mainwindow/filesystem/filesystemitem.h"
#include "orvane/mainwindow/filesystem/filesystemtablemodel.h"
#include "orvane/mainwindow/filesystem/filesystemuploadtablemodel.h"
#include "orvane/mainwindow/filesystem/filesystemuploadwidget.h"
#include "orvane/websocket/globalwebsocketmanager.h"
#include "orvane/websocket/websocketlistener.h"
#include "tests/support/logcapture.h"
#include "tests/support/sandboxprocess.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace OV;
using OV::Test::SandboxProcess;
using Model = OV::FileSystemUploadTableModel;

namespace {

// Accounts the sandbox knows. noPhoneNumberLogged() searches the captured log for both numbers, so
// a test that logs in with another one would escape that check.
const QString kTeacherPhone = QStringLiteral("13800000001");
const QString kStudentPhone = QStringLiteral("13800000002");

// The sandbox reports headers as an array of [name, value] pairs. Names are compared without
// regard to case, as HTTP treats them; the first match wins, and a missing header gives a null
// string.
QString headerOf(const QJsonValue &request, const QString &name)
{
    for (const QJsonValue &pair : request.toObject().value(QStringLiteral("headers")).toArray()) {
        if (pair.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return pair.toArray().at(1).toString();
    }
    return QString();
}

// The seed comes from the size alone, so two calls with the same size return the same bytes. Files
// that must differ in contents need different sizes, since the service completes known contents
// without a transfer.
QByteArray randomBytes(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(quint32(size) * 2654435761u);
    for (int i = 0; i < size; ++i)
        data[i] = char(generator.generate() & 0xFF);
    return data;
}

// The bitwise CRC-32 that zip records carry: start with all bits set, shift right, and invert at
// the end. Empty input gives 0, and the text "123456789" gives 0xCBF43926.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : data) {
        // The cast keeps a byte of 0x80 or more from being sign-extended into the upper 24 bits
        // where char is signed.
        crc ^= quint8(byte);
        // Subtracting the low bit from zero gives a mask: all ones when the bit is set, so the
        // polynomial is applied, and zero otherwise, which leaves a plain shift.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A Word document as Word writes one: a zip of the content types, the package relations and
// the document part (stored, not deflated).
QByteArray wordDocument(const QString &paragraph)
{
    // The paragraph goes into the XML as it is, without escaping, so callers pass text that has no
    // "<" or "&" in it.
    const QList<QPair<QByteArray, QByteArray>> parts{
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
         "officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>"
             + paragraph.toUtf8() + "</w:t></w:r></w:p></w:body></w:document>"},
    };
    // Zip numbers are little-endian. 0x04034b50 comes out as the bytes 50 4b 03 04, the
    // "PK\x03\x04" that wordDocumentIsConverted() looks for at the start.
    auto le16 = [](QByteArray &out, quint16 v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto le32 = [&](QByteArray &out, quint32 v) { le16(out, quint16(v & 0xFFFF)); le16(out, quint16(v >> 16)); };
    QByteArray zip, central;
    for (const auto &part : parts) {
        // Taken before the local header is appended, because the central directory has to point at
        // the start of that header. The first part gets 0.
        const quint32 offset = quint32(zip.size());
        const quint32 crc = crc32(part.second);
        // Both zip records share the run of fields from the needed version to the extra length.
        // The central one adds the creator's version in front, and the comment length, disk,
        // attributes and offset behind. The fields have no tags, so their order and widths must
        // stay exactly as they are.
        auto header = [&](QByteArray &out, bool centralEntry) {
            le32(out, centralEntry ? 0x02014b50 : 0x04034b50);
            if (centralEntry)
                le16(out, 20);
            le16(out, 20);
            le16(out, 0);
            // Method 0 means stored. It has to agree with the two equal sizes below and with the
            // part being appended unchanged.
            le16(out, 0);
            le16(out, 0);
            // The DOS date packs the day in bits 0 to 4, the month from bit 5 and the years since
            // 1980 from bit 9. 0x21 is therefore day 1 of month 1 in 1980, the earliest valid
            // date; a plain 0 would have no month or day.
            le16(out, 0x21);
            le32(out, crc);
            le32(out, quint32(part.second.size()));
            le32(out, quint32(part.second.size()));
            le16(out, quint16(part.first.size()));
            le16(out, 0);
            if (centralEntry) {
                le16(out, 0);
                le16(out, 0);
                le16(out, 0);
                le32(out, 0);
                le32(out, offset);
            }
            out.append(part.first);
        };
        header(zip, false);
        zip.append(part.second);
        // Collected apart from the archive, since the central directory must follow the last part
        // as one block.
        header(central, true);
    }
    // Read before the directory is appended, as the end record stores where the directory begins
    // and not where it ends.
    const quint32 centralOffset = quint32(zip.size());
    zip.append(central);
    // The end record closes the archive: disk numbers 0, the entry count twice (on this disk and
    // in total), the directory's size and offset, and a comment length of 0.
    le32(zip, 0x06054b50);
    le16(zip, 0);
    le16(zip, 0);
    le16(zip, quint16(parts.size()));
    le16(zip, quint16(parts.size()));
    le32(zip, quint32(central.size()));
    le32(zip, centralOffset);
    le16(zip, 0);
    return zip;
}

} // namespace

// One sandbox process serves the whole run, and Qt Test calls the slots in the order of their
// declaration. The first and last tests depend on that order; init() gives the others an emptied
// list, a reset sandbox and a fresh login.
class TestFileSystemUpload final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    // Runs first: nobody is logged in yet.
    void nothingBeforeLogin();
    void checks_data();
    void checks();
    void rejectedRowStaysWithoutRequest();
    void progressText_data();
    void progressText();
    void transferWithHeadersAndProgress();
    void storedContentsCompleteWithoutTransfer();
    void nameRefusedByService();
    void cancelWhileSending();
    void retryAfterRegistrationNetError();
    void storeFailureOffersRetry_data();
    void storeFailureOffersRetry();
    void vanishingFileOffersRetry();
    void sameFileForTwoFolders();
    void windowClosesWhenAllDone();
    void wordDocumentIsConverted();
    void failingConversionReachesModel();
    void anotherUserInitialisesAgain();
    // Runs last, so that the captured log already holds the lines of the tests before it.
    void noPhoneNumberLogged();

private:
    bool login(const QString &phone, const QString &password);
    QString writeFile(const QString &name, const QByteArray &data);
    QString sparseFile(const QString &name, qint64 size);
    // Rows are looked up by folder plus file name, such as "/Lessons/lesson.pdf", and not by the
    // local path. One local file can therefore have several rows.
    int row(const QString &netPath) const { return Model::instance()->rowOfNetPath(netPath); }
    // Looked up again on each call, so the tests keep no item pointer across changes to the list.
    UploadFileInfoItem *item(const QString &netPath) const { return Model::instance()->itemAt(row(netPath)); }
    QByteArray stored(const QString &netPath);
    void connectPush();

    SandboxProcess m_sandbox;
    // The network manager gets a plain pointer to this list, so the list has to live until
    // cleanupTestCase() has taken it back.
    std::unique_ptr<ServerUrlList> m_list;
    QTemporaryDir m_configDir;
    // Replaced in init(), which removes the previous test's files. m_configDir stays for the whole
    // run.
    std::unique_ptr<QTemporaryDir> m_work;
};

void TestFileSystemUpload::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    // The push port is asked for as 0; connectPush() reads the port to use from pushPort().
    QVERIFY2(m_sandbox.start(&error, {QStringLiteral("--push-port"), QStringLiteral("0")}), qPrintable(error));
    // The sandbox's configuration is copied into a folder of the test's own with one line added,
    // and the sandbox's own file is only read.
    QFile sandboxConfig(m_sandbox.configPath());
    QVERIFY(sandboxConfig.open(QIODevice::ReadOnly));
    QFile config(m_configDir.filePath(QStringLiteral("config")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // A short stall limit, so that a silent store fails the transfer within the test.
    config.write(sandboxConfig.readAll() + "FERRYBOX_STALL_MS=1500\n");
    config.close();
    // Set before an uploader exists; nothingBeforeLogin() checks that none has been made by then.
    FileSystemUploader::setConfigFolder(m_configDir.path());
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    ServerUrlList::instance().SetCurrentUrl(m_sandbox.baseUrl(0));
    m_list = std::make_unique<ServerUrlList>(QStringList{m_sandbox.baseUrl(0)});
    // The address and the failover list are in place before the network thread starts, so no
    // request can run without them.
    GlobalNetworkManager::instance()->setFailoverList(m_list.get());
    GlobalNetworkManager::instance()->startThread();
    // Last: the steps above install handlers of their own.
    Test::LogCapture::install();
}

// Takes things down from the users to what they use: push channel and list first, then the
// uploader, then the network thread. The sandbox stops after them, so nothing is still talking to
// it.
void TestFileSystemUpload::cleanupTestCase()
{
    GlobalWebSocketManager::instance()->logout();
    Model::instance()->clearForTesting();
    FileSystemUploader::destroyInstance();
    GlobalNetworkManager::instance()->exitThread();
    // The manager lets go of the list here; m_list itself is destroyed later, with the test
    // object.
    GlobalNetworkManager::instance()->setFailoverList(nullptr);
    CurrentUserSession::destroy();
    m_sandbox.stop();
    Test::LogCapture::uninstall();
}

void TestFileSystemUpload::init()
{
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
    // Also lifts the faults that an earlier test set, which the "until reset" faults of
    // storeFailureOffersRetry() depend on.
    QVERIFY(m_sandbox.reset());
    // The first test makes the list itself, before anybody logs in.
    if (QTest::currentTestFunction() == QLatin1String("nothingBeforeLogin"))
        return;
    // The list is a single instance, and rows of the previous test would spoil the row counts and
    // the check that all are finished.
    Model::instance()->clearForTesting();
    QVERIFY(login(kTeacherPhone, QStringLiteral("sandbox-pass")));
}

// The conversion tests shorten the delay to 1500 ms. It is set to 3000 again after each test,
// whether that test passed or failed.
void TestFileSystemUpload::cleanup()
{
    m_sandbox.control(QStringLiteral("conversion"), {{"delay_ms", 3000}});
}

// Returns false when no reply comes within 15 seconds or the service answers with a code other
// than 0. In both cases the previous session stays as it was.
bool TestFileSystemUpload::login(const QString &phone, const QString &password)
{
    LoginHttpHelper helper;
    QSignalSpy replies(&helper, &LoginHttpHelper::signal_loginResponse);
    helper.Login(LoginData(phone, password, false));
    if (!replies.wait(15000))
        return false;
    const auto response = replies.at(0).at(0).value<LoginResponse>();
    if (response.code != 0)
        return false;
    // The old session is ended before the new one is made, so changing the user goes the same way
    // as a first login.
    CurrentUserSession::destroy();
    CurrentUserSession::initFromLogin(response);
    return true;
}

// Returns an empty path when the file can't be opened or written in full. Subfolders named in
// "name" are created on the way.
QString TestFileSystemUpload::writeFile(const QString &name, const QByteArray &data)
{
    const QString path = m_work->filePath(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QString();
    return path;
}

QString TestFileSystemUpload::sparseFile(const QString &name, qint64 size)
{
    const QString path = m_work->filePath(name);
    QFile file(path);
    // resize() sets the length without data being written, so the 100 and 200 MiB cases stay cheap
    // where the file system supports sparse files.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return QString();
    return path;
}

// Fetches what the store holds, straight by its key and without the uploader, so a comparison
// covers the complete stored file and not just the reported success.
QByteArray TestFileSystemUpload::stored(const QString &netPath)
{
    const QString key = FileSystemUploader::fileKeyFor(netPath);
    QNetworkAccessManager manager;
    // The UTF-8 bytes of the key are read as Latin-1 characters and then percent-encoded, which
    // encodes them a second time. "课" is E8 AF BE, becomes three characters, and ends as
    // %C3%A8%C2%AF%C2%BE. ASCII letters come out unchanged.
    QNetworkReply *reply = manager.get(QNetworkRequest(
        QUrl(m_sandbox.baseUrl(0) + "store/files/" + QString::fromUtf8(QUrl::toPercentEncoding(QString::fromLatin1(key.toUtf8()))))));
    QSignalSpy done(reply, &QNetworkReply::finished);
    done.wait(10000);
    // The marker keeps a failed request apart from a stored file that is empty.
    const QByteArray data = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray("<missing>");
    reply->deleteLater();
    return data;
}

// Needs a session, since the channel is opened with its token. The conversion tests call this
// first, so that a status pushed early isn't missed.
void TestFileSystemUpload::connectPush()
{
    GlobalWebSocketManager *push = GlobalWebSocketManager::instance();
    // The channel of an earlier test outlives the sandbox's reset (the library reconnects by
    // itself): end it, so this test's login gets a channel of its own.
    push->logout();
    push->setServerAddress(QStringLiteral("127.0.0.1:%1/").arg(m_sandbox.pushPort()));
    push->setToken(CurrentUserSession::instance()->token());
    // Made before connectServer(), so even a quick connection is counted.
    QSignalSpy connected(push->listener(), &WebSocketListener::connected);
    push->connectServer();
    QTRY_VERIFY_WITH_TIMEOUT(connected.count() >= 1, 20000);
}

void TestFileSystemUpload::nothingBeforeLogin()
{
    QVERIFY(!CurrentUserSession::instance());
    // The list is made before anybody logs in: no uploader yet, said so in the log.
    Model *model = Model::instance();
    // Asks with exists(), which is expected to stay false although the list was just made.
    QVERIFY(!FileSystemUploader::exists());
    QVERIFY(Test::LogCapture::lines().contains(QStringLiteral("init upload sdk failed, user config not created")));
    QVERIFY(Test::LogCapture::lines().contains(
        QStringLiteral("FileSystemHttpHelper::uploadFileReply connect filesystem uploader signal failed!")));
    QVERIFY(!FileSystemUploader::instance());

    // Once logged in the uploader exists, and its progress reaches the list made earlier.
    QVERIFY(login(kTeacherPhone, QStringLiteral("sandbox-pass")));
    const QString path = writeFile(QStringLiteral("early.pdf"), randomBytes(1500 * 1024));
    // Created before the file is added, so the count starts from zero for this one task.
    QSignalSpy finished(model, &Model::oneTaskFinished);
    model->addFile(QStringLiteral("/"), path);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QVERIFY(FileSystemUploader::exists());
    // The uploader was set up for the user who is logged in now, not left over from the attempt
    // without one.
    QCOMPARE(FileSystemUploader::instance()->initialisedUid(), CurrentUserSession::instance()->uid());
}

void TestFileSystemUpload::checks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("error");
    // 46 letters plus ".pdf" make exactly 50 characters, and one more letter makes 51. The
    // extension counts towards the limit.
    const QString stem50 = QString(46, QLatin1Char('n'));
    QTest::newRow("50 characters") << stem50 + ".pdf" << qint64(10) << 0;
    QTest::newRow("51 characters") << stem50 + "n.pdf" << qint64(10) << int(Model::NameTooLong);
    // 30 * 1024 * 1024 is 31457280. A file of exactly that size is refused and one byte less
    // passes, so the limit itself is already too large. The pdf rows below pin down 104857600,
    // which is 100 MiB, in the same way.
    QTest::newRow("pptx 30 MiB") << "a.pptx" << qint64(31457280) << int(Model::PptOver30M);
    QTest::newRow("pptx just under") << "a.pptx" << qint64(31457279) << 0;
    // The multiplication is done in qint64. The expected code is the one the pptx gets, so the two
    // types share an error.
    QTest::newRow("zip 200 MiB") << "a.zip" << qint64(200) * 1024 * 1024 << int(Model::PptOver30M);
    QTest::newRow("pdf 100 MiB") << "a.pdf" << qint64(104857600) << int(Model::Over100M);
    QTest::newRow("pdf just under") << "a.pdf" << qint64(104857599) << 0;
    QTest::newRow("txt") << "a.txt" << qint64(10) << int(Model::InvalidType);
    QTest::newRow("png") << "a.png" << qint64(10) << 0;
    QTest::newRow("colon") << "a:b.png" << qint64(10) << int(Model::InvalidCharacter);
    QTest::newRow("empty") << "e.pdf" << qint64(0) << int(Model::EmptyFile);
    // The size -1 tells checks() to make a folder; its .pdf name shows that the extension alone
    // doesn't get it through.
    QTest::newRow("folder") << "folder.pdf" << qint64(-1) << int(Model::IsFolder);
}

// checkFile() is called directly, without the list, a login of its own or a transfer, so a failure
// here points at the rules themselves.
void TestFileSystemUpload::checks()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(int, error);
    QString path;
    if (size < 0) {
        QVERIFY(QDir(m_work->path()).mkdir(name));
        path = m_work->filePath(name);
    } else {
        path = sparseFile(name, size);
    }
    QVERIFY(!path.isEmpty());
    QCOMPARE(Model::checkFile(path), error);
}

// A file that fails the checks still gets a row with its reason, while a path that doesn't exist
// gets none. Hence one row after two calls.
void TestFileSystemUpload::rejectedRowStaysWithoutRequest()
{
    Model *model = Model::instance();
    const QString path = sparseFile(QStringLiteral("notes.txt"), 10);
    QSignalSpy all(model, &Model::allTaskFinished);
    model->addFile(QStringLiteral("/"), path);
    model->addFile(QStringLiteral("/"), m_work->filePath(QStringLiteral("missing.pdf")));
    QCOMPARE(model->rowCount(), 1);
    const QModelIndex status = model->index(0, Model::StatusColumn);
    QCOMPARE(status.data().toString(), Locale::instance().GetStringFromID("IDS_UPLOAD_FILE_INVALID_TYPE"));
    QCOMPARE(status.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 79, 79));
    QCOMPARE(model->index(0, 0).data(Model::ActionRole).toInt(), int(Model::ActionDelete));
    // Gives a request that shouldn't be sent some time to show up before its absence is checked.
    QTest::qWait(300);
    QVERIFY(m_sandbox.requests(QStringLiteral("/api/v1/netdisk/upload_file")).isEmpty());
    // A refused row counts as not finished. Removing it leaves nothing open, and that is when
    // allTaskFinished comes, below.
    QVERIFY(!model->allFinished());
    QCOMPARE(all.count(), 0);
    QSignalSpy removed(model, &Model::oneTaskRemoved);
    model->remove(0);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toString(), QStringLiteral("/notes.txt"));
    QCOMPARE(all.count(), 1);
}

void TestFileSystemUpload::progressText_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("text");
    // The unit follows the total size and is used for both numbers: half of 3 MB is 1.5, shown as
    // "1.5/3.0MB".
    QTest::newRow("half of 3 MB") << qint64(3 * 1048576) << 50 << "1.5/3.0MB";
    QTest::newRow("waiting") << qint64(3 * 1048576) << 0 << Locale::instance().GetStringFromID("IDS_WAIT_UPLOAD");
    // 10 percent of 2048 bytes is 204.8 bytes, or 0.2 KB after rounding to one decimal.
    QTest::newRow("a tenth of 2 KB") << qint64(2048) << 10 << "0.2/2.0KB";
    QTest::newRow("all of 5 GB") << qint64(5) * 1024 * 1024 * 1024 << 100 << "5.0/5.0GB";
    // Progress above 100 is out of range and gives an empty text.
    QTest::newRow("beyond") << qint64(2048) << 101 << "";
}

void TestFileSystemUpload::progressText()
{
    QFETCH(qint64, size);
    QFETCH(int, progress);
    QFETCH(QString, text);
    // The item stands outside the list; progressText() works from its size, progress and valid
    // flag.
    UploadFileInfoItem item;
    item.file_size = size;
    item.progress = progress;
    item.valid = true;
    QCOMPARE(Model::progressText(item), text);
}

void TestFileSystemUpload::transferWithHeadersAndProgress()
{
    Model *model = Model::instance();
    // 3 MiB plus 4321 bytes is 3150049, so the contents don't end on a round boundary and a lost
    // tail would show in the comparison at the end.
    const QByteArray data = randomBytes(3 * 1024 * 1024 + 4321);
    const QString path = writeFile(QStringLiteral("lesson.pdf"), data);
    // Without the delay a local transfer could finish between two updates, and there would be no
    // intermediate progress to see.
    QVERIFY(m_sandbox.setFault(QStringLiteral("/store/upload"), {{"method", "PUT"}, {"delay_ms", 250}}));
    QVector<int> seen;
    // Records a value just when it differs from the last one, so other changes to the row don't
    // add repeats. The lambda refers to the local "seen", which is why the connection is cut again
    // before the function ends.
    connect(model, &QAbstractItemModel::dataChanged, this, [&] {
        if (UploadFileInfoItem *entry = item(QStringLiteral("/Lessons/lesson.pdf")))
            if (seen.isEmpty() || seen.last() != entry->progress)
                seen << entry->progress;
    });
    QSignalSpy finished(model, &Model::oneTaskFinished);
    QSignalSpy all(model, &Model::allTaskFinished);
    model->addFile(QStringLiteral("/Lessons/"), path);
    // Checked before the event loop runs again: the row and its waiting text appear at once, not
    // with the first answer.
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->index(0, Model::StatusColumn).data().toString(),
             Locale::instance().GetStringFromID("IDS_WAIT_UPLOAD"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(all.count(), 1);
    disconnect(model, &QAbstractItemModel::dataChanged, this, nullptr);
    // At least three different values, never falling, and 100 reached once. A bar that jumped
    // straight to the end or went back would fail here.
    QVERIFY2(seen.size() >= 3, qPrintable(QString::number(seen.size())));
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));
    QCOMPARE(seen.count(100), 1);
    QCOMPARE(model->index(0, Model::PercentColumn).data().toString(), QStringLiteral("100%"));
    QCOMPARE(model->index(0, 0).data(Model::ActionRole).toInt(), int(Model::ActionNone));

    // The registration, then the eleven headers on every store request.
    const QJsonArray registrations = m_sandbox.requests(QStringLiteral("/api/v1/netdisk/upload_file"));
    QCOMPARE(registrations.size(), 1);
    const QJsonArray store = m_sandbox.requests(QStringLiteral("/store/upload"));
    QVERIFY(store.size() >= 5);
    // The hash covers the whole file. The same value is expected on each store request, although
    // one request may carry just a part.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
    const QString uid = QString::number(CurrentUserSession::instance()->uid());
    // The file key is the net path with its slashes turned into underscores: "/Lessons/lesson.pdf"
    // becomes "_Lessons_lesson.pdf". The user values are taken from the session, so they follow
    // the account.
    const QList<QPair<QString, QString>> expected{
        {"X-Key-Biz", "orVane"}, {"X-Key-Uid", uid}, {"X-Key-Filekey", "_Lessons_lesson.pdf"}, {"X-File-Type", "7"},
        {"Forward-Service-Name", "orvane_netdisk_sandbox"}, {"X-Mervik-Uid", uid}, {"X-Mervik-Md5", md5},
        {"X-Mervik-Filepath", "/Lessons/lesson.pdf"}, {"X-Mervik-Filesize", QString::number(data.size())},
        {"X-Status-Notify", "1"}, {"X-Key-Telephone", kTeacherPhone}};
    for (const QJsonValue &request : store) {
        for (const auto &header : expected)
            QCOMPARE(headerOf(request, header.first), header.second);
    }
    QCOMPARE(stored(QStringLiteral("/Lessons/lesson.pdf")), data);
}

void TestFileSystemUpload::storedContentsCompleteWithoutTransfer()
{
    Model *model = Model::instance();
    const QByteArray data = randomBytes(200 * 1024);
    QSignalSpy finished(model, &Model::oneTaskFinished);
    model->addFile(QStringLiteral("/"), writeFile(QStringLiteral("first.pdf"), data));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    // The count after the first, real transfer. An unchanged count after the second file proves
    // that the registration alone completed it.
    const int storeRequests = m_sandbox.requests(QStringLiteral("/store/upload")).size();
    // The same contents under another name: the service has it, nothing is sent.
    model->addFile(QStringLiteral("/Archive/"), writeFile(QStringLiteral("copy.pdf"), data));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 15000);
    QCOMPARE(m_sandbox.requests(QStringLiteral("/store/upload")).size(), storeRequests);
    QVERIFY(item(QStringLiteral("/Archive/copy.pdf"))->finished);
    QVERIFY(model->allFinished());
}

// The name passes the local checks, and the refusal arrives with the registration answer, so the
// error is polled for. The row then becomes invalid and can only be deleted; a retry would send
// the same name again.
void TestFileSystemUpload::nameRefusedByService()
{
    Model *model = Model::instance();
    model->addFile(QStringLiteral("/"), writeFile(QStringLiteral(".hidden.pdf"), randomBytes(1000)));
    QTRY_COMPARE_WITH_TIMEOUT(item(QStringLiteral("/.hidden.pdf"))->error_code, int(Model::NameRejected), 15000);
    QVERIFY(!item(QStringLiteral("/.hidden.pdf"))->valid);
    const QModelIndex status = model->index(0, Model::StatusColumn);
    QCOMPARE(status.data().toString(), Locale::instance().GetStringFromID("IDS_UPLOAD_FILE_NAME_INVALID"));
    QCOMPARE(status.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 79, 79));
    QCOMPARE(model->index(0, 0).data(Model::ActionRole).toInt(), int(Model::ActionDelete));
    QVERIFY(m_sandbox.requests(QStringLiteral("/store/upload")).isEmpty());
}

void TestFileSystemUpload::cancelWhileSending()
{
    Model *model = Model::instance();
    // With 400 ms per PUT and 6 MiB to send, the transfer is still under way when the row is
    // removed.
    QVERIFY(m_sandbox.setFault(QStringLiteral("/store/upload"), {{"method", "PUT"}, {"delay_ms", 400}}));
    const QString path = writeFile(QStringLiteral("long.mp4"), randomBytes(6 * 1024 * 1024));
    model->addFile(QStringLiteral("/"), path);
    QTRY_VERIFY_WITH_TIMEOUT(model->isTransferring(item(QStringLiteral("/long.mp4"))), 15000);
    // Waits for real progress, so the cancel meets a transfer that has already sent something and
    // not one that is just starting.
    QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("/long.mp4"))->progress > 0, 15000);
    QSignalSpy removed(model, &Model::oneTaskRemoved);
    QSignalSpy all(model, &Model::allTaskFinished);
    // The row goes and both signals come during this call, as the comparisons below don't wait. It
    // was the only row, so removing it also announces that all is done.
    model->remove(row(QStringLiteral("/long.mp4")));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(all.count(), 1);
    QCOMPARE(model->rowCount(), 0);
    // The library no longer knows the path; an unknown path is refused.
    QVERIFY(FileSystemUploader::instance()->cancel(path));
    // A path that was never added gives the same result as the cancelled one above, which shows
    // that nothing of the cancelled transfer is left.
    QVERIFY(FileSystemUploader::instance()->cancel(m_work->filePath(QStringLiteral("never.pdf"))));
    const int puts = m_sandbox.requests(QStringLiteral("/store/upload")).size();
    QTest::qWait(1200);
    // 1200 ms would be time for about three more PUTs at 400 ms each. One is allowed, as it may
    // have been on its way when the cancel came.
    QVERIFY(m_sandbox.requests(QStringLiteral("/store/upload")).size() <= puts + 1);
}

void TestFileSystemUpload::retryAfterRegistrationNetError()
{
    Model *model = Model::instance();
    // "count" 1 spends the fault on the first registration, so the retry gets through without a
    // reset of the sandbox.
    QVERIFY(m_sandbox.setFault(QStringLiteral("/api/v1/netdisk/upload_file"), {{"drop", true}, {"count", 1}}));
    model->addFile(QStringLiteral("/"), writeFile(QStringLiteral("retry.pdf"), randomBytes(5000)));
    QTRY_COMPARE_WITH_TIMEOUT(item(QStringLiteral("/retry.pdf"))->error_code, int(Model::NetError), 30000);
    const QModelIndex status = model->index(0, Model::StatusColumn);
    QCOMPARE(status.data().toString(), Locale::instance().GetStringFromID("IDS_NET_ERROR_PLEASE_RETRY"));
    QCOMPARE(model->index(0, 0).data(Model::ActionRole).toInt(), int(Model::ActionRetry));
    QSignalSpy finished(model, &Model::oneTaskFinished);
    // Retrying uses the existing row, and its error code is back to 0 at the end.
    model->retry(0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(item(QStringLiteral("/retry.pdf"))->error_code, 0);
}

void TestFileSystemUpload::storeFailureOffersRetry_data()
{
    QTest::addColumn<QJsonObject>("fault");
    // These faults have no count and last until the sandbox is reset.
    QTest::newRow("500") << QJsonObject{{"method", "PUT"}, {"status", 500}};
    QTest::newRow("drops") << QJsonObject{{"method", "PUT"}, {"drop", true}};
    // The store stays silent for 6000 ms, well over the 1500 ms stall limit written in
    // initTestCase(), so the transfer gives up before the answer would come.
    QTest::newRow("stalls") << QJsonObject{{"method", "PUT"}, {"stall_ms", 6000}};
}

void TestFileSystemUpload::storeFailureOffersRetry()
{
    QFETCH(QJsonObject, fault);
    Model *model = Model::instance();
    QVERIFY(m_sandbox.setFault(QStringLiteral("/store/upload"), fault));
    model->addFile(QStringLiteral("/"), writeFile(QStringLiteral("broken.pdf"), randomBytes(2 * 1024 * 1024)));
    // A transfer the library gives up is no row waiting for good.
    QTRY_COMPARE_WITH_TIMEOUT(item(QStringLiteral("/broken.pdf"))->error_code, int(Model::NetError), 30000);
    // The row leaves the transferring state and offers a retry, so the user isn't left with a bar
    // that no longer moves.
    QCOMPARE(model->index(0, 0).data(Model::ActionRole).toInt(), int(Model::ActionRetry));
    QVERIFY(!model->isTransferring(item(QStringLiteral("/broken.pdf"))));
    // Lifts the fault before the retry; otherwise the second attempt would fail like the first.
    QVERIFY(m_sandbox.reset());
    QSignalSpy finished(model, &Model::oneTaskFinished);
    model->retry(0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
}

void TestFileSystemUpload::vanishingFileOffersRetry()
{
    Model *model = Model::instance();
    QVERIFY(m_sandbox.setFault(QStringLiteral("/store/upload"), {{"method", "PUT"}, {"delay_ms", 400}}));
    const QString path = writeFile(QStringLiteral("gone.pdf"), randomBytes(4 * 1024 * 1024));
    model->addFile(QStringLiteral("/"), path);
    // The file is deleted after the first progress, so the failure comes from the running transfer
    // and not from the checks made when it was added.
    QTRY_VERIFY_WITH_TIMEOUT(item(QStringLiteral("/gone.pdf"))->progress > 0, 20000);
    QVERIFY(QFile::remove(path));
    // During a transfer a lost file is reported like a network error, which keeps the retry
    // button. The local check names the real reason, ReadError, when the retry is made.
    QTRY_COMPARE_WITH_TIMEOUT(item(QStringLiteral("/gone.pdf"))->error_code, int(Model::NetError), 30000);
    QCOMPARE(model->rowCount(), 1);
    // Retrying a file that is gone is refused by the checks, the row stays.
    model->retry(0);
    QCOMPARE(item(QStringLiteral("/gone.pdf"))->error_code, int(Model::ReadError));
}

// The uploader is addressed by local path, as cancel() shows, and here one path serves two rows.
// Both rows have to finish, and each has to announce it once.
void TestFileSystemUpload::sameFileForTwoFolders()
{
    Model *model = Model::instance();
    QVERIFY(m_sandbox.setFault(QStringLiteral("/store/upload"), {{"method", "PUT"}, {"delay_ms", 150}}));
    const QString path = writeFile(QStringLiteral("twice.pdf"), randomBytes(2 * 1024 * 1024 + 10));
    QSignalSpy finished(model, &Model::oneTaskFinished);
    // Added twice without a pause, so the second folder is asked for while the first upload has
    // not finished.
    model->addFile(QStringLiteral("/"), path);
    model->addFile(QStringLiteral("/Archive/"), path);
    QCOMPARE(model->rowCount(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 40000);
    QVERIFY(item(QStringLiteral("/twice.pdf"))->finished);
    QVERIFY(item(QStringLiteral("/Archive/twice.pdf"))->finished);
    QVERIFY(model->allFinished());
    // Adding it again while done starts the row over.
    model->addFile(QStringLiteral("/"), path);
    QVERIFY(!item(QStringLiteral("/twice.pdf"))->finished);
    // Three announcements from two rows: the row that was started over reports its end again.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 30000);
}

void TestFileSystemUpload::windowClosesWhenAllDone()
{
    QFile css(QStringLiteral(":/skin.css"));
    QVERIFY(css.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
    Model *model = Model::instance();
    QVERIFY(m_sandbox.setFault(QStringLiteral("/store/upload"), {{"method", "PUT"}, {"delay_ms", 700}}));
    // Deleting the last row that is not done closes the window.
    auto *first = new FileSystemUploadWidget;
    // With this attribute closing deletes the widget, so the guard turning null is the proof that
    // the window closed.
    first->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<FileSystemUploadWidget> firstGuard(first);
    first->show();
    // A .txt is refused at once and never starts a transfer, so its removal is the one event that
    // can close the window.
    model->addFile(QStringLiteral("/"), sparseFile(QStringLiteral("other.txt"), 5));
    model->remove(0);
    QTRY_VERIFY(firstGuard.isNull());

    auto *window = new FileSystemUploadWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<FileSystemUploadWidget> guard(window);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->addFiles(QStringLiteral("/Lessons/"), {writeFile(QStringLiteral("slides.pptx"), randomBytes(4 * 1024 * 1024)),
                                                   writeFile(QStringLiteral("图表 1.png"), randomBytes(3000))});
    QCOMPARE(model->rowCount(), 2);
    // Exactly 50 is expected, since the pixel checks below are made for a half-filled bar. The 700
    // ms delay keeps a step in place long enough for the polling to see it.
    QTRY_COMPARE_WITH_TIMEOUT(item(QStringLiteral("/Lessons/slides.pptx"))->progress, 50, 30000);
    const QImage image = window->grab().toImage();
    // Kept for looking at by eye; the test doesn't depend on the save succeeding.
    image.save(QStringLiteral(OV_BIN_DIR "/../tst_filesystem_uploadlist.png"));
    // The bar of the pptx row is filled to about half its 140 px with the blue gradient.
    FileSystemUploadTableView *view = window->tableView();
    const QRect cell = view->visualRect(model->index(row(QStringLiteral("/Lessons/slides.pptx")), Model::BarColumn));
    // The cell is in viewport coordinates and the image shows the whole window, so the bar is
    // moved by the viewport's position in the window.
    const QRect bar = FileSystemUploadTableDelegate::barRect(cell).translated(view->viewport()->mapTo(window, QPoint()));
    // Half of 140 px is 70. The samples at 20 and 60 px lie inside the filled part and the one at
    // 100 px outside, with room for the gradient and for rounding at the edge.
    auto blue = [&](int x) {
        const QColor c = image.pixelColor(x, bar.center().y());
        return c.blue() > 200 && c.red() < 120;
    };
    QVERIFY(blue(bar.left() + 20));
    QVERIFY(blue(bar.left() + 60));
    QVERIFY(!blue(bar.left() + 100));
    // Nobody closes the window here: it has to go by itself once both files are done.
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 30000);
    QVERIFY(model->allFinished());
}

void TestFileSystemUpload::wordDocumentIsConverted()
{
    connectPush();
    // Long enough for the folder to be listed again while the file may still be converting, and
    // short enough for the wait below.
    m_sandbox.control(QStringLiteral("conversion"), {{"delay_ms", 1500}});
    FileSystemHttpHelper folders;
    QSignalSpy created(&folders, &FileSystemHttpHelper::createDirReply);
    folders.createDir(QStringLiteral("/课件"));
    QVERIFY(created.wait(15000));
    // A model of the test's own, apart from the global one, so no other test's rows or filter are
    // in it.
    FileSystemTableModel cloud;
    QSignalSpy listed(&cloud, &FileSystemTableModel::pathChanged);
    QVERIFY(cloud.cd(QStringLiteral("/课件"), false));
    QVERIFY(listed.wait(15000));
    // The folder was asked for without a final slash; the model reports it with one, the form that
    // addFile() is given below.
    QCOMPARE(cloud.currentPath(), QStringLiteral("/课件/"));
    QCOMPARE(cloud.rowCount(), 0);

    Model *model = Model::instance();
    QSignalSpy finished(model, &Model::oneTaskFinished);
    const QByteArray document = wordDocument(QStringLiteral("第一课：分数"));
    QVERIFY(document.startsWith("PK\x03\x04"));
    model->addFile(QStringLiteral("/课件/"), writeFile(QStringLiteral("第一课.docx"), document));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    // The name and folder are not ASCII, so this also shows that the key survives the way to the
    // store and back.
    QCOMPARE(stored(QStringLiteral("/课件/第一课.docx")), document);

    // Re-listed after the upload, as the page does: the file is there, converting or done.
    QVERIFY(cloud.cd(QStringLiteral("/课件/"), false));
    QVERIFY(listed.wait(15000));
    QCOMPARE(cloud.rowCount(), 1);
    FileItem *entry = cloud.itemAt(0);
    QCOMPARE(entry->name, QStringLiteral("第一课.docx"));
    QCOMPARE(entry->kind, int(FileKindWord));
    QVERIFY(entry->isUploadDone());
    QSignalSpy changes(&cloud, &QAbstractItemModel::dataChanged);
    // No cd() follows the last listing, so the new state has to reach the model through the push
    // channel.
    QTRY_COMPARE_WITH_TIMEOUT(cloud.itemAt(0)->trans_status, 2, 20000);
    // A converted file shows no state text; only other states need a word in this column.
    QCOMPARE(cloud.index(0, 2).data().toString(), QString());
}

void TestFileSystemUpload::failingConversionReachesModel()
{
    connectPush();
    // The failure is set in the sandbox with code 1005 and an empty message, so the row has to
    // take its text from the locale and not from the service.
    m_sandbox.control(QStringLiteral("conversion"), {{"delay_ms", 1500}, {"fail_code", 1005}, {"fail_msg", ""}});
    FileSystemTableModel cloud;
    QSignalSpy listed(&cloud, &FileSystemTableModel::pathChanged);
    QVERIFY(cloud.cd(QStringLiteral("/Lessons"), false));
    QVERIFY(listed.wait(15000));
    // This folder may already have files in it, so the test counts from here instead of expecting
    // a single row.
    const int before = cloud.rowCount();
    Model *model = Model::instance();
    QSignalSpy finished(model, &Model::oneTaskFinished);
    model->addFile(QStringLiteral("/Lessons/"), writeFile(QStringLiteral("broken.pptx"), randomBytes(300 * 1024)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QVERIFY(cloud.cd(QStringLiteral("/Lessons/"), false));
    QVERIFY(listed.wait(15000));
    QCOMPARE(cloud.rowCount(), before + 1);
    // Searched by name, as the place of the new file in the listing isn't fixed. The pointer stays
    // usable because the folder isn't listed again afterwards.
    FileItem *entry = nullptr;
    for (FileItem *candidate : cloud.allItems())
        if (candidate->name == QLatin1String("broken.pptx"))
            entry = candidate;
    QVERIFY(entry);
    QTRY_COMPARE_WITH_TIMEOUT(entry->trans_status, 3, 20000);
    QCOMPARE(entry->trans_result_code, 1005);
    // Asked for after the push, so the cells checked belong to the row where the entry is now.
    const int row = int(cloud.allItems().indexOf(entry));
    QCOMPARE(cloud.index(row, 2).data().toString(), Locale::instance().GetStringFromID("IDS_CONVERT_FAILED"));
    QCOMPARE(cloud.index(row, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 79, 79));
}

void TestFileSystemUpload::anotherUserInitialisesAgain()
{
    FileSystemUploader *uploader = FileSystemUploader::instance();
    QVERIFY(uploader);
    const int teacher = uploader->initialisedUid();
    QVERIFY(login(kStudentPhone, QStringLiteral("student-pass")));
    // login() only changes the session. The uploader notices the other user on the next instance()
    // call, so the spy has to be in place before that call and counts one signal after it.
    QSignalSpy again(uploader, &FileSystemUploader::reinitialised);
    QCOMPARE(FileSystemUploader::instance(), uploader);
    QCOMPARE(again.count(), 1);
    // The object stays the same and only its user changes, so pointers and connections to the
    // uploader remain valid across a change of account.
    QVERIFY(uploader->initialisedUid() != teacher);
    QCOMPARE(uploader->initialisedUid(), CurrentUserSession::instance()->uid());
    // The student's file goes with the student's headers.
    Model *model = Model::instance();
    QSignalSpy finished(model, &Model::oneTaskFinished);
    model->addFile(QStringLiteral("/"), writeFile(QStringLiteral("homework.pdf"), randomBytes(70000)));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    // The headers are checked on a real transfer, since a value kept from the teacher would show
    // up there and not in the uid.
    const QJsonArray store = m_sandbox.requests(QStringLiteral("/store/upload"));
    QVERIFY(!store.isEmpty());
    QCOMPARE(headerOf(store.last(), QStringLiteral("X-Key-Telephone")), kStudentPhone);
    // The teacher is logged in again, as the other tests expect that account.
    QVERIFY(login(kTeacherPhone, QStringLiteral("sandbox-pass")));
}

void TestFileSystemUpload::noPhoneNumberLogged()
{
    // The uploader's and the upload list's lines (the user's folder is named after the account).
    const QStringList lines = Test::LogCapture::lines().filter(QStringLiteral("upload"), Qt::CaseInsensitive);
    // Guards against an empty pass: without captured lines the loop below would check nothing and
    // still succeed. The upload_dir line must be there too, as it is the one most likely to carry
    // the account's number.
    QVERIFY(lines.size() > 10);
    QVERIFY(!lines.filter(QStringLiteral("upload_dir")).isEmpty());
    for (const QString &line : lines) {
        QVERIFY2(!line.contains(kTeacherPhone), qPrintable(line));
        QVERIFY2(!line.contains(kStudentPhone), qPrintable(line));
    }
}

// Creates a QApplication and not just a core application, which the upload window and its style
// sheet need.
QTEST_MAIN(TestFileSystemUpload)
#include "tst_filesystemupload.moc"
