/*
 * Checks the one shared session record, the folders derived from its account, the local names
 * given to downloaded files, and the parsing of a login reply. The cache root is moved to a
 * temporary folder before the first record is created, because the record's cache paths are built
 * from it. Tests then create a record, either by account or from a login reply, and read it back
 * through instance(). The record is static state, so it is destroyed after every test function and
 * data row. The parsing tests use a bare LoginResponse and need no record.
 */
#include "orvane/common/currentusersession.h"
#include "orvane/common/globalconfig.h"
#include "orvane/common/loginresponse.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

using OV::CurrentUserSession;
using OV::GlobalConfig;
using OV::LoginResponse;

class TstCurrentUserSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void foldersOfTheAccount();
    void initFromLoginAfterCreateKeepsAccount();
    void initFromLoginCreatesRecord();
    void destroyWithoutRecord();
    void accountCannotLeaveTheCacheRoot();
    void tempFilePathFor_data();
    void tempFilePathFor();
    void tempFilePathWithoutLogin();
    void loginResponse_data();
    void loginResponse();

private:
    QTemporaryDir m_root;
    // Ends with a separator, so the tests append the account directly to it.
    QString m_cacheRoot;
};

void TstCurrentUserSession::initTestCase()
{
    QVERIFY(m_root.isValid());
    // A cache root of the form "<volume root>/Pelora/", as the settings store leaves it.
    m_cacheRoot = m_root.filePath(QStringLiteral("Pelora")) + QDir::separator();
    GlobalConfig::instance().SetDataCacheDir(m_cacheRoot);
}

// Qt Test calls this after each function and each data row. Without it the next create() would
// find the old record and leave it unchanged.
void TstCurrentUserSession::cleanup()
{
    CurrentUserSession::destroy();
}

void TstCurrentUserSession::foldersOfTheAccount()
{
    CurrentUserSession::create(QStringLiteral("13800000010"));
    CurrentUserSession *s = CurrentUserSession::instance();
    QVERIFY(s);
    QCOMPARE(s->account(), QStringLiteral("13800000010"));
    // create() sets only the account; the uid and token stay at their defaults until a login reply
    // arrives.
    QCOMPARE(s->uid(), 0);
    QCOMPARE(s->token(), QString());
    // This folder lies under the general data folder, while the other three lie under the cache
    // root.
    QCOMPARE(s->userDataDir(), GlobalConfig::dataFolder() + "/13800000010");
    // Only this path ends with a slash, so code that joins a file name to the others has to add
    // one.
    QCOMPARE(s->coursewareCacheDir(), m_cacheRoot + "13800000010/coursewares/");
    QCOMPARE(s->replayDir(), m_cacheRoot + "13800000010/replays");
    QCOMPARE(s->tempDir(), m_cacheRoot + "13800000010/temp");
    // The folders must exist on disk once create() returns.
    for (const QString &dir : {s->userDataDir(), s->coursewareCacheDir(), s->replayDir(), s->tempDir()})
        QVERIFY2(QFileInfo(dir).isDir(), qPrintable(dir));

    // A second create leaves the record alone.
    CurrentUserSession::create(QStringLiteral("other"));
    QCOMPARE(CurrentUserSession::instance(), s);
    QCOMPARE(s->account(), QStringLiteral("13800000010"));
}

// The reply carries a different phone number on purpose. The account given to create() wins, since
// the folders already hang on it, while the remaining fields are taken from the reply.
void TstCurrentUserSession::initFromLoginAfterCreateKeepsAccount()
{
    CurrentUserSession::create(QStringLiteral("13800000011"));
    LoginResponse reply;
    reply.phoneno = QStringLiteral("13899999999");
    reply.uid = 4242;
    reply.token = QStringLiteral("tok-1");
    reply.nick_name = QStringLiteral("Mei");
    reply.photo_url = QStringLiteral("https://img.example/a.png");
    reply.biz_role = 2;
    reply.biz_type = 3;
    reply.monitor = 1;
    CurrentUserSession::initFromLogin(reply);

    CurrentUserSession *s = CurrentUserSession::instance();
    QVERIFY(s);
    QCOMPARE(s->account(), QStringLiteral("13800000011"));
    QCOMPARE(s->tempDir(), m_cacheRoot + "13800000011/temp");
    QCOMPARE(s->uid(), 4242);
    QCOMPARE(s->token(), QStringLiteral("tok-1"));
    QCOMPARE(s->nickName(), QStringLiteral("Mei"));
    QCOMPARE(s->photoUrl(), QStringLiteral("https://img.example/a.png"));
    QCOMPARE(s->bizRole(), 2);
    QCOMPARE(s->bizType(), 3);
    QCOMPARE(s->monitor(), 1);
}

// With no record present, initFromLogin() makes one and takes the account from the reply's
// phoneno.
void TstCurrentUserSession::initFromLoginCreatesRecord()
{
    LoginResponse reply;
    reply.phoneno = QStringLiteral("13800000012");
    reply.uid = 7;
    CurrentUserSession::initFromLogin(reply);
    QVERIFY(CurrentUserSession::instance());
    QCOMPARE(CurrentUserSession::instance()->account(), QStringLiteral("13800000012"));
    QCOMPARE(CurrentUserSession::instance()->uid(), 7);
}

void TstCurrentUserSession::destroyWithoutRecord()
{
    // Holds because cleanup() ran after the test before this one.
    QVERIFY(!CurrentUserSession::instance());
    CurrentUserSession::destroy();
    QVERIFY(!CurrentUserSession::instance());
}

