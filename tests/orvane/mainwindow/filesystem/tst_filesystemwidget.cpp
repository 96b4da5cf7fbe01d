// The cloud disk page as a new user sees it, logged in as the sandbox's teacher with the push
// channel: the root in listing order, folders entered by double click, Return and crumbs, new
// folders, deletions with a failure, the search box, dragging a file onto a folder, uploads by
// drop, and replies that fail. Real widgets driven with QTest; each step grabbed to a PNG.

#include "base/locale.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/customeditbox.h"
#include "base/widgets/customlineedit.h"
#include "base/widgets/toastwidget.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/filesystemuploader.h"
#include "orvane/common/serverurllist.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httphelperbase.h"
#include "orvane/http/loginhttphelper.h"
#include "orvane/mainwindow/filesystem/classroomuploadwidget.h"
#include "orvane/mainwindow/filesystem/filesystemitem.h"
#include "orvane/mainwindow/filesystem/filesystemtablemodel.h"
#include "orvane/mainwindow/filesystem/filesystemtableview.h"
#include "orvane/mainwindow/filesystem/filesystemuploadtablemodel.h"
#include "orvane/mainwindow/filesystem/filesystemuploadwidget.h"
#include "orvane/mainwindow/filesystem/filesystemwidget.h"
#include "orvane/websocket/globalwebsocketmanager.h"
#include "orvane/websocket/websocketjobdispatcher.h"
#include "orvane/websocket/websocketlistener.h"
#include "tests/support/sandboxprocess.h"

#include <QApplication>
#include <QJsonDocument>
#include <QToolTip>
#include <QCheckBox>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

using namespace OV;
using OV::Test::SandboxProcess;
using Table = OV::FileSystemTableModel;

// Each test starts from a freshly reset sandbox, a new login and a new window listing the root,
// all set up in init(), so tests do not build on one another. Actions go in as mouse, key or drop
// input, or as direct calls and hand-made replies, and the results are read from two sides: what
// the widgets and the models hold, and which requests the sandbox recorded. The file model, the
// upload table, the session and the network manager are process-wide singletons, which is why
// init() and cleanupTestCase() clear them explicitly. Replies arrive through the event loop, so a
// signal spy has to exist before the action it observes.
class TestFileSystemWidget final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void rootInListingOrder();
    void enteringFoldersAndCrumbs();
    void crumbsByPosition();
    void newFolder();
    void deleteCheckedRows();
    void rowDeleteButtonAndPublicRows();
    void searchFilters();
    void dragFileOntoFolder();
    void dropUploadsAndConverts();
    void dropOnSharedFolderRefused();
    void badReplies();
    void failedConversionTipAndIcon();
    void longNameTipIsEscaped();
    void classroomLateFileFollowsPush();
    void classroomScreenshots_data();
    void classroomScreenshots();
    void classroomRemovedRowNeverHandedOver();
    void classroomUploadElsewhereClosesWindow();

private:
    bool login();
    bool listAndWait(const QString &path, bool isPublic = false);
    int rowOf(const QString &name) const;
    QPoint cellCentre(int row, int column) const;
    void grab(const QString &name);
    // Number of listing requests the sandbox has recorded. Tests take it before an action and
    // compare afterwards, which shows both a missing listing and one too many.
    int listings() const { return m_sandbox.requests(QStringLiteral("/api/v1/netdisk/cd_pc")).size(); }
    QStringList toasts() const;
    QString screenshot(const QString &name);

    SandboxProcess m_sandbox;
    // The network manager gets a raw pointer to this list, so the list must outlive that use;
    // cleanupTestCase() sets the manager's pointer to null before the member is destroyed.
    std::unique_ptr<ServerUrlList> m_list;
    QTemporaryDir m_configDir;
    QTemporaryDir m_work;
    // Owns the page and the widgets the tests create under it; resetting it destroys them all.
    std::unique_ptr<QWidget> m_window;
    // Child of m_window, not owned here. It is valid only between init() and cleanup().
    FileSystemWidget *m_page = nullptr;
};

