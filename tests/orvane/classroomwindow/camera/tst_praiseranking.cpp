/*
 * Feeds praise counts and user details straight into the ranking model and reads back what the
 * table shows through its sorting proxy. Counts arrive as a whole list or as one live praise at a
 * time; names and photo addresses follow in a second reply, and photos are downloaded one by one
 * to files whose paths are derived from their addresses. The session, the joined room and the
 * local server are set up once, while the parent widget and the view are new for each test. The
 * last test runs the proxy alone over a plain item model.
 */
#include "orvane/classroomwindow/camera/praiseranking.h"
#include "orvane/classroomwindow/camera/praiserankingwidget.h"
#include "orvane/common/currentusersession.h"
#include "orvane/http/courseinfo.h"
#include "orvane/http/globaldownloadmanager.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/ui/avatarsettinghttphelper.h"
#include "tests/orvane/classroomwindow/camera/cameratestsupport.h"
#include "tests/support/sandboxprocess.h"

#include <QDir>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace OV;
using namespace OV::Test;

namespace {

constexpr uint kRoom = 7404;
constexpr uint kTeacher = 1000;

using Counts = QVector<QPair<uint, int>>;

// The cast to quint32 keeps the bits of a negative int, so int(0x80000000u) reaches the model as
// 0x80000000. The total is a constant 20 and does not follow the list.
QSharedPointer<GetPraiseResponse> reply(const Counts &counts)
{
    auto r = QSharedPointer<GetPraiseResponse>::create();
    r->code = 0;
    r->total = 20;
    for (const auto &c : counts)
        r->praises.append({c.first, quint32(c.second)});
    return r;
}

// A non-zero code makes the reply a failed lookup, even when the infos are filled in.
QSharedPointer<UserInfoResponse> users(const QVector<UserBasicInfo> &infos, int code = 0)
{
    auto r = QSharedPointer<UserInfoResponse>::create();
    r->code = code;
    r->infos = infos;
    return r;
}

} // namespace

// Needed for the counts column of ranks_data. The alias also keeps the comma inside QPair away
// from the macro, which would take it for a second argument.
Q_DECLARE_METATYPE(Counts)

// The ranking's rows, order, names and avatars, with the course and user services' replies
// handed in directly and avatar files served by the sandbox.
class TestPraiseRanking : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void ranks_data();
    void ranks();
    void badCountsDropped();
    void livePraiseAddsThenNames();
    void hiddenTableFetchesOnShow();
    void userServiceFailureKeepsNames();
    void emptyState();
    void avatarPaths();
    void avatarsOneAtATime();
    void dialogLooks();
    void countColumnTakesTheRest_data();
    void countColumnTakesTheRest();
    void praisesKeepTheOrder();
    void proxyOverOtherChanges();

private:
    // Uids in the order the table shows them.
    QVector<uint> shown() const;
    QString sandboxUrl(const QString &path) const { return m_sandbox.baseUrl(0) + path; }

    SandboxProcess m_sandbox;
    std::unique_ptr<QWidget> m_parent;
    // Owned by m_parent through the Qt parent link, so it must not be used after the parent is
    // reset.
    PraiseRankingTableView *m_view = nullptr;
};

void TestPraiseRanking::initTestCase()
{
    // Switches QStandardPaths to its test locations before a later step can ask for one.
    QStandardPaths::setTestModeEnabled(true);
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QVERIFY(applyProgramSkin());
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    GlobalNetworkManager::instance()->startThread();
    CurrentUserSession::create(QStringLiteral("ranking-teacher"));
    CurrentUserSession::instance()->setUid(int(kTeacher));
    // The avatar tests write files straight into this folder, so it has to exist before they run.
    QVERIFY(QDir().mkpath(CurrentUserSession::instance()->tempDir()));
    // Makes the room know user 1000 by name, which userServiceFailureKeepsNames relies on.
    QVERIFY(joinClient(kRoom, kTeacher, RoomWire::kIdentityTeacher, QStringLiteral("Teacher")));
}

