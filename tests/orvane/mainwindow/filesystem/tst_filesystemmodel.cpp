// Cloud entries and the folder model: kinds, size and time texts, the listing order, replies
// and failures, the filter, check marks, status pushes through the dispatcher, the reasons
// of a failed conversion and its notice box.

#include "base/locale.h"
#include "orvane/http/filesystemhttphelper.h"
#include "orvane/http/timecalibrator.h"
#include "orvane/mainwindow/filesystem/filesystemitem.h"
#include "orvane/mainwindow/filesystem/filesystemnotifier.h"
#include "orvane/mainwindow/filesystem/filesystemtablemodel.h"
#include "orvane/websocket/websocketjobdispatcher.h"
#include "tests/support/logcapture.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace OV;

namespace {

// The body goes through readFSListing as compact JSON text, so the tests built on this helper
// exercise the real parser before the model sees a row. The shared pointer is the form slotCdReply
// takes.
QSharedPointer<FSCDResponse> listing(const QJsonObject &body)
{
    auto resp = QSharedPointer<FSCDResponse>::create();
    readFSListing(QJsonDocument(body).toJson(QJsonDocument::Compact), resp.data());
    return resp;
}

// Times and sizes are written as JSON doubles, which are exact up to 2^53, so a size of 5 GiB goes
// through unchanged. The defaults describe an uploaded file with trans_status 0, and the push
// tests rely on that 0 as the untouched state.
QJsonObject fileEntry(const QString &path, qint64 created, qint64 size = 100, int trans = 0)
{
    return {{"filepath", path}, {"fileurl", "https://cdn.example.com/x"}, {"transurl", ""},
            {"trans_status", trans}, {"create_time", double(created)}, {"file_size", double(size)},
            {"upload_status", 2}, {"trans_result_code", 0}, {"trans_zip_url", ""}, {"public", false}};
}

// Folders made here share one create_time, so nothing about their order in a listing can come from
// the time.
QJsonObject dirEntry(const QString &path, bool isPublic = false)
{
    return {{"dir", path}, {"create_time", 1765000000}, {"public", isPublic}};
}

// The code is fixed at 0, so each body built here is read as a successful reply. A failed reply
// has to be built by hand, as failures() does.
QJsonObject folderBody(const QString &dir, const QJsonArray &dirs, const QJsonArray &files, bool isPublic = false)
{
    return {{"code", 0}, {"msg", "ok"}, {"cd_dir", dir}, {"dirs", dirs}, {"files", files}, {"public", isPublic}};
}

// Reads through rowCount() and itemAt(), so it sees the rows as shown: filtered-out entries are
// missing and the current order is kept.
QStringList rowNames(const FileSystemTableModel &model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.itemAt(row)->name;
    return names;
}

// Sends the push through the shared dispatcher, so it reaches a model by way of that model's
// notifier. Callers check the rows on the next line without running an event loop, so delivery has
// to be synchronous.
void push119(const QJsonObject &body)
{
    WebSocketJobDispatcher::instance()->dispatch(119, QString::fromUtf8(QJsonDocument(body).toJson()));
}

} // namespace

// Qt Test runs the private slots in order of declaration, initTestCase first and cleanupTestCase
// last, and calls each slot ending in _data to fill the table for the test of the same name. The
// tests build their own models and notifiers; the locale, style sheet, log capture and dispatcher
// are shared by the whole run.
class TestFileSystemModel final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void kinds_data();
    void kinds();
    void sizes_data();
    void sizes();
    void sizeDigitsAsPrintf();
    void largeSizeFromReply();
    void createTimes();
    void listingOrder();
    void replyReplacesRowsAndNamesFolder();
    void failures_data();
    void failures();
    void filterAndNewListing();
    void checkMarks();
    void rolesAndColours();
    void cdRequests();
    void statusPushes_data();
    void statusPushes();
    void statusPushesAfterNewListing();
    void elidedNamesFollowWidth();
    void kindIcons();
    void notifierFolders_data();
    void notifierFolders();
    void badPushes_data();
    void badPushes();
    void failureReasons_data();
    void failureReasons();
    void toolTipLines();
    void noticeBox();
    void sharedMovie();
};

void TestFileSystemModel::initTestCase()
{
    // Moves the standard paths to test locations. It comes first so that nothing later in the run
    // looks up the user's real folders.
    QStandardPaths::setTestModeEnabled(true);
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    // Guards the text comparisons further down. If the table had not loaded and ids came back as
    // text, a check of model text against GetStringFromID would compare an id with itself and
    // pass.
    QVERIFY(!Locale::instance().GetStringFromID("IDS_TIP").startsWith("IDS_"));
    QFile css(QStringLiteral(":/skin.css"));
    QVERIFY(css.open(QIODevice::ReadOnly));
    // Set for the whole application before any test creates a widget, since noticeBox checks the
    // size and colours of a styled box.
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
    // notifierFolders reads the captured lines, so the capture has to be in place before the tests
    // start and is removed in cleanupTestCase.
    Test::LogCapture::install();
}

void TestFileSystemModel::cleanupTestCase()
{
    Test::LogCapture::uninstall();
}

