// The remembered password's key with a real Secret Service: a gnome-keyring-daemon of the
// test's own on a session bus of its own (the program runs itself again under
// dbus-run-session). Skipped, saying why, only when that bus or daemon cannot start.
#include "orvane/common/passwordprotection.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <unistd.h>

#include <vector>

using OV::PasswordProtection::KeyStore;

namespace {

const char kUnderSessionBus[] = "OV_TEST_UNDER_DBUS_RUN_SESSION";
QString g_noBusReason;

} // namespace

class TestPasswordKeyring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void keyGoesToTheSecretService();
    void keyIsReadOffTheCallingThread();
    void keyFileSealsStillOpen();

private:
    QTemporaryDir m_dir;
    QProcess m_keyring;
};

void TestPasswordKeyring::initTestCase()
{
    QVERIFY(m_dir.isValid());
    if (!g_noBusReason.isEmpty())
        QSKIP(qPrintable(g_noBusReason));
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        QSKIP("no session bus: dbus-run-session gave none");
    // Its keyrings land in the test's own home (ov_add_test sets XDG_DATA_HOME); the
    // password on stdin makes and unlocks the login keyring.
    m_keyring.setProgram(QStringLiteral("gnome-keyring-daemon"));
    m_keyring.setArguments({QStringLiteral("--foreground"), QStringLiteral("--replace"),
                            QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
    m_keyring.start();
    if (!m_keyring.waitForStarted(10000))
        QSKIP(qPrintable(QStringLiteral("gnome-keyring-daemon did not start: ") + m_keyring.errorString()));
    m_keyring.write("test-keyring-password");
    m_keyring.closeWriteChannel();
    // It names its control folder once it serves.
    QByteArray said;
    QDeadlineTimer deadline(15000);
    while (!said.contains("GNOME_KEYRING_CONTROL") && m_keyring.state() == QProcess::Running && !deadline.hasExpired()) {
        m_keyring.waitForReadyRead(200);
        said += m_keyring.readAllStandardOutput();
    }
    if (!said.contains("GNOME_KEYRING_CONTROL")) {
        const QByteArray errors = m_keyring.readAllStandardError();
        m_keyring.kill();
        m_keyring.waitForFinished(5000);
        QSKIP(qPrintable(QStringLiteral("gnome-keyring-daemon did not serve: ") + QString::fromLocal8Bit(errors)));
    }
}

void TestPasswordKeyring::cleanupTestCase()
{
    if (m_keyring.state() != QProcess::NotRunning) {
        m_keyring.terminate();
        if (!m_keyring.waitForFinished(5000)) {
            m_keyring.kill();
            m_keyring.waitForFinished(5000);
        }
    }
}

void TestPasswordKeyring::init()
{
    // A key file here would show the Secret Service was passed over.
    OV::PasswordProtection::setKeyFilePath(m_dir.filePath(QStringLiteral("passed-over.key")));
}

// The Secret Service answers, so the key is kept there, never in a file; a process that
// forgot the key finds it there again.
void TestPasswordKeyring::keyGoesToTheSecretService()
{
    const QByteArray sealed = OV::protectRememberedPassword(QStringLiteral("13800000001"), QStringLiteral("sandbox-pass"));
    QVERIFY(OV::PasswordProtection::isSealed(sealed));
    QCOMPARE(OV::PasswordProtection::keyStore(), KeyStore::SecretService);
    QVERIFY(!QFileInfo::exists(OV::PasswordProtection::keyFilePath()));
    OV::PasswordProtection::forgetKey();
    QCOMPARE(OV::unprotectRememberedPassword(QStringLiteral("13800000001"), sealed), QStringLiteral("sandbox-pass"));
    QCOMPARE(OV::PasswordProtection::keyStore(), KeyStore::SecretService);
    QVERIFY(!QFileInfo::exists(OV::PasswordProtection::keyFilePath()));
}

// Prepared at start, the key is read on the key thread; sealing then asks nothing.
void TestPasswordKeyring::keyIsReadOffTheCallingThread()
{
    QVERIFY(!OV::protectRememberedPassword(QStringLiteral("a"), QStringLiteral("b")).isEmpty());
    OV::PasswordProtection::forgetKey();
    QVERIFY(!OV::PasswordProtection::isKeyReady());
    OV::PasswordProtection::prepareKey();
    QTRY_VERIFY(OV::PasswordProtection::isKeyReady());
    QVERIFY(OV::PasswordProtection::keyStoreThread());
    QVERIFY(OV::PasswordProtection::keyStoreThread() != QThread::currentThreadId());
    QCOMPARE(OV::PasswordProtection::keyStore(), KeyStore::SecretService);
}

// A password sealed with a key file while no Secret Service answered still opens once one
// does; new seals use the Secret Service's key.
void TestPasswordKeyring::keyFileSealsStillOpen()
{
    const QString file = m_dir.filePath(QStringLiteral("earlier.key"));
    OV::PasswordProtection::setKeyFilePath(file);
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray());
    const QByteArray earlier = OV::protectRememberedPassword(QStringLiteral("acc"), QStringLiteral("from-the-file"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    QCOMPARE(OV::PasswordProtection::keyStore(), KeyStore::KeyFile);
    QVERIFY(QFileInfo::exists(file));

    OV::PasswordProtection::forgetKey();
    QCOMPARE(OV::unprotectRememberedPassword(QStringLiteral("acc"), earlier), QStringLiteral("from-the-file"));
    const QByteArray later = OV::protectRememberedPassword(QStringLiteral("acc"), QStringLiteral("from-the-service"));
    QCOMPARE(OV::PasswordProtection::keyStore(), KeyStore::SecretService);
    // Sealed under the Secret Service's key: the key file alone does not open it.
    OV::PasswordProtection::forgetKey();
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray());
    QCOMPARE(OV::unprotectRememberedPassword(QStringLiteral("acc"), later), QString());
    QCOMPARE(OV::unprotectRememberedPassword(QStringLiteral("acc"), earlier), QStringLiteral("from-the-file"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    OV::PasswordProtection::forgetKey();
    QCOMPARE(OV::unprotectRememberedPassword(QStringLiteral("acc"), later), QStringLiteral("from-the-service"));
}

// Runs itself again under dbus-run-session, which ends the bus (and the daemon on it) with
// the test.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty(kUnderSessionBus)) {
        qputenv(kUnderSessionBus, "1");
        std::vector<char *> args;
        args.push_back(const_cast<char *>("dbus-run-session"));
        args.push_back(const_cast<char *>("--"));
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("dbus-run-session", args.data());
        g_noBusReason = QStringLiteral("dbus-run-session could not run: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    }
    QCoreApplication app(argc, argv);
    TestPasswordKeyring test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_passwordkeyring.moc"
