// The main-courseware chooser over the sandbox's cloud disk: each kind of entry a user can
// click, what is refused and with which words, what is reported and to whom.

#include "orvane/mainwindow/coursemate/coursematewidget.h"

#include "base/widgets/commontitlebar.h"
#include "orvane/mainwindow/filesystem/filesystemitem.h"
#include "orvane/mainwindow/filesystem/filesystemtablemodel.h"
#include "orvane/mainwindow/filesystem/filesystemtableview.h"
#include "orvane/mainwindow/filesystem/filesystemwidget.h"
#include "cardtestsupport.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

// One sandbox process, one window and one chooser serve the whole run. Before each case init()
// resets the sandbox and seeds six files; afterwards cleanup() removes the toasts and closes the
// chooser. A case lists the folder with openFor(), finds its entry with rowOf(), clicks it with
// clickRow() and then reads the toasts, the spied signal and the owner id.
class TestCourseMate final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void looksAndSetUp();
    void refusals_data();
    void refusals();
    void folderIsEntered();
    void usableFileIsReported();
    void reopenedByAnotherCard();
    void grab();

private:
    // A reply that is no object, or has no true "ok", counts as a failure, so the QVERIFYs in
    // init() stop the case before it runs on a half-seeded disk.
    bool addFile(const QJsonObject &entry)
    {
        return m_sandbox.control(QStringLiteral("netdisk_file"), {{"entry", entry}}).toObject().value("ok").toBool();
    }
    // Shows the chooser for `courseId` listing /Lessons.
    void openFor(const QString &courseId)
    {
        // Closing the chooser clears its owner, so the id has to be set again at every opening.
        m_chooser->setOwnerId(courseId);
        m_chooser->show();
        // Waits for this listing's reply, not a row left from the last one.
        QSignalSpy listed(m_chooser->tableView()->fileModel(), &QAbstractItemModel::modelReset);
        // The spy is connected before the listing is requested, so a reset that comes at once is
        // counted too.
        m_chooser->tableView()->cdDir(QStringLiteral("/Lessons"), false);
        // On a timeout these macros return from openFor() alone and the calling case runs on, so a
        // case should still check the row it wants.
        QTRY_VERIFY_WITH_TIMEOUT(!listed.isEmpty(), 10000);
        // init() seeds page.html into /Lessons, so its row proves which folder the reset brought
        // in; the reset by itself doesn't tell.
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("page.html")) >= 0, 10000);
    }
    // Gives the first row with this name, or -1 when it isn't listed. The number holds only until
    // the next listing.
    int rowOf(const QString &name) const
    {
        FileSystemTableView *table = m_chooser->tableView();
        for (int row = 0; row < table->rowCount(); ++row)
            if (FileItem *item = table->itemAt(row); item && item->name == name)
                return row;
        return -1;
    }
    // Scrolling comes first because visualRect() answers in viewport coordinates, and a row out of
    // view would be clicked outside the viewport. The row must exist: -1 makes an invalid index
    // with no usable rectangle.
    void clickRow(int row)
    {
        FileSystemTableView *table = m_chooser->tableView();
        const QModelIndex index = table->model()->index(row, FileSystemTableModel::NameColumn);
        table->scrollTo(index);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
    }

    SandboxProcess m_sandbox;
    // A member, so that what useSandbox() puts here lasts as long as the cases do.
    std::unique_ptr<ServerUrlList> m_list;
    QWidget *m_window = nullptr;
    // Not deleted by the test itself: create() makes it and destroyInstance() ends it.
    CourseMateWidget *m_chooser = nullptr;
};

void TestCourseMate::initTestCase()
{
    // Sends QStandardPaths to its test locations; it has to come before any path is looked up, or
    // the user's own files could be touched.
    QStandardPaths::setTestModeEnabled(true);
    loadProgramLook();
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    useSandbox(m_sandbox, m_list);
    m_window = new QWidget;
    m_window->setObjectName(QStringLiteral("MainWindow"));
    m_window->resize(1200, 760);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_chooser = CourseMateWidget::create(m_window);
    QCOMPARE(CourseMateWidget::create(m_window), m_chooser); // one chooser
}

// Takes things down in reverse: the chooser before the window it was created on, and the network
// thread before the sandbox that answers it.
void TestCourseMate::cleanupTestCase()
{
    CourseMateWidget::destroyInstance();
    QVERIFY(!CourseMateWidget::instance());
    delete m_window;
    GlobalNetworkManager::instance()->exitThread();
    CurrentUserSession::destroy();
    m_sandbox.stop();
}