// The account itself is kept as given; only the folder name made from it is changed, so that ".."
// parts cannot climb out of the root.
void TstCurrentUserSession::accountCannotLeaveTheCacheRoot()
{
    CurrentUserSession::create(QStringLiteral("../../escape"));
    CurrentUserSession *s = CurrentUserSession::instance();
    QCOMPARE(s->account(), QStringLiteral("../../escape"));
    QCOMPARE(QFileInfo(s->tempDir()).absolutePath(),
             QFileInfo(m_cacheRoot + CurrentUserSession::folderNameFor(s->account())).absoluteFilePath());
    // cleanPath() resolves ".." and drops the trailing separator. The slash is put back so that a
    // sibling folder whose name merely starts like the root does not count as inside it.
    QVERIFY(QDir::cleanPath(s->tempDir()).startsWith(QDir::cleanPath(m_cacheRoot) + "/"));
    QCOMPARE(CurrentUserSession::folderNameFor(QStringLiteral("..")), QStringLiteral("_.."));
}

void TstCurrentUserSession::tempFilePathFor_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name"); // what follows "<temp>/"; null = empty result

    QTest::newRow("plain") << "https://cdn.example/x/score.png" << "score.png";
    QTest::newRow("encoded blank") << "https://cdn.example/x/my%20icon.png" << "my icon.png";
    // An empty name is not a refusal: the result is the temp folder with a slash after it.
    QTest::newRow("no file name") << "https://cdn.example/x/" << "";
    QTest::newRow("query ignored") << "https://cdn.example/a.png?sig=1/2" << "a.png";
    // Decoding gives "../../evil.sh", of which only the part after the last slash is used. In the
    // next row the decoded name is ".." itself, so nothing usable remains and it is refused.
    QTest::newRow("encoded slashes") << "https://cdn.example/..%2F..%2Fevil.sh" << "evil.sh";
    QTest::newRow("encoded dot dot") << "https://cdn.example/%2E%2E" << QString();
    QTest::newRow("encoded backslash") << "https://cdn.example/..%5C..%5Cevil" << QString();
    QTest::newRow("empty url") << "" << QString();
}

void TstCurrentUserSession::tempFilePathFor()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    CurrentUserSession::create(QStringLiteral("13800000013"));
    const QString temp = CurrentUserSession::instance()->tempDir();
    // ignoreMessage() also fails the test if the warning never comes, so this checks that a
    // refusal is logged. The empty URL is left out because no warning is expected for it.
    if (name.isNull() && !url.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Temporary file name refused")));
    const QString path = CurrentUserSession::tempFilePathFor(QUrl(url));
    if (name.isNull()) {
        QCOMPARE(path, QString());
        return;
    }
    QCOMPARE(path, temp + "/" + name);
    // Compares the parent folder as well, so a name that moved the file elsewhere would be caught.
    if (!name.isEmpty())
        QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(temp).absoluteFilePath());
}

void TstCurrentUserSession::tempFilePathWithoutLogin()
{
    QCOMPARE(CurrentUserSession::tempFilePathFor(QUrl(QStringLiteral("https://cdn.example/a.png"))),
             QString());
}

void TstCurrentUserSession::loginResponse_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("isObject");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("uid");
    QTest::addColumn<QString>("phoneno");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("bizType");

    QTest::newRow("full") << QByteArray(R"({"code":0,"msg":"ok","uid":88,"phoneno":"13800000014",
        "token":"t","photo_url":"p","nick_name":"n","biz_role":1,"biz_type":2,"monitor":1})")
                          << true << 0 << 88 << "13800000014" << "t" << 2;
    QTest::newRow("missing keys") << QByteArray(R"({"code":5})") << true << 5 << 0 << "" << "" << 0;
    // Text and numbers are converted both ways. 13800000015 is larger than a 32-bit int can hold,
    // so it must not pass through one on its way to text.
    QTest::newRow("numbers as text") << QByteArray(R"({"code":"0","uid":"91","phoneno":13800000015})")
                                     << true << 0 << 91 << "13800000015" << "" << 0;
    // A value that cannot be converted leaves its field at the default. The code is absent here
    // and therefore stays -1, not 0.
    QTest::newRow("wrong types dropped") << QByteArray(R"({"uid":{"a":1},"token":[1],"biz_type":"x"})")
                                         << true << -1 << 0 << "" << "" << 0;
    QTest::newRow("array") << QByteArray("[1,2]") << false << -1 << 0 << "" << "" << 0;
    QTest::newRow("not json") << QByteArray("<html>") << false << -1 << 0 << "" << "" << 0;
}

void TstCurrentUserSession::loginResponse()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, isObject);
    QFETCH(int, code);
    QFETCH(int, uid);
    QFETCH(QString, phoneno);
    QFETCH(QString, token);
    QFETCH(int, bizType);

    const QJsonDocument doc = QJsonDocument::fromJson(json);
    const QJsonValue value = doc.isObject() ? QJsonValue(doc.object())
                             : doc.isArray() ? QJsonValue(doc.array()) : QJsonValue();
    // A fresh reply for each row, so fields the JSON does not set show their defaults.
    LoginResponse reply;
    QCOMPARE(reply.fromJson(value), isObject);
    QCOMPARE(reply.code, code);
    QCOMPARE(reply.uid, uid);
    QCOMPARE(reply.phoneno, phoneno);
    QCOMPARE(reply.token, token);
    QCOMPARE(reply.biz_type, bizType);
}

// Written out by hand because the application name and the test mode of QStandardPaths must be set
// before the tests ask for folders. qExec() returns the number of failed tests, so the exit code
// is zero only when all pass.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pelora"));
    QStandardPaths::setTestModeEnabled(true);
    TstCurrentUserSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_currentusersession.moc"