void TestPraiseRanking::cleanupTestCase()
{
    // Teardown goes from users to providers: widgets first, then the room client, then the network
    // thread, and the sandbox server only after that thread was told to exit.
    m_parent.reset();
    PeerViewManager::destroyInstance();
    leaveClient();
    ZoneFrameWrapper::destroyInstance();
    GlobalNetworkManager::instance()->exitThread();
    m_sandbox.stop();
    CurrentUserSession::destroy();
}

// The parent is not shown here, so a test starts with a hidden table and shows the parent itself
// when it needs a visible one. That matters because lookups for live praises depend on visibility.
void TestPraiseRanking::init()
{
    m_parent = std::make_unique<QWidget>();
    m_parent->resize(420, 560);
    m_view = new PraiseRankingTableView(m_parent.get());
    m_view->resize(400, 515);
}

void TestPraiseRanking::cleanup()
{
    m_parent.reset();
    m_view = nullptr;
    // Objects released with deleteLater would otherwise wait for an event loop and could reach
    // into the next test; this destroys them now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Reads through the view's proxy, so the order is the one on screen and not that of the model
// beneath.
QVector<uint> TestPraiseRanking::shown() const
{
    QVector<uint> out;
    const QAbstractItemModel *proxy = m_view->model();
    for (int r = 0; r < proxy->rowCount(); ++r)
        out << proxy->index(r, 0).data(PraiseRankingTableModel::UidRole).toUInt();
    return out;
}

void TestPraiseRanking::ranks_data()
{
    QTest::addColumn<Counts>("counts");
    QTest::addColumn<QVector<uint>>("order");
    QTest::addColumn<QVector<int>>("ranks"); // in shown order
    QTest::addColumn<QStringList>("rankTexts");
    // Ranks are dense: two users with 9 share rank 1, and the next, with 7, gets 2 and not 3. The
    // display text is empty for ranks 1 to 3; rank 4 shows its number followed by four spaces.
    QTest::newRow("9 9 7 5 3")
        << Counts{{15, 5}, {12, 9}, {14, 7}, {11, 9}, {16, 3}}
        << QVector<uint>{11, 12, 14, 15, 16} << QVector<int>{1, 1, 2, 3, 4}
        << QStringList{"", "", "", "", "4    "};
    QTest::newRow("ties by uid") << Counts{{30, 2}, {10, 2}, {20, 2}}
                                 << QVector<uint>{10, 20, 30} << QVector<int>{1, 1, 1}
                                 << QStringList{"", "", ""};
    QTest::newRow("six ranks") << Counts{{1, 6}, {2, 5}, {3, 4}, {4, 3}, {5, 2}, {6, 1}}
                               << QVector<uint>{1, 2, 3, 4, 5, 6} << QVector<int>{1, 2, 3, 4, 5, 6}
                               << QStringList{"", "", "", "4    ", "5    ", "6    "};
}

void TestPraiseRanking::ranks()
{
    QFETCH(Counts, counts);
    QFETCH(QVector<uint>, order);
    QFETCH(QVector<int>, ranks);
    QFETCH(QStringList, rankTexts);
    // Attached before the reply goes in, because the lookup request is emitted while the reply is
    // handled.
    QSignalSpy asked(m_view->rankingModel(), &PraiseRankingTableModel::userInfoRequested);
    m_view->rankingModel()->slotGetPraiseReply(reply(counts));
    QCOMPARE(shown(), order);
    const QAbstractItemModel *proxy = m_view->model();
    for (int r = 0; r < order.size(); ++r) {
        QCOMPARE(proxy->index(r, 0).data(PraiseRankingTableModel::RankRole).toInt(), ranks.at(r));
        QCOMPARE(proxy->index(r, 0).data(Qt::DisplayRole).toString(), rankTexts.at(r));
        // Users the room does not know are listed as unknown until the user service answers.
        QCOMPARE(proxy->index(r, 2).data().toString(), QStringLiteral("未知用户"));
        QCOMPARE(proxy->index(r, 3).data().toString(), QStringLiteral("点赞数"));
    }
    // One lookup for every listed user.
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked.at(0).at(0).value<QVector<unsigned int>>().size(), order.size());
    // The picture for an empty list may not have been created yet, so null counts as hidden.
    QVERIFY(m_view->emptyImage() == nullptr || m_view->emptyImage()->isHidden());
}