void TestCourseMate::init()
{
    QVERIFY(m_sandbox.reset());
    // The seeded files differ in name and in two numbers. With upload_status 2, a trans_status of
    // 1, 3 or 4 leads to the transcoding, failed and requested refusals; uploading.pdf has
    // trans_status 0 but upload_status 1.
    const auto file = [](const QString &name, int trans, int upload) {
        return QJsonObject{{"filepath", QString("/Lessons/" + name)},
                           {"fileurl", QString("/store/files/netdisk/10001/" + name)},
                           {"trans_status", trans}, {"upload_status", upload}, {"create_time", 1765000400},
                           {"file_size", 2048}};
    };
    QVERIFY(addFile(file(QStringLiteral("failed.pdf"), 3, 2)));
    QVERIFY(addFile(file(QStringLiteral("requesting.pdf"), 4, 2)));
    QVERIFY(addFile(file(QStringLiteral("lecture.mp4"), 1, 2)));
    QVERIFY(addFile(file(QStringLiteral("uploading.pdf"), 0, 1)));
    // The picture and the web page carry 0 and 2, which none of the status refusals match, so they
    // are turned down for their kind and not for their state.
    QVERIFY(addFile(file(QStringLiteral("diagram.png"), 0, 2)));
    QVERIFY(addFile(file(QStringLiteral("page.html"), 0, 2)));
}

void TestCourseMate::cleanup()
{
    // Deleted at once, not left to fade: refusals() compares the full list of toasts, and one left
    // over from an earlier row would spoil it.
    qDeleteAll(m_chooser->findChildren<ToastWidget *>());
    m_chooser->close();
}

// Needs no listing: the chooser is checked as create() and the last close() leave it, which is
// hidden.
void TestCourseMate::looksAndSetUp()
{
    QCOMPARE(m_chooser->objectName(), QStringLiteral("CourseMateWidget"));
    QCOMPARE(m_chooser->size(), QSize(730, 550));
    QVERIFY(!m_chooser->isVisible());
    QVERIFY(!m_chooser->isMaskEnabled());
    QCOMPARE(m_chooser->titleBar()->findChild<QLabel *>()->text(), QStringLiteral("选择主讲课件"));
    FileSystemTableView *table = m_chooser->tableView();
    QCOMPARE(table->columnWidth(1), 300);
    QCOMPARE(table->header()->sectionResizeMode(1), QHeaderView::Fixed);
    QCOMPARE(table->header()->sectionResizeMode(4), QHeaderView::Stretch);
    QCOMPARE(table->columnWidth(2), 80);
    QCOMPARE(table->columnWidth(5), 130);
    QCOMPARE(table->cursor().shape(), Qt::PointingHandCursor);
}

void TestCourseMate::refusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("toast");
    QTest::newRow("transcoding video") << "lecture.mp4" << "正在转码，请稍后打开";
    QTest::newRow("upload not done") << "uploading.pdf" << "处理中，请稍候";
    QTest::newRow("conversion failed") << "failed.pdf" << "转码失败，无法添加";
    QTest::newRow("conversion requested") << "requesting.pdf" << "正在发送转码请求";
    QTest::newRow("picture") << "diagram.png" << "图片无法作为主讲课件";
    QTest::newRow("web page") << "page.html" << "暂不支持的课件类型";
    // init() doesn't add notes.txt; it belongs to the files the sandbox holds after a reset, like
    // the folder and the two usable files clicked further down.
    QTest::newRow("text file") << "notes.txt" << "暂不支持的课件类型";
}

void TestCourseMate::refusals()
{
    QFETCH(QString, name);
    QFETCH(QString, toast);
    openFor(QStringLiteral("C1"));
    QSignalSpy chosen(m_chooser, &CourseMateWidget::signal_fileSelected);
    const int row = rowOf(name);
    QVERIFY(row >= 0);
    clickRow(row);
    // Compared without waiting and as a whole list, so the refusal has to come within the click
    // and with exactly one toast.
    QCOMPARE(toastTexts(m_chooser), QStringList{toast});
    QCOMPARE(chosen.count(), 0);
    QVERIFY(m_chooser->isVisible());
    // A refused click keeps the chooser open and its owner set, so the user can pick another file
    // for the same course.
    QCOMPARE(m_chooser->ownerId(), QStringLiteral("C1"));
}

