// The upload library against the sandbox's store: byte-exact transfers in pieces, progress
// from the worker thread, the headers the store saw, resuming at the stored offset, store
// faults, cancel and shut-down, files that change or vanish, redirects and the store
// address check.

#include "sdk/ferrybox/ferrybox.h"

#include "tests/support/sandboxprocess.h"
#include "tests/support/sanitizerslowdown.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

using OV::Test::kSanitizerSlowdown;
using OV::Test::SandboxProcess;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// The library's stall limit here: short, so that a silent store fails the transfer within
// the test; long enough that a store slowed by a loaded machine is not taken for a silent
// one. Under ThreadSanitizer a store starved of CPU by the instrumented tests beside it was
// seen to take longer than 1.5 s for its first answer.
constexpr int kStallMs = 1500 * kSanitizerSlowdown;
// Phone and uid belong together for the sandbox: storeChecksHeaders() sends the same uid with
// another number and is refused.
const char kPhone[] = "13800000001";
const char kUid[] = "10001";

struct Report
{
    // A copy, so the report does not depend on the library's string after the callback.
    QString path;
    int value = 0;
    bool onCallerThread = false;
};

// What the library reported, from whichever thread.
class Recorder
{
public:
    // Leaves the shut-down flag and the caller thread as they are; init() resets the flag
    // separately.
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reports.clear();
        m_afterShutdown = 0;
    }
    // Runs on the library's worker thread while the test reads, hence the lock. The thread is
    // compared here, as it cannot be found out later.
    void add(const char *path, int value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_shutDown)
            ++m_afterShutdown;
        m_reports.push_back({QString::fromUtf8(path), value, QThread::currentThread() == m_callerThread});
    }
    // Returns a copy made under the lock, so callers can walk through it while new reports come
    // in.
    std::vector<Report> reports() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reports;
    }
    // Takes no lock of its own because reports() does; locking the same std::mutex twice on one
    // thread is not allowed.
    QList<int> values(const QString &path) const
    {
        QList<int> out;
        for (const Report &r : reports()) {
            if (r.path == path)
                out << r.value;
        }
        return out;
    }
    // Looks at the last value only: 100 is success, a negative value a failure. After a failed
    // transfer it stays true until the next one reports, so a test that offers a file again must
    // clear the recorder or wait for the new value.
    bool ended(const QString &path) const
    {
        const QList<int> v = values(path);
        return !v.isEmpty() && (v.last() == 100 || v.last() < 0);
    }
    // Not locked, so it has to be called before the library can start its worker, as
    // initTestCase() does.
    void setCallerThread(QThread *thread) { m_callerThread = thread; }
    void setShutDown(bool down)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shutDown = down;
    }
    int afterShutdown() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_afterShutdown;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Report> m_reports;
    QThread *m_callerThread = nullptr;
    bool m_shutDown = false;
    int m_afterShutdown = 0;
};

// Global so that the plain callback function can reach it and so that it outlives any single test.
Recorder g_recorder;

void onProgress(const char *path, int value, void *)
{
    g_recorder.add(path, value);
}

// The fixed seed makes the content the same on every run, and random words make a piece stored at
// the wrong offset show up. Whole 32-bit words are filled first, then the remaining bytes: 5 MiB +
// 123 leaves three of them.
QByteArray patternBytes(qint64 size, quint32 seed)
{
    QByteArray data(int(size), Qt::Uninitialized);
    QRandomGenerator generator(seed);
    generator.fillRange(reinterpret_cast<quint32 *>(data.data()), int(size / 4));
    for (qint64 i = size / 4 * 4; i < size; ++i)
        data[int(i)] = char(i);
    return data;
}

QString md5Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

// The eleven headers of a cloud-disk upload, for the sandbox's teacher.
FerryboxHeaders cloudHeaders(const QString &netPath, const QByteArray &data)
{
    // The file key is the path with its slashes replaced, so "/lesson.pptx" is stored as
    // "_lesson.pptx", the name later passed to stored(). Size and MD5 come from data, which must
    // therefore be exactly what was written to the local file.
    return {
        {"X-Key-Biz", "orVane"},
        {"X-Key-Uid", kUid},
        {"X-Key-Filekey", utf8(QString(netPath).replace('/', '_'))},
        {"X-File-Type", "7"},
        {"Forward-Service-Name", "orvane_netdisk_sandbox"},
        {"X-Mervik-Uid", kUid},
        {"X-Mervik-Md5", utf8(md5Hex(data))},
        {"X-Mervik-Filepath", utf8(netPath)},
        {"X-Mervik-Filesize", std::to_string(data.size())},
        {"X-Status-Notify", "1"},
        {"X-Key-Telephone", kPhone},
    };
}

// A log upload: few headers, no file key of its own.
FerryboxHeaders logHeaders()
{
    // Without a file key the store's name is made of the order id and the file name: "draft.docx"
    // ends up as "13800000001_20261217_draft.docx".
    return {{"X-Key-Biz", "orVane"}, {"X-File-Type", "1"}, {"X-Key-Order-Id", "13800000001_20261217"},
            {"Forward-Service-Name", "default"}};
}

