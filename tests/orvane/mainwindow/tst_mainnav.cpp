// The navigation bar and the content pages: which button speaks, which page and title style
// follow, the course badge, the device dot and where the avatar is kept.

#include "base/widgets/commontitlebar.h"
#include "base/widgets/roundcornermark.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/globalconfig.h"
#include "orvane/common/serverconfig.h"
#include "orvane/mainwindow/nav/contentwidget.h"
#include "orvane/mainwindow/nav/navnamedbutton.h"
#include "orvane/mainwindow/nav/navwidget.h"
#include "orvane/mainwindow/schedule/data/coursedataholder.h"
#include "tests/orvane/loginwindow/logintestsupport.h"

#include <QStackedWidget>
#include <QStandardPaths>

using namespace OV;
using namespace OV::Test;

// Builds a navigation bar and a content area in one window, joined by btnClicked and navTo, and
// drives them by emitting the signals of their buttons and data sources in place of mouse clicks.
// Results are read from the checked state, the current page, the title bar's object name and the
// marks. Each test starts with new widgets and a new teacher session.
class TestMainNav : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void checkedButtonEmitsNothing();
    void pagesAndTitleStyles_data();
    void pagesAndTitleStyles();
    void environmentTitle_data();
    void environmentTitle();
    void courseBadge_data();
    void courseBadge();
    void courseBadgeClickShowsSchedule();
    void deviceDot_data();
    void deviceDot();
    void avatarFilePath_data();
    void avatarFilePath();

private:
    std::unique_ptr<QWidget> m_window;
    // Both widgets belong to m_window as children. These pointers are valid from init() until
    // cleanup() deletes the window.
    NavWidget *m_nav = nullptr;
    ContentWidget *m_content = nullptr;
};

void TestMainNav::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    applyProgramLooks();
}

void TestMainNav::init()
{
    // The session exists before the widgets are built and, as cleanup() deletes the window first,
    // outlives them.
    CurrentUserSession::create(kTeacher);
    CurrentUserSession::instance()->setUid(kTeacherUid);
    m_window = std::make_unique<QWidget>();
    m_nav = new NavWidget(m_window.get());
    m_content = new ContentWidget(m_window.get());
    // The bar and the pages do not know each other; this connection is what makes a button change
    // the page.
    connect(m_nav, &NavWidget::btnClicked, m_content, &ContentWidget::navTo);
}

void TestMainNav::cleanup()
{
    m_window.reset();
    CurrentUserSession::destroy();
}

void TestMainNav::checkedButtonEmitsNothing()
{
    QSignalSpy clicked(m_nav, &NavWidget::btnClicked);
    // Emits the button's own signal with the button as its argument. Schedule is checked from the
    // start, so the bar must stay silent, and a second click must not uncheck it either.
    emit m_nav->button(NavNamedButton::Schedule)->clicked(m_nav->button(NavNamedButton::Schedule));
    QCOMPARE(clicked.count(), 0);
    QVERIFY(m_nav->button(NavNamedButton::Schedule)->isChecked());

    emit m_nav->button(NavNamedButton::Cloud)->clicked(m_nav->button(NavNamedButton::Cloud));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toInt(), int(NavNamedButton::Cloud));
    QVERIFY(m_nav->button(NavNamedButton::Cloud)->isChecked());
    QVERIFY(!m_nav->button(NavNamedButton::Schedule)->isChecked());

    // Same rule for a button checked by a click: the count stays at 1.
    emit m_nav->button(NavNamedButton::Cloud)->clicked(m_nav->button(NavNamedButton::Cloud));
    QCOMPARE(clicked.count(), 1);
    QVERIFY(m_nav->button(NavNamedButton::Cloud)->isChecked());
}

void TestMainNav::pagesAndTitleStyles_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("titleStyle");
    // The cloud disk page alone uses the V2 title style.
    QTest::newRow("coming courses") << 0 << "ContentWidgetTitle";
    QTest::newRow("history") << 1 << "ContentWidgetTitle";
    QTest::newRow("cloud disk") << 2 << "ContentWidgetTitleV2";
    QTest::newRow("device check") << 3 << "ContentWidgetTitle";
}

void TestMainNav::pagesAndTitleStyles()
{
    QFETCH(int, page);
    // From the cloud page, so that every row changes the style (or keeps the white one).
    emit m_nav->button(NavNamedButton::Cloud)->clicked(m_nav->button(NavNamedButton::Cloud));
    // Confirms the starting point, so the style found after the next click is a result of that
    // click.
    QCOMPARE(m_content->titleBar()->objectName(), QStringLiteral("ContentWidgetTitleV2"));
    emit m_nav->button(page)->clicked(m_nav->button(page));
    QCOMPARE(m_content->stack()->currentWidget(), m_content->page(page));
    QTEST(m_content->titleBar()->objectName(), "titleStyle");
    // A number that is no page changes nothing.
    m_content->navTo(7);
    QCOMPARE(m_content->stack()->currentWidget(), m_content->page(page));
}

void TestMainNav::environmentTitle_data()
{
    QTest::addColumn<int>("env");
    QTest::addColumn<QString>("title");
    QTest::newRow("development") << int(ServerEnv::DEV) << "DEV";
    QTest::newRow("test") << int(ServerEnv::TEST) << "TEST";
    // Production shows no title, so an empty text is the expected value here and not a gap in the
    // table.
    QTest::newRow("production") << int(ServerEnv::PD) << "";
}

