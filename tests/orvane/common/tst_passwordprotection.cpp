/*
 * Checks that a remembered password sealed for an account opens again for that account with the
 * same key, and is refused otherwise. The key and its file path are state shared by the whole
 * process: init sets the path before each test, and tests that must load the key afresh call
 * forgetKey first. A refused opening shows as an empty string, so tests check that sealing gave
 * something before they rely on it. The later tests cover where the key file lives, its move from
 * an earlier folder and the thread that reads it.
 */
#include "orvane/common/passwordprotection.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using OV::PasswordProtection::KeyStore;

class TestPasswordProtection : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before each test function and data row. It undoes the path changes of tests
    // that end on another key file or on the default location.
    void init()
    {
        QVERIFY(m_dir.isValid());
        OV::PasswordProtection::setKeyFilePath(m_dir.filePath(QStringLiteral("user-a.key")));
    }

    void roundTrip_data();
    void roundTrip();
    void sealedFormHidesThePassword();
    void keyFileIsOwnerOnly();
    void refusals_data();
    void refusals();
    void anotherUsersKeyCannotOpen();
    void keyFileLivesInTheConfigFolder();
    void earlierKeyFileMovesAndStillOpens();
    void keyIsReadOffTheCallingThread();

private:
    // Lives as long as the test object, so user-a.key made by one test is found again by the next.
    QTemporaryDir m_dir;
};

void TestPasswordProtection::roundTrip_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::newRow("ascii") << "13800000001" << "secret-pass";
    QTest::newRow("digest of flag 2") << "13800000001" << "5f4dcc3b5aa765d61d8327deb882cf99";
    // Characters outside Latin-1 in both account and password show that neither loses text on the
    // way to bytes.
    QTest::newRow("unicode") << QStringLiteral("学生01") << QStringLiteral("密码 with blanks");
    QTest::newRow("one character") << "a" << "b";
}

void TestPasswordProtection::roundTrip()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    const QByteArray sealed = OV::protectRememberedPassword(account, password);
    QVERIFY(!sealed.isEmpty());
    QCOMPARE(OV::unprotectRememberedPassword(account, sealed), password);
}

void TestPasswordProtection::sealedFormHidesThePassword()
{
    const QString password = QStringLiteral("hunter2hunter2");
    const QByteArray first = OV::protectRememberedPassword("acc", password);
    const QByteArray second = OV::protectRememberedPassword("acc", password);
    QVERIFY(!first.contains(password.toUtf8()));
    // mid(4) drops the "ov1:" prefix. The decoded bytes are searched as well, because Base64 alone
    // would hide a plain password from the check above.
    QVERIFY(!QByteArray::fromBase64(first.mid(4)).contains(password.toUtf8()));
    // A fresh nonce each time: equal passwords do not give equal bytes.
    QVERIFY(first != second);
    QCOMPARE(OV::unprotectRememberedPassword("acc", second), password);
}

void TestPasswordProtection::keyFileIsOwnerOnly()
{
    // Sealing creates the key file if there is none, so it must come before the file is inspected.
    QVERIFY(!OV::protectRememberedPassword("acc", "pw").isEmpty());
    const QFileInfo key(OV::PasswordProtection::keyFilePath());
    QVERIFY(key.exists());
    QCOMPARE(key.size(), qint64(32));
    // Masking out the owner's read and write bits must leave nothing. A file with mode 0644 would
    // leave the group and others read bits and fail.
    QCOMPARE(key.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
             QFile::Permissions());
}

void TestPasswordProtection::refusals_data()
{
    QTest::addColumn<QString>("sealAccount");
    QTest::addColumn<QString>("openAccount");
    QTest::addColumn<int>("damage"); // 0 none, 1 flip a byte, 2 cut short, 3 not our format

    QTest::newRow("another account") << "13800000001" << "13800000002" << 0;
    QTest::newRow("empty account on open") << "13800000001" << "" << 0;
    QTest::newRow("flipped byte") << "13800000001" << "13800000001" << 1;
    QTest::newRow("cut short") << "13800000001" << "13800000001" << 2;
    QTest::newRow("plain text stored") << "13800000001" << "13800000001" << 3;
}

void TestPasswordProtection::refusals()
{
    QFETCH(QString, sealAccount);
    QFETCH(QString, openAccount);
    QFETCH(int, damage);
    QByteArray sealed = OV::protectRememberedPassword(sealAccount, "pw-123456");
    QVERIFY(!sealed.isEmpty());
    if (damage == 1) {
        QByteArray raw = QByteArray::fromBase64(sealed.mid(4));
        // One bit of the middle byte changes, and the result is encoded again with its prefix, so
        // the form stays valid and just the content is wrong.
        raw[raw.size() / 2] = char(raw.at(raw.size() / 2) ^ 0x01);
        sealed = "ov1:" + raw.toBase64();
    } else if (damage == 2) {
        // Keeps "ov1:" and eight Base64 characters, which decode to six bytes.
        sealed = sealed.left(12);
    } else if (damage == 3) {
        // This equals the password that was sealed, yet it must not be handed back as if it had
        // been opened.
        sealed = "pw-123456";
    }
    QCOMPARE(OV::unprotectRememberedPassword(openAccount, sealed), QString());
}