// The sandbox records headers as an array of name and value pairs. Names are compared without
// regard to case, as HTTP requires, and a missing header gives a null string, which tests tell
// from an empty one with isNull().
QString headerOf(const QJsonObject &request, const QString &name)
{
    for (const QJsonValue &pair : request.value("headers").toArray()) {
        if (pair.toArray().at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            return pair.toArray().at(1).toString();
    }
    return QString();
}

} // namespace

class TestFerrybox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void storeAddress_data();
    void storeAddress();
    void cloudFileArrivesByteExact();
    void faultOnThirdPieceThenResume();
    void damagedResumeStateCountsAsNone_data();
    void damagedResumeStateCountsAsNone();
    void offeredAgainOnceItsEndIsTold();
    void storeFailures_data();
    void storeFailures();
    void redirects_data();
    void redirects();
    void storeChecksHeaders();
    void refusedOffers();
    void cancelByPath();
    void noCallbackAfterShutdown();
    void vanishingFile();
    void changingFileStartsOver();
    void withoutTrackInfoStoredFileIsReported();
    void initialisingAgainTakesTheNewFolder();

private:
    bool initLibrary(const TrackInfo *track = nullptr);
    QString writeLocal(const QString &name, const QByteArray &data);
    QByteArray stored(const QString &key);
    QJsonArray storeRequests(const QString &method) const;
    // Every store request from now on waits this long before it is answered.
    void slowStore(int delayMs);

    SandboxProcess m_sandbox;
    // Kept for the whole run, while m_work is replaced for every test so that no resume state
    // carries over.
    QTemporaryDir m_configDir;
    std::unique_ptr<QTemporaryDir> m_work;
    TrackInfo m_track;
};

void TestFerrybox::initTestCase()
{
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    QFile sandboxConfig(m_sandbox.configPath());
    QVERIFY(sandboxConfig.open(QIODevice::ReadOnly));
    QFile config(m_configDir.filePath("config"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The library reads the store address from the sandbox's own settings and the short stall
    // limit from the added line. The file is flushed and closed when the function returns, before
    // any test starts the library.
    config.write(sandboxConfig.readAll() + "FERRYBOX_STALL_MS=" + QByteArray::number(kStallMs) + "\n");
    m_track.version = "2.0.2.13";
    m_track.uid = 10001;
    m_track.account = kPhone;
    g_recorder.setCallerThread(QThread::currentThread());
}

void TestFerrybox::cleanupTestCase()
{
    // The library goes first, so that no worker is still talking to the sandbox when it stops.
    destroy_upload_sdk();
    m_sandbox.stop();
}

void TestFerrybox::init()
{
    // Several tests count the store's requests or set faults, so each must begin with a fresh
    // sandbox.
    QVERIFY(m_sandbox.reset());
    g_recorder.clear();
    g_recorder.setShutDown(false);
    // Assigning a new folder deletes the previous one with its files and resume states. cleanup()
    // has already shut the library down by then.
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(m_work->isValid());
}

void TestFerrybox::cleanup()
{
    // Also runs after a failed check, so a transfer left behind cannot report into the next test.
    // Tests that shut the library down themselves make this a repeated call.
    destroy_upload_sdk();
}

bool TestFerrybox::initLibrary(const TrackInfo *track)
{
    // The state folder lies inside m_work. The callback is registered before a test can offer a
    // file, so the first report is not missed.
    const bool ready = init_upload_sdk(utf8(m_work->filePath("state")), utf8(m_configDir.path()), track, "test");
    register_progress(onProgress, nullptr);
    return ready;
}

QString TestFerrybox::writeLocal(const QString &name, const QByteArray &data)
{
    // Opening for writing empties an existing file, which withoutTrackInfoStoredFileIsReported()
    // uses to change one. The data is on disk on return, as the file closes at the end of the
    // function, and an empty result means that writing failed.
    const QString path = m_work->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        return QString();
    return path;
}

QByteArray TestFerrybox::stored(const QString &key)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(m_sandbox.baseUrl(0) + "store/files/"
                                                            + QString::fromUtf8(QUrl::toPercentEncoding(key)))));
    // The spy also runs the event loop the reply needs. isFinished() is asked first, since waiting
    // for a signal that has already been sent would use up the whole minute.
    QSignalSpy done(reply, &QNetworkReply::finished);
    // Generous: 20 MiB from a store on a loaded machine.
    if (!reply->isFinished())
        done.wait(60000);
    // The marker keeps a file the store does not have apart from an empty one, and from one whose
    // download failed half-way.
    const QByteArray data = reply->isFinished() && reply->error() == QNetworkReply::NoError
                                ? reply->readAll()
                                : QByteArray("<missing>");
    reply->deleteLater();
    return data;
}

// Separates the PUT requests that carry the pieces from the POST requests around them.
QJsonArray TestFerrybox::storeRequests(const QString &method) const
{
    QJsonArray out;
    for (const QJsonValue &request : m_sandbox.requests("/store/upload")) {
        if (request.toObject().value("method").toString() == method)
            out.append(request);
    }
    return out;
}

