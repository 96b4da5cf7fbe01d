// Board settings, value tables, the context's logical conversions, object ids, the z queue,
// the sample labels and the tool icons.

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardtoolicons.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "tests/orvane/classroomwindow/board/boardtestobjects.h"

#include "sdk/roomwire/roomwirecontrol.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace OV;
using namespace OV::Test;

// Lets the expected id lists travel through a QTest data column, which stores its values by
// metatype. The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QVector<int>)

namespace {

// Counts the calls to the frame that ask for an id range. rfind with position 0 looks only at the
// start of the entry, so it is a plain prefix test.
int rangeRequests(RoomWire::IZoneFrame *frame)
{
    int count = 0;
    for (const std::string &call : RoomWire::Control::callLog(frame)) {
        if (call.rfind("requestAtomicId(0,", 0) == 0)
            ++count;
    }
    return count;
}

// A wrapper over a frame of its own that is in no room: its calls are recorded.
struct LoneFrame
{
    LoneFrame()
        : frame(RoomWire::Control::createFrame())
        , wrapper(frame)
    {
        // The wrapper gets the frame in the initialiser list, which works because the frame is
        // declared first and members are initialised in that order.
        wrapper.init();
    }
    ~LoneFrame()
    {
        // The wrapper member is destroyed after this body, when the frame is already gone. It
        // therefore has to let go of the frame here, before destroyFrame.
        wrapper.uninit();
        RoomWire::Control::destroyFrame(frame);
    }
    RoomWire::IZoneFrame *frame;
    ZoneFrameWrapper wrapper;
};

} // namespace

class TestBoardGlobalData : public QObject
{
    Q_OBJECT

private slots:
    void palette_data();
    void palette();
    void paletteIndex_data();
    void paletteIndex();
    void penLevels_data();
    void penLevels();
    void widthBytes_data();
    void widthBytes();
    void logicalPoints_data();
    void logicalPoints();
    void defaultContextFollowsTheVocabulary();

    void objectIds_data();
    void objectIds();
    void newRangeAllowsAnotherRequest();
    void hasObjectIdRange();

    void settersSignalOnlyOnChange();
    void resetAndTheme();

    void zQueueOldestFirst();
    void zQueueSkipsGoneWaiters();

    void aiItems_data();
    void aiItems();
    void aiItemsRetryAfterMissingFile();

    void clampWithoutViewLeavesEvent();
    void clampIntoVisibleArea();

    void toolIconPixmaps();
    void toolIconCursors();
};

// --- tables --------------------------------------------------------------------------------

void TestBoardGlobalData::palette_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("colour");

    QTest::newRow("0") << 0 << "#000000";
    QTest::newRow("1") << 1 << "#ec3450";
    QTest::newRow("2") << 2 << "#3381ff";
    QTest::newRow("3") << 3 << "#1d1e20";
    QTest::newRow("4") << 4 << "#48bd32";
    QTest::newRow("5") << 5 << "#a429ca";
    // An index outside 0 to 5 gives opaque black, the same as index 0, so a caller cannot tell a
    // bad index from black by the colour.
    QTest::newRow("6 outside") << 6 << "#000000";
    QTest::newRow("7 outside") << 7 << "#000000";
    QTest::newRow("-1 outside") << -1 << "#000000";
}

void TestBoardGlobalData::palette()
{
    QFETCH(int, index);
    QFETCH(QString, colour);
    const QColor c = boardColor(index);
    QCOMPARE(c.name(), colour);
    QCOMPARE(c.alpha(), 255);
}

// The reverse lookup compares the whole colour, alpha included, so a half-transparent #3381FF is
// not found. Zero means both black and not found.
void TestBoardGlobalData::paletteIndex_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("index");

    QTest::newRow("#3381FF") << QColor("#3381FF") << 2;
    QTest::newRow("#EC3450") << QColor("#EC3450") << 1;
    QTest::newRow("#A429CA") << QColor("#A429CA") << 5;
    QTest::newRow("#000000") << QColor("#000000") << 0;
    QTest::newRow("outside the palette") << QColor("#123456") << 0;
    QTest::newRow("#3381FF at another alpha") << QColor(0x33, 0x81, 0xFF, 128) << 0;
    QTest::newRow("invalid colour") << QColor() << 0;
}