void TestMainNav::environmentTitle()
{
    QFETCH(int, env);
    // titleFor gets a local config, so switching presets leaves the program-wide configuration
    // alone.
    ServerConfig config;
    config.ApplyEnvPreset(ServerEnv(env));
    QTEST(ContentWidget::titleFor(config), "title");
}

void TestMainNav::courseBadge_data()
{
    QTest::addColumn<QList<int>>("resets");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("text");
    QTest::newRow("three") << QList<int>{3} << true << "3";
    QTest::newRow("three then one") << QList<int>{3, 1} << true << "1";
    // Zero and negative counts hide the badge, even if it was visible before.
    QTest::newRow("one then none") << QList<int>{1, 0} << false << "";
    QTest::newRow("one then minus one") << QList<int>{1, -1} << false << "";
}

void TestMainNav::courseBadge()
{
    QFETCH(QList<int>, resets);
    QFETCH(bool, visible);
    QFETCH(QString, text);
    m_window->show();
    // The resets are sent one after another and the last one decides, so {3, 1} ends with 1 and
    // not with a sum of 4.
    for (int count : resets)
        emit CourseDataHolder::instance()->incompleteCourseReset(count);
    QCOMPARE(m_nav->courseMark()->isVisible(), visible);
    // A hidden badge may keep any text, so it is not compared; the empty texts in the table are
    // just fillers.
    if (visible)
        QCOMPARE(m_nav->courseMark()->text(), text);
}

void TestMainNav::courseBadgeClickShowsSchedule()
{
    m_window->show();
    emit CourseDataHolder::instance()->incompleteCourseReset(2);
    // Moves away from Schedule first. From there the badge click would meet an already checked
    // button, which emits nothing. The spies are created afterwards so that this click is not
    // counted.
    emit m_nav->button(NavNamedButton::Cloud)->clicked(m_nav->button(NavNamedButton::Cloud));
    QSignalSpy pages(m_nav, &NavWidget::btnClicked);
    QSignalSpy marks(m_nav, &NavWidget::courseMarkClicked);
    // One click on the badge acts as a click on Schedule and also emits courseMarkClicked, once
    // each.
    emit m_nav->courseMark()->clicked();
    QCOMPARE(pages.count(), 1);
    QCOMPARE(pages.at(0).at(0).toInt(), int(NavNamedButton::Schedule));
    QCOMPARE(marks.count(), 1);
    QCOMPARE(m_content->stack()->currentWidget(), m_content->page(ContentWidget::FuturePage));
    QVERIFY(m_nav->button(NavNamedButton::Schedule)->isChecked());
    QVERIFY(!m_nav->button(NavNamedButton::Cloud)->isChecked());
}

void TestMainNav::deviceDot_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<bool>("dot");
    QTest::newRow("nothing checked") << 0 << true;
    // The dot stays until all three devices are recorded: 3 has the two lower bits set and still
    // shows it, 7 has all three and removes it.
    QTest::newRow("microphone and speaker") << 3 << true;
    QTest::newRow("all three") << 7 << false;
}

void TestMainNav::deviceDot()
{
    QFETCH(int, flag);
    QFETCH(bool, dot);
    m_window->show();
    // The flag lives in a singleton and outlasts a row, so every row sets its own value and then
    // calls the slot by hand to refresh the dot.
    GlobalConfig::instance().SetDeviceDetectedFlag(flag);
    m_nav->onDeviceDetectedFlagChanged();
    QCOMPARE(m_nav->deviceMark()->isVisible(), dot);
}

void TestMainNav::avatarFilePath_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("kept");
    QTest::newRow("plain") << "http://127.0.0.1:8080/store/files/photo_10001.png" << true;
    // %2F and %5C decode to a slash and a backslash. Such addresses are accepted, but the
    // separators must not lead the file out of the user's folder.
    QTest::newRow("encoded separators") << "http://127.0.0.1/store/%2F..%2F..%2Fevil.png" << true;
    QTest::newRow("encoded backslashes") << "https://host/a/..%5C..%5Cevil.png" << true;
    QTest::newRow("file scheme") << "file:///etc/passwd" << false;
    QTest::newRow("other scheme") << "ftp://host/photo.png" << false;
    // The scheme alone is not enough: without a host there is no path.
    QTest::newRow("no host") << "http:///photo.png" << false;
    QTest::newRow("empty") << "" << false;
}

void TestMainNav::avatarFilePath()
{
    QFETCH(QString, url);
    QFETCH(bool, kept);
    const QString path = NavWidget::avatarFilePath(url);
    QCOMPARE(!path.isEmpty(), kept);
    if (!kept)
        return;
    // Straight inside the user's folder, whatever the address holds.
    const QString folder = QDir(CurrentUserSession::instance()->userDataDir()).absolutePath();
    // Both sides are absolute paths, so a file in a subfolder or a parent folder would differ.
    QCOMPARE(QFileInfo(path).absolutePath(), folder);
    QVERIFY2(!QFileInfo(path).fileName().contains(QLatin1String("..")), qPrintable(path));
    // The same address must give the same path again, otherwise a stored avatar could not be found
    // later.
    QCOMPARE(NavWidget::avatarFilePath(url), path);
}

QTEST_MAIN(TestMainNav)
#include "tst_mainnav.moc"