// The suffix is compared without regard to case and only its last part counts, so "a.tar.gz" is
// judged by "gz". Some rows pin choices that are easy to undo by accident: zip counts as a
// presentation, ogg as video but oga as audio, and html is known while htm is not.
void TestFileSystemModel::kinds_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("kind");
    QTest::newRow("upper-case pdf") << "/a.PDF" << int(FileKindPDF);
    QTest::newRow("tar.gz") << "/x/a.tar.gz" << int(FileKindOther);
    QTest::newRow("ogg is video") << "/movie.ogg" << int(FileKindVideo);
    QTest::newRow("oga is audio") << "/voice.oga" << int(FileKindAudio);
    QTest::newRow("docx") << "/课件/说明.docx" << int(FileKindWord);
    QTest::newRow("zip") << "/p.zip" << int(FileKindPPT);
    QTest::newRow("jpeg") << "/p.JPEG" << int(FileKindPicture);
    QTest::newRow("html") << "/index.html" << int(FileKindHTML);
    QTest::newRow("htm is other") << "/index.htm" << int(FileKindOther);
    QTest::newRow("no suffix") << "/Makefile" << int(FileKindOther);
    // The dot belongs to the folder "a.pdf"; the file "readme" itself has no suffix.
    QTest::newRow("dot in folder only") << "/a.pdf/readme" << int(FileKindOther);
    QTest::newRow("empty") << "" << int(FileKindOther);
}

void TestFileSystemModel::kinds()
{
    QFETCH(QString, path);
    QFETCH(int, kind);
    QCOMPARE(int(fileKindFromPath(path)), kind);
}

// The bytes are first cut to whole KB, so 2047 gives 1.0KB, and a non-empty file shows at least
// 1.0KB. The unit moves up only when the value divided by 1024 is strictly above 1. Kind 1 is the
// folder, which shows "-" instead of "0KB".
void TestFileSystemModel::sizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("0 file") << qint64(0) << 0 << "0KB";
    QTest::newRow("0 folder") << qint64(0) << 1 << "-";
    QTest::newRow("1") << qint64(1) << 3 << "1.0KB";
    QTest::newRow("2047") << qint64(2047) << 3 << "1.0KB";
    QTest::newRow("2048") << qint64(2048) << 3 << "2.0KB";
    // Exactly 1024 KB divided by 1024 is 1, which is not above 1, so the text stays in KB.
    QTest::newRow("1 MiB") << qint64(1048576) << 3 << "1024.0KB";
    // 1025 KB divided by 1024 is about 1.001, just above 1, so the unit changes and the tenths
    // read 1.0.
    QTest::newRow("1 MiB + 1 KiB") << qint64(1048576 + 1024) << 3 << "1.0MB";
    QTest::newRow("3 MiB") << qint64(3 * 1048576) << 0 << "3.0MB";
    // The first factor is qint64 so that the product is computed in 64 bits; 2 * 1024 * 1024 *
    // 1024 in int would overflow.
    QTest::newRow("2 GiB") << qint64(2) * 1024 * 1024 * 1024 << 5 << "2.0GB";
    QTest::newRow("5 GiB") << qint64(5) * 1024 * 1024 * 1024 << 5 << "5.0GB";
    QTest::newRow("1024 GiB") << qint64(1024) * 1024 * 1024 * 1024 << 5 << "1024.0GB";
    // GB is the last unit. A value above 1024 of them gives an empty text, while exactly 1024
    // still prints.
    QTest::newRow("above 1024 GiB") << qint64(2000) * 1024 * 1024 * 1024 << 5 << "";
    QTest::newRow("negative") << qint64(-5) << 3 << "0KB";
}

void TestFileSystemModel::sizes()
{
    QFETCH(qint64, bytes);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QCOMPARE(fileSizeText(bytes, kind), text);
}

void TestFileSystemModel::sizeDigitsAsPrintf()
{
    // The tenths are rounded as "%.1f" rounds them, halves and nines included.
    QRandomGenerator random(28);
    // The fixed seed gives the same sizes on each run. The shift runs from 11 to 39, so sizes
    // start at 2048 bytes and stay below 2^39 + 2048, about 512 GiB. That covers all three units
    // and keeps clear of the special texts for zero, tiny and too large sizes.
    for (int i = 0; i < 20000; ++i) {
        const qint64 bytes = qint64(random.generate64() % (qint64(1) << (11 + i % 29))) + 2048;
        // The whole-KB division comes before the change to float, and float rather than double is
        // used on purpose: above 2^24 KB it rounds, and the expected digits must carry the same
        // rounding as the text under test.
        float value = float(bytes / 1024);
        const char *unit = "KB";
        if (value / 1024 > 1) {
            value /= 1024;
            unit = "MB";
        }
        // Tests the value already divided above, so a size can climb two units: 3 GiB is 3145728
        // KB, then 3072 MB, then 3.0GB.
        if (value / 1024 > 1) {
            value /= 1024;
            unit = "GB";
        }
        QCOMPARE(fileSizeText(bytes, 3), QString::asprintf("%.1f%s", double(value), unit));
    }
}