void TestFileSystemWidget::initTestCase()
{
    // Has to come before anything asks for a standard path, so that settings and caches go to Qt's
    // test locations and not to the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    QVERIFY2(m_sandbox.start(&error, {QStringLiteral("--push-port"), QStringLiteral("0")}), qPrintable(error));
    QFile sandboxConfig(m_sandbox.configPath());
    QVERIFY(sandboxConfig.open(QIODevice::ReadOnly));
    // The uploader is given a folder, not a file, so the sandbox's configuration is copied into a
    // temporary folder under the name "config".
    QFile config(m_configDir.filePath(QStringLiteral("config")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(sandboxConfig.readAll());
    // Closing flushes the copy to disk before the uploader is pointed at the folder.
    config.close();
    FileSystemUploader::setConfigFolder(m_configDir.path());
    // Some tests compare with Chinese text written out in the code, such as the count of checked
    // files, so the language must be fixed and not follow the machine.
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QFile css(QStringLiteral(":/skin.css"));
    QVERIFY(css.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
    ServerUrlList::instance().SetCurrentUrl(m_sandbox.baseUrl(0));
    // The list holds a single address, so a request that fails has no other server to move to and
    // the failure reaches the page.
    m_list = std::make_unique<ServerUrlList>(QStringList{m_sandbox.baseUrl(0)});
    GlobalNetworkManager::instance()->setFailoverList(m_list.get());
    GlobalNetworkManager::instance()->startThread();
    // The login needs the server address and the running network thread from above, and the push
    // channel below needs the token it brings.
    QVERIFY(login());
    GlobalWebSocketManager *push = GlobalWebSocketManager::instance();
    // The push port was requested as 0, so the real number is known only once the sandbox runs and
    // has to be read back from it.
    push->setServerAddress(QStringLiteral("127.0.0.1:%1/").arg(m_sandbox.pushPort()));
    push->setToken(CurrentUserSession::instance()->token());
    QSignalSpy connected(push->listener(), &WebSocketListener::connected);
    push->connectServer();
    // Checks the count instead of calling wait(), which would miss a signal that had already
    // arrived.
    QTRY_VERIFY_WITH_TIMEOUT(connected.count() >= 1, 20000);
}

// Takes things down in the reverse direction of use: the widgets first, as they work on the
// singletons, then the singletons, and the sandbox last so that the logout still has a server to
// talk to.
void TestFileSystemWidget::cleanupTestCase()
{
    m_window.reset();
    GlobalWebSocketManager::instance()->logout();
    FileSystemUploadTableModel::instance()->clearForTesting();
    FileSystemUploader::destroyInstance();
    GlobalNetworkManager::instance()->exitThread();
    // Done after the network thread has ended, so no request can be reading the list while the
    // pointer changes.
    GlobalNetworkManager::instance()->setFailoverList(nullptr);
    CurrentUserSession::destroy();
    m_sandbox.stop();
}

// Sends the sandbox teacher's credentials and blocks in the event loop until the reply comes.
// Returns false after 15 seconds without a reply or on a non-zero code; in both cases the previous
// session is left as it was.
bool TestFileSystemWidget::login()
{
    LoginHttpHelper helper;
    QSignalSpy replies(&helper, &LoginHttpHelper::signal_loginResponse);
    helper.Login(LoginData(QStringLiteral("13800000001"), QStringLiteral("sandbox-pass"), false));
    if (!replies.wait(15000))
        return false;
    const auto response = replies.at(0).at(0).value<LoginResponse>();
    if (response.code != 0)
        return false;
    // The response was copied out of the spy by value, so dropping the old session first does not
    // affect the data the new one is built from.
    CurrentUserSession::destroy();
    CurrentUserSession::initFromLogin(response);
    return true;
}

void TestFileSystemWidget::init()
{
    QVERIFY(m_sandbox.reset());
    // Follows the reset, so the session in use was issued by the sandbox in its present state.
    QVERIFY(login());
    // The upload table outlives the window, so rows from the previous test would otherwise be
    // counted in this one.
    FileSystemUploadTableModel::instance()->clearForTesting();
    m_window = std::make_unique<QWidget>();
    m_window->resize(1100, 640);
    m_page = new FileSystemWidget(m_window.get());
    m_page->setGeometry(m_window->rect());
    m_window->show();
    // Cell rectangles and simulated mouse events depend on a window that is laid out and on
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The file model also outlives the window and still holds the last test's folder, so the root
    // is listed again.
    QVERIFY(listAndWait(QStringLiteral("/")));
}

void TestFileSystemWidget::cleanup()
{
    m_window.reset();
    m_page = nullptr;
}

// Lists a folder through the shared model and waits for pathChanged. The spy is set up before the
// request, and false means that no listing arrived within 15 seconds.
bool TestFileSystemWidget::listAndWait(const QString &path, bool isPublic)
{
    QSignalSpy listed(GlobalFileSystemModel::instance(), &Table::pathChanged);
    GlobalFileSystemModel::instance()->cdPath(path, isPublic);
    return listed.wait(15000);
}

// Scans the shown rows for an exact name and gives the first match or -1. A row number holds only
// until the next listing or filter, so tests look it up again after either.
int TestFileSystemWidget::rowOf(const QString &name) const
{
    const Table *model = GlobalFileSystemModel::instance();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->itemAt(row)->name == name)
            return row;
    }
    return -1;
}

// Gives viewport coordinates, so the result must be used with events sent to view->viewport(), not
// to the view itself.
QPoint TestFileSystemWidget::cellCentre(int row, int column) const
{
    FileSystemTableView *view = m_page->tableView();
    return view->visualRect(view->model()->index(row, column)).center();
}

// The picture is for a person to look at: nothing is compared with it and a failed save does not
// fail the test. The 300 ms wait does run the event loop, so pending replies can arrive during a
// grab.
void TestFileSystemWidget::grab(const QString &name)
{
    // As a user would see it: layouts settled, the loading view gone.
    QTest::qWait(300);
    m_window->grab().save(QStringLiteral(OV_BIN_DIR "/../tst_filesystem_page_%1.png").arg(name));
}

// Reads every toast that still exists under the window, shown or not. Tests can compare the whole
// list because init() starts with a new window that has none.
QStringList TestFileSystemWidget::toasts() const
{
    QStringList texts;
    for (const ToastWidget *toast : m_window->findChildren<ToastWidget *>())
        texts << toast->text();
    return texts;
}

void TestFileSystemWidget::rootInListingOrder()
{
    const Table *model = GlobalFileSystemModel::instance();
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->itemAt(row)->name;
    // The shared folder first, folders by name, then files.
    QCOMPARE(names.mid(0, 3), (QStringList{"Shared", "Archive", "Lessons"}));
    // The shared folder is recognised by its flag, not by its name; other tests rely on it being
    // row 0.
    QVERIFY(model->itemAt(0)->is_public);
    for (int row = 3; row < names.size(); ++row)
        QVERIFY(!model->itemAt(row)->isDir());
    // Column 4 holds the size, and a folder shows a dash there, as checked for row 0 below.
    QCOMPARE(model->index(rowOf("readme.txt"), 4).data().toString(), QStringLiteral("1.0KB"));
    QVERIFY(!model->index(rowOf("readme.txt"), 5).data().toString().isEmpty());
    QCOMPARE(model->index(0, 4).data().toString(), QStringLiteral("-"));
    const QVector<QPushButton *> crumbs = m_page->trace()->crumbs();
    QCOMPARE(crumbs.size(), 1);
    // The last crumb stands for the folder already shown, so it cannot be clicked; at the root
    // that is the only crumb.
    QVERIFY(!crumbs.at(0)->isEnabled());
    QCOMPARE(m_page->trace()->countText(),
             Locale::instance().GetStringFromID("IDS_FILE_COUNT_TIP").arg(model->rowCount()));
    grab(QStringLiteral("root"));
    const QImage image = m_window->grab().toImage();
    // The kind icon of the shared folder is painted in its row: blue of the shared icon.
    FileSystemTableView *view = m_page->tableView();
    // visualRect() is relative to the viewport while the image shows the whole window, so the
    // rectangle is shifted by the viewport's position in the window.
    const QRect nameCell = view->visualRect(model->index(0, 1)).translated(view->viewport()->mapTo(m_window.get(), QPoint()));
    bool blue = false;
    // Walks the first 40 pixels along the middle line of the name cell and stops at the first one
    // with blue above 200 and red below 100.
    for (int x = nameCell.left(); x < nameCell.left() + 40 && !blue; ++x) {
        const QColor c = image.pixelColor(x, nameCell.center().y());
        blue = c.blue() > 200 && c.red() < 100;
    }
    QVERIFY(blue);
}

void TestFileSystemWidget::enteringFoldersAndCrumbs()
{
    FileSystemTableView *view = m_page->tableView();
    const int lessons = rowOf("Lessons");
    // Row 0 is the shared folder, so this rules out both a missing folder (-1) and a wrong order.
    QVERIFY(lessons > 0);
    const int before = listings();
    // Column 0 does not enter.
    // A user's double click: press and release, then the second press as a double click.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCentre(lessons, 0) + QPoint(15, 0));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cellCentre(lessons, 0) + QPoint(15, 0));
    // Nothing signals that no request was made, so the test gives a wrong one 300 ms to reach the
    // sandbox before it compares the counts.
    QTest::qWait(300);
    QCOMPARE(listings(), before);
    QSignalSpy listed(GlobalFileSystemModel::instance(), &Table::pathChanged);
    // Waits out the double click interval so that the next press starts a new click and is not
    // joined to the presses on column 0.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCentre(lessons, 1));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cellCentre(lessons, 1));
    QVERIFY(listed.wait(15000));
    QCOMPARE(view->currentPath(), QStringLiteral("/Lessons/"));
    QVector<QPushButton *> crumbs = m_page->trace()->crumbs();
    // The path /Lessons/ gives two crumbs, the root and Lessons; the root can now be clicked and
    // Lessons, being the current folder, cannot.
    QCOMPARE(crumbs.size(), 2);
    QVERIFY(crumbs.at(0)->isEnabled());
    QVERIFY(!crumbs.at(1)->isEnabled());
    QCOMPARE(crumbs.at(1)->text(), QStringLiteral("Lessons"));

    // Return on a file does nothing, on a folder enters it.
    const int file = rowOf("notes.txt");
    // The Return key works on the selected row, so no mouse event is needed to choose it.
    view->selectRow(file);
    const int beforeReturn = listings();
    QTest::keyClick(view, Qt::Key_Return);
    QTest::qWait(300);
    QCOMPARE(listings(), beforeReturn);
    view->selectRow(rowOf("Week 2"));
    QTest::keyClick(view, Qt::Key_Return);
    // The same spy serves again because wait() returns only for a signal emitted after it is
    // called.
    QVERIFY(listed.wait(15000));
    QCOMPARE(view->currentPath(), QStringLiteral("/Lessons/Week 2/"));
    grab(QStringLiteral("week2"));
    // An empty folder says so.
    QVERIFY(view->messageWidget()->isVisible());
    QCOMPARE(view->messageWidget()->text(), Locale::instance().GetStringFromID("IDS_EMPTY_FOLDER"));

    // The first crumb lists its folder.
    crumbs = m_page->trace()->crumbs();
    // The path /Lessons/Week 2/ gives root, Lessons and Week 2, so index 1 leads back to
    // /Lessons/. The list is fetched again because the earlier one belonged to a shorter path.
    QCOMPARE(crumbs.size(), 3);
    QTest::mouseClick(crumbs.at(1), Qt::LeftButton);
    QVERIFY(listed.wait(15000));
    QCOMPARE(view->currentPath(), QStringLiteral("/Lessons/"));
    QVERIFY(!view->messageWidget()->isVisible());
}

// Uses a trace widget on its own, without model or server. The path has two folders named "a", so
// a crumb that found its target by text could not tell them apart; it has to cut the path at its
// own position.
void TestFileSystemWidget::crumbsByPosition()
{
    FileSystemTraceWidget trace;
    QSignalSpy paths(&trace, &FileSystemTraceWidget::pathChanged);
    trace.setPath(QStringLiteral("/a/a/b/"));
    QVector<QPushButton *> crumbs = trace.crumbs();
    QCOMPARE(crumbs.size(), 4);
    // Crumbs 0 to 3 stand for /, /a/, /a/a/ and /a/a/b/, so index 2 must report /a/a/.
    QTest::mouseClick(crumbs.at(2), Qt::LeftButton);
    QCOMPARE(paths.takeFirst().at(0).toString(), QStringLiteral("/a/a/"));
    QTest::mouseClick(crumbs.at(1), Qt::LeftButton);
    QCOMPARE(paths.takeFirst().at(0).toString(), QStringLiteral("/a/"));
    QTest::mouseClick(crumbs.at(0), Qt::LeftButton);
    QCOMPARE(paths.takeFirst().at(0).toString(), QStringLiteral("/"));
    // The clicks only emit pathChanged and leave the widget's own path alone, so the buttons
    // fetched earlier are still there and the last one is still disabled.
    QVERIFY(!crumbs.at(3)->isEnabled());
    // A path that is not absolute shows the root only.
    trace.setPath(QStringLiteral("a/b"));
    QCOMPARE(trace.crumbs().size(), 1);
    // Here the root crumb can be clicked, unlike when the root is the folder shown, so there is a
    // way back from a path that cannot be split.
    QVERIFY(trace.crumbs().at(0)->isEnabled());
}

void TestFileSystemWidget::newFolder()
{
    // Opens the dialog as a user would, through the button. An earlier dialog may still be a child
    // of the window, so the last one found is taken as the new one.
    auto openDialog = [this]() -> CustomInputDlg * {
        QTest::mouseClick(m_page->optionBar()->newButton(), Qt::LeftButton);
        const auto dialogs = m_window->findChildren<CustomInputDlg *>();
        return dialogs.isEmpty() ? nullptr : dialogs.last();
    };
    CustomInputDlg *dialog = openDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // Each of these is dropped by the edit as it is typed, so the text stays empty and the OK
    // button stays disabled.
    for (const QString &refused : {QStringLiteral(" "), QStringLiteral("/"), QStringLiteral("."), QStringLiteral("_")}) {
        QTest::keyClicks(dialog->edit(), refused);
        QCOMPARE(dialog->edit()->text(), QString());
    }
    QVERIFY(!dialog->okButton()->isEnabled());
    // QTest::keyClicks() can send Latin-1 characters only, so the Chinese name goes in through
    // insert().
    dialog->edit()->insert(QStringLiteral("课件2"));
    QCOMPARE(dialog->edit()->text(), QStringLiteral("课件2"));
    QVERIFY(dialog->okButton()->isEnabled());
    grab(QStringLiteral("newfolder"));
    QSignalSpy listed(GlobalFileSystemModel::instance(), &Table::pathChanged);
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QVERIFY(listed.wait(15000));
    // The new folder must be in the refreshed listing, below the shared folder in row 0.
    QVERIFY(rowOf(QStringLiteral("课件2")) > 0);
    QCOMPARE(m_sandbox.requests(QStringLiteral("/api/v1/netdisk/create_dir")).size(), 1);

    // The same name again: the service refuses, a toast, no new listing.
    dialog = openDialog();
    QVERIFY(dialog);
    dialog->edit()->insert(QStringLiteral("课件2"));
    const int before = listings();
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    // The toast marks the moment the refusal has been handled; the 300 ms after it leave time for
    // a listing that should not come.
    QTRY_VERIFY_WITH_TIMEOUT(!toasts().isEmpty(), 15000);
    QTest::qWait(300);
    QCOMPARE(listings(), before);
}

void TestFileSystemWidget::deleteCheckedRows()
{
    QVERIFY(listAndWait(QStringLiteral("/Lessons")));
    FileSystemTableView *view = m_page->tableView();
    const Table *model = GlobalFileSystemModel::instance();
    // Row 0 is the folder, rows 1 to 3 are the files checked below, and row 4 is the page that
    // stays.
    QCOMPARE(model->rowCount(), 5); // a folder, three files and the uploaded HTML5 page
    // The file in the middle fails to go.
    QVERIFY(m_sandbox.setFault(QStringLiteral("/api/v1/netdisk/del_file"),
                               {{"count", 1}, {"body", QJsonObject{{"code", 26}, {"msg", "file not found"}}}}));
    for (int row = 1; row < 4; ++row)
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          FileSystemTableDelegate::checkBoxRect(view->visualRect(model->index(row, 0))).center());
    QCOMPARE(model->checkedCount(), 3);
    // With rows checked, the text next to the crumbs changes from the folder's total to the number
    // checked.
    QCOMPARE(m_page->trace()->countText(), QStringLiteral("已选中3个文件/文件夹"));
    QVERIFY(m_page->optionBar()->deleteButton()->isVisible());
    grab(QStringLiteral("checked"));
    QTest::mouseClick(m_page->optionBar()->deleteButton(), Qt::LeftButton);
    const auto boxes = m_window->findChildren<CustomMsgBox *>();
    QCOMPARE(boxes.size(), 1);
    // Taken after the message box is open and before it is confirmed, so only listings caused by
    // the deletion are counted.
    const int before = listings();
    QTest::mouseClick(boxes.first()->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_sandbox.requests(QStringLiteral("/api/v1/netdisk/del_file")).size(), 3, 15000);
    // Three deletions must end in one refresh, made although one of them failed. The later 500 ms
    // wait and second comparison catch a refresh per file.
    QTRY_COMPARE_WITH_TIMEOUT(listings(), before + 1, 15000);
    QTRY_COMPARE(toasts(), QStringList{QStringLiteral("1个文件/文件夹删除失败")});
    QTest::qWait(500);
    QCOMPARE(listings(), before + 1);
    // Five rows less the two that were deleted.
    QTRY_COMPARE(model->rowCount(), 3); // the folder, the file that failed and the page left unchecked
}