void TestFerrybox::slowStore(int delayMs)
{
    // The delay applies to PUT requests, so a transfer takes at least this long for each piece of
    // 1 MiB. A failed check leaves this helper but not the test that called it.
    QVERIFY(m_sandbox.setFault("/store/upload", {{"method", "PUT"}, {"delay_ms", delayMs}}));
}

void TestFerrybox::storeAddress_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<bool>("ready");
    // HTTPS is accepted for any host, plain HTTP just for a literal loopback address. Nothing has
    // to be listening there, as this is decided while starting the library.
    QTest::newRow("https anywhere") << "FERRYBOX_UPLOAD_URL=https://store.example.com/upload" << true;
    // Blanks around the key, the equals sign and the value are ignored.
    QTest::newRow("loopback http") << "  FERRYBOX_UPLOAD_URL = http://127.0.0.1:9/store/upload " << true;
    QTest::newRow("loopback v6") << "FERRYBOX_UPLOAD_URL=http://[::1]:9/store/upload" << true;
    // A name has to be resolved first and could lead elsewhere, so it does not count as a loopback
    // address.
    QTest::newRow("localhost by name") << "FERRYBOX_UPLOAD_URL=http://localhost:9/store/upload" << false;
    QTest::newRow("plain http elsewhere") << "FERRYBOX_UPLOAD_URL=http://10.0.0.1/store/upload" << false;
    QTest::newRow("credentials in address") << "FERRYBOX_UPLOAD_URL=https://user:pw@store.example.com/" << false;
    QTest::newRow("other scheme") << "FERRYBOX_UPLOAD_URL=ftp://store.example.com/" << false;
    QTest::newRow("commented out") << "// FERRYBOX_UPLOAD_URL=https://store.example.com/" << false;
    QTest::newRow("no key") << "HTTP_COURSE_SERVICE_HOST=http://127.0.0.1:9/" << false;
}