// A count of zero, one beyond the signed range and uid 0 are dropped. User 7 appears twice, with 2
// and 4, and gets a single row that shows 4, not the sum 6.
void TestPraiseRanking::badCountsDropped()
{
    m_view->rankingModel()->slotGetPraiseReply(
        reply({{5, 0}, {6, int(0x80000000u)}, {7, 2}, {0, 3}, {7, 4}, {8, 1}}));
    QCOMPARE(shown(), (QVector<uint>{7, 8}));
    QCOMPARE(m_view->model()->index(0, 4).data().toInt(), 4);
    // A null reply empties the list.
    m_view->rankingModel()->slotGetPraiseReply({});
    QCOMPARE(shown(), QVector<uint>{});
}

void TestPraiseRanking::livePraiseAddsThenNames()
{
    m_parent->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_parent.get()));
    PraiseRankingTableModel *model = m_view->rankingModel();
    model->slotGetPraiseReply(reply({{21, 3}, {22, 2}}));
    QSignalSpy asked(model, &PraiseRankingTableModel::userInfoRequested);
    // QTest fails the test if this exact text, leading space included, is not logged, so a change
    // to the log line has to be repeated here.
    QTest::ignoreMessage(QtInfoMsg, " PraiseRankingTableModel::onUserPraised uid= 23,count=1");
    model->onUserPraised(23, 1);
    QCOMPARE(shown(), (QVector<uint>{21, 22, 23}));
    QCOMPARE(m_view->model()->index(2, 2).data().toString(), QStringLiteral("未知用户"));
    QCOMPARE(asked.count(), 1); // visible: asked at once
    QCOMPARE(asked.at(0).at(0).value<QVector<unsigned int>>(), QVector<unsigned int>{23});
    QVERIFY(model->pendingUids().isEmpty());

    QSignalSpy added(model, &PraiseRankingTableModel::newUserAdded);
    // User 99 is not in the table, so its photo address must also stay out of the list that
    // newUserAdded carries.
    model->slotFetchPraiseUserInfo(users({{23, QString(), QStringLiteral("Neo")},
                                          {99, QStringLiteral("https://a/x.png"), QStringLiteral("Stranger")}}));
    QCOMPARE(m_view->model()->index(2, 2).data().toString(), QStringLiteral("Neo"));
    QCOMPARE(added.count(), 1);
    QVERIFY(added.at(0).at(0).value<QList<QString>>().isEmpty()); // no photo, nothing to fetch
    QCOMPARE(model->rows().size(), 3); // a reply's stranger adds no row

    // A praise of a listed user re-sorts the table.
    model->onUserPraised(23, 5);
    QCOMPARE(shown(), (QVector<uint>{23, 21, 22}));
    QCOMPARE(m_view->model()->index(0, 0).data(PraiseRankingTableModel::RankRole).toInt(), 1);
    // A praise of someone already listed starts no second lookup.
    QCOMPARE(asked.count(), 1);
}

// While the table is hidden, new uids collect in pendingUids without repeats and in order of
// arrival, so praises of 31, 32 and 31 leave 31 and 32. Showing the table sends them as one
// request and empties the list.
void TestPraiseRanking::hiddenTableFetchesOnShow()
{
    PraiseRankingTableModel *model = m_view->rankingModel();
    QSignalSpy asked(model, &PraiseRankingTableModel::userInfoRequested);
    model->onUserPraised(31, 2);
    model->onUserPraised(32, 1);
    model->onUserPraised(31, 3);
    QCOMPARE(asked.count(), 0);
    QCOMPARE(model->pendingUids(), (QVector<uint>{31, 32}));
    m_parent->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_parent.get()));
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked.at(0).at(0).value<QVector<unsigned int>>(), (QVector<unsigned int>{31, 32}));
    QVERIFY(model->pendingUids().isEmpty());
    model->onUserPraised(-4, 1); // not a uid
    model->onUserPraised(33, -1); // not a count
    QCOMPARE(model->rows().size(), 2);
}