void TestFileSystemWidget::rowDeleteButtonAndPublicRows()
{
    FileSystemTableView *view = m_page->tableView();
    Table *model = GlobalFileSystemModel::instance();
    const int archive = rowOf("Archive");
    QTest::mouseMove(view->viewport(), cellCentre(archive, 4));
    // The delete button belongs to the hovered row, so the model must have noted the mouse before
    // its rectangle is asked for.
    QTRY_COMPARE(model->hoveredRow, archive);
    QVERIFY(!view->deleteButtonRect(archive).isEmpty());
    QVERIFY(view->deleteButtonRect(0).isEmpty()); // the shared folder
    grab(QStringLiteral("hover"));
    // The public row's check box only brings the toast.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      FileSystemTableDelegate::checkBoxRect(view->visualRect(model->index(0, 0))).center());
    // Both halves matter: the click must leave the row unchecked and must also tell the user why.
    QVERIFY(!model->itemAt(0)->checked);
    QCOMPARE(toasts(), QStringList{Locale::instance().GetStringFromID("IDS_PUBLIC_FILE_CANNOT_OPERATE")});
    // Check-all leaves it out and follows the hand-made marks.
    QCheckBox *all = view->header()->checkBox();
    QTest::mouseClick(all, Qt::LeftButton);
    // Every row except the public one, hence the row count less one.
    QCOMPARE(model->checkedCount(), model->rowCount() - 1);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      FileSystemTableDelegate::checkBoxRect(view->visualRect(model->index(archive, 0))).center());
    // Unchecking one row by hand clears check-all, and checking it again restores it, although the
    // public row is still unchecked.
    QVERIFY(!all->isChecked());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      FileSystemTableDelegate::checkBoxRect(view->visualRect(model->index(archive, 0))).center());
    QVERIFY(all->isChecked());
}

