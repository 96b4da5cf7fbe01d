// The options menu: the check mark of the two start-up settings, the restart notices and what
// they write, the sub-menus beside their entries, and clearing the cache.

#include "base/widgets/custommsgbox.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/diskspacemanager.h"
#include "orvane/common/globalconfig.h"
#include "orvane/http/ui/httperrorpresenter.h"
#include "orvane/mainwindow/nav/navmenuwidget.h"
#include "orvane/mainwindow/nav/navwidget.h"
#include "tests/orvane/loginwindow/logintestsupport.h"

#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>

using namespace OV;
using namespace OV::Test;

// Tests the options menu of a NavWidget placed in a plain window, without a MainWindow or a
// server. init() makes the session, the window and the widget anew, and cleanup() takes them down.
// The tests click or press menu entries, then compare the boxes, sub-menus and toasts that appear
// with what GlobalConfig and DiskSpaceManager hold or report. Both of these are singletons that
// keep their state from one test to the next, so tests that depend on a setting write it first.
class TestNavMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void checkMark_data();
    void checkMark();
    void restartNotices_data();
    void restartNotices();
    void compatibleModeCancelled();
    void subMenusFollowTheMenu();
    void clearCache();
    void clearCacheRefusedInClass();

private:
    QList<CustomMsgBox *> visibleBoxes() const;
    bool readSetting(int mode) const;
    void writeSetting(int mode, bool on) const;

    std::unique_ptr<QWidget> m_window;
    NavWidget *m_nav = nullptr;
};

void TestNavMenu::initTestCase()
{
    // Comes before anything else, so that paths looked up through QStandardPaths are the test
    // locations.
    QStandardPaths::setTestModeEnabled(true);
    applyProgramLooks();
}

void TestNavMenu::init()
{
    // The session is filled in by hand, as no login takes place here.
    CurrentUserSession::create(kTeacher);
    CurrentUserSession::instance()->setUid(kTeacherUid);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1020, 664);
    // The window owns the widget, so m_nav is valid only from here until cleanup() resets
    // m_window.
    m_nav = new NavWidget(m_window.get());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestNavMenu::cleanup()
{
    // Removes the answer that clearCacheRefusedInClass() installs, even when that test has failed,
    // so no later test seems to be in a class.
    setClassroomWindowOpenQuery(nullptr);
    m_window.reset();
    CurrentUserSession::destroy();
}

// Counts visible boxes only, because a box that was answered may remain a child of the window for
// a while after it has closed.
QList<CustomMsgBox *> TestNavMenu::visibleBoxes() const
{
    QList<CustomMsgBox *> boxes;
    for (CustomMsgBox *box : m_window->findChildren<CustomMsgBox *>()) {
        if (box->isVisible())
            boxes << box;
    }
    return boxes;
}

// Any mode other than CompatibleMode is read as the scaling setting; writeSetting() makes the same
// choice, so the two always agree.
bool TestNavMenu::readSetting(int mode) const
{
    return mode == ChangeModeWidget::CompatibleMode ? GlobalConfig::instance().GetAutoOpenGL()
                                                    : GlobalConfig::instance().GetHighDpiScaling();
}

void TestNavMenu::writeSetting(int mode, bool on) const
{
    if (mode == ChangeModeWidget::CompatibleMode)
        GlobalConfig::instance().SetAutoOpenGL(on);
    else
        GlobalConfig::instance().SetHighDpiScaling(on);
}

void TestNavMenu::checkMark_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("on");
    QTest::newRow("compatible mode on") << int(ChangeModeWidget::CompatibleMode) << true;
    QTest::newRow("compatible mode off") << int(ChangeModeWidget::CompatibleMode) << false;
    QTest::newRow("system scaling on") << int(ChangeModeWidget::SystemScaling) << true;
    QTest::newRow("system scaling off") << int(ChangeModeWidget::SystemScaling) << false;
}

void TestNavMenu::checkMark()
{
    QFETCH(int, mode);
    QFETCH(bool, on);
    ChangeModeWidget *menu = m_nav->menu()->changeModeWidget(mode);
    QVERIFY(menu);
    // The mark follows the setting as it is when shown, not when the menu was made.
    writeSetting(mode, !on);
    // The first show happens with the opposite setting. A mark placed only once would stay at the
    // wrong button and fail the checks after the second show.
    menu->show();
    menu->hide();
    writeSetting(mode, on);
    menu->show();
    const int markY = menu->checkMark()->geometry().center().y();
    QPushButton *expected = on ? menu->onButton() : menu->offButton();
    QPushButton *other = on ? menu->offButton() : menu->onButton();
    // QRect's bottom() is the last row inside the rectangle, so both ends count: a button at y 40
    // with a height of 32 covers 40 to 71.
    QVERIFY2(markY >= expected->geometry().top() && markY <= expected->geometry().bottom(),
             qPrintable(QStringLiteral("mark at %1").arg(markY)));
    // The first check alone would also pass if the two buttons overlapped.
    QVERIFY(!(markY >= other->geometry().top() && markY <= other->geometry().bottom()));
    menu->hide();
}

void TestNavMenu::restartNotices_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("boxesBeforeRestart");
    // Switching the compatible mode on warns first; the other choices only ask for the restart.
    QTest::newRow("compatible mode on") << int(ChangeModeWidget::CompatibleMode) << true << 2;
    QTest::newRow("compatible mode off") << int(ChangeModeWidget::CompatibleMode) << false << 1;
    QTest::newRow("system scaling on") << int(ChangeModeWidget::SystemScaling) << true << 1;
    QTest::newRow("system scaling off") << int(ChangeModeWidget::SystemScaling) << false << 1;
}

