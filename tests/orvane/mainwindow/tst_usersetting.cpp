// The user-settings pop-up against the sandbox: the avatar's size and format checks before any
// upload, one signal per failure, and a nick name that reaches the session and the settings.

#include "orvane/http/ui/avatarsettinghttphelper.h"
#include "base/widgets/imagescalingtask.h"
#include "base/widgets/labels.h"
#include "orvane/mainwindow/nav/navwidget.h"
#include "orvane/mainwindow/nav/usersettingwidget.h"
#include "tests/orvane/mainwindow/mainwindowtestsupport.h"

#include <QBuffer>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace OV;
using namespace OV::Test;

namespace {

// Both paths serve two purposes: setFault() makes a request to them fail, and requests() or
// bodies() count and read what arrived. They must equal the paths the client posts to, or the
// faults hit nothing and the counts stay at 0.
const QString kUpload = QStringLiteral("/api/v1/user/upload_photo");
const QString kNick = QStringLiteral("/api/v1/user/update_nickname");

// The buffer writes straight into bytes through a pointer, so bytes is declared first and outlives
// it.
QByteArray pngBytes(Qt::GlobalColor colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG file of exactly `size` bytes: a small picture followed by padding its reader ignores.
QString writePng(const QTemporaryDir &dir, const QString &name, qint64 size)
{
    QByteArray bytes = pngBytes(Qt::blue);
    // The padding makes up the difference between size and the encoded picture, so size must be at
    // least the length of that picture. Padding can only add bytes, never shorten the file.
    bytes.append(QByteArray(int(size - bytes.size()), '\0'));
    const QString path = dir.filePath(name);
    QFile file(path);
    // A failed open or a short write both come back as an empty path, which avatarChecks() tests
    // before it uses the file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    // The file is flushed and closed as the function returns, so a caller can measure or upload it
    // at once.
    return path;
}

} // namespace

// Each test, and each data row, gets a reset sandbox, a fresh teacher login and a pop-up that is
// already shown.
class TestUserSetting : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void avatarChecks_data();
    void avatarChecks();
    void failures_data();
    void failures();
    void nickNameReachesSessionAndSettings();
    void avatarFetchedOncePerAddress();

private:
    LoginSandbox m_sandbox;
    QTemporaryDir m_dir;
    std::unique_ptr<UserSettingWidget> m_widget;
};

void TestUserSetting::initTestCase()
{
    // Points the standard paths at Qt's test locations before later steps can ask for one, so the
    // user's own settings and files stay untouched.
    QStandardPaths::setTestModeEnabled(true);
    applyProgramLooks();
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    QVERIFY(m_dir.isValid());
}

void TestUserSetting::init()
{
    // The order matters: the login has to be made against the sandbox after its reset, and the
    // pop-up is built when a session already exists.
    QVERIFY(m_sandbox->reset());
    QVERIFY(loginTeacher());
    m_widget = std::make_unique<UserSettingWidget>();
    m_widget->show();
}

void TestUserSetting::cleanup()
{
    // The pop-up goes before the session, so it never outlives the user it shows. Resetting an
    // empty pointer is harmless when a test has already dropped it.
    m_widget.reset();
    CurrentUserSession::destroy();
}

void TestUserSetting::cleanupTestCase()
{
    m_sandbox.stop();
}

void TestUserSetting::avatarChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("text");
    // An empty toast marks the row as one that must upload.
    QTest::addColumn<QString>("toast");
    // The limit is inclusive: 2 x 1024 x 1024 = 2097152 bytes is uploaded, and 2097153 is refused.
    QTest::newRow("2 MB exactly") << "big.png" << qint64(2097152) << false << QString();
    QTest::newRow("one byte more") << "bigger.png" << qint64(2097153) << false << ids("IDS_FILE_TOO_BIG");
    // The size is not used here, as the text branch writes its own content. The name ends in .png,
    // so only a look at the content can reject the file.
    QTest::newRow("text named .png") << "notes.png" << qint64(0) << true << ids("IDS_INVALID_FORMAT");
}