void TestFileSystemWidget::searchFilters()
{
    CustomEditBox *search = m_page->optionBar()->searchBox();
    QTest::keyClicks(search->lineEdit(), QStringLiteral("Less"));
    // The filter runs with a delay: right after the typing the rows are still unfiltered, and
    // later only Lessons is left.
    QCOMPARE(GlobalFileSystemModel::instance()->rowCount() > 1, true);
    QTRY_COMPARE_WITH_TIMEOUT(GlobalFileSystemModel::instance()->rowCount(), 1, 3000);
    // While a search is active, uploading and creating folders are switched off; both depend on
    // the box being empty again.
    QVERIFY(!m_page->optionBar()->uploadButton()->isEnabled());
    QVERIFY(!m_page->optionBar()->newButton()->isEnabled());
    grab(QStringLiteral("search"));
    // Case-sensitive.
    search->lineEdit()->clear();
    QTest::keyClicks(search->lineEdit(), QStringLiteral("less"));
    QTRY_COMPARE_WITH_TIMEOUT(GlobalFileSystemModel::instance()->rowCount(), 0, 3000);
    // Navigating clears it.
    QVERIFY(listAndWait(QStringLiteral("/Lessons")));
    m_page->tableView()->cdFromTrace(QStringLiteral("/"));
    // Leaving the folder must empty the box as well as the filter, or the new listing would be
    // shown under a stale search.
    QTRY_VERIFY(search->text().isEmpty());
    QTRY_VERIFY(m_page->optionBar()->uploadButton()->isEnabled());
}