void TestPraiseRanking::userServiceFailureKeepsNames()
{
    PraiseRankingTableModel *model = m_view->rankingModel();
    model->slotGetPraiseReply(reply({{kTeacher, 2}, {41, 1}}));
    // The room knows the teacher by name.
    QCOMPARE(m_view->model()->index(0, 2).data().toString(), QStringLiteral("Teacher"));
    QSignalSpy added(model, &PraiseRankingTableModel::newUserAdded);
    // The reply carries a name and a photo for user 41, but its code is 16, so neither may reach
    // the row and no download is announced.
    model->slotFetchPraiseUserInfo(users({{41, QStringLiteral("https://a/b.png"), QStringLiteral("X")}}, 16));
    QCOMPARE(added.count(), 0);
    QCOMPARE(m_view->model()->index(1, 2).data().toString(), QStringLiteral("未知用户"));
    QVERIFY(!m_view->model()->index(1, 0).data(PraiseRankingTableModel::AvatarUrlRole).isValid());
}

void TestPraiseRanking::emptyState()
{
    m_parent->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_parent.get()));
    m_view->rankingModel()->slotGetPraiseReply(reply({}));
    QVERIFY(m_view->emptyImage() && m_view->emptyText());
    QVERIFY(m_view->emptyImage()->isVisible());
    QCOMPARE(m_view->emptyImage()->pos(), QPoint(95, 138));
    QCOMPARE(m_view->emptyText()->pos(), QPoint(143, 300));
    QCOMPARE(m_view->emptyText()->text(), QStringLiteral("还没有人被点过赞"));
    // One live praise is enough to hide both the picture and the text, with no new list from the
    // service.
    m_view->rankingModel()->onUserPraised(51, 1);
    QVERIFY(!m_view->emptyImage()->isVisible());
    QVERIFY(!m_view->emptyText()->isVisible());
}

// The first two addresses share a file name and differ only in host, so a path built from the name
// alone would let one photo overwrite the other. The path keeps the extension and lies in the
// session's temporary folder. A file or ftp address, or an empty one, gives an empty path, which
// means there is nothing to fetch.
void TestPraiseRanking::avatarPaths()
{
    const QString a = praiseAvatarPath(QStringLiteral("https://cdn-a.example/u/avatar.jpg"));
    const QString b = praiseAvatarPath(QStringLiteral("https://cdn-b.example/u/avatar.jpg"));
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    QVERIFY(a != b);
    QVERIFY(a.startsWith(CurrentUserSession::instance()->tempDir()));
    QVERIFY(a.endsWith(QStringLiteral(".jpg")));
    QVERIFY(!a.contains(QStringLiteral("avatar")));
    QVERIFY(praiseAvatarPath(QStringLiteral("file:///etc/passwd")).isEmpty());
    QVERIFY(praiseAvatarPath(QStringLiteral("ftp://x/y.png")).isEmpty());
    QVERIFY(praiseAvatarPath(QString()).isEmpty());

    PraiseRankingTableModel *model = m_view->rankingModel();
    model->slotGetPraiseReply(reply({{61, 2}, {62, 1}}));
    model->slotFetchPraiseUserInfo(users({{61, QStringLiteral("https://cdn-a.example/u/avatar.jpg"), QStringLiteral("A")},
                                          {62, QStringLiteral("file:///etc/passwd"), QStringLiteral("B")}}));
    // User 61 has the higher count and so is row 0. For user 62 there is no path to offer, and the
    // role returns an invalid value instead of an empty string.
    QCOMPARE(m_view->model()->index(0, 1).data(PraiseRankingTableModel::AvatarFileRole).toString(), a);
    QVERIFY(!m_view->model()->index(1, 1).data(PraiseRankingTableModel::AvatarFileRole).isValid());
}