void TestBoardGlobalData::paletteIndex()
{
    QFETCH(QColor, colour);
    QFETCH(int, index);
    QCOMPARE(boardColorIndex(colour), index);
}

void TestBoardGlobalData::penLevels_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("pixels");

    QTest::newRow("1 = 2 px") << 1 << 2;
    QTest::newRow("2 = 4 px") << 2 << 4;
    QTest::newRow("3 = 8 px") << 3 << 8;
    QTest::newRow("4 = 14 px") << 4 << 14;
}

void TestBoardGlobalData::penLevels()
{
    QFETCH(int, level);
    QFETCH(int, pixels);
    QCOMPARE(boardPenWidthForLevel(level), pixels);
    // The same table is read both ways. Zero stands for no match, and nothing is rounded to a
    // neighbour: a width of 3 is not taken for 2 or 4.
    QCOMPARE(boardPenLevelForWidth(pixels), level);
    // Neighbours are not levels or widths.
    QCOMPARE(boardPenWidthForLevel(0), 0);
    QCOMPARE(boardPenWidthForLevel(5), 0);
    QCOMPARE(boardPenLevelForWidth(3), 0);
    QCOMPARE(boardPenLevelForWidth(-4), 0);
}

// One byte step is 0.08, so 4.0 is 50 and the largest width is 255 x 0.08 = 20.4. Fractions are
// cut off: 4.07 / 0.08 = 50.875 gives 50. A result computed just under 255 for 20.4 would become
// 254, which the exact rows guard against.
void TestBoardGlobalData::widthBytes_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("byte");
    QTest::addColumn<bool>("roundTrip");

    QTest::newRow("50 = 4.0") << 4.0 << 50 << true;
    QTest::newRow("250 = 20.0") << 20.0 << 250 << true;
    QTest::newRow("1 = 0.08") << 0.08 << 1 << true;
    QTest::newRow("0 = 0") << 0.0 << 0 << true;
    QTest::newRow("255 = 20.4") << 20.4 << 255 << true;
    QTest::newRow("4.07 truncates to 50") << 4.07 << 50 << false;
    QTest::newRow("negative gives 0") << -3.0 << 0 << false;
    QTest::newRow("too wide for a byte gives 255") << 30.0 << 255 << false;
    QTest::newRow("NaN gives 0") << std::numeric_limits<double>::quiet_NaN() << 0 << false;
    // Infinity gives 0, not 255 as other widths that are too large do, so values that are not
    // finite must be sorted out before the upper limit is applied.
    QTest::newRow("infinity gives 0") << std::numeric_limits<double>::infinity() << 0 << false;
}

void TestBoardGlobalData::widthBytes()
{
    QFETCH(double, width);
    QFETCH(int, byte);
    QFETCH(bool, roundTrip);
    QCOMPARE(boardWidthToByte(width), byte);
    // Rows whose width was cut or limited are left out, since the byte no longer holds the
    // original value.
    if (roundTrip)
        QVERIFY(qAbs(boardWidthFromByte(quint8(byte)) - width) < 1e-9);
}

// The logical page is 19200 x 10800 whatever the canvas, and each axis is scaled separately. On
// 1600 x 1200, x = 9600 gives 9600 x 1600 / 19200 = 800, and y = 5400 gives 5400 x 1200 / 10800 =
// 600.
void TestBoardGlobalData::logicalPoints_data()
{
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QPointF>("logical");
    QTest::addColumn<QPointF>("page");
    QTest::addColumn<bool>("sendsBack");

    const QSize hd(1920, 1080);
    const QSize fourThree(1600, 1200);
    QTest::newRow("16:9 centre") << hd << QPointF(9600, 5400) << QPointF(960, 540) << true;
    QTest::newRow("16:9 corner") << hd << QPointF(19200, 10800) << QPointF(1920, 1080) << true;
    QTest::newRow("4:3 centre, x by width") << fourThree << QPointF(9600, 5400)
                                            << QPointF(800, 600) << true;
    QTest::newRow("4:3 corner") << fourThree << QPointF(19200, 10800) << QPointF(1600, 1200)
                                << true;
    // The pairs (-1, -1) and (-2, -2) are markers and not places, so they pass unscaled. Both
    // coordinates must match: (-1, 5) is an ordinary point and becomes (-0.1, 0.5).
    QTest::newRow("marker (-1, -1) kept") << hd << QPointF(-1, -1) << QPointF(-1, -1) << false;
    QTest::newRow("marker (-2, -2) kept") << hd << QPointF(-2, -2) << QPointF(-2, -2) << false;
    QTest::newRow("(-1, 5) converted") << hd << QPointF(-1, 5) << QPointF(-0.1, 0.5) << true;
    // An axis without a canvas size is passed through, which also avoids dividing by zero on the
    // way back. The next row shows that this is decided for each axis.
    QTest::newRow("no canvas: unchanged") << QSize(0, 0) << QPointF(123, 456)
                                          << QPointF(123, 456) << true;
    QTest::newRow("no height: y unchanged") << QSize(1920, 0) << QPointF(9600, 456)
                                            << QPointF(960, 456) << true;
}