// Drives the drag with hand-built move events, which carry the held left button and an exact
// distance from the press. Moving 5 pixels must not start a drag and moving 6 must.
void TestFileSystemWidget::dragFileOntoFolder()
{
    FileSystemTableView *view = m_page->tableView();
    const int file = rowOf("readme.txt");
    const int folder = rowOf("Archive");
    const QPoint press = cellCentre(file, 1);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, press);
    QMouseEvent near(QEvent::MouseMove, press + QPoint(5, 0), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &near);
    QWidget *drag = view->dragDelegate()->dragWidget();
    // The drag widget may not exist before the first drag, so null is accepted here and the
    // pointer is fetched again after the next move.
    QVERIFY(!drag || !drag->isVisible());
    QMouseEvent far(QEvent::MouseMove, press + QPoint(6, 0), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &far);
    drag = view->dragDelegate()->dragWidget();
    QVERIFY(drag && drag->isVisible());
    const QPoint target = cellCentre(folder, 1);
    QMouseEvent over(QEvent::MouseMove, target, Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(view->viewport(), &over);
    grab(QStringLiteral("drag"));
    // Set up before the release, because the release sends the move request that ends in a new
    // listing.
    QSignalSpy listed(GlobalFileSystemModel::instance(), &Table::pathChanged);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, target);
    QVERIFY(listed.wait(15000));
    // The file has left the root because it was moved into Archive, with exactly one move request.
    QCOMPARE(rowOf("readme.txt"), -1);
    const QJsonArray moves = m_sandbox.requests(QStringLiteral("/api/v1/netdisk/move_file"));
    QCOMPARE(moves.size(), 1);
}