void TestUserSetting::avatarChecks()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(bool, text);
    QFETCH(QString, toast);
    QString path;
    if (text) {
        path = m_dir.filePath(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("just some words, no picture\n");
    } else {
        path = writePng(m_dir, name, size);
        QVERIFY(!path.isEmpty());
        QCOMPARE(QFileInfo(path).size(), size);
    }
    // The spy is in place before the upload, so a signal sent during the call itself is counted
    // too.
    QSignalSpy updated(m_widget.get(), &UserSettingWidget::avatarUpdated);
    m_widget->uploadAvatar(path);
    if (toast.isEmpty()) {
        // The upload finishes through the event loop, so this waits for the signal. Reaching it
        // also means that the session already holds the new address read below.
        QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 15000);
        QCOMPARE(m_sandbox->requests(kUpload).size(), 1);
        // The new photo is served where the sandbox says.
        const QString url = CurrentUserSession::instance()->photoUrl();
        QVERIFY2(url.startsWith(m_sandbox->baseUrl(0) + QStringLiteral("store/files/avatar_")), qPrintable(url));
        QCOMPARE(updated.at(0).at(0).toString(), url);
        QVERIFY(toastsOn(m_widget.get()).isEmpty());
        return;
    }
    // No waiting here: a refused file must show its toast before uploadAvatar() returns, and no
    // request may have left by then.
    QCOMPARE(toastsOn(m_widget.get()), QStringList{toast + QStringLiteral("/3000")});
    QCOMPARE(m_sandbox->requests(kUpload).size(), 0);
    QCOMPARE(updated.count(), 0);
}

void TestUserSetting::failures_data()
{
    QTest::addColumn<bool>("avatar");
    QTest::addColumn<QJsonObject>("fault");
    // The refused reply carries a code and a message, while the dropped one has no body at all.
    // Both faults are crossed with both operations, giving four rows that must each end in one
    // failure signal.
    const QJsonObject refused{{"body", QJsonObject{{"code", 31}, {"msg", "refused"}}}};
    const QJsonObject dropped{{"drop", true}};
    QTest::newRow("avatar refused") << true << refused;
    QTest::newRow("avatar network") << true << dropped;
    QTest::newRow("nick refused") << false << refused;
    QTest::newRow("nick network") << false << dropped;
}

void TestUserSetting::failures()
{
    QFETCH(bool, avatar);
    QFETCH(QJsonObject, fault);
    // Only the path under test gets the fault, and it must be set before the request is sent.
    QVERIFY(m_sandbox->setFault(avatar ? kUpload : kNick, fault));
    QSignalSpy avatarFailed(m_widget.get(), &UserSettingWidget::updateAvatarFailed);
    QSignalSpy nickFailed(m_widget.get(), &UserSettingWidget::updateNickNameFailed);
    QSignalSpy avatarUpdated(m_widget.get(), &UserSettingWidget::avatarUpdated);
    QSignalSpy nickUpdated(m_widget.get(), &UserSettingWidget::nickNameUpdated);
    const QString photo = CurrentUserSession::instance()->photoUrl();
    if (avatar)
        m_widget->uploadAvatar(writePng(m_dir, QStringLiteral("me.png"), 4096));
    else
        m_widget->commitNick(QStringLiteral("Teacher"));
    // A reference, not a copy: the wait has to watch the live spy while signals come in.
    QSignalSpy &expected = avatar ? avatarFailed : nickFailed;
    QTRY_COMPARE_WITH_TIMEOUT(expected.count(), 1, 20000);
    // With the expected spy at 1, a sum of 1 proves that the other failure signal stayed silent.
    QCOMPARE(avatarFailed.count() + nickFailed.count(), 1);
    QCOMPARE(avatarUpdated.count() + nickUpdated.count(), 0);
    // Nothing of the user changed.
    QCOMPARE(CurrentUserSession::instance()->photoUrl(), photo);
    QCOMPARE(CurrentUserSession::instance()->nickName(), kTeacherNick);
    // The label must still show the old name, so a nick name may not stay on screen when its
    // request fails.
    QCOMPARE(m_widget->nickLabel()->text(), kTeacherNick);
}