void TestBoardGlobalData::logicalPoints()
{
    QFETCH(QSize, canvas);
    QFETCH(QPointF, logical);
    QFETCH(QPointF, page);
    QFETCH(bool, sendsBack);

    BoardContext context(nullptr, 7);
    context.setCanvasSize(canvas);
    const QPointF received = context.logicalToPagePoint(logical);
    QVERIFY2(qAbs(received.x() - page.x()) < 1e-9 && qAbs(received.y() - page.y()) < 1e-9,
             qPrintable(QStringLiteral("(%1, %2)").arg(received.x()).arg(received.y())));
    if (sendsBack) {
        const QPointF sent = context.pagePointToLogical(page);
        QVERIFY(qAbs(sent.x() - logical.x()) < 1e-9 && qAbs(sent.y() - logical.y()) < 1e-9);
    }
}

// The free functions and the default context share one canvas size. It is set once from each side
// and read from the other: 9600 x 1920 / 19200 = 960.
void TestBoardGlobalData::defaultContextFollowsTheVocabulary()
{
    setCanvasSize(1600, 1200);
    QCOMPARE(BoardContext::defaultContext()->canvasSize(), QSize(1600, 1200));
    QCOMPARE(boardPointFromLogical(9600, 5400), QPointF(800, 600));
    QCOMPARE(boardPointFromLogical(-1, -1), QPointF(-1, -1));
    BoardContext::defaultContext()->setCanvasSize(QSize(1920, 1080));
    QCOMPARE(logicalToPixelX(9600), 960);
    // The default context outlives this test, so whatever runs later in the process finds it
    // without a canvas size.
    setCanvasSize(0, 0);
    QCOMPARE(boardPointFromLogical(123, 45), QPointF(123, 45));
}

// --- object ids ----------------------------------------------------------------------------

void TestBoardGlobalData::objectIds_data()
{
    // The base is the last id already used and the limit the last one allowed, so (1000, 1002)
    // yields 1001 and 1002, then 0 for no id. Running out asks the frame for a new range once,
    // however often the caller tries again.
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QVector<int>>("ids");
    QTest::addColumn<int>("requests");

    QTest::newRow("no range") << -1 << -1 << QVector<int>{0, 0} << 0;
    QTest::newRow("only a base") << 5 << -1 << QVector<int>{0} << 0;
    QTest::newRow("(1000, 6000)") << 1000 << 6000 << QVector<int>{1001, 1002} << 0;
    QTest::newRow("past the limit") << 1000 << 1002 << QVector<int>{1001, 1002, 0, 0} << 1;
    QTest::newRow("used up") << 10 << 10 << QVector<int>{0, 0, 0} << 1;
    // Ids must fit in 16 bits. 65535 is the last that does, so the range counts as used up
    // although its limit is 70000.
    QTest::newRow("past 16 bits") << 65534 << 70000 << QVector<int>{65535, 0} << 1;
    // Unlike -1, which means not set and asks for nothing, another negative base counts as a range
    // without usable ids and leads to a request.
    QTest::newRow("negative base") << -5 << 100 << QVector<int>{0} << 1;
}

void TestBoardGlobalData::objectIds()
{
    QFETCH(int, base);
    QFETCH(int, limit);
    QFETCH(QVector<int>, ids);
    QFETCH(int, requests);

    LoneFrame lone;
    BoardGlobalData data(&lone.wrapper, 2001);
    data.setObjectIdRange(base, limit);
    QVector<int> got;
    // One call for each expected id, the zeros included, so the rows also fix how many calls are
    // made after the range has run out.
    for (int i = 0; i < ids.size(); ++i)
        got.append(data.nextObjectId());
    QCOMPARE(got, ids);
    QCOMPARE(rangeRequests(lone.frame), requests);
}