void TestCourseMate::folderIsEntered()
{
    openFor(QStringLiteral("C1"));
    QSignalSpy chosen(m_chooser, &CourseMateWidget::signal_fileSelected);
    const int row = rowOf(QStringLiteral("Week 2"));
    QVERIFY(row >= 0);
    clickRow(row);
    QTRY_VERIFY_WITH_TIMEOUT(m_chooser->tableView()->currentPath().startsWith(QLatin1String("/Lessons/Week 2")), 10000);
    // The path can change before the new rows arrive, so the case also waits until the row of the
    // old folder has gone.
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(QStringLiteral("page.html")) < 0, 10000);
    QCOMPARE(chosen.count(), 0);
    QVERIFY(toastTexts(m_chooser).isEmpty());
    QVERIFY(m_chooser->isVisible());
    // An invalid index does nothing.
    m_chooser->slotFileSelected(QModelIndex());
    QCOMPARE(chosen.count(), 0);
}

void TestCourseMate::usableFileIsReported()
{
    openFor(QStringLiteral("C1"));
    QSignalSpy chosen(m_chooser, &CourseMateWidget::signal_fileSelected);
    clickRow(rowOf(QStringLiteral("练习 答案.pdf")));
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toString(), QStringLiteral("C1"));
    QCOMPARE(chosen.at(0).at(1).toString(), QStringLiteral("/Lessons/练习 答案.pdf"));
    QCOMPARE(chosen.at(0).at(2).toBool(), false);
    QVERIFY(!m_chooser->isVisible());
    // The owner is already empty here although the signal carried C1, so the id has to be read
    // before closing clears it.
    QVERIFY(m_chooser->ownerId().isEmpty());
}

// Closing without a choice must drop the first course too, or the file picked at the second
// opening would be reported for C1 instead of C2.
void TestCourseMate::reopenedByAnotherCard()
{
    openFor(QStringLiteral("C1"));
    m_chooser->close();
    QVERIFY(m_chooser->ownerId().isEmpty());
    openFor(QStringLiteral("C2"));
    QSignalSpy chosen(m_chooser, &CourseMateWidget::signal_fileSelected);
    clickRow(rowOf(QStringLiteral("week 1 slides.pptx")));
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toString(), QStringLiteral("C2"));
}

void TestCourseMate::grab()
{
    m_window->setStyleSheet(QStringLiteral("QWidget#MainWindow { background: #F7F8F9; }"));
    m_window->setAttribute(Qt::WA_StyledBackground);
    openFor(QStringLiteral("C1"));
    for (const QSize &screen : {QSize(1920, 1080), QSize(1366, 768)}) {
        m_window->resize(screen);
        // Both geometries are in screen coordinates. In the 1920 x 1080 window the centres are
        // (959, 539) and (364, 274), so the chooser starts 595 right of and 265 below the window's
        // corner.
        m_chooser->move(m_window->geometry().center() - m_chooser->rect().center());
        QTest::qWait(20);
        QImage picture(m_window->size(), QImage::Format_ARGB32);
        // A new QImage holds undefined pixels; cleared first, a ground that wasn't painted can't
        // pass by chance.
        picture.fill(Qt::transparent);
        m_window->render(&picture);
        {
            QPainter painter(&picture);
            // Rendering the window leaves out the chooser, so it is drawn on top at the offset
            // between the two corners.
            painter.drawImage(m_chooser->geometry().topLeft() - m_window->geometry().topLeft(),
                              m_chooser->grab().toImage());
        }
        // The chooser's white table over the window's ground.
        const QPoint inside = m_chooser->geometry().center() - m_window->geometry().topLeft();
        // Samples 20 pixels above the chooser's top edge, where the window's own colour must show.
        QCOMPARE(picture.pixelColor(inside.x(), m_chooser->geometry().top() - m_window->geometry().top() - 20).name(),
                 QStringLiteral("#f7f8f9"));
        const QString folder = qEnvironmentVariable("OV_GRAB_DIR");
        // Pictures are written only when the variable names a folder; the checks run either way.
        if (!folder.isEmpty())
            picture.save(folder + (screen.width() == 1920 ? QStringLiteral("/coursemate.png")
                                                          : QStringLiteral("/coursemate-1366.png")));
    }
    QVERIFY2(rowOf(QStringLiteral("page.html")) >= 0, qPrintable(m_chooser->tableView()->currentPath()));
    // The window is shared by the cases, so it gets back the size initTestCase() gave it.
    m_window->resize(1200, 760);
}

QTEST_MAIN(TestCourseMate)
#include "tst_coursemate.moc"