void TestFerrybox::storeAddress()
{
    QFETCH(QString, config);
    QFETCH(bool, ready);
    QTemporaryDir dir;
    QFile file(dir.filePath("config"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(config.toUtf8() + "\n");
    // Closed explicitly, because buffered bytes would not yet be visible to the library reading
    // the file in the next line.
    file.close();
    QCOMPARE(init_upload_sdk(utf8(m_work->path()), utf8(dir.path()), &m_track, "test"), ready);
    FerryboxHeaders headers = logHeaders();
    const QString path = writeLocal("a.txt", "abc");
    // An offer is accepted exactly when the library started. The outcome of the transfer does not
    // matter, so the library is shut down right away.
    QCOMPARE(upload_file(path.toUtf8().constData(), headers) == kFerryboxAccepted, ready);
    destroy_upload_sdk();
    // No config file at all.
    QTemporaryDir empty;
    QVERIFY(!init_upload_sdk(utf8(m_work->path()), utf8(empty.path()), &m_track, "test"));
}

void TestFerrybox::cloudFileArrivesByteExact()
{
    QVERIFY(initLibrary(&m_track));
    const QByteArray data = patternBytes(20 * kMiB, 1);
    const QString path = writeLocal("lesson.pptx", data);
    // Read-only, so the upload succeeds only if the library does not ask for write access.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    const QDateTime modified = QFileInfo(path).lastModified();
    const QString netPath = "/lesson.pptx";
    FerryboxHeaders headers = cloudHeaders(netPath, data);

    QCOMPARE(upload_file(path.toUtf8().constData(), headers), int(kFerryboxAccepted));
    QTRY_VERIFY_WITH_TIMEOUT(g_recorder.ended(path), 30000);

    const QList<int> values = g_recorder.values(path);
    QCOMPARE(values.last(), 100);
    QCOMPARE(values.count(100), 1);
    // Strictly rising: a percentage is not reported twice and never falls back.
    for (int i = 1; i < values.size(); ++i)
        QVERIFY2(values.at(i) > values.at(i - 1), qPrintable(QString::number(values.at(i))));
    QCOMPARE(values.first(), 0);
    // Callbacks come from the worker, so a receiver has to be ready for calls from another thread.
    for (const Report &report : g_recorder.reports())
        QVERIFY(!report.onCallerThread);

    QCOMPARE(stored("_lesson.pptx"), data);
    // The library only read the file.
    QCOMPARE(QFileInfo(path).lastModified(), modified);

    // Twenty pieces of at most 1 MiB, each with its offset and the eleven headers.
    const QJsonArray puts = storeRequests("PUT");
    QCOMPARE(puts.size(), 20);
    for (int i = 0; i < puts.size(); ++i) {
        const QJsonObject put = puts.at(i).toObject();
        QCOMPARE(put.value("body_length").toInt(), int(kMiB));
        // The offset is the number of bytes before the piece, so the fourth piece carries 3145728.
        QCOMPARE(headerOf(put, "X-Ferry-Offset"), QString::number(i * kMiB));
        for (const auto &header : headers)
            QCOMPARE(headerOf(put, QString::fromStdString(header.first)), QString::fromStdString(header.second));
    }
    const QJsonObject first = puts.first().toObject();
    QCOMPARE(headerOf(first, "X-Mervik-Filepath"), netPath);
    QCOMPARE(headerOf(first, "X-Key-Filekey"), QStringLiteral("_lesson.pptx"));
    QCOMPARE(headerOf(first, "X-Key-Telephone"), QString::fromLatin1(kPhone));
    // Client version and environment are not among the caller's headers. They come from the track
    // info and from the "test" argument at the start.
    QCOMPARE(headerOf(first, "X-Ferry-Client"), QStringLiteral("2.0.2.13"));
    QCOMPARE(headerOf(first, "X-Ferry-Env"), QStringLiteral("test"));

    // The resume state is named by a hash of the key, never by the key itself.
    const QStringList states = QDir(m_work->filePath("state/ferrybox")).entryList(QDir::Files);
    const QString hash = QString::fromLatin1(QCryptographicHash::hash("_lesson.pptx", QCryptographicHash::Sha256).toHex());
    // The comparison covers the whole folder, so no temporary file may be left beside the state
    // either.
    QCOMPARE(states, QStringList{hash + ".state"});
}

void TestFerrybox::faultOnThirdPieceThenResume()
{
    QVERIFY(initLibrary(&m_track));
    // Six pieces: five of 1 MiB and a last one of 123 bytes.
    const QByteArray data = patternBytes(5 * kMiB + 123, 2);
    const QString path = writeLocal("clip.mp4", data);
    FerryboxHeaders headers = cloudHeaders("/clip.mp4", data);
    // Lets two pieces through, fails one and then behaves normally again.
    QVERIFY(m_sandbox.setFault("/store/upload", {{"method", "PUT"}, {"after", 2}, {"count", 1}, {"status", 500}}));

    QCOMPARE(upload_file(path.toUtf8().constData(), headers), int(kFerryboxAccepted));
    QTRY_VERIFY_WITH_TIMEOUT(g_recorder.ended(path), 20000);
    QCOMPARE(g_recorder.values(path).last(), int(kFerryboxRefused));

    // Offered again, it asks the store and goes on after the two pieces it holds.
    QCOMPARE(upload_file(path.toUtf8().constData(), headers), int(kFerryboxAccepted));
    // Waits for the value and not for ended(), which is still true from the refusal above.
    QTRY_COMPARE_WITH_TIMEOUT(g_recorder.values(path).last(), 100, 20000);
    const QJsonArray puts = storeRequests("PUT");
    QStringList offsets;
    for (const QJsonValue &put : puts)
        offsets << headerOf(put.toObject(), "X-Ferry-Offset");
    // 2097152 appears twice, for the piece that failed and for the same piece after resuming. The
    // two before it are not sent again.
    QCOMPARE(offsets, (QStringList{"0", "1048576", "2097152", "2097152", "3145728", "4194304", "5242880"}));
    QCOMPARE(stored("_clip.mp4"), data);
    QCOMPARE(g_recorder.values(path).count(100), 1);
}

void TestFerrybox::damagedResumeStateCountsAsNone_data()
{
    QTest::addColumn<QByteArray>("state");
    // {path} and {store} stand for the values a sound file of this transfer would hold.
    const QByteArray tail("size=1\nmtime=1\ninode=1\nstate=done\n");
    // An escape is a percent sign with two hex digits. This row and the four after it each break
    // that rule in one place and leave the other lines readable.
    QTest::newRow("bad escape in the key") << QByteArray("key=_resume%ZZ.txt\npath={path}\nstore={store}\n" + tail);
    QTest::newRow("escape cut short") << QByteArray("key=_resume.txt\npath={path}%4\nstore={store}\n" + tail);
    QTest::newRow("lone percent at the end") << QByteArray("key=_resume.txt\npath={path}\nstore={store}%\n" + tail);
    // A general number parser would take "-1" for a number, and in the next row skip the blank
    // before the 1. Both must be rejected.
    QTest::newRow("signed escape") << QByteArray("key=_resume.txt\npath=%-1{path}\nstore={store}\n" + tail);
    QTest::newRow("escape with a space") << QByteArray("key=_resume.txt\npath=% 1{path}\nstore={store}\n" + tail);
    // Twenty digits exceed the range of a 64-bit integer, so the conversion has to notice the
    // overflow.
    QTest::newRow("size out of range")
        << QByteArray("key=_resume.txt\npath={path}\nstore={store}\nsize=99999999999999999999\nmtime=1\ninode=1\nstate=done\n");
    QTest::newRow("size not a number")
        << QByteArray("key=_resume.txt\npath={path}\nstore={store}\nsize=12kb\nmtime=1\ninode=1\n");
    QTest::newRow("empty") << QByteArray();
    // The length is given because the data begins with a zero byte, where a plain C string would
    // end.
    QTest::newRow("binary") << QByteArray("\0\xff%\n%%=\x01\n=%", 12);
}

// A resume file left damaged (by a crash mid-write, a full disk, a hand) is as if there were
// none: the file is sent and the state written anew, at every later start too.
void TestFerrybox::damagedResumeStateCountsAsNone()
{
    QFETCH(QByteArray, state);
    QVERIFY(initLibrary(&m_track));
    const QByteArray data = patternBytes(kMiB + 17, 14);
    const QString path = writeLocal("resume.txt", data);
    // The same name the library derives from the file key, so it finds the prepared file when the
    // upload is offered.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash("_resume.txt", QCryptographicHash::Sha256).toHex());
    const QString stateFile = m_work->filePath("state/ferrybox/" + hash + ".state");
    QVERIFY(QDir().mkpath(QFileInfo(stateFile).path()));
    QFile file(stateFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Path and store address are the real ones, so they give no other reason to discard the state
    // than the damage itself.
    state.replace("{path}", path.toUtf8()).replace("{store}", (m_sandbox.baseUrl(0) + "store/upload").toUtf8());
    QCOMPARE(file.write(state), qint64(state.size()));
    file.close();

    FerryboxHeaders headers = cloudHeaders("/resume.txt", data);
    QCOMPARE(upload_file(path.toUtf8().constData(), headers), int(kFerryboxAccepted));
    QTRY_VERIFY_WITH_TIMEOUT(g_recorder.ended(path), 20000);
    QCOMPARE(g_recorder.values(path).last(), 100);
    QCOMPARE(stored("_resume.txt"), data);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // The file was rewritten from its first line on, and the ending below shows that the transfer
    // was recorded as complete.
    QVERIFY2(written.startsWith("key=_resume.txt\npath=" + path.toUtf8() + "\n"), written.constData());
    QVERIFY2(written.endsWith("\nstate=done\n"), written.constData());
    // Now sound, it says the store holds the file.
    QCOMPARE(upload_file(path.toUtf8().constData(), headers), int(kFerryboxStored));
}

namespace {

// Holds the worker inside the callback that tells a transfer's end until the test lets it go.
struct EndGate
{
    std::mutex mutex;
    std::condition_variable changed;
    // Set by the worker and awaited by the test, while released goes the other way. Both are read
    // and written with the mutex held.
    bool ended = false;
    bool released = false;
};

// Outlives a failed test whose worker still reports.
EndGate g_endGate;

void holdAtEnd(const char *path, int value, void *)
{
    // Recorded before blocking, so the test can already see the final value while the worker is
    // held.
    g_recorder.add(path, value);
    if (value >= 0 && value < 100)
        return;
    EndGate *gate = &g_endGate;
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->ended = true;
    gate->changed.notify_all();
    // The limit keeps a failed test from blocking the worker, and with it the shut-down, for ever.
    // The predicate guards against waking up without a release.
    gate->changed.wait_for(lock, std::chrono::seconds(20), [gate] { return gate->released; });
}

} // namespace

// A transfer whose failure has been told is over: the file may be offered again at once,
// also before the worker has left the callback.
void TestFerrybox::offeredAgainOnceItsEndIsTold()
{
    EndGate &gate = g_endGate;
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        // The gate is global, so flags left by an earlier run have to be cleared before the
        // callback is registered.
        gate.ended = false;
        gate.released = false;
    }
    // Does not use initLibrary(), which would register onProgress instead of the blocking
    // callback.
    QVERIFY(init_upload_sdk(utf8(m_work->filePath("state")), utf8(m_configDir.path()), &m_track, "test"));
    register_progress(holdAtEnd, nullptr);
    const QByteArray data = patternBytes(2 * kMiB, 5);
    const QString path = writeLocal("slides.pdf", data);
    FerryboxHeaders headers = cloudHeaders("/slides.pdf", data);
    QVERIFY(m_sandbox.setFault("/store/upload", {{"method", "PUT"}, {"count", 1}, {"status", 500}}));
    QCOMPARE(upload_file(path.toUtf8().constData(), headers), int(kFerryboxAccepted));
    int again = 1;
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        QVERIFY(gate.changed.wait_for(lock, std::chrono::seconds(30), [&gate] { return gate.ended; }));
        // The library is called without the gate's lock, so the test never holds it while waiting
        // for something inside the library.
        lock.unlock();
        again = upload_file(path.toUtf8().constData(), headers);
        lock.lock();
        gate.released = true;
        gate.changed.notify_all();
    }
    QCOMPARE(g_recorder.values(path).last(), int(kFerryboxRefused));
    QCOMPARE(again, int(kFerryboxAccepted));
    // The end of the second transfer passes the gate at once, because released is still true.
    QTRY_COMPARE_WITH_TIMEOUT(g_recorder.values(path).last(), 100, 20000);
    QCOMPARE(stored("_slides.pdf"), data);
}

void TestFerrybox::storeFailures_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<int>("progress");
    QTest::newRow("answers 500") << QJsonObject{{"status", 500}} << int(kFerryboxRefused);
    QTest::newRow("drops the connection") << QJsonObject{{"drop", true}} << int(kFerryboxNetworkFailed);
    // The store stays silent far longer than the stall limit.
    const int silentMs = 16 * kStallMs / 3; // 8 s in a plain build
    // The answer begins and then stops, whereas the next row sends nothing at all. The stall limit
    // has to cover both.
    QTest::newRow("stalls mid-answer") << QJsonObject{{"stall_ms", silentMs}} << int(kFerryboxNetworkFailed);
    QTest::newRow("never answers") << QJsonObject{{"delay_ms", silentMs}} << int(kFerryboxNetworkFailed);
    // An answer that arrives but cannot be understood counts as a refusal, not as a network
    // failure.
    QTest::newRow("answers no JSON") << QJsonObject{{"body", "busy"}} << int(kFerryboxRefused);
}