void TestBoardGlobalData::newRangeAllowsAnotherRequest()
{
    LoneFrame lone;
    BoardGlobalData data(&lone.wrapper, 2001);
    data.setObjectIdRange(1, 2);
    QCOMPARE(data.nextObjectId(), 2);
    QCOMPARE(data.nextObjectId(), 0);
    // A new range must clear the note that a request is under way. Otherwise the second shortage
    // would stay silent and the count below would be 1.
    data.setObjectIdRange(3, 4);
    QCOMPARE(data.nextObjectId(), 4);
    QCOMPARE(data.nextObjectId(), 0);
    QCOMPARE(data.nextObjectId(), 0);
    QCOMPARE(rangeRequests(lone.frame), 2);

    // Without a wrapper nothing is asked and nothing breaks.
    BoardGlobalData alone(nullptr, 1);
    alone.setObjectIdRange(1, 1);
    QCOMPARE(alone.nextObjectId(), 0);
}

void TestBoardGlobalData::hasObjectIdRange()
{
    BoardGlobalData data(nullptr, 1);
    QVERIFY(!data.hasObjectIdRange());
    data.setObjectIdRange(5, -1);
    QVERIFY(!data.hasObjectIdRange());
    data.setObjectIdRange(-1, 5);
    QVERIFY(!data.hasObjectIdRange());
    // Zero is a valid bound; only -1 means not set. The answer tells that a range was given, not
    // that ids are left in it: the first id after 0 would be 1, past this limit.
    data.setObjectIdRange(0, 0);
    QVERIFY(data.hasObjectIdRange());
}

// --- settings ------------------------------------------------------------------------------

void TestBoardGlobalData::settersSignalOnlyOnChange()
{
    BoardGlobalData data(nullptr, 1);
    QSignalSpy textColour(&data, &BoardGlobalData::textColorChanged);
    QSignalSpy writingColour(&data, &BoardGlobalData::writingColorChanged);
    QSignalSpy writingWidth(&data, &BoardGlobalData::writingWidthChanged);

    QCOMPARE(data.writingColor(), QColor("#3381FF"));
    // These are the default values, so setting them changes nothing and must not signal. A
    // listener that writes the value back therefore cannot cause an endless loop.
    data.setWritingColor(QColor("#3381FF"));
    data.setTextColor(QColor("#3381FF"));
    data.setWritingWidth(4);
    QCOMPARE(writingColour.count(), 0);
    QCOMPARE(textColour.count(), 0);
    QCOMPARE(writingWidth.count(), 0);

    data.setWritingColor(QColor("#48BD32"));
    data.setTextColor(QColor("#EC3450"));
    data.setWritingWidth(8);
    data.setTextSize(30);
    QCOMPARE(writingColour.count(), 1);
    QCOMPARE(textColour.count(), 1);
    QCOMPARE(writingWidth.count(), 1);
    QCOMPARE(data.textSize(), 30);

    QCOMPARE(data.nextStrokeSerial(), 1);
    QCOMPARE(data.nextStrokeSerial(), 2);
    // Sets the last serial used, not the next one, so 17 is followed by 18. It follows the same
    // rule as the object ids.
    data.setStrokeSerial(17);
    QCOMPARE(data.nextStrokeSerial(), 18);
}