void TestPasswordProtection::anotherUsersKeyCannotOpen()
{
    const QByteArray sealed = OV::protectRememberedPassword("acc", "pw");
    // No forgetKey follows, so the change of path alone has to drop the key held in memory;
    // otherwise the opening below would succeed.
    OV::PasswordProtection::setKeyFilePath(m_dir.filePath(QStringLiteral("user-b.key")));
    // No key of its own yet: nothing to open with, and no key is created by opening.
    QCOMPARE(OV::unprotectRememberedPassword("acc", sealed), QString());
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("user-b.key"))));
    // Sealing gives the second user a key, so the next opening fails on a wrong key rather than a
    // missing one.
    QVERIFY(!OV::protectRememberedPassword("acc", "other").isEmpty());
    QCOMPARE(OV::unprotectRememberedPassword("acc", sealed), QString());
    // An empty account or an empty password is not sealed; the result is an empty array.
    QCOMPARE(OV::protectRememberedPassword("", "pw"), QByteArray());
    QCOMPARE(OV::protectRememberedPassword("acc", ""), QByteArray());
}

// No Secret Service answers here (the test runs without a session bus): the key goes to a
// file of its own in the user's config folder, never beside the sealed password in the data
// folder.
void TestPasswordProtection::keyFileLivesInTheConfigFolder()
{
    // An empty path selects the default location.
    OV::PasswordProtection::setKeyFilePath(QString());
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(config != data);
    QCOMPARE(OV::PasswordProtection::keyFilePath(), config + QStringLiteral("/credential.key"));
    // Clears a leftover file, so that its existence below proves this sealing wrote it.
    QFile::remove(OV::PasswordProtection::keyFilePath());
    const QByteArray sealed = OV::protectRememberedPassword("acc", "pw");
    QVERIFY(!sealed.isEmpty());
    QCOMPARE(OV::PasswordProtection::keyStore(), KeyStore::KeyFile);
    const QFileInfo key(OV::PasswordProtection::keyFilePath());
    QVERIFY(key.exists());
    QCOMPARE(key.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
             QFile::Permissions());
    QVERIFY(!QFileInfo::exists(data + QStringLiteral("/credential.key")));
    // Makes the opening read the key back from the file instead of from memory.
    OV::PasswordProtection::forgetKey();
    QCOMPARE(OV::unprotectRememberedPassword("acc", sealed), QStringLiteral("pw"));
    QFile::remove(OV::PasswordProtection::keyFilePath());
}

// A key file an earlier version left in the data folder moves to the config folder (owner
// only), and what it sealed still opens.
void TestPasswordProtection::earlierKeyFileMovesAndStillOpens()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString earlier = data + QStringLiteral("/credential.key");
    // With no key in the config folder, the one found there later must be the moved one.
    QFile::remove(config + QStringLiteral("/credential.key"));
    QVERIFY(QDir().mkpath(data));
    OV::PasswordProtection::setKeyFilePath(earlier);
    const QByteArray sealed = OV::protectRememberedPassword("acc", "kept");
    QVERIFY(QFileInfo::exists(earlier));
    // Loosened on purpose: without it the permission check after the move would pass even if the
    // move left permissions as they were.
    QVERIFY(QFile::setPermissions(earlier, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));

    OV::PasswordProtection::setKeyFilePath(QString());
    // Opening with the default path is enough to bring the earlier key over; no sealing is needed
    // first.
    QCOMPARE(OV::unprotectRememberedPassword("acc", sealed), QStringLiteral("kept"));
    QVERIFY(!QFileInfo::exists(earlier));
    const QFileInfo moved(config + QStringLiteral("/credential.key"));
    QVERIFY(moved.exists());
    QCOMPARE(moved.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
             QFile::Permissions());
    QFile::remove(moved.filePath());
}

// Prepared at start, the key is read on the key thread, not the caller's.
void TestPasswordProtection::keyIsReadOffTheCallingThread()
{
    // Leaves a key file behind for the key thread to read after the key is forgotten.
    QVERIFY(!OV::protectRememberedPassword("acc", "pw").isEmpty());
    OV::PasswordProtection::forgetKey();
    QVERIFY(!OV::PasswordProtection::isKeyReady());
    QCOMPARE(OV::PasswordProtection::keyStore(), KeyStore::None);
    OV::PasswordProtection::prepareKey();
    // The key may become ready after prepareKey returns, so this polls while events are processed.
    QTRY_VERIFY(OV::PasswordProtection::isKeyReady());
    QCOMPARE(OV::PasswordProtection::keyStore(), KeyStore::KeyFile);
    // Checked first because an empty thread id would also differ from the current one.
    QVERIFY(OV::PasswordProtection::keyStoreThread());
    QVERIFY(OV::PasswordProtection::keyStoreThread() != QThread::currentThreadId());
}

// Creates a QCoreApplication, which the standard paths take the application name from, without
// needing a display.
QTEST_GUILESS_MAIN(TestPasswordProtection)
#include "tst_passwordprotection.moc"