void TestFerrybox::storeFailures()
{
    QFETCH(QJsonObject, fault);
    QFETCH(int, progress);
    QVERIFY(initLibrary(&m_track));
    const QByteArray data = patternBytes(3 * kMiB, 3);
    const QString path = writeLocal("notes.docx", data);
    FerryboxHeaders headers = cloudHeaders("/notes.docx", data);
    fault.insert("method", "PUT");
    // One affected piece is enough, as the library ends the transfer at the first failure and does
    // not try again by itself.
    fault.insert("count", 1);
    QVERIFY(m_sandbox.setFault("/store/upload", fault));

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(upload_file(path.toUtf8().constData(), headers), int(kFerryboxAccepted));
    QTRY_VERIFY_WITH_TIMEOUT(g_recorder.ended(path), 10 * kStallMs);
    QCOMPARE(g_recorder.values(path).last(), progress);
    // The failure is told once, with no repeat for the pieces that were not sent.
    QCOMPARE(g_recorder.values(path).count(progress), 1);
    // A silent store is given up after the stall limit, not after the store's delay.
    QVERIFY2(timer.elapsed() < 14 * kStallMs / 3, qPrintable(QString::number(timer.elapsed()))); // 7 s plain
}

void TestFerrybox::redirects_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<int>("progress");
    QTest::newRow("same store") << "{base}store/upload?op=offset" << 100;
    QTest::newRow("another host") << "http://127.0.0.2:{port}/store/upload?op=offset" << int(kFerryboxRedirected);
    QTest::newRow("another port") << "http://127.0.0.1:9/store/upload?op=offset" << int(kFerryboxRedirected);
}