void TestBoardGlobalData::resetAndTheme()
{
    BoardGlobalData data(nullptr, 1);
    QSignalSpy any(&data, &BoardGlobalData::writingColorChanged);
    data.setTextSize(12);
    data.setWritingWidth(14);
    data.setWritingColor(QColor("#A429CA"));
    data.nextStrokeSerial();
    data.setObjectIdRange(10, 20);
    data.setCurrentAiItem(QStringLiteral("x"));
    // Setting the colour above has already signalled once. From here on the spy must stay at zero.
    any.clear();

    // A theme change restores size, width and colours but keeps the id range, which belongs to the
    // room and not to the look. The argument chooses the starting colour, #EC3450 for true and
    // #3381FF for false.
    data.resetForTheme(true);
    QCOMPARE(data.textSize(), 50);
    QCOMPARE(data.writingWidth(), 4);
    QCOMPARE(data.writingColor(), QColor("#EC3450"));
    QCOMPARE(data.textColor(), QColor("#EC3450"));
    QVERIFY(data.hasObjectIdRange());
    data.resetForTheme(false);
    QCOMPARE(data.writingColor(), QColor("#3381FF"));

    data.reset();
    // Neither the theme changes nor the reset signalled, although the writing colour changed each
    // time. Whoever shows these settings has to read them again after such a call.
    QCOMPARE(any.count(), 0);
    QVERIFY(!data.hasObjectIdRange());
    // One serial was taken before the reset, so without it this would be 2.
    QCOMPARE(data.nextStrokeSerial(), 1);
    QVERIFY(data.currentAiItem().isEmpty());
    QCOMPARE(data.textColor(), QColor("#3381FF"));
}

// --- z queue -------------------------------------------------------------------------------

void TestBoardGlobalData::zQueueOldestFirst()
{
    BoardContext context(nullptr, 1);
    BoardScene scene(&context);
    auto *first = new RectObject(scene.objectLayer(), QRectF(0, 0, 10, 10));
    auto *second = new RectObject(scene.objectLayer(), QRectF(0, 0, 10, 10));
    QCOMPARE(first->zValue(), BoardStandardObject::kUnassignedZ);
    QSignalSpy firstModified(first, &BoardStandardObject::modified);
    QSignalSpy secondModified(second, &BoardStandardObject::modified);

    BoardGlobalData *data = context.globalData();
    // Arrives while nobody waits and is dropped. If it were kept, the first object would get 3 at
    // once and would not be waiting in the count below.
    data->applyZOrder(3);
    data->requestZValue(first);
    data->requestZValue(second);
    QCOMPARE(data->zWaitingCount(), 2);

    // One value serves one waiter, the one that asked first. The second keeps -1 and sends no
    // signal until its own value comes.
    data->applyZOrder(7);
    QCOMPARE(first->zOrder(), 7);
    QCOMPARE(first->zValue(), 7.0);
    QCOMPARE(second->zOrder(), -1);
    QCOMPARE(firstModified.count(), 1);
    QCOMPARE(secondModified.count(), 0);

    data->applyZOrder(9);
    QCOMPARE(second->zOrder(), 9);
    QCOMPARE(secondModified.count(), 1);
    // With the queue empty again the value goes nowhere; in particular it does not overwrite the
    // last object served.
    data->applyZOrder(11);
    QCOMPARE(firstModified.count(), 1);
    QCOMPARE(secondModified.count(), 1);
}