void TestPraiseRanking::avatarsOneAtATime()
{
    const QString present = sandboxUrl(QStringLiteral("download/present.png"));
    // A file already at the target path is enough for the photo to count as present, even though
    // this text is no picture. The text also shows at the end whether the file was overwritten.
    QFile file(praiseAvatarPath(present));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("kept");
    file.close();
    // 60000 bytes in chunks of 4096 make 15 chunks, and the delay keeps this download running
    // while the checks below look at the queue.
    const QString first = sandboxUrl(QStringLiteral("download/one.png?size=60000&chunk=4096&delay_ms=10"));
    const QString missing = sandboxUrl(QStringLiteral("files/none.png"));
    const QString last = sandboxUrl(QStringLiteral("download/two.png?size=3000"));
    // Files left by an earlier run would count as present, and the downloads under test would not
    // happen.
    QFile::remove(praiseAvatarPath(first));
    QFile::remove(praiseAvatarPath(last));

    PraiseRankingDownloadSequence sequence;
    QSignalSpy finished(&sequence, &PraiseRankingDownloadSequence::taskFinished);
    QSignalSpy failed(&sequence, &PraiseRankingDownloadSequence::taskFailed);
    // One address of each kind, in this order: slow, absent from the server, already on disk, of a
    // refused scheme, and quick.
    sequence.addDownloadUrls({first, missing, present, QStringLiteral("file:///etc/hosts"), last});
    // The first is fetched alone; the others wait in the queue.
    QVERIFY(sequence.isBusy());
    QVERIFY(GlobalDownloadManager::instance()->isDownloading(praiseAvatarPath(first)));
    QVERIFY(!GlobalDownloadManager::instance()->isDownloading(praiseAvatarPath(last)));
    // Five addresses less the one in progress. Those that will fail or need no download still wait
    // here, as they are sorted out only when their turn comes.
    QCOMPARE(sequence.queued(), 4);
    // An address ends in one of the two signals, so a sum of 5 means the queue has been worked
    // through.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count() + failed.count(), 5, 20000);
    QStringList done;
    for (const auto &args : finished)
        done << args.at(0).toString();
    // taskFinished carries the local path, while taskFailed carries the address. The three
    // successes come in queue order, so a failure in between does not hold up those behind it.
    QCOMPARE(done, (QStringList{praiseAvatarPath(first), praiseAvatarPath(present),
                                praiseAvatarPath(last)}));
    QCOMPARE(failed.count(), 2);
    QCOMPARE(failed.at(0).at(0).toString(), missing);
    QCOMPARE(QFileInfo(praiseAvatarPath(first)).size(), 60000);
    QCOMPARE(QFileInfo(praiseAvatarPath(last)).size(), 3000);
    // The present file was not fetched again.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("kept"));
    QVERIFY(!sequence.isBusy());
}

void TestPraiseRanking::dialogLooks()
{
    PraiseRankingWidget dialog(nullptr);
    QCOMPARE(dialog.size(), QSize(410, 558));
    QVERIFY(dialog.closeButton()); // the teacher's dialog
    // A real picture for one avatar, already in the temporary folder.
    const QString url = QStringLiteral("https://cdn.example/avatar/71.png");
    QImage picture(68, 68, QImage::Format_RGB32);
    picture.fill(QColor(40, 170, 90));
    // Saved before the model hears of the address, so the picture is on disk when the model looks
    // for it.
    QVERIFY(picture.save(praiseAvatarPath(url)));
    PraiseRankingTableModel *model = dialog.tableView()->rankingModel();
    model->slotGetPraiseReply(reply({{71, 9}, {72, 9}, {73, 7}, {74, 5}, {75, 3}}));
    model->slotFetchPraiseUserInfo(users({{71, url, QStringLiteral("Ada")},
                                          {72, QString(), QStringLiteral("Bo")},
                                          {73, QString(), QStringLiteral("Cy")}}));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The avatar is scaled off the GUI thread, then drawn from the cache.
    const QPoint avatarAt = dialog.tableView()->viewport()->mapTo(
        &dialog, dialog.tableView()->visualRect(dialog.tableView()->model()->index(0, 1)).topLeft()
                     + QPoint(17, 15 + 17));
    // The comparison allows a small difference, since scaling and painting can shift a colour
    // slightly.
    const auto isAvatar = [](const QColor &c) { return near(c, QColor(40, 170, 90), 8); };
    // Grabs the dialog again on each attempt, because an early grab can come before the scaled
    // picture is ready.
    QTRY_VERIFY_WITH_TIMEOUT(isAvatar(dialog.grab().toImage().pixelColor(avatarAt)), 5000);
    const QImage grab = dialog.grab().toImage();
    // Setting the variable keeps the image for a look by eye; the checks do not depend on it.
    if (qEnvironmentVariableIsSet("OV_GRAB_DIR"))
        grab.save(qEnvironmentVariable("OV_GRAB_DIR") + QStringLiteral("/ranking.png"));
    // The second row has no photo: the default avatar, not the first row's picture.
    const QPoint defaultAt = avatarAt + QPoint(0, 60);
    // Users 71 and 72 both have 9 praises, so the lower uid comes first and 72 is one row, 60
    // pixels, below.
    QVERIFY(!isAvatar(grab.pixelColor(defaultAt)));
    // Thirteen pixels further left, the default avatar's own colour has to show.
    QTRY_VERIFY_WITH_TIMEOUT(near(dialog.grab().toImage().pixelColor(defaultAt - QPoint(13, 0)),
                                  QColor(0xC9, 0xD3, 0xE0), 12),
                             5000);
}