void TestFerrybox::redirects()
{
    QFETCH(QString, location);
    QFETCH(int, progress);
    location.replace("{base}", m_sandbox.baseUrl(0)).replace("{port}", QString::number(m_sandbox.port(0)));
    QVERIFY(initLibrary(&m_track));
    const QByteArray data = patternBytes(kMiB / 2, 4);
    const QString path = writeLocal("a.pdf", data);
    FerryboxHeaders headers = cloudHeaders("/a.pdf", data);
    // Status 307 keeps the method. The fault applies to one POST, so a redirect that is followed
    // finds the normal answer the second time.
    QVERIFY(m_sandbox.setFault("/store/upload", {{"method", "POST"}, {"count", 1}, {"status", 307},
                                                 {"headers", QJsonArray{QJsonArray{"Location", location}}}}));
    QCOMPARE(upload_file(path.toUtf8().constData(), headers), int(kFerryboxAccepted));
    QTRY_VERIFY_WITH_TIMEOUT(g_recorder.ended(path), 10000);
    QCOMPARE(g_recorder.values(path).last(), progress);
    // Negative values are failures. For those the sandbox must have seen the first request and
    // nothing after it.
    if (progress < 0)
        QCOMPARE(m_sandbox.requests("/store/upload").size(), 1);
}

void TestFerrybox::storeChecksHeaders()
{
    QVERIFY(initLibrary(&m_track));
    const QByteArray data = patternBytes(1000, 5);
    const QString path = writeLocal("b.pdf", data);
    FerryboxHeaders headers = cloudHeaders("/b.pdf", data);
    headers["X-Key-Telephone"] = "13800000002";
    QCOMPARE(upload_file(path.toUtf8().constData(), headers), int(kFerryboxAccepted));
    QTRY_VERIFY_WITH_TIMEOUT(g_recorder.ended(path), 10000);
    QCOMPARE(g_recorder.values(path).last(), int(kFerryboxRefused));
    // The refusal comes with the very first request, before any content is sent.
    QCOMPARE(m_sandbox.requests("/store/upload").size(), 1);

    // An MD5 that does not match the content fails the store's final check.
    g_recorder.clear();
    headers = cloudHeaders("/b.pdf", data);
    // Size and path still match, so the content is transferred and the mismatch shows at the end.
    // The store then keeps nothing under the key.
    headers["X-Mervik-Md5"] = utf8(md5Hex("something else"));
    QCOMPARE(upload_file(path.toUtf8().constData(), headers), int(kFerryboxAccepted));
    QTRY_VERIFY_WITH_TIMEOUT(g_recorder.ended(path), 10000);
    QCOMPARE(g_recorder.values(path).last(), int(kFerryboxCheckFailed));
    QCOMPARE(stored("_b.pdf"), QByteArray("<missing>"));
}