void TestFileSystemModel::largeSizeFromReply()
{
    // Past 32 bits the reply's size must survive the parse and the record.
    const qint64 fiveGiB = qint64(5) * 1024 * 1024 * 1024;
    const auto resp = listing(folderBody("/", {}, {fileEntry("/big.mp4", 1765000000, fiveGiB)}));
    QCOMPARE(resp->files.size(), 1);
    // 5 GiB is 5368709120 bytes. Cut to 32 bits it would be 1073741824, which is 1 GiB and would
    // read "1024.0MB" in the check below.
    QCOMPARE(resp->files.at(0).file_size, fiveGiB);
    // fromFileResponse hands over a new record that the caller owns, hence the unique_ptr.
    std::unique_ptr<FileItem> item(FileItem::fromFileResponse(resp->files.at(0)));
    QCOMPARE(item->size, QStringLiteral("5.0GB"));
}

void TestFileSystemModel::createTimes()
{
    // Zero and negative times count as no time and give the "-" that the sort order treats as
    // untimed.
    QCOMPARE(createTimeText(0), QStringLiteral("-"));
    QCOMPARE(createTimeText(-3), QStringLiteral("-"));
    const QString text = createTimeText(1765000000);
    // The expected text comes from TimeCalibrator rather than a literal, so the test does not
    // depend on a particular time zone.
    QCOMPARE(text, TimeCalibrator::fromTime_t(1765000000).toString(QStringLiteral("yyyy/MM/dd hh:mm")));
    // Parsing the text back rules out the case where both sides above are equal but empty or
    // malformed.
    QVERIFY(QDateTime::fromString(text, QStringLiteral("yyyy/MM/dd hh:mm")).isValid());
    // Written by hand: the same text as Qt's format for leap days, year ends, single digits
    // and the largest time the records keep (later ones are clamped to it).
    const qint64 times[] = {1, 59, 86399, 951782400, 951868799, 978307199, 1583020800,
                            1700000000, 1767225599, 4102444800LL, 4294967295LL};
    // In UTC the values include the first and last second of 29 February 2000, the last seconds of
    // 2000 and 2025, 1 March 2020 and the start of 2100, which has no leap day.
    for (const qint64 t : times) {
        QCOMPARE(createTimeText(t), TimeCalibrator::fromTime_t(static_cast<unsigned int>(t))
                                        .toString(QStringLiteral("yyyy/MM/dd hh:mm")));
    }
    // The low 32 bits of 2^40 are all zero, so a plain cast would turn this time into 0 instead of
    // the largest one.
    QCOMPARE(createTimeText(qint64(1) << 40), createTimeText(4294967295LL));
}

// The reply lists its entries out of order on purpose, and "b.pdf", "B.pdf" and "new.pdf" share
// one time so that only the name can separate them.
void TestFileSystemModel::listingOrder()
{
    FileSystemTableModel model;
    model.slotCdReply(listing(folderBody(
        "/",
        {dirEntry("/b"), dirEntry("/Shared", true), dirEntry("/a")},
        {fileEntry("/old.pdf", 1700000000), fileEntry("/zero.pdf", 0), fileEntry("/new.pdf", 1765000000),
         fileEntry("/b.pdf", 1765000000), fileEntry("/B.pdf", 1765000000)})));
    // slotCdReply keeps the order of the reply; sorting is a separate call. Tests that address
    // rows by number without calling sort() depend on this.
    model.sort();
    // Shared folder first, folders by name, files newest first, equal times by name (upper case
    // first), a file without a time last.
    QCOMPARE(rowNames(model), (QStringList{"Shared", "a", "b", "B.pdf", "b.pdf", "new.pdf", "old.pdf", "zero.pdf"}));

    // The names run against the times ("z" is newest, "0" has no time), so a comparison that
    // looked at names first would fail these checks. Each pair is also tried the other way round,
    // because a sort needs a strict order.
    FileItem late, early, untimed;
    late.create_time = QStringLiteral("2026/01/02 10:00");
    early.create_time = QStringLiteral("2025/12/31 23:59");
    untimed.create_time = QStringLiteral("-");
    late.name = QStringLiteral("z");
    early.name = QStringLiteral("a");
    untimed.name = QStringLiteral("0");
    QVERIFY(late < early);
    QVERIFY(!(early < late));
    QVERIFY(early < untimed);
    QVERIFY(!(untimed < early));
    FileItem garbled = early;
    // A time text that cannot be read as a date sorts behind a valid one, like "-".
    garbled.create_time = QStringLiteral("yesterday");
    QVERIFY(early < garbled);
}