void TestPraiseRanking::countColumnTakesTheRest_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QSize>("size");
    QTest::newRow("few rows") << 5 << QSize(400, 515);
    // 40 rows of 60 pixels need 2400, far more than the height of 515, so the scroll bar appears
    // and can take width from the viewport. 5 rows need only 300.
    QTest::newRow("scroll bar") << 40 << QSize(400, 515);
    QTest::newRow("wider") << 5 << QSize(520, 515);
}

void TestPraiseRanking::countColumnTakesTheRest()
{
    QFETCH(int, rows);
    QFETCH(QSize, size);
    // Leaves the same margin around the view as init does, where 400 x 515 sits in 420 x 560.
    m_parent->resize(size + QSize(20, 45));
    m_view->resize(size);
    m_parent->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_parent.get()));
    Counts counts;
    for (int i = 0; i < rows; ++i)
        counts.append({uint(100 + i), 1 + i % 7});
    m_view->rankingModel()->slotGetPraiseReply(reply(counts));
    QTRY_COMPARE_WITH_TIMEOUT(m_view->verticalScrollBar()->isVisible(), rows * 60 > size.height(),
                              5000);
    // The fixed columns keep their widths; the count column ends at the viewport's edge.
    const int fixed[] = {80, 52, 150, 55};
    // These four take 80 + 52 + 150 + 55 = 337 pixels, and column 4 gets what the viewport has
    // left.
    for (int c = 0; c < 4; ++c)
        QCOMPARE(m_view->columnWidth(c), fixed[c]);
    // Polled, because the column can settle only after the scroll bar has come or gone and the
    // viewport has its new width.
    QTRY_COMPARE_WITH_TIMEOUT(m_view->columnViewportPosition(4) + m_view->columnWidth(4),
                              m_view->viewport()->width(), 5000);
    // Back to fewer rows, the scroll bar goes and the column widens again.
    m_view->rankingModel()->slotGetPraiseReply(reply({{7, 1}}));
    QTRY_VERIFY_WITH_TIMEOUT(!m_view->verticalScrollBar()->isVisible(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_view->columnViewportPosition(4) + m_view->columnWidth(4),
                              m_view->viewport()->width(), 5000);
}

namespace {

// Uids in the order a sorted table must show them: most praised first, equal counts by uid.
QVector<uint> expectedOrder(const QVector<PraiseRankingTableModel::Row> &rows)
{
    // Sorting a copy from scratch gives a reference that owes nothing to the way the proxy moves
    // its rows.
    QVector<PraiseRankingTableModel::Row> sorted = rows;
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return a.praise != b.praise ? a.praise > b.praise : a.uid < b.uid;
    });
    QVector<uint> out;
    for (const auto &row : sorted)
        out << row.uid;
    return out;
}

} // namespace