void TestUserSetting::nickNameReachesSessionAndSettings()
{
    // The settings are one shared object that outlives a single test, so the old name is written
    // first. Otherwise a value left from an earlier test could satisfy the last settings check.
    GlobalConfig::instance().SetNickName(kTeacherNick);
    QSignalSpy updated(m_widget.get(), &UserSettingWidget::nickNameUpdated);
    m_widget->commitNick(QStringLiteral("Teacher"));
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 1, 15000);
    QCOMPARE(m_widget->nickLabel()->text(), QStringLiteral("Teacher"));
    QCOMPARE(CurrentUserSession::instance()->nickName(), QStringLiteral("Teacher"));
    QCOMPARE(GlobalConfig::instance().GetNickName(), QStringLiteral("Teacher"));
    const QList<QJsonObject> bodies = m_sandbox.bodies(kNick);
    QCOMPARE(bodies.size(), 1);
    QCOMPARE(bodies.first().value("nick_name").toString(), QStringLiteral("Teacher"));
}

// The pop-up shows the file the bar keeps for the session's photo address, and fetches it only
// when that file is missing or the address changed: not each time it is shown.
void TestUserSetting::avatarFetchedOncePerAddress()
{
    // The pop-up from init() is dropped so that the kept file can be removed while no pop-up
    // exists.
    m_widget.reset();
    // Counts by path alone, since the sandbox records requests without the host part of the
    // address.
    const auto fetches = [this](const QString &url) { return m_sandbox->requests(QUrl(url).path()).size(); };
    // Compares cache keys instead of pixels. The key is built from the file path and twice the
    // label's size, so it must be computed with the same factor as the widget uses.
    const auto shows = [this](const QString &path) {
        return m_widget->avatarLabel()->cacheKey()
               == ImageScalingTask::cacheKey(path, m_widget->avatarLabel()->size() * 2);
    };
    const auto showAgain = [this](int times) {
        for (int i = 0; i < times; ++i) {
            m_widget->hide();
            m_widget->show();
        }
        // Runs events already queued by the shows before a caller counts requests.
        QCoreApplication::processEvents();
    };

    const QString url = CurrentUserSession::instance()->photoUrl();
    QVERIFY2(url.startsWith(QStringLiteral("http")), qPrintable(url));
    const QString local = NavWidget::avatarFilePath(url);
    QVERIFY(!local.isEmpty());
    QFile::remove(local);

    // Missing: fetched once into the bar's file, however often the pop-up shows.
    m_widget = std::make_unique<UserSettingWidget>();
    m_widget->show();
    // These shows can come while the first fetch is still under way, and they must not start a
    // second one.
    showAgain(3);
    QTRY_VERIFY_WITH_TIMEOUT(shows(local), 15000);
    QVERIFY(QFileInfo(local).size() > 0);
    showAgain(3);
    QCOMPARE(fetches(url), 1);

    // Kept already: a new pop-up for the same user fetches nothing.
    m_widget = std::make_unique<UserSettingWidget>();
    m_widget->show();
    showAgain(2);
    // Checked without a timeout: the kept file has to be on the label by the time the shows are
    // done.
    QVERIFY(shows(local));
    QCOMPARE(fetches(url), 1);

    // A new address: fetched once on the next show.
    const QString next = m_sandbox->putStoreFile(QStringLiteral("photo_next.png"), pngBytes(Qt::red));
    QVERIFY(!next.isEmpty());
    const QString nextLocal = NavWidget::avatarFilePath(next);
    QFile::remove(nextLocal);
    CurrentUserSession::instance()->setPhotoUrl(next);
    // Changing the address alone leaves the old picture up. The pop-up acts on it at its next
    // show.
    QVERIFY(shows(local));
    showAgain(3);
    QTRY_VERIFY_WITH_TIMEOUT(shows(nextLocal), 15000);
    showAgain(3);
    QCOMPARE(fetches(next), 1);
    QCOMPARE(fetches(url), 1);
}

QTEST_MAIN(TestUserSetting)
#include "tst_usersetting.moc"