void TestFileSystemModel::replyReplacesRowsAndNamesFolder()
{
    FileSystemTableModel model;
    QSignalSpy paths(&model, &FileSystemTableModel::pathChanged);
    model.slotCdReply(listing(folderBody("/Lessons/", {dirEntry("/Lessons/Week 2")},
                                         {fileEntry("/Lessons/a.pdf", 1765000000), fileEntry("", 1)})));
    // The entry with an empty path still takes a row; it is not dropped.
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.currentPath(), QStringLiteral("/Lessons/"));
    // The model passes its folder on to its notifier, which uses it to decide which pushes to let
    // through. If the two drifted apart, updates for the shown folder would be lost.
    QCOMPARE(model.notifier()->currentDir(), QStringLiteral("/Lessons/"));
    QCOMPARE(paths.count(), 1);
    QCOMPARE(paths.at(0).at(0).toString(), QStringLiteral("/Lessons/"));
    // A file without a path is the empty record: no name, the unknown kind.
    FileItem *empty = model.itemAt(2);
    QVERIFY(empty->name.isEmpty());
    QCOMPARE(empty->kind, int(FileKindOther));
    QCOMPARE(model.itemAt(0)->size, QStringLiteral("-"));
    // Row 0 is the folder, and dirEntry sends no upload_status, so the 2 is filled in on the way
    // from the reply to the record.
    QCOMPARE(model.itemAt(0)->upload_status, 2);

    // An empty cd_dir keeps the folder but replaces the rows.
    model.slotCdReply(listing(folderBody("", {}, {fileEntry("/Lessons/b.pdf", 1765000000)})));
    QCOMPARE(model.currentPath(), QStringLiteral("/Lessons/"));
    QCOMPARE(rowNames(model), QStringList{"b.pdf"});
}

void TestFileSystemModel::failures_data()
{
    QTest::addColumn<bool>("transport");
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("service code keeps rows") << false << 2;
    QTest::newRow("transport failure empties") << true << 0;
}

// Both kinds of failure must emit netError exactly once, leave the folder as it was and stay
// silent on pathChanged. They differ only in what happens to the rows.
void TestFileSystemModel::failures()
{
    QFETCH(bool, transport);
    QFETCH(int, rowsAfter);
    FileSystemTableModel model;
    model.slotCdReply(listing(folderBody("/a/", {}, {fileEntry("/a/x.pdf", 1), fileEntry("/a/y.pdf", 2)})));
    QSignalSpy errors(&model, &FileSystemTableModel::netError);
    QSignalSpy paths(&model, &FileSystemTableModel::pathChanged);
    if (transport) {
        model.slotCDNetError(7, QStringLiteral("couldn't connect"));
    } else {
        // Built directly, since folderBody always sends code 0. The response holds no files, so a
        // model that ignored the code would end with no rows instead of two.
        auto resp = QSharedPointer<FSCDResponse>::create();
        resp->code = 26;
        model.slotCdReply(resp);
    }
    QCOMPARE(errors.count(), 1);
    QCOMPARE(paths.count(), 0);
    QCOMPARE(model.rowCount(), rowsAfter);
    QCOMPARE(model.currentPath(), QStringLiteral("/a/"));
}

void TestFileSystemModel::filterAndNewListing()
{
    FileSystemTableModel model;
    model.slotCdReply(listing(folderBody("/", {dirEntry("/xdir")}, {fileEntry("/Xa.pdf", 1), fileEntry("/bx.pdf", 2)})));
    QSignalSpy filters(&model, &FileSystemTableModel::filterChanged);
    // The filter matches anywhere in the name and applies to folders too: "xdir" and "bx.pdf"
    // stay.
    model.setFilter(QStringLiteral("x"));
    // Case-sensitive: "Xa.pdf" is out.
    QCOMPARE(rowNames(model), (QStringList{"xdir", "bx.pdf"}));
    QCOMPARE(filters.count(), 1);
    model.slotCdReply(listing(folderBody("/", {}, {fileEntry("/Xa.pdf", 1), fileEntry("/q.pdf", 2)})));
    // A new listing is shown whole even though the filter text remains: neither "Xa.pdf" nor
    // "q.pdf" contains a lower-case "x", yet both rows are there.
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.filterText(), QStringLiteral("x"));
    model.setFilter(QString());
    QCOMPARE(model.rowCount(), 2);
}

void TestFileSystemModel::checkMarks()
{
    FileSystemTableModel model;
    model.slotCdReply(listing(folderBody("/", {dirEntry("/Shared", true), dirEntry("/mine")},
                                         {fileEntry("/a.pdf", 1), fileEntry("/b.pdf", 2)})));
    // Four rows but three that can be checked: the public folder is left out, and setAllChecked
    // passes over it as well.
    QCOMPARE(model.checkableCount(), 3);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.setAllChecked(true);
    QCOMPARE(model.checkedCount(), 3);
    QVERIFY(!model.itemAt(0)->checked);
    // One signal for each row whose mark changed, not one for the whole range.
    QCOMPARE(changes.count(), 3);
    // Setting the same mark again signals nothing.
    QVERIFY(model.setData(model.index(1, 0), true, FileSystemTableModel::CheckedRole));
    QCOMPARE(changes.count(), 3);
    QVector<FileItem *> checked;
    model.checkedItems(checked);
    QCOMPARE(checked.size(), 3);
    // The checked entries come in row order. Row 0 is the shared folder, so the first one is
    // "mine" from row 1.
    QCOMPARE(checked.at(0)->name, QStringLiteral("mine"));
    model.setAllChecked(false);
    QCOMPARE(model.checkedCount(), 0);
    // Row 9 does not exist, so index() gives an invalid index and setData refuses it.
    QVERIFY(!model.setData(model.index(9, 0), true, FileSystemTableModel::CheckedRole));
}