void TestFileSystemWidget::dropUploadsAndConverts()
{
    QVERIFY(listAndWait(QStringLiteral("/Lessons")));
    // Slows the conversion to 1.5 seconds so that the converting state lasts long enough to be
    // observed.
    m_sandbox.control(QStringLiteral("conversion"), {{"delay_ms", 1500}});
    // A Word document: the sandbox converts one whatever its bytes (a placeholder PDF without
    // LibreOffice), where a presentation needs a real deck and LibreOffice.
    const QString path = m_work.filePath(QStringLiteral("handout.docx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(700 * 1024, 'p'));
    file.close();
    QMimeData mime;
    // One local file and one web address: only the local file can be uploaded, so the table must
    // hold one row.
    mime.setUrls({QUrl::fromLocalFile(path), QUrl(QStringLiteral("https://example.com/x.pdf"))});
    QSignalSpy listed(GlobalFileSystemModel::instance(), &Table::pathChanged);
    QVERIFY(m_page->dropMimeData(&mime));
    QCOMPARE(FileSystemUploadTableModel::instance()->rowCount(), 1);
    QVERIFY(m_page->uploadWidget()->isVisible());
    // Done: the folder re-lists; the row converts (busy animation), then is converted.
    QVERIFY(listed.wait(30000));
    const int row = rowOf("handout.docx");
    QVERIFY(row >= 0);
    FileSystemTableView *view = m_page->tableView();
    // Accepts either sign of a running conversion, status 1 or the animation in use. The row is
    // looked up on each pass because a new listing can move it.
    QTRY_VERIFY_WITH_TIMEOUT(GlobalFileSystemModel::instance()->itemAt(rowOf("handout.docx"))->trans_status == 1
                                 || view->delegate()->movie()->useCount() > 0,
                             10000);
    // The use count of the animation follows what the delegate paints, so the viewport is
    // repainted at once instead of waiting for the next paint event.
    view->viewport()->repaint();
    // Status 2 is accepted too, because the conversion may finish before this check runs.
    QTRY_VERIFY(view->delegate()->movie()->useCount() == 1 || GlobalFileSystemModel::instance()->itemAt(rowOf("handout.docx"))->trans_status == 2);
    grab(QStringLiteral("converting"));
    QTRY_COMPARE_WITH_TIMEOUT(GlobalFileSystemModel::instance()->itemAt(rowOf("handout.docx"))->trans_status, 2, 20000);
    view->viewport()->repaint();
    // Once no row is converting, a repaint must release the animation and stop it, or it would
    // keep running for nothing.
    QCOMPARE(view->delegate()->movie()->useCount(), 0);
    QCOMPARE(view->delegate()->movie()->state(), QMovie::NotRunning);
}

void TestFileSystemWidget::dropOnSharedFolderRefused()
{
    // The second argument marks the path as public, and the view's public state, which disables
    // uploading, comes from it.
    QVERIFY(listAndWait(QStringLiteral("/Shared"), true));
    QVERIFY(m_page->tableView()->isPublic());
    QVERIFY(!m_page->optionBar()->uploadButton()->isEnabled());
    const QString path = m_work.filePath(QStringLiteral("x.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("pdf");
    // The file really exists on disk, so the refusal below can only come from the folder and not
    // from a missing file.
    file.close();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QVERIFY(!m_page->dropMimeData(&mime));
    QCOMPARE(FileSystemUploadTableModel::instance()->rowCount(), 0);
    QCOMPARE(toasts(), QStringList{Locale::instance().GetStringFromID("IDS_PUBLIC_FILE_CANNOT_OPERATE")});
}

// Separates two kinds of failure. An error code from the service keeps the old rows on screen; a
// lost connection empties the table, shows the failure text and arms a listener that lists again
// when the network returns.
void TestFileSystemWidget::badReplies()
{
    FileSystemTableView *view = m_page->tableView();
    const int rows = GlobalFileSystemModel::instance()->rowCount();
    QVERIFY(rows > 0);
    // A service code keeps the rows.
    QVERIFY(m_sandbox.setFault(QStringLiteral("/api/v1/netdisk/cd_pc"),
                               {{"count", 1}, {"body", QJsonObject{{"code", 16}, {"msg", "bad"}}}}));
    QSignalSpy errors(GlobalFileSystemModel::instance(), &Table::netError);
    view->refresh();
    QVERIFY(errors.wait(15000));
    QCOMPARE(GlobalFileSystemModel::instance()->rowCount(), rows);
    QVERIFY(!view->messageWidget()->isVisible());
    // A lost listing shows the failure, then re-lists once when the network is back.
    QVERIFY(m_sandbox.setFault(QStringLiteral("/api/v1/netdisk/cd_pc"), {{"count", 1}, {"drop", true}}));
    view->refresh();
    QVERIFY(errors.wait(15000));
    QCOMPARE(GlobalFileSystemModel::instance()->rowCount(), 0);
    QVERIFY(view->messageWidget()->isVisible());
    QCOMPARE(view->messageWidget()->text(), Locale::instance().GetStringFromID("IDS_FS_LOAD_FAILED"));
    grab(QStringLiteral("failed"));
    QVERIFY(view->recoveryListener()->isArmed());
    const int before = listings();
    // Emitted by hand in place of a real change of the network state, so the test decides when
    // recovery happens.
    emit GlobalNetworkManager::instance()->netWorkStateChanged(HttpStateUsable);
    QTRY_COMPARE_WITH_TIMEOUT(GlobalFileSystemModel::instance()->rowCount(), rows, 15000);
    // The listener works once: the second signal must cause no listing, which is why the count
    // ends at one above the earlier value and not two.
    emit GlobalNetworkManager::instance()->netWorkStateChanged(HttpStateUsable);
    QTest::qWait(500);
    QCOMPARE(listings(), before + 1);
}

void TestFileSystemWidget::failedConversionTipAndIcon()
{
    QVERIFY(listAndWait(QStringLiteral("/Lessons")));
    FileSystemTableView *view = m_page->tableView();
    Table *model = GlobalFileSystemModel::instance();
    const int row = rowOf(QStringLiteral("week 1 slides.pptx"));
    QVERIFY(row >= 0);
    // The service reports the conversion failed on page 5.
    const QJsonObject push{{"filepath", "/Lessons/week 1 slides.pptx"}, {"trans_status", 3}, {"upload_status", 2},
                           {"trans_result_code", 1005}, {"trans_url", ""}, {"trans_result_msg", ""}, {"trans_zip_url", ""}};
    // Handed straight to the dispatcher without using the socket, so the model is already updated
    // when the call returns and the next line needs no wait.
    WebSocketJobDispatcher::instance()->dispatch(119, QString::fromUtf8(QJsonDocument(push).toJson()));
    QCOMPARE(model->itemAt(row)->trans_status, 3);
    QCOMPARE(model->index(row, 2).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 79, 79));
    // Called directly, so the test does not depend on how long a real mouse has to rest before the
    // tip appears.
    view->slotShowToolTip(model->index(row, 2));
    QVERIFY(view->failureTip()->isVisible());
    // Result code 1005 must read as page 5 in the first line of the tip.
    QVERIFY(view->failureTip()->text().startsWith(Locale::instance().GetStringFromID("IDS_FS_TOOL_TIP_LINE1").arg(5)));
    QVERIFY(view->failureTip()->text().endsWith(fileSystemToolTip()));
    grab(QStringLiteral("failedconversion"));
    // The error icon is painted in the state-icon cell: red pixels there.
    const QImage image = view->viewport()->grab().toImage();
    // The image is of the viewport itself, so the cell rectangle fits without being shifted,
    // unlike in rootInListingOrder().
    const QRect icon = FileSystemTableDelegate::errorIconRect(view->visualRect(model->index(row, 3)));
    int red = 0;
    for (int y = icon.top(); y <= icon.bottom(); ++y)
        for (int x = icon.left(); x <= icon.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 120 && c.blue() < 120;
        }
    // More than 50 red pixels are asked for, so that a few stray ones cannot pass for the icon.
    QVERIFY2(red > 50, qPrintable(QString::number(red)));
    // Leaving the cells hides the tip.
    QTest::mouseMove(view->viewport(), cellCentre(row, 4));
    QTRY_VERIFY(!view->failureTip()->isVisible());
}

// Feeds a hand-made listing reply to the model without the server. The name holds markup and 10000
// extra letters, which make it too long for a column of any normal width.
void TestFileSystemWidget::longNameTipIsEscaped()
{
    Table *model = GlobalFileSystemModel::instance();
    auto resp = QSharedPointer<FSCDResponse>::create();
    resp->code = 0;
    resp->cd_dir = QStringLiteral("/");
    FSFileResponse file;
    file.filepath = QStringLiteral("/<b>bold<b>&amp;") + QString(10000, QLatin1Char('x')) + QStringLiteral(".pdf");
    file.upload_status = 2;
    file.create_time = 1765000000;
    file.file_size = 100;
    resp->files << file << file; // the same path twice: both rows stay
    model->slotCdReply(resp);
    QCOMPARE(model->rowCount(), 2);
    QVERIFY(model->index(0, 1).data(Table::NameElidedRole).toBool());
    FileSystemTableView *view = m_page->tableView();
    // A tool tip treats text with tags as rich text, so the name must be escaped first: <b>
    // becomes &lt;b&gt;, and the &amp; already in the name becomes &amp;amp;.
    view->slotShowToolTip(model->index(0, 1));
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY(QToolTip::text().contains(QStringLiteral("&lt;b&gt;bold&lt;b&gt;&amp;amp;")));
    QVERIFY(!QToolTip::text().contains(QStringLiteral("<b>")));
    // The tool tip belongs to the application and not to the window, so it is hidden here and not
    // left over for the next test.
    QToolTip::hideText();
}

void TestFileSystemWidget::classroomLateFileFollowsPush()
{
    auto *canvas = new QWidget(m_window.get());
    auto *upload = new ClassRoomUploadWidget(canvas);
    // A short interval lets the widget use up all its status queries quickly.
    upload->setPollIntervalMs(100);
    QSignalSpy handed(upload, &ClassRoomUploadWidget::dragFileUploadDone);
    const QString path = m_work.filePath(QStringLiteral("late.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(5000, 'l'));
    file.close();
    // The server still processes the file for every query.
    QVERIFY(m_sandbox.setFault(QStringLiteral("/api/v1/netdisk/get_file"),
                               {{"body", QJsonObject{{"code", 0}, {"msg", "ok"},
                                                     {"file", QJsonObject{{"filepath", "/late.pdf"}, {"upload_status", 1}}}}}}));
    upload->addFile(QStringLiteral("/"), path);
    QTRY_VERIFY_WITH_TIMEOUT(upload->late().contains(QStringLiteral("/late.pdf")), 30000);
    // The widget must stop asking after its maximum number of queries. The path then moves to
    // late(), and nothing has been handed over.
    QCOMPARE(m_sandbox.requests(QStringLiteral("/api/v1/netdisk/get_file")).size(), ClassRoomUploadWidget::kMaxQueries);
    QCOMPARE(handed.count(), 0);
    // The user was told.
    QVERIFY(!canvas->findChildren<ToastWidget *>().isEmpty());
    // Later the server is done and the file's status push says so: it is handed over after all.
    QVERIFY(m_sandbox.setFault(QStringLiteral("/api/v1/netdisk/get_file"), {{"delay_ms", 0}}));
    const QJsonObject push{{"filepath", "/late.pdf"}, {"trans_status", 0}, {"upload_status", 2}, {"trans_result_code", 0},
                           {"trans_url", ""}, {"trans_result_msg", ""}, {"trans_zip_url", ""}};
    WebSocketJobDispatcher::instance()->dispatch(119, QString::fromUtf8(QJsonDocument(push).toJson()));
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, 15000);
    QCOMPARE(handed.at(0).at(0).value<FSFileResponse>().filepath, QStringLiteral("/late.pdf"));
    // After the late hand-over nothing may remain, or a repeated push could deliver the same file
    // twice.
    QVERIFY(upload->late().isEmpty());
    QVERIFY(upload->isIdle());
}

// Writes a plain PNG into the work folder and gives its path, or an empty string if it could not
// be saved. The colour comes from the name, so differently named pictures normally differ in
// content.
QString TestFileSystemWidget::screenshot(const QString &name)
{
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(qHash(name) | 0xFF000000u));
    const QString path = m_work.filePath(name);
    return image.save(path, "PNG") ? path : QString();
}

// Covers the three answers to the folder request: created, already there, and refused for another
// reason. In the first two cases the screenshots land in the folder, in the last they fall back to
// the root.
void TestFileSystemWidget::classroomScreenshots_data()
{
    QTest::addColumn<QString>("folderFault"); // "", "exists" or "error"
    QTest::addColumn<QString>("landsIn");
    const QString shots = "/" + Locale::instance().GetStringFromID("IDS_SCREEN_SHOT") + "/";
    QTest::newRow("folder made") << "" << shots;
    QTest::newRow("folder exists") << "exists" << shots;
    QTest::newRow("other error") << "error" << "/";
}

void TestFileSystemWidget::classroomScreenshots()
{
    QFETCH(QString, folderFault);
    QFETCH(QString, landsIn);
    const QString shots = "/" + Locale::instance().GetStringFromID("IDS_SCREEN_SHOT") + "/";
    if (folderFault == QLatin1String("exists")) {
        // Creates the folder for real beforehand, so the widget's own request gets the service's
        // true refusal and not an invented one.
        FileSystemHttpHelper client;
        QSignalSpy made(&client, &FileSystemHttpHelper::createDirReply);
        client.createDir(shots);
        QVERIFY(made.wait(15000));
    }
    // The reply comes late: both screenshots are taken before it.
    QJsonObject fault{{"delay_ms", 600}};
    if (folderFault == QLatin1String("error"))
        fault.insert(QStringLiteral("body"), QJsonObject{{"code", 34}, {"msg", "invalid dir"}});
    QVERIFY(m_sandbox.setFault(QStringLiteral("/api/v1/netdisk/create_dir"), fault));
    auto *canvas = new QWidget(m_window.get());
    canvas->setGeometry(0, 0, 800, 500);
    auto *upload = new ClassRoomUploadWidget(canvas);
    upload->setPollIntervalMs(200);
    QSignalSpy handed(upload, &ClassRoomUploadWidget::dragFileUploadDone);
    upload->uploadFiles(shots, {screenshot(QStringLiteral("shot1.png"))});
    // Made while the folder request of the first call is still unanswered, so it has to wait for
    // that reply and not send a request of its own.
    upload->uploadFiles(shots, {screenshot(QStringLiteral("shot2.png"))});
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 2, 30000);
    // One folder request for both.
    QCOMPARE(m_sandbox.requests(QStringLiteral("/api/v1/netdisk/create_dir")).size(),
             folderFault == QLatin1String("exists") ? 2 : 1);
    QStringList paths;
    for (const QList<QVariant> &args : handed)
        paths << args.at(0).value<FSFileResponse>().filepath;
    // Either upload may finish first, so the paths are sorted before they are compared.
    paths.sort();
    QCOMPARE(paths, (QStringList{landsIn + "shot1.png", landsIn + "shot2.png"}));
    QVERIFY(!upload->isVisible());
    QTRY_VERIFY(upload->isIdle());
}

void TestFileSystemWidget::classroomRemovedRowNeverHandedOver()
{
    // Slows the upload so that there is time to remove the row while data is still being sent.
    QVERIFY(m_sandbox.setFault(QStringLiteral("/store/upload"), {{"method", "PUT"}, {"delay_ms", 400}}));
    auto *canvas = new QWidget(m_window.get());
    auto *upload = new ClassRoomUploadWidget(canvas);
    upload->setPollIntervalMs(200);
    QSignalSpy handed(upload, &ClassRoomUploadWidget::dragFileUploadDone);
    const QString path = m_work.filePath(QStringLiteral("dropped.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3 * 1024 * 1024, 'd'));
    file.close();
    upload->addFiles(QStringLiteral("/"), {path, m_work.filePath(QStringLiteral("not-there.pdf"))});
    upload->show();
    FileSystemUploadTableModel *model = FileSystemUploadTableModel::instance();
    // The second file does not exist and must be left out, so only the first is being tracked.
    QCOMPARE(upload->uploading(), QSet<QString>{QStringLiteral("/dropped.pdf")});
    // Progress above zero proves that the transfer has begun; removing a row that was still
    // waiting would test something else.
    QTRY_VERIFY_WITH_TIMEOUT(model->itemAt(model->rowOfNetPath("/dropped.pdf"))->progress > 0, 20000);
    model->remove(model->rowOfNetPath("/dropped.pdf"));
    // Removing the row must make the widget forget the file at once, without waiting for the
    // transfer to end.
    QVERIFY(upload->isIdle());
    // At 200 ms per poll this leaves room for about seven rounds in which a wrong hand-over would
    // show.
    QTest::qWait(1500);
    QCOMPARE(handed.count(), 0);
}

void TestFileSystemWidget::classroomUploadElsewhereClosesWindow()
{
    auto *canvas = new QWidget(m_window.get());
    auto *upload = new ClassRoomUploadWidget(canvas);
    upload->setPollIntervalMs(200);
    upload->show();
    QSignalSpy handed(upload, &ClassRoomUploadWidget::dragFileUploadDone);
    const QString path = m_work.filePath(QStringLiteral("elsewhere.pdf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(9000, 'e'));
    file.close();
    // Watches the shared upload table itself, because the classroom widget is not expected to
    // report this file.
    QSignalSpy finished(FileSystemUploadTableModel::instance(), &FileSystemUploadTableModel::oneTaskFinished);
    // Queued from the cloud disk page, not from the classroom.
    FileSystemUploadTableModel::instance()->addFile(QStringLiteral("/"), path);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    // The open window closes when the shared table's task is done, even though the widget did not
    // start it.
    QTRY_VERIFY_WITH_TIMEOUT(!upload->isVisible(), 5000);
    QCOMPARE(handed.count(), 0);
    // No status query was sent, so the widget did not take the foreign upload for one of its own.
    QCOMPARE(m_sandbox.requests(QStringLiteral("/api/v1/netdisk/get_file")).size(), 0);
}

// Creates the QApplication the widgets need and runs the test slots in the order they are
// declared, with init() and cleanup() around each test and each data row.
QTEST_MAIN(TestFileSystemWidget)
#include "tst_filesystemwidget.moc"