// Three waiters disappear in different ways before their turn. The queue must not touch their
// memory, nor spend the next value on one of them, or the live object would stay without a z
// value.
void TestBoardGlobalData::zQueueSkipsGoneWaiters()
{
    BoardContext context(nullptr, 1);
    BoardGlobalData *data = context.globalData();
    // The scenes are declared after the context they use, so they are destroyed before it.
    // Pointers let one of them be freed early.
    auto kept = std::make_unique<BoardScene>(&context);
    auto doomed = std::make_unique<BoardScene>(&context);

    auto *removed = new RectObject(kept->objectLayer(), QRectF(0, 0, 10, 10));
    auto *withLayer = new RectObject(doomed->objectLayer(), QRectF(0, 0, 10, 10));
    auto *freed = new RectObject(kept->objectLayer(), QRectF(0, 0, 10, 10));
    auto *waiting = new RectObject(kept->objectLayer(), QRectF(0, 0, 10, 10));
    QSignalSpy waitingModified(waiting, &BoardStandardObject::modified);
    data->requestZValue(removed);
    data->requestZValue(withLayer);
    data->requestZValue(freed);
    data->requestZValue(waiting);

    // Taken off the board (freed later), freed with its scene's layers, freed outright.
    removed->destroy();
    doomed.reset();
    delete freed;
    QCOMPARE(data->zWaitingCount(), 1);

    data->applyZOrder(42);
    QCOMPARE(waiting->zOrder(), 42);
    QCOMPARE(waitingModified.count(), 1);
    QCOMPARE(data->zWaitingCount(), 0);
    // Frees the removed object now, while its context still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// --- sample labels -------------------------------------------------------------------------

void TestBoardGlobalData::aiItems_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("labels");

    // A blank line in the middle is a label of its own, so positions match the lines of the file.
    // A final line end adds no empty label.
    QTest::newRow("circle, blank, line")
        << QByteArray("circle\n\nline") << QStringList{"circle", "", "line"};
    QTest::newRow("with a final line end")
        << QByteArray("circle\n\nline\n") << QStringList{"circle", "", "line"};
    QTest::newRow("trimmed, CRLF") << QByteArray("  arrow \r\nstar\t\r\n")
                                   << QStringList{"arrow", "star"};
    QTest::newRow("UTF-8") << QByteArray("\xe5\x9c\x86\n") << QStringList{QString::fromUtf8("圆")};
    QTest::newRow("empty file") << QByteArray() << QStringList();
    // The first line is not valid UTF-8 and falls back to the local 8-bit encoding. The expected
    // text is made by the same conversion, so the row holds under any locale.
    QTest::newRow("binary") << QByteArray("\x01\x02\xff\n\x7f", 5)
                            << QStringList{QString::fromLocal8Bit("\x01\x02\xff").trimmed(),
                                           QStringLiteral("\x7f")};
    QByteArray many;
    QStringList first1000;
    for (int i = 0; i < 5000; ++i) {
        many += "l" + QByteArray::number(i) + '\n';
        if (i < 1000)
            first1000 << QStringLiteral("l%1").arg(i);
    }
    QTest::newRow("5000 lines give the first 1000") << many << first1000;
    // The line is 5 MiB long. Its label has 1023 characters, one less than the 1 KiB buffer
    // because of the terminating zero, and the rest is skipped, not split into further labels. The
    // second line lies beyond the first MiB and is never read.
    QByteArray longLine(5 << 20, 'x');
    longLine += "\nafter\n";
    QTest::newRow("huge line cut at 1 KiB, the file at 1 MiB")
        << longLine << QStringList{QString(1023, QLatin1Char('x'))};
}

void TestBoardGlobalData::aiItems()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, labels);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("AI.txt"));
    {
        // The inner block closes the file, so its content is written out before the settings
        // object reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    BoardGlobalData data(nullptr, 1);
    data.setAiItemsFile(path);
    // The file is read on the first call of aiItems and not when its path is set, so a caller that
    // asks hasAiItems first gets false even for a full file.
    QVERIFY(!data.hasAiItems());
    QCOMPARE(data.aiItems(), labels);
    QCOMPARE(data.hasAiItems(), !labels.isEmpty());
    // Loading also makes the first label the current one.
    QCOMPARE(data.currentAiItem(), labels.isEmpty() ? QString() : labels.first());
}

// A failed read must not be remembered as an empty list. The file is created after the first try,
// and the second call on the same object has to find it.
void TestBoardGlobalData::aiItemsRetryAfterMissingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("AI.txt"));
    BoardGlobalData data(nullptr, 1);
    data.setAiItemsFile(path);
    QVERIFY(data.aiItems().isEmpty());
    QVERIFY(data.currentAiItem().isEmpty());
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("square\n");
    }
    QCOMPARE(data.aiItems(), QStringList{"square"});
    // The default lies beside the program.
    BoardGlobalData plain(nullptr, 1);
    QCOMPARE(plain.aiItemsFile(), QCoreApplication::applicationDirPath() + "/AI.txt");
}

// --- mouse clamp ---------------------------------------------------------------------------

void TestBoardGlobalData::clampWithoutViewLeavesEvent()
{
    // The event has no widget, so there is no view to tell which area is visible, and the points
    // stay even far outside. The function hands back the event it was given, or null for null.
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseMove);
    event.setScenePos(QPointF(-40, 5000));
    event.setLastScenePos(QPointF(300, -7));
    QCOMPARE(clampSceneMouseEvent(&event), &event);
    QCOMPARE(event.scenePos(), QPointF(-40, 5000));
    QCOMPARE(event.lastScenePos(), QPointF(300, -7));

    // A widget that is no view's viewport is no view either.
    QWidget plain;
    event.setWidget(&plain);
    clampSceneMouseEvent(&event);
    QCOMPARE(event.scenePos(), QPointF(-40, 5000));
    QCOMPARE(clampSceneMouseEvent(nullptr), nullptr);
}