// The rows are 0 the shared folder, 1 the user's own folder, 2 the converting document, 3 the
// failed presentation and 4 a file of unknown kind. The row numbers in the checks below refer to
// this order.
void TestFileSystemModel::rolesAndColours()
{
    FileSystemTableModel model;
    auto converting = fileEntry("/c.docx", 3, 10, 1);
    auto failed = fileEntry("/f.pptx", 2, 10, 3);
    model.slotCdReply(listing(folderBody("/", {dirEntry("/Shared", true), dirEntry("/mine")},
                                         {converting, failed, fileEntry("/n.txt", 1)})));
    auto colour = [&](int row, int column) { return model.data(model.index(row, column), Qt::ForegroundRole); };
    QCOMPARE(colour(2, 2).value<QColor>(), QColor(26, 165, 255));
    QCOMPARE(colour(3, 2).value<QColor>(), QColor(255, 79, 79));
    // The name of a file of unknown kind is drawn in a paler colour than the name of the document
    // on row 2, checked next.
    QCOMPARE(colour(4, 1).value<QColor>(), QColor(198, 202, 207));
    QCOMPARE(colour(2, 1).value<QColor>(), QColor(46, 61, 75));
    QCOMPARE(colour(2, 4).value<QColor>(), QColor(127, 137, 154));
    // A folder has no conversion state, so its status cell gives no colour of its own.
    QVERIFY(!colour(1, 2).isValid());
    QCOMPARE(model.data(model.index(2, 2)).toString(), Locale::instance().GetStringFromID("IDS_FILE_CONVERTING"));
    QCOMPARE(model.data(model.index(3, 2)).toString(), Locale::instance().GetStringFromID("IDS_CONVERT_FAILED"));
    QCOMPARE(model.data(model.index(0, 0), FileSystemTableModel::DropTargetRole).toInt(), 0);
    // Only the folder that is not shared accepts a drop; the shared folder and the file on row 2
    // do not.
    QCOMPARE(model.data(model.index(1, 0), FileSystemTableModel::DropTargetRole).toInt(), 1);
    QCOMPARE(model.data(model.index(2, 0), FileSystemTableModel::DropTargetRole).toInt(), 0);
    QCOMPARE(model.data(model.index(1, 1), FileSystemTableModel::CheckedRole).toBool(), true);
    // The five leading spaces are part of the display text, so code that compares or reuses it
    // must allow for them.
    QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("     mine"));
    QVERIFY(!model.data(model.index(1, 1), FileSystemTableModel::NameElidedRole).toBool());
    const QPixmap icon = model.data(model.index(0, 1), Qt::DecorationRole).value<QPixmap>();
    QCOMPARE(icon.size(), QSize(22, 22));
    QVERIFY(!icon.toImage().isNull());
    QVERIFY(!model.data(model.index(1, 3)).isValid());
    QVERIFY(!model.data(model.index(7, 1)).isValid());
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), Locale::instance().GetStringFromID("IDS_FILE_NAME"));
    // 0x81 is Qt::AlignLeft (0x01) combined with Qt::AlignVCenter (0x80).
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 0x81);

    // A long name is elided in the middle to the width.
    model.slotCdReply(listing(folderBody("/", {}, {fileEntry("/" + QString(120, QLatin1Char('n')) + ".pdf", 1)})));
    QVERIFY(model.data(model.index(0, 1), FileSystemTableModel::NameElidedRole).toBool());
    QVERIFY(model.data(model.index(0, 1)).toString().contains(QChar(0x2026)));
    // The end of the name survives the cut, so the suffix stays readable.
    QVERIFY(model.data(model.index(0, 1)).toString().endsWith(QStringLiteral("n.pdf")));
}

void TestFileSystemModel::cdRequests()
{
    FileSystemTableModel model;
    QSignalSpy begins(&model, &FileSystemTableModel::beginCdDir);
    // An empty path is refused before a request starts, so no beginCdDir is emitted.
    QVERIFY(!model.cd(QString(), false));
    QVERIFY(!model.cdPath(QString(), true));
    QCOMPARE(begins.count(), 0);
    model.slotCdReply(listing(folderBody("/", {dirEntry("/a")}, {fileEntry("/f.pdf", 1)})));
    QVERIFY(!model.cdRow(model.index(1, 0))); // a file
    QVERIFY(!model.cdRow(model.index(5, 0)));
    QCOMPARE(begins.count(), 0);
    // Only the start of the request is checked. The test ends without waiting for a reply.
    QVERIFY(model.cdRow(model.index(0, 0)));
    QCOMPARE(begins.count(), 1);
}

// The row from the other folder has the same file name, and its status 3 gets past the notifier,
// as notifierFolders shows. The model itself must therefore match by the whole path.
void TestFileSystemModel::statusPushes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("applied");
    QTest::newRow("listed, converting") << "/Lessons/a.docx" << 1 << true;
    QTest::newRow("listed, failed") << "/Lessons/a.docx" << 3 << true;
    QTest::newRow("other folder, failed") << "/Other/a.docx" << 3 << false;
    QTest::newRow("not listed") << "/Lessons/zz.docx" << 2 << false;
}