void TestFerrybox::refusedOffers()
{
    FerryboxHeaders headers = logHeaders();
    const QString path = writeLocal("x.txt", "x");
    // Offered before the library is started.
    QCOMPARE(upload_file(path.toUtf8().constData(), headers), int(kFerryboxNotReady));
    QVERIFY(initLibrary(&m_track));
    QCOMPARE(upload_file(nullptr, headers), int(kFerryboxBadFile));
    QCOMPARE(upload_file(m_work->filePath("missing.txt").toUtf8().constData(), headers), int(kFerryboxBadFile));
    // A folder exists but is no regular file, so it is turned down like a missing one.
    QCOMPARE(upload_file(m_work->path().toUtf8().constData(), headers), int(kFerryboxBadFile));
    FerryboxHeaders injected = logHeaders();
    // A line break inside a value would end the header and begin another one in the request.
    injected["X-Key-Order-Id"] = "a\r\nX-Evil: 1";
    QCOMPARE(upload_file(path.toUtf8().constData(), injected), int(kFerryboxBadHeaders));
    FerryboxHeaders badName = logHeaders();
    // A header name is a single token in HTTP and may not contain a blank.
    badName["Bad Name"] = "1";
    QCOMPARE(upload_file(path.toUtf8().constData(), badName), int(kFerryboxBadHeaders));

    // The same file while its first offer is still queued or running.
    slowStore(300);
    const QString big = writeLocal("big.txt", patternBytes(2 * kMiB, 6));
    QCOMPARE(upload_file(big.toUtf8().constData(), headers), int(kFerryboxAccepted));
    // Two pieces at 300 ms each keep the first offer going for at least 600 ms, so this one meets
    // it unfinished.
    QCOMPARE(upload_file(big.toUtf8().constData(), headers), int(kFerryboxBusy));
    QTRY_VERIFY_WITH_TIMEOUT(g_recorder.ended(big), 10000);
    QCOMPARE(g_recorder.values(big).last(), 100);
}

void TestFerrybox::cancelByPath()
{
    QVERIFY(initLibrary(&m_track));
    // Non-zero means there was nothing to cancel, here an unknown path and then none at all.
    QVERIFY(cancel_upload(m_work->filePath("unknown.pdf").toUtf8().constData()) != 0);
    QVERIFY(cancel_upload(nullptr) != 0);
    slowStore(150);
    FerryboxHeaders headers = logHeaders();
    const QString running = writeLocal("running.txt", patternBytes(6 * kMiB, 7));
    const QString queued = writeLocal("queued.txt", patternBytes(kMiB, 8));
    const QString after = writeLocal("after.txt", "after");
    QCOMPARE(upload_file(running.toUtf8().constData(), headers), 0);
    QCOMPARE(upload_file(queued.toUtf8().constData(), headers), 0);
    // The default of -100 stands in while the list is empty, so this waits for the first report.
    QTRY_VERIFY_WITH_TIMEOUT(g_recorder.values(running).value(0, -100) >= 0, 10000);

    // The waiting file is cancelled first. In the other order the worker could pick it up as soon
    // as the running one ends.
    QCOMPARE(cancel_upload(queued.toUtf8().constData()), 0);
    QCOMPARE(cancel_upload(running.toUtf8().constData()), 0);
    // Counted after the cancel has returned. From then on the number must not change, not even by
    // a final report.
    const int reportsAtCancel = g_recorder.values(running).size();
    QVERIFY(cancel_upload(running.toUtf8().constData()) != 0);
    // The worker goes on with the next file; once that one is through, the cancelled
    // transfer has long stopped, without a further word.
    QCOMPARE(upload_file(after.toUtf8().constData(), headers), 0);
    QTRY_COMPARE_WITH_TIMEOUT(g_recorder.values(after), QList<int>({0, 100}), 10000);
    QCOMPARE(g_recorder.values(running).size(), reportsAtCancel);
    QVERIFY(!g_recorder.values(running).contains(100));
    // Cancelled while still queued, it never began and so never reported.
    QVERIFY(g_recorder.values(queued).isEmpty());
}

void TestFerrybox::noCallbackAfterShutdown()
{
    QVERIFY(initLibrary(&m_track));
    slowStore(100);
    FerryboxHeaders headers = logHeaders();
    const QString path = writeLocal("long.txt", patternBytes(8 * kMiB, 9));
    QCOMPARE(upload_file(path.toUtf8().constData(), headers), 0);
    // Two reports show that the transfer is under way; with eight pieces at 100 ms each it is
    // still far from its end.
    QTRY_VERIFY_WITH_TIMEOUT(g_recorder.values(path).size() >= 2, 10000);
    destroy_upload_sdk();
    // Set once the shut-down has returned, so reports made during it are not counted.
    g_recorder.setShutDown(true);
    const int reports = g_recorder.values(path).size();
    QCOMPARE(upload_file(path.toUtf8().constData(), headers), int(kFerryboxNotReady));
    QVERIFY(cancel_upload(path.toUtf8().constData()) != 0);

    // Started again, the library sends a new file to its end; the old transfer stays over.
    QVERIFY(initLibrary(&m_track));
    const QString next = writeLocal("next.txt", "next");
    QCOMPARE(upload_file(next.toUtf8().constData(), headers), 0);
    QTRY_COMPARE_WITH_TIMEOUT(g_recorder.values(next), QList<int>({0, 100}), 10000);
    QCOMPARE(g_recorder.values(path).size(), reports);
    // The flag stays set during the second run, so the 0 and 100 of next.txt are counted here. A
    // third would have come from the old transfer.
    QCOMPARE(g_recorder.afterShutdown(), 2);
}