// Starts with 60 users on only five different counts, 12 users to each, so ties are common and the
// uid rule matters in the moves that follow. After each praise the order, the announced range and
// a held index are checked together.
void TestPraiseRanking::praisesKeepTheOrder()
{
    m_parent->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_parent.get()));
    PraiseRankingTableModel *model = m_view->rankingModel();
    Counts counts;
    for (uint i = 0; i < 60; ++i)
        counts.append({500 + i, int(1 + i % 5)});
    model->slotGetPraiseReply(reply(counts));
    QCOMPARE(shown(), expectedOrder(model->rows()));

    QAbstractItemModel *proxy = m_view->model();
    // Both ways of announcing a re-sort are watched: changed data has to be reported at each step,
    // while layoutChanged must not be sent at all.
    QSignalSpy changed(proxy, &QAbstractItemModel::dataChanged);
    QSignalSpy layouts(proxy, &QAbstractItemModel::layoutChanged);
    // A row held by a persistent index stays with its user through every re-sort.
    const QPersistentModelIndex held(proxy->index(30, 2));
    const uint heldUid = held.data(PraiseRankingTableModel::UidRole).toUInt();
    // A fixed seed repeats the same 400 steps on each run, so a failing step number can be
    // reproduced.
    QRandomGenerator random(27);
    QVector<int> now(60);
    for (int i = 0; i < 60; ++i)
        now[i] = 1 + i % 5;
    for (int step = 0; step < 400; ++step) {
        const int i = int(random.bounded(60));
        // Mostly up by one, sometimes a jump either way, as a teacher's undo would give.
        const int count = random.bounded(8) == 0 ? int(random.bounded(12)) : now[i] + 1;
        // Taken before the praise, since the old position is lost afterwards. The count passed in
        // is treated as the user's new total: one more than before, or a jump to anything from 0
        // to 11, so the row may rise, fall or stay.
        const int oldRow = shown().indexOf(500 + uint(i));
        changed.clear();
        model->onUserPraised(500 + i, count);
        now[i] = count;
        const QVector<uint> order = shown();
        QCOMPARE(order, expectedOrder(model->rows()));
        const int newRow = order.indexOf(500 + uint(i));
        // The change announced covers the row where it was and where it is now.
        QVERIFY(!changed.isEmpty());
        bool covered = false;
        // A move from row 10 to row 4 shifts the rows between them too, so a single announcement
        // has to reach from row 4 or above to row 10 or below. Two separate ones for the ends
        // would not count.
        for (const auto &args : changed) {
            const auto top = args.at(0).value<QModelIndex>();
            const auto bottom = args.at(1).value<QModelIndex>();
            covered = covered || (top.row() <= qMin(oldRow, newRow) && bottom.row() >= qMax(oldRow, newRow));
        }
        QVERIFY2(covered, qPrintable(QStringLiteral("step %1: %2 -> %3").arg(step).arg(oldRow).arg(newRow)));
        // With no layout change to rely on, the proxy has to update persistent indexes itself.
        // This one started at row 30 and must follow its user while keeping its column.
        QCOMPARE(held.data(PraiseRankingTableModel::UidRole).toUInt(), heldUid);
        QCOMPARE(held.row(), order.indexOf(heldUid));
        QCOMPARE(held.column(), 2);
    }
    QCOMPARE(layouts.count(), 0);
    // Ranks follow the counts on screen.
    for (int r = 0; r < proxy->rowCount(); ++r) {
        // Checks dense ranking from neighbour to neighbour: a row with the same count as the one
        // above shares its rank, and one with a different count gets the next number. The top row
        // has to be 1.
        const QModelIndex cell = proxy->index(r, 0);
        const int praise = cell.data(PraiseRankingTableModel::PraiseRole).toInt();
        const int above = r == 0 ? praise : proxy->index(r - 1, 0).data(PraiseRankingTableModel::PraiseRole).toInt();
        const int rankAbove = r == 0 ? 1 : proxy->index(r - 1, 0).data(PraiseRankingTableModel::RankRole).toInt();
        QCOMPARE(cell.data(PraiseRankingTableModel::RankRole).toInt(), above == praise ? rankAbove : rankAbove + 1);
    }
}