void TestFileSystemModel::statusPushes()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(bool, applied);
    FileSystemTableModel model;
    model.slotCdReply(listing(folderBody("/Lessons/", {}, {fileEntry("/Lessons/a.docx", 1), fileEntry("/Lessons/b.pdf", 2)})));
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // The push spells the key "trans_url", while an entry of a listing uses "transurl".
    push119({{"filepath", path}, {"trans_status", status}, {"upload_status", 2}, {"trans_result_code", 1005},
             {"trans_url", ""}, {"trans_result_msg", ""}, {"trans_zip_url", ""}});
    const FileItem *item = model.itemAt(0);
    // When the push does not apply, both fields keep the 0 that fileEntry gave them.
    QCOMPARE(item->trans_status, applied ? status : 0);
    QCOMPARE(item->trans_result_code, applied ? 1005 : 0);
    QCOMPARE(changes.count(), applied ? 1 : 0);
    if (applied) {
        // Only the changed row is announced.
        QCOMPARE(changes.at(0).at(0).toModelIndex().row(), 0);
        QCOMPARE(changes.at(0).at(1).toModelIndex().row(), 0);
    }
}

void TestFileSystemModel::statusPushesAfterNewListing()
{
    FileSystemTableModel model;
    model.slotCdReply(listing(folderBody("/Lessons/", {}, {fileEntry("/Lessons/a.docx", 1)})));
    // This push leaves out several keys, such as trans_url; it is applied all the same.
    push119({{"filepath", "/Lessons/a.docx"}, {"trans_status", 1}, {"upload_status", 2}, {"trans_result_code", 0}});
    QCOMPARE(model.itemAt(0)->trans_status, 1);
    // The entries of the first listing are gone: pushes find those of the new one.
    model.slotCdReply(listing(folderBody("/Lessons/", {}, {fileEntry("/Lessons/b.docx", 2), fileEntry("/Lessons/a.docx", 1)})));
    QCOMPARE(rowNames(model), (QStringList{"b.docx", "a.docx"}));
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    push119({{"filepath", "/Lessons/b.docx"}, {"trans_status", 3}, {"upload_status", 2}, {"trans_result_code", 20}});
    push119({{"filepath", "/Lessons/a.docx"}, {"trans_status", 2}, {"upload_status", 2}, {"trans_result_code", 0}});
    QCOMPARE(model.itemAt(0)->trans_status, 3);
    QCOMPARE(model.itemAt(0)->trans_result_code, 20);
    QCOMPARE(model.itemAt(1)->trans_status, 2);
    QCOMPARE(changes.count(), 2);
    // A filtered-out entry takes the push without a row to announce.
    model.setFilter(QStringLiteral("b."));
    // Drops whatever the filter change itself may have signalled, so that only the push below is
    // counted.
    changes.clear();
    push119({{"filepath", "/Lessons/a.docx"}, {"trans_status", 1}, {"upload_status", 2}, {"trans_result_code", 0}});
    QCOMPARE(changes.count(), 0);
    model.setFilter(QString());
    // The hidden entry was updated all the same, which shows once the filter is cleared.
    QCOMPARE(model.itemAt(1)->trans_status, 1);
}

void TestFileSystemModel::elidedNamesFollowWidth()
{
    FileSystemTableModel model;
    const QString longName = QString(60, QLatin1Char('n')) + QStringLiteral(".pdf");
    model.slotCdReply(listing(folderBody("/", {}, {fileEntry("/" + longName, 1)})));
    const QModelIndex name = model.index(0, FileSystemTableModel::NameColumn);
    const QString narrow = name.data().toString();
    QVERIFY(narrow.contains(QChar(0x2026)));
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.setNameElideWidth(2000);
    // Changing the width has to announce the row, or a view would go on showing the text cut for
    // the old width.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(name.data().toString(), QStringLiteral("     ") + longName);
    QVERIFY(!name.data(FileSystemTableModel::NameElidedRole).toBool());
    // Going back to a small width must cut the full name again, not the text cut earlier.
    model.setNameElideWidth(120);
    const QString narrower = name.data().toString();
    QVERIFY(narrower.contains(QChar(0x2026)));
    QVERIFY(narrower.size() < narrow.size());
    // A new listing shows its own names at the same width.
    model.slotCdReply(listing(folderBody("/", {}, {fileEntry("/short.pdf", 1)})));
    QCOMPARE(model.index(0, FileSystemTableModel::NameColumn).data().toString(), QStringLiteral("     short.pdf"));
}