void TestFerrybox::vanishingFile()
{
    QVERIFY(initLibrary(&m_track));
    slowStore(150);
    FerryboxHeaders headers = logHeaders();
    const QString path = writeLocal("gone.txt", patternBytes(4 * kMiB, 10));
    QCOMPARE(upload_file(path.toUtf8().constData(), headers), 0);
    // The second report is above 0, so content has been sent, and three of the four pieces may
    // still be outstanding.
    QTRY_VERIFY_WITH_TIMEOUT(g_recorder.values(path).value(1, -100) > 0, 10000);
    QVERIFY(QFile::remove(path));
    QTRY_VERIFY_WITH_TIMEOUT(g_recorder.ended(path), 10000);
    // On POSIX systems an open file stays readable after its name is removed, yet the transfer
    // must end as lost and not go through.
    QCOMPARE(g_recorder.values(path).last(), int(kFerryboxFileLost));
}

void TestFerrybox::changingFileStartsOver()
{
    QVERIFY(initLibrary(&m_track));
    slowStore(150);
    const QByteArray before = patternBytes(4 * kMiB, 11);
    const QString path = writeLocal("draft.docx", before);
    FerryboxHeaders headers = logHeaders();
    QCOMPARE(upload_file(path.toUtf8().constData(), headers), 0);
    QTRY_VERIFY_WITH_TIMEOUT(g_recorder.values(path).value(1, -100) > 0, 10000);

    // Saved anew (written aside and moved over, as editors do).
    const QByteArray after = patternBytes(3 * kMiB + 7, 12);
    // In the same folder, so the rename stays within one file system and replaces the old file in
    // a single step.
    const QString aside = writeLocal("draft.docx.new", after);
    QVERIFY(::rename(aside.toUtf8().constData(), path.toUtf8().constData()) == 0);
    QTRY_VERIFY_WITH_TIMEOUT(g_recorder.ended(path), 20000);
    QCOMPARE(g_recorder.values(path).last(), 100);
    QCOMPARE(stored("13800000001_20261217_draft.docx"), after);
    const QJsonArray posts = storeRequests("POST");
    QCOMPARE(headerOf(posts.first().toObject(), "X-Ferry-Restart"), QStringLiteral("0"));
    // The first request asks to continue where the store is. After the change the second one tells
    // it to begin again, so the old pieces are not mixed with the new.
    QCOMPARE(headerOf(posts.at(1).toObject(), "X-Ferry-Restart"), QStringLiteral("1"));
}

void TestFerrybox::withoutTrackInfoStoredFileIsReported()
{
    QVERIFY(initLibrary(nullptr));
    FerryboxHeaders headers = logHeaders();
    const QByteArray data = patternBytes(1500, 13);
    const QString path = writeLocal("Classroom_2026.txt", data);
    QCOMPARE(upload_file(path.toUtf8().constData(), headers), 0);
    QTRY_COMPARE_WITH_TIMEOUT(g_recorder.values(path), QList<int>({0, 100}), 10000);
    const QJsonObject put = storeRequests("PUT").first().toObject();
    // Without track info the headers are left out altogether; an empty header would not be null.
    QVERIFY(headerOf(put, "X-Ferry-Client").isNull());
    QVERIFY(headerOf(put, "X-Ferry-Uid").isNull());

    // The same file again: the store holds it, nothing is sent.
    const int requests = m_sandbox.requests().size();
    QCOMPARE(upload_file(path.toUtf8().constData(), headers), int(kFerryboxStored));
    // The unchanged request count shows that the answer came from the local resume state without
    // asking the store.
    QCOMPARE(m_sandbox.requests().size(), requests);
    // Changed, it is sent again.
    QVERIFY(!writeLocal("Classroom_2026.txt", data + "more").isEmpty());
    QCOMPARE(upload_file(path.toUtf8().constData(), headers), 0);
    // Counts the 100s, since ended() is still true from the first transfer.
    QTRY_COMPARE_WITH_TIMEOUT(g_recorder.values(path).count(100), 2, 10000);
}

void TestFerrybox::initialisingAgainTakesTheNewFolder()
{
    QVERIFY(initLibrary(&m_track));
    TrackInfo other{"2.0.2.13", 10002, "13800000002"};
    // Started again without a shut-down in between. The callback registered by initLibrary() stays
    // in force, as the reports below arrive.
    QVERIFY(init_upload_sdk(utf8(m_work->filePath("second")), utf8(m_configDir.path()), &other, "test"));
    FerryboxHeaders headers = logHeaders();
    const QString path = writeLocal("c.txt", "ccc");
    QCOMPARE(upload_file(path.toUtf8().constData(), headers), 0);
    QTRY_COMPARE_WITH_TIMEOUT(g_recorder.values(path), QList<int>({0, 100}), 10000);
    QCOMPARE(QDir(m_work->filePath("second/ferrybox")).entryList(QDir::Files).size(), 1);
    // The first folder was never created, because no file was offered while it was in use.
    QVERIFY(!QDir(m_work->filePath("state/ferrybox")).exists());
    // The uid comes from the newer track info, so the second start replaced that as well as the
    // folder.
    QCOMPARE(headerOf(storeRequests("PUT").first().toObject(), "X-Ferry-Uid"), QStringLiteral("10002"));
}

QTEST_MAIN(TestFerrybox)
#include "tst_ferrybox.moc"