void TestNavMenu::restartNotices()
{
    QFETCH(int, mode);
    QFETCH(bool, on);
    QFETCH(int, boxesBeforeRestart);
    // Starting from the opposite value makes the write visible; otherwise the final comparison
    // would hold without any click.
    writeSetting(mode, !on);
    ChangeModeWidget *menu = m_nav->menu()->changeModeWidget(mode);
    (on ? menu->onButton() : menu->offButton())->click();
    // Confirms the boxes one after another. When compatible mode is switched on, the first round
    // confirms the warning and the second the restart notice, and only then may the setting
    // change. In the other rows the single round is already the last.
    for (int box = 0; box < boxesBeforeRestart; ++box) {
        QTRY_COMPARE(visibleBoxes().size(), 1);
        // Nothing is written before the last confirmation.
        QCOMPARE(readSetting(mode), !on);
        CustomMsgBox *shown = visibleBoxes().first();
        shown->confirmButton()->click();
        QTRY_VERIFY(!shown->isVisible() || visibleBoxes().size() == 1);
    }
    QTRY_COMPARE(readSetting(mode), on);
    QTRY_VERIFY(visibleBoxes().isEmpty());
}

void TestNavMenu::compatibleModeCancelled()
{
    GlobalConfig::instance().SetAutoOpenGL(false);
    ChangeModeWidget *menu = m_nav->menu()->changeModeWidget(ChangeModeWidget::CompatibleMode);
    menu->onButton()->click();
    QTRY_COMPARE(visibleBoxes().size(), 1);
    CustomMsgBox *warning = visibleBoxes().first();
    QVERIFY(warning->cancelButton() && warning->cancelButton()->isVisible());
    warning->cancelButton()->click();
    // No box may be left: cancelling the warning must not lead on to the restart notice, and the
    // setting keeps its old value.
    QTRY_VERIFY(visibleBoxes().isEmpty());
    QCOMPARE(GlobalConfig::instance().GetAutoOpenGL(), false);
}

void TestNavMenu::subMenusFollowTheMenu()
{
    NavMenuWidget *menu = m_nav->menu();
    // Two window positions, so that a sub-menu placed once and not moved along with the menu would
    // fail in the second round.
    for (const QPoint &windowAt : {QPoint(40, 40), QPoint(400, 260)}) {
        m_window->move(windowAt);
        m_nav->menuBtnClicked(m_nav->button(4));
        QTRY_VERIFY(menu->isVisible());
        for (QPushButton *entry : {menu->systemScalingEntry(), menu->compatibleModeEntry()}) {
            // The sub-menu opens on the press, so the release is held back until its position has
            // been checked.
            QTest::mousePress(entry, Qt::LeftButton);
            const int mode = entry == menu->compatibleModeEntry() ? ChangeModeWidget::CompatibleMode
                                                                  : ChangeModeWidget::SystemScaling;
            ChangeModeWidget *sub = menu->existingChangeModeWidget(mode);
            QVERIFY(sub);
            QTRY_VERIFY(sub->isVisible());
            // Its left edge is the menu's right edge, level with the menu's top part.
            QCOMPARE(sub->x(), menu->x() + menu->width());
            QVERIFY(sub->y() >= menu->y() && sub->y() < menu->y() + menu->height());
            QTest::mouseRelease(entry, Qt::LeftButton);
            sub->hide();
        }
        menu->hide();
    }
}

void TestNavMenu::clearCache()
{
    NavMenuWidget *menu = m_nav->menu();
    QSignalSpy finished(&DiskSpaceManager::instance(), &DiskSpaceManager::clearAllCacheFinished);
    // Disabled from the click until the clearing reports back.
    QList<bool> enabledAtStart;
    // The slot runs inside the click and notes the entry's state at the very moment the clearing
    // starts. A list, not a single flag, also shows whether the signal came more than once.
    QMetaObject::Connection watch = connect(&DiskSpaceManager::instance(), &DiskSpaceManager::clearAllCacheStart, this,
                                            [&] { enabledAtStart << menu->clearCacheEntry()->isEnabled(); });
    menu->clearCacheEntry()->click();
    QCOMPARE(enabledAtStart, QList<bool>{false});
    // The slot refers to local variables, while its connection would last as long as the test
    // object, so it is cut here.
    disconnect(watch);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    QTRY_VERIFY(menu->clearCacheEntry()->isEnabled());
    // The menu itself shows no message on success; the finished toast belongs to the main window,
    // which is absent here.
    QVERIFY(toastsOn(m_window.get()).isEmpty());
}

void TestNavMenu::clearCacheRefusedInClass()
{
    // Makes the program believe a class is open without creating a classroom window.
    setClassroomWindowOpenQuery([] { return true; });
    NavMenuWidget *menu = m_nav->menu();
    QSignalSpy started(&DiskSpaceManager::instance(), &DiskSpaceManager::clearAllCacheStart);
    menu->clearCacheEntry()->click();
    QCOMPARE(toastsOn(m_window.get()), QStringList{ids("IDS_LEAVE_CLASS_TIP") + QStringLiteral("/3000")});
    // The refusal comes before any clearing starts, so the entry must not be left disabled: no
    // finished signal would follow to enable it again.
    QCOMPARE(started.count(), 0);
    QVERIFY(menu->clearCacheEntry()->isEnabled());
}

QTEST_MAIN(TestNavMenu)
#include "tst_navmenu.moc"