void TestFileSystemModel::kindIcons()
{
    FileSystemTableModel model;
    model.slotCdReply(listing(folderBody("/", {dirEntry("/Shared", true), dirEntry("/mine")},
                                         {fileEntry("/a.pdf", 5), fileEntry("/b.docx", 4), fileEntry("/c.txt", 3)})));
    // The files are in row order: shared folder, own folder, pdf, Word document, unknown kind. The
    // spelling of the last one is that of the resource and has to stay.
    const char *const files[] = {"icon_shared.png", "icon_cloud_folder.png", "icon_cloud_pdf.png",
                                 "icon_cloud_word.png", "icon_cloud_unkown_file.png"};
    for (int row = 0; row < 5; ++row) {
        // Scaled with the same size and transformation as expected of the model, because the
        // comparison below is pixel by pixel.
        const QImage expected = QPixmap(QStringLiteral(":/Image/Content/Filesystem/") + QLatin1String(files[row]))
                                    .scaled(22, 22, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                    .toImage();
        // A missing resource would give a null image, and two null images compare equal.
        QVERIFY(!expected.isNull());
        // Asked twice, as every paint asks: the same picture of the row's own kind.
        for (int turn = 0; turn < 2; ++turn) {
            const QModelIndex index = model.index(row, FileSystemTableModel::NameColumn);
            QCOMPARE(index.data(Qt::DecorationRole).value<QPixmap>().toImage(), expected);
            QCOMPARE(index.data(FileSystemTableModel::IconRole).value<QPixmap>().toImage(), expected);
        }
    }
}

// With no folder set each 119 push passes. With a folder set, the file must lie directly in it,
// except that a failed conversion (status 3) passes from elsewhere too. Other message ids are
// ignored.
void TestFileSystemModel::notifierFolders_data()
{
    QTest::addColumn<int>("msgid");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("passed");
    QTest::newRow("118 ignored") << 118 << "" << "/a.pdf" << 2 << false;
    QTest::newRow("no folder passes all") << 119 << "" << "/x/y/a.pdf" << 1 << true;
    QTest::newRow("root file, root folder") << 119 << "/" << "/a.pdf" << 1 << true;
    QTest::newRow("course folder") << 119 << "/course/" << "/course/a.pdf" << 2 << true;
    QTest::newRow("other folder converting") << 119 << "/course/" << "/else/a.pdf" << 1 << false;
    QTest::newRow("other folder failed") << 119 << "/course/" << "/else/a.pdf" << 3 << true;
    QTest::newRow("no path, folder set") << 119 << "/course/" << "" << 2 << false;
}

void TestFileSystemModel::notifierFolders()
{
    QFETCH(int, msgid);
    QFETCH(QString, current);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(bool, passed);
    FileSystemNotifier notifier;
    notifier.setCurrentDir(current);
    QSignalSpy updates(&notifier, &FileSystemNotifier::fileStatusUpdated);
    // Clears lines left by earlier rows, which would otherwise count as logged here.
    Test::LogCapture::clear();
    const QJsonObject body{{"filepath", path}, {"trans_status", status}, {"upload_status", 2},
                           {"trans_result_code", 0}, {"trans_url", "u"}, {"trans_result_msg", "m"},
                           {"trans_zip_url", "z"}};
    WebSocketJobDispatcher::instance()->dispatch(uint(msgid), QString::fromUtf8(QJsonDocument(body).toJson()));
    QCOMPARE(updates.count(), passed ? 1 : 0);
    if (passed) {
        const auto info = updates.at(0).at(0).value<FileStatusInfo>();
        QCOMPARE(info.filepath, path);
        QCOMPARE(info.trans_status, status);
        QCOMPARE(info.trans_url, QStringLiteral("u"));
        QCOMPARE(info.trans_result_msg, QStringLiteral("m"));
        QCOMPARE(info.trans_zip_url, QStringLiteral("z"));
    }
    const bool logged = !Test::LogCapture::lines().filter(QStringLiteral("fs notify is not cur path : ")).isEmpty();
    // A 119 push that is held back leaves a log line; an ignored id such as 118 leaves none.
    QCOMPARE(logged, msgid == 119 && !passed);
}

// Text that is not a JSON object emits nothing. An object with unusable values is still emitted,
// with 0 in place of a status that is not a whole number within int.
void TestFileSystemModel::badPushes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("emitted");
    QTest::addColumn<int>("status");
    QTest::newRow("not JSON") << "{\"filepath\": " << 0 << 0;
    QTest::newRow("array") << "[1,2]" << 0 << 0;
    QTest::newRow("wrong types") << R"({"filepath":5,"trans_status":"3","upload_status":[2],"trans_result_code":{}})"
                                 << 1 << 0;
    QTest::newRow("huge number") << R"({"filepath":"/a.pdf","trans_status":1e300})" << 1 << 0;
    // A cast would make 2 of this value, and also of the next one, since 4294967298 - 4294967296 =
    // 2. Both must give 0, not a valid-looking status.
    QTest::newRow("fraction") << R"({"filepath":"/a.pdf","trans_status":2.5})" << 1 << 0;
    QTest::newRow("beyond int") << R"({"filepath":"/a.pdf","trans_status":4294967298})" << 1 << 0;
}

void TestFileSystemModel::badPushes()
{
    QFETCH(QString, text);
    QFETCH(int, emitted);
    QFETCH(int, status);
    FileSystemNotifier notifier;
    QSignalSpy updates(&notifier, &FileSystemNotifier::fileStatusUpdated);
    // Called directly, without the dispatcher. No folder is set on this notifier, so the folder
    // check cannot hide a push.
    notifier.parseMsgData(119, text);
    QCOMPARE(updates.count(), emitted);
    if (emitted)
        QCOMPARE(updates.at(0).at(0).value<FileStatusInfo>().trans_status, status);
}