void TestBoardGlobalData::clampIntoVisibleArea()
{
    QGraphicsScene scene(0, 0, 200, 1000);
    QGraphicsView view(&scene);
    // Without a frame and scroll bars the viewport is exactly 200 x 100, and aligning to the
    // top-left rules out a centring offset. One scene unit is then one pixel, which the sums below
    // rely on.
    view.setFrameShape(QFrame::NoFrame);
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(200, 100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.verticalScrollBar()->setValue(300);
    // Read back, not assumed to be 300, since the scroll bar limits the value to its range.
    const int scroll = view.verticalScrollBar()->value();
    QVERIFY(scroll > 0);
    QCOMPARE(view.horizontalScrollBar()->value(), 0);

    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseMove);
    event.setWidget(view.viewport());
    event.setScenePos(QPointF(-50, 5000));
    event.setLastScenePos(QPointF(100, scroll + 50));
    clampSceneMouseEvent(&event);
    // The limits come from the visible part, not from the scene: 10 inside each edge. Scrolled to
    // 300, the view shows y 300 to 400, so 5000 becomes 390, and the 0 used below becomes 310. The
    // last position was inside already and stays.
    QCOMPARE(event.scenePos(), QPointF(10, scroll + 100 - 10));
    QCOMPARE(event.lastScenePos(), QPointF(100, scroll + 50));
    event.setScenePos(QPointF(500, 0));
    clampSceneMouseEvent(&event);
    QCOMPARE(event.scenePos(), QPointF(200 - 10, scroll + 10));
}

// --- tool icons ----------------------------------------------------------------------------

void TestBoardGlobalData::toolIconPixmaps()
{
    BoardToolIconCache *icons = boardToolIcons();
    QCOMPARE(icons->pixmap(BoardIconPenRed).size(), QSize(32, 32));
    QCOMPARE(icons->pixmap(BoardIconSelect).size(), QSize(33, 32));
    QCOMPARE(icons->pixmap(BoardIconPenRed, QSize(20, 24)).size(), QSize(20, 24));
    // Asked again after the 20 x 24 request: a picture made at another size must not replace the
    // one at the icon's own size.
    QCOMPARE(icons->pixmap(BoardIconPenRed).size(), QSize(32, 32));
    QVERIFY(icons->pixmap(99).isNull());

    // Each pen carries its palette colour.
    for (int index = 1; index <= 5; ++index) {
        const QImage image = icons->pixmap(boardPenIconForColorIndex(index)).toImage();
        bool found = false;
        const QColor want = boardColor(index);
        for (int y = 0; y < image.height() && !found; ++y) {
            for (int x = 0; x < image.width() && !found; ++x) {
                const QColor c = image.pixelColor(x, y);
                // Only fully opaque pixels count, because smoothed edges are blended. Each channel
                // may be off by up to 7, so slight differences from drawing do not matter.
                found = c.alpha() == 255 && qAbs(c.red() - want.red()) < 8
                        && qAbs(c.green() - want.green()) < 8 && qAbs(c.blue() - want.blue()) < 8;
            }
        }
        QVERIFY2(found, qPrintable(want.name()));
    }
    // Index 0 is black and also the answer for an unknown colour. It has no pen icon, so callers
    // must be ready for 0 here.
    QCOMPARE(boardPenIconForColorIndex(0), 0);
    QCOMPARE(boardPenIconForColorIndex(6), 0);
}

void TestBoardGlobalData::toolIconCursors()
{
    BoardToolIconCache *icons = boardToolIcons();
    const QCursor eraser = icons->cursor(BoardIconEraser, QPoint(0, 16));
    QCOMPARE(eraser.shape(), Qt::BitmapCursor);
    QCOMPARE(eraser.pixmap().size(), QSize(32, 32));
    QCOMPARE(eraser.hotSpot(), QPoint(0, 16));
    // The first hot spot stays.
    QCOMPARE(icons->cursor(BoardIconEraser, QPoint(5, 5)).hotSpot(), QPoint(0, 16));
    // An unknown icon gives the ordinary arrow, so the pointer stays visible.
    QCOMPARE(icons->cursor(98, QPoint(1, 1)).shape(), Qt::ArrowCursor);
}

QTEST_MAIN(TestBoardGlobalData)
#include "tst_boardglobaldata.moc"