void TestPraiseRanking::proxyOverOtherChanges()
{
    // The proxy over a model that also inserts, removes and changes many rows at once.
    QStandardItemModel source(0, 2);
    // The count and the uid are set on the item in column 0 alone; the second column stays empty
    // so that a later step can put a misleading count there.
    const auto addRow = [&source](int row, uint uid, int praise) {
        auto *item = new QStandardItem(QString::number(uid));
        item->setData(praise, PraiseRankingTableModel::PraiseRole);
        item->setData(uid, PraiseRankingTableModel::UidRole);
        source.insertRow(row, {item, new QStandardItem()});
    };
    addRow(0, 3, 1);
    addRow(1, 1, 4);
    addRow(2, 2, 1);
    PraiseRankingSortProxy proxy;
    QVERIFY(proxy.lessThan(QModelIndex(), QModelIndex())); // no source model
    proxy.setSourceModel(&source);
    const auto order = [&proxy] {
        QStringList out;
        for (int r = 0; r < proxy.rowCount(); ++r)
            out << proxy.index(r, 0).data().toString();
        return out.join(QLatin1Char(' '));
    };
    QCOMPARE(order(), QStringLiteral("3 1 2")); // unsorted: the source's order
    proxy.sort(0, Qt::DescendingOrder);
    // User 1 has 4 praises while 2 and 3 have 1 each, and that tie goes to the lower uid.
    QCOMPARE(order(), QStringLiteral("1 2 3"));
    proxy.sort(0, Qt::AscendingOrder);
    // Ascending is the exact mirror, ties included, so 3 comes before 2.
    QCOMPARE(order(), QStringLiteral("3 2 1"));
    proxy.sort(0, Qt::DescendingOrder);
    // lessThan takes source indexes: user 3 with 1 praise is less than user 1 with 4. At equal
    // counts the higher uid is the lesser one, which puts the lower uid first in descending order.
    QVERIFY(proxy.lessThan(source.index(0, 0), source.index(1, 0)));
    QVERIFY(!proxy.lessThan(source.index(2, 0), source.index(0, 0))); // 2 before 3 at equal counts

    addRow(1, 4, 2);
    // User 4 goes into source row 1 with count 2 and lands between user 1 with 4 and user 2 with
    // 1.
    QCOMPARE(order(), QStringLiteral("1 4 2 3"));
    source.removeRow(2); // uid 1
    QCOMPARE(order(), QStringLiteral("4 2 3"));
    // Several counts changed in one announcement.
    {
        // Holds back the model's own signals for the two edits. The scope has to end before the
        // emit below, which would otherwise be blocked as well.
        const QSignalBlocker quiet(&source);
        source.item(0)->setData(9, PraiseRankingTableModel::PraiseRole); // 3
        source.item(1)->setData(0, PraiseRankingTableModel::PraiseRole); // 4
    }
    emit source.dataChanged(source.index(0, 0), source.index(2, 1));
    // User 3 now has 9, user 2 still has 1 and user 4 has 0, so the one announcement turns the
    // whole order round.
    QCOMPARE(order(), QStringLiteral("3 2 4"));
    // A change of other roles or columns moves nothing.
    source.item(2)->setText(QStringLiteral("2b"));
    // Only the count in column 0 takes part in sorting, so 100 in column 1 must not lift user 2
    // above the 9 of user 3.
    source.item(2, 1)->setData(100, PraiseRankingTableModel::PraiseRole);
    QCOMPARE(order(), QStringLiteral("3 2b 4"));
    // User 2 is row 1 in the proxy and row 2 in the source, and user 4 is the other way round.
    // Mapping changes the row and keeps the column.
    QCOMPARE(proxy.mapToSource(proxy.index(1, 1)), source.index(2, 1));
    QCOMPARE(proxy.mapFromSource(source.index(1, 0)), proxy.index(2, 0));
    QVERIFY(!proxy.index(3, 0).isValid());
    QVERIFY(!proxy.index(0, 2).isValid());
    QVERIFY(!proxy.mapFromSource(QModelIndex()).isValid());
    // Column -1 switches sorting off, and the source's own order returns.
    proxy.sort(-1);
    QCOMPARE(order(), QStringLiteral("3 4 2b"));
    // Clearing the source and then taking it away must each leave the proxy with no rows, not with
    // a stale mapping to the old ones.
    source.clear();
    QCOMPARE(proxy.rowCount(), 0);
    proxy.setSourceModel(nullptr);
    QCOMPARE(proxy.rowCount(), 0);
}

QTEST_MAIN(TestPraiseRanking)
#include "tst_praiseranking.moc"