// Code 1005 names page 5, the part above 1000, while 1000 itself gets the text without a page.
// Code 20 depends on the file name: presentations, zip included and in either case, get one text
// and documents another.
void TestFileSystemModel::failureReasons_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    const Locale &l = Locale::instance();
    QTest::newRow("1005 page 5") << 1005 << "x.pptx" << l.GetStringFromID("IDS_FS_TOOL_TIP_LINE1").arg(5);
    QTest::newRow("20 presentation") << 20 << "x.pptx" << l.GetStringFromID("IDS_FS_TOOL_TIP_LINE1_V2");
    QTest::newRow("20 upper-case zip") << 20 << "x.ZIP" << l.GetStringFromID("IDS_FS_TOOL_TIP_LINE1_V2");
    QTest::newRow("20 document") << 20 << "x.docx" << l.GetStringFromID("IDS_FS_TOOL_TIP_LINE1_V3");
    QTest::newRow("1000 presentation") << 1000 << "x.pptx" << l.GetStringFromID("IDS_FS_TOOL_TIP_LINE1_V2");
}

void TestFileSystemModel::failureReasons()
{
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QCOMPARE(transFailReasonText(code, name), text);
    // If the locale text had no placeholder, arg() would leave both sides equal and the comparison
    // above would pass without a page number.
    if (code == 1005)
        QVERIFY(text.contains(QLatin1Char('5')));
}

void TestFileSystemModel::toolTipLines()
{
    const Locale &l = Locale::instance();
    const QString tip = fileSystemToolTip();
    QVERIFY(tip.endsWith(l.GetStringFromID("IDS_FS_TOOL_TIP_LINE8") + "\n\n"));
    QVERIFY(tip.contains(l.GetStringFromID("IDS_FS_TOOL_TIP_LINE6") + "\n\n" + l.GetStringFromID("IDS_FS_TOOL_TIP_LINE7")
                         + "\n" + l.GetStringFromID("IDS_FS_TOOL_TIP_LINE8")));
    QVERIFY(tip.startsWith(l.GetStringFromID("IDS_FS_TOOL_TIP_LINE2") + "\n\n"));
}

void TestFileSystemModel::noticeBox()
{
    QWidget host;
    host.resize(800, 600);
    host.show();
    // The name carries markup at the front and is far too wide, so one box checks both that tags
    // are shown as plain text and that the middle is cut.
    const QString longName = QStringLiteral("<b>第三单元</b>") + QString(80, QLatin1Char('w')) + QStringLiteral("结尾.pptx");
    // The box deletes itself when closed, so it is held by a QPointer, which turns null at that
    // moment.
    QPointer<FileSystemTransStateMsgBox> box = new FileSystemTransStateMsgBox(longName, 1005, QString(), &host);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box));
    const QString headline = box->headlineLabel()->text();
    QCOMPARE(box->headlineLabel()->textFormat(), Qt::PlainText);
    QVERIFY(headline.contains(QChar(0x2026)));
    QVERIFY(headline.startsWith(QStringLiteral("\"<b>")));
    QVERIFY(headline.contains(QStringLiteral("结尾.pptx\" ")));
    // The 80 letters alone would run well past this bound if the name were not cut.
    QVERIFY(box->headlineLabel()->fontMetrics().horizontalAdvance(headline) < 240 + 200);
    QCOMPARE(box->reasonLabel()->text(), transFailReasonText(1005, longName));
    QCOMPARE(box->size(), QSize(420, 420));

    const QImage image = box->grab().toImage();
    image.save(QStringLiteral(OV_BIN_DIR "/../tst_filesystem_noticebox.png"));
    // The reason line is red, the icon above it too.
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y) {
        for (int x = 0; x < image.width() && !red; ++x) {
            const QColor c = image.pixelColor(x, y);
            // A red such as (255, 79, 79), the colour the model gives a failed conversion, passes
            // these limits; white and grey fail on green and blue.
            red = c.red() > 230 && c.green() < 110 && c.blue() < 110;
        }
    }
    QVERIFY(red);

    // The service's own message replaces the reason; closing deletes the box.
    auto *withMessage = new FileSystemTransStateMsgBox(QStringLiteral("a.docx"), 20, QStringLiteral("<i>加密</i>"), &host);
    QCOMPARE(withMessage->reasonLabel()->text(), QStringLiteral("<i>加密</i>"));
    QCOMPARE(withMessage->reasonLabel()->textFormat(), Qt::PlainText);
    withMessage->show();
    withMessage->close();
    box->close();
    // The deletion may come only with a later event, so this keeps the event loop running until
    // the pointer is null.
    QTRY_VERIFY(box.isNull());
}

void TestFileSystemModel::sharedMovie()
{
    FileSystemMovie movie(QStringLiteral(":/Image/Content/Filesystem/file_transing.gif"), "gif");
    QVERIFY(movie.isValid());
    QVERIFY(movie.frameCount() > 1);
    // A release without an acquire must leave the count at 0. At -1 the next acquire would only
    // bring it back to 0, and the count would stay one short.
    movie.release();
    QCOMPARE(movie.useCount(), 0);
    movie.acquire();
    movie.acquire();
    // The users share one movie: it runs from the first acquire until the last release, so the
    // first of the two releases below must not stop it.
    QCOMPARE(movie.state(), QMovie::Running);
    movie.release();
    QCOMPARE(movie.state(), QMovie::Running);
    movie.release();
    QCOMPARE(movie.state(), QMovie::NotRunning);
    QCOMPARE(movie.useCount(), 0);
}

// QTEST_MAIN creates the QApplication that qApp, the pixmaps and the widgets need. The moc file is
// included after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestFileSystemModel)
#include "tst_filesystemmodel.moc"
