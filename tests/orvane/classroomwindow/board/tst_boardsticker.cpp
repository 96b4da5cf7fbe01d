// Stickers: the three pictures and their recolouring, sizes, the once-only style, unknown
// kinds, rights and what they look like.

#include "orvane/classroomwindow/board/boardboundingbox.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardstickerobject.h"
#include "tests/orvane/classroomwindow/board/boardtestobjects.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// The "main" group of a sticker's picture.
QDomElement mainGroup(const QByteArray &svg)
{
    QDomDocument document;
    // Each failure gives a null element. Its tag name and attributes read as empty strings, so a
    // caller that compares them fails at the comparison and needs no check for null.
    if (!document.setContent(svg))
        return QDomElement();
    // The search runs through all descendants in document order, so item 0 is the first outer
    // group and its first child element is the one to recolour. Nothing here checks the id;
    // pictures() and recolours() do that themselves.
    const QDomNodeList groups = document.documentElement().elementsByTagName(QStringLiteral("g"));
    if (groups.isEmpty())
        return QDomElement();
    return groups.at(0).firstChildElement();
}

QByteArray resourceBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened and an empty file look the same to the caller, which is why
    // pictures() checks for emptiness before it parses anything.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage render(BoardScene *scene, const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels. The white ground gives every test a known colour
    // wherever the scene paints nothing.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Source and target are the same rectangle, so one scene unit is one pixel and the tests can
    // read a pixel at an item's scene coordinates.
    const QRectF area(QPointF(0, 0), QSizeF(size));
    scene->render(&painter, area, area);
    return image;
}

} // namespace

class TestBoardSticker : public QObject
{
    Q_OBJECT

private slots:
    void pictures_data();
    void pictures();
    void sizeCoversTheArea_data();
    void sizeCoversTheArea();
    void recolours_data();
    void recolours();
    void styleIsSetOnce();
    void recolourFailures_data();
    void recolourFailures();
    void unknownKindsStayInvisible_data();
    void unknownKindsStayInvisible();
    void badSizesAreIgnored_data();
    void badSizesAreIgnored();
    void cornerHandlesResize();
    void selectableOnlyByEditors();
    void rendersInThePenColour();
};

void TestBoardSticker::pictures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("defaultSize");
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QString>("stroke");

    // A picture without a stroke gets an empty string here, which is what QDomElement::attribute()
    // returns for a missing attribute.
    QTest::newRow("star") << 1 << ":/Sticker/Star.svg" << QSize(100, 95) << "fill" << "#FFC60B"
                          << QString();
    QTest::newRow("heart") << 2 << ":/Sticker/Heart.svg" << QSize(60, 50) << "fill" << "#D6204B"
                           << QString();
    // The cloud is the one kind recoloured through its stroke. Its fill stays as the file has it,
    // so both attributes are listed.
    QTest::newRow("cloud") << 3 << ":/Sticker/Cloud.svg" << QSize(187, 127) << "stroke"
                           << "#FEFFFF" << "#333333";
}

void TestBoardSticker::pictures()
{
    QFETCH(int, kind);
    QFETCH(QString, path);
    QFETCH(QSize, defaultSize);
    QFETCH(QString, attribute);
    QFETCH(QString, fill);
    QFETCH(QString, stroke);

    const BoardStickerResource resource = boardStickerResource(kind);
    QCOMPARE(resource.path, path);
    QCOMPARE(resource.attribute, attribute);
    const QByteArray bytes = resourceBytes(path);
    QVERIFY(!bytes.isEmpty());
    QSvgRenderer renderer(bytes);
    QVERIFY(renderer.isValid());
    QCOMPARE(renderer.defaultSize(), defaultSize);
    const QDomElement main = mainGroup(bytes);
    QCOMPARE(main.tagName(), QStringLiteral("g"));
    QCOMPARE(main.attribute(QStringLiteral("id")), QStringLiteral("main"));
    // These are string comparisons, so the case of the hex digits counts: the files have capitals,
    // while recoloured values come out in small letters.
    QCOMPARE(main.attribute(QStringLiteral("fill")), fill);
    QCOMPARE(main.attribute(QStringLiteral("stroke")), stroke);
    if (kind == BoardStickerCloud)
        QCOMPARE(main.attribute(QStringLiteral("stroke-width")), QStringLiteral("3"));
}

void TestBoardSticker::sizeCoversTheArea_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSizeF>("area");
    QTest::addColumn<QSizeF>("size");

    // The picture keeps its ratio and takes the larger of the two scale factors. The star is 100 x
    // 95: 200 / 100 = 2 and 100 / 95 is about 1.05, so 2 wins and the size is 200 x 190, taller
    // than the area asked for.
    QTest::newRow("star over 200 x 100") << 1 << QSizeF(200, 100) << QSizeF(200, 190);
    QTest::newRow("star over 100 x 95") << 1 << QSizeF(100, 95) << QSizeF(100, 95);
    // Here the height decides: 90 / 60 = 1.5 and 90 / 50 = 1.8, which gives 60 x 1.8 = 108 by 90.
    // In the next row the width decides with 300 / 60 = 5.
    QTest::newRow("heart over 90 x 90") << 2 << QSizeF(90, 90) << QSizeF(108, 90);
    QTest::newRow("heart over 300 x 50") << 2 << QSizeF(300, 50) << QSizeF(300, 250);
    QTest::newRow("cloud over 187 x 127") << 3 << QSizeF(187, 127) << QSizeF(187, 127);
}

void TestBoardSticker::sizeCoversTheArea()
{
    QFETCH(int, kind);
    QFETCH(QSizeF, area);
    QFETCH(QSizeF, size);

    Board board;
    // The sticker lives on the stack but hangs under the scene's layer. It must be declared after
    // the board so that it is destroyed first and leaves the layer before the layer deletes its
    // children.
    BoardStickerObject sticker(kind, boardColor(1), board.scene()->objectLayer());
    sticker.setStickerSize(area);
    QCOMPARE(sticker.size(), size);
    QCOMPARE(sticker.sceneSize(), size);
    QCOMPARE(sticker.boardBoundingRect(), QRectF(QPointF(0, 0), size));
    // The cast gives null for a frame of another class, and the check after it ends the test
    // before the frame is used.
    auto *frame = qgraphicsitem_cast<BoardRectangularBoundingBox *>(sticker.boundingBox());
    QVERIFY(frame);
    QCOMPARE(frame->handles().size(), 4);
    QCOMPARE(frame->innerRect().size(), size);
}

void TestBoardSticker::recolours_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QString>("stroke");

    QTest::newRow("red star") << 1 << QColor(255, 0, 0) << "#ff0000" << QString();
    // The alpha value does not reach the picture: 10, 20, 30 become 0a, 14, 1e and the 128 is
    // dropped. color() still returns the colour with its alpha.
    QTest::newRow("translucent star") << 1 << QColor(10, 20, 30, 128) << "#0a141e" << QString();
    QTest::newRow("blue heart") << 2 << QColor(0x33, 0x81, 0xFF) << "#3381ff" << QString();
    // The fill keeps the capitals of the file, which shows that it was not rewritten, while the
    // new stroke is in small letters.
    QTest::newRow("green cloud keeps its white") << 3 << QColor(0x48, 0xBD, 0x32) << "#FEFFFF"
                                                 << "#48bd32";
}

void TestBoardSticker::recolours()
{
    QFETCH(int, kind);
    QFETCH(QColor, colour);
    QFETCH(QString, fill);
    QFETCH(QString, stroke);

    Board board;
    BoardStickerObject sticker(board.scene()->objectLayer());
    // Without a kind there is no picture yet. The renderer appears with the first setStyle() that
    // names a known kind.
    QVERIFY(!sticker.renderer());
    sticker.setStyle(kind, colour);
    QVERIFY(sticker.renderer());
    QVERIFY(sticker.renderer()->isValid());
    QCOMPARE(sticker.kind(), kind);
    QCOMPARE(sticker.color(), colour);
    const QDomElement main = mainGroup(sticker.svgData());
    QCOMPARE(main.attribute(QStringLiteral("id")), QStringLiteral("main"));
    QCOMPARE(main.attribute(QStringLiteral("fill")), fill);
    QCOMPARE(main.attribute(QStringLiteral("stroke")), stroke);
}

void TestBoardSticker::styleIsSetOnce()
{
    Board board;
    BoardStickerObject sticker(1, QColor(255, 0, 0), board.scene()->objectLayer());
    QSvgRenderer *renderer = sticker.renderer();
    QVERIFY(renderer);
    const QByteArray svg = sticker.svgData();
    // One call changes the kind and the other only the colour; both must be ignored. Comparing the
    // renderer's address also shows that no equal picture was built anew.
    sticker.setStyle(2, QColor(0, 0, 255));
    sticker.setStyle(1, QColor(0, 255, 0));
    QCOMPARE(sticker.renderer(), renderer);
    QCOMPARE(sticker.kind(), 1);
    QCOMPARE(sticker.color(), QColor(255, 0, 0));
    QCOMPARE(sticker.svgData(), svg);
}

void TestBoardSticker::recolourFailures_data()
{
    QTest::addColumn<QByteArray>("svg");
    QTest::addColumn<QString>("error");

    QTest::newRow("not XML") << QByteArray("{\"svg\": 1}") << "does not parse";
    QTest::newRow("cut short") << QByteArray("<svg><g><g id=\"main\" fill=\"#fff\">") << "does not parse";
    QTest::newRow("empty") << QByteArray() << "does not parse";
    QTest::newRow("no group") << QByteArray("<svg><path d=\"M0 0L1 1\"/></svg>") << "has no group";
    // Only the first child element of the outer group counts. The group with the id "main" comes
    // second here and is not searched for.
    QTest::newRow("first child is no main")
        << QByteArray("<svg><g><path id=\"x\"/><g id=\"main\"/></g></svg>") << "has no main group";
    QTest::newRow("main without id") << QByteArray("<svg><g><g fill=\"#fff\"/></g></svg>")
                                     << "has no main group";
    // An empty error marks the row that must succeed.
    QTest::newRow("well formed") << QByteArray("<svg><g><g id=\"main\" fill=\"#fff\"/></g></svg>")
                                 << QString();
}

void TestBoardSticker::recolourFailures()
{
    QFETCH(QByteArray, svg);
    QFETCH(QString, error);

    QString why;
    const QByteArray out = recolourStickerSvg(svg, QStringLiteral("fill"), QColor(1, 2, 3), &why);
    if (error.isEmpty()) {
        // The colour 1, 2, 3 is written with two digits for each part, and a success leaves the
        // error text empty.
        QCOMPARE(mainGroup(out).attribute(QStringLiteral("fill")), QStringLiteral("#010203"));
        QCOMPARE(why, QString());
        return;
    }
    QVERIFY(out.isEmpty());
    // Only the start of the message is fixed, so the function may add details after it.
    QVERIFY2(why.startsWith(error), qPrintable(why));
}

void TestBoardSticker::unknownKindsStayInvisible_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("storedKind");

    // Kind 0 is the only row for which no warning is expected. The number is stored as given in
    // all four rows, even though no picture belongs to it.
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("4") << 4 << 4;
    QTest::newRow("-7") << -7 << -7;
    QTest::newRow("101") << 101 << 101;
}

void TestBoardSticker::unknownKindsStayInvisible()
{
    QFETCH(int, kind);
    QFETCH(int, storedKind);

    Board board;
    auto *sticker = new BoardStickerObject(board.scene()->objectLayer());
    // The local user is made the creator, so missing rights cannot be the reason why nothing
    // shows.
    sticker->setCreatorUid(board.context.localUid());
    sticker->setPos(300, 200);
    if (kind != 0)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no picture for sticker kind"));
    sticker->setStyle(kind, QColor(255, 0, 0));
    QVERIFY(!sticker->renderer());
    QCOMPARE(sticker->kind(), storedKind);
    // There is no picture to take a ratio from, so the size stays empty whatever area is asked
    // for.
    sticker->setStickerSize(QSizeF(200, 200));
    QVERIFY(sticker->size().isEmpty());
    // Invisible but in place.
    QCOMPARE(sticker->pos(), QPointF(300, 200));
    QCOMPARE(sticker->scene(), board.scene());
    const QImage image = render(board.scene(), QSize(800, 600));
    // QImage compares size and format as well as pixels, so the white image has to be made with
    // both of the rendered one.
    QImage white(image.size(), image.format());
    white.fill(Qt::white);
    QCOMPARE(image, white);
    // A later good style is not taken either when it repeats the failed kind.
    sticker->setStyle(kind, QColor(0, 0, 255));
    QVERIFY(!sticker->renderer());
}

void TestBoardSticker::badSizesAreIgnored_data()
{
    QTest::addColumn<QSizeF>("area");

    QTest::newRow("empty") << QSizeF(0, 0);
    QTest::newRow("negative") << QSizeF(-50, 80);
    // Every ordered comparison with NaN is false, so a check for "zero or less" alone would let
    // this row through.
    QTest::newRow("NaN") << QSizeF(qQNaN(), 80);
    QTest::newRow("infinite") << QSizeF(qInf(), 80);
    QTest::newRow("huge") << QSizeF(1e9, 1e9);
}

void TestBoardSticker::badSizesAreIgnored()
{
    QFETCH(QSizeF, area);

    Board board;
    BoardStickerObject sticker(2, boardColor(1), board.scene()->objectLayer());
    // A good size first: 108 x 90 must survive the bad one, which is dropped as a whole and not
    // clamped.
    sticker.setStickerSize(QSizeF(90, 90));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("sticker size .* ignored"));
    sticker.setStickerSize(area);
    QCOMPARE(sticker.size(), QSizeF(108, 90));
}

void TestBoardSticker::cornerHandlesResize()
{
    Board board;
    auto *sticker = new BoardStickerObject(1, boardColor(2), board.scene()->objectLayer());
    sticker->setCreatorUid(board.context.localUid());
    sticker->setPos(100, 100);
    // This is the star's own size, so the scale is 1 and the bottom-right corner lies at (200,
    // 195), where the press below lands.
    sticker->setStickerSize(QSizeF(100, 95));
    auto *frame = qgraphicsitem_cast<BoardRectangularBoundingBox *>(sticker->boundingBox());
    QVERIFY(frame);
    board.scene()->setToolMode(BoardToolSelect);
    sticker->setSelected(true);
    sticker->setFocus();
    QVERIFY(frame->isActive());
    // The bottom-right corner, twice as far: the ratio stays.
    board.scene()->inputPress(QPointF(200, 195));
    board.scene()->inputMove(QPointF(250, 240));
    board.scene()->inputMove(QPointF(300, 290));
    board.scene()->inputRelease(QPointF(300, 290));
    QCOMPARE(sticker->pos(), QPointF(100, 100));
    QCOMPARE(sticker->size(), QSizeF(200, 190));
}

void TestBoardSticker::selectableOnlyByEditors()
{
    Board board;
    BoardStickerObject own(1, boardColor(1), board.scene()->objectLayer());
    own.setCreatorUid(board.context.localUid());
    BoardStickerObject other(1, boardColor(1), board.scene()->objectLayer());
    other.setCreatorUid(4242);
    // Only the creator differs between the two. isSelectable() is the board's own answer, while
    // the flag is what QGraphicsScene goes by when it selects.
    QVERIFY(own.isSelectable());
    QVERIFY(!other.isSelectable());
    QVERIFY(!(other.flags() & QGraphicsItem::ItemIsSelectable));
}

void TestBoardSticker::rendersInThePenColour()
{
    Board board;
    const QColor red = boardColor(1);
    const QColor blue = boardColor(2);
    const QColor green = boardColor(4);
    auto *star = new BoardStickerObject(1, red, board.scene()->objectLayer());
    star->setPos(100, 100);
    star->setStickerSize(QSizeF(200, 190));
    auto *heart = new BoardStickerObject(2, blue, board.scene()->objectLayer());
    heart->setPos(400, 100);
    heart->setStickerSize(QSizeF(240, 200));
    auto *cloud = new BoardStickerObject(3, green, board.scene()->objectLayer());
    cloud->setPos(700, 100);
    cloud->setStickerSize(QSizeF(374, 254));
    const QImage image = render(board.scene(), QSize(1200, 500));
    const QString dir = qEnvironmentVariable("OV_BOARD_PNG_DIR");
    if (!dir.isEmpty())
        image.save(QDir(dir).filePath(QStringLiteral("stickers.png")));

    // The star covers (100, 100) to (300, 290) and the heart (400, 100) to (640, 300), so both
    // samples lie well inside, away from edges blended by antialiasing.
    QCOMPARE(image.pixelColor(200, 210), red);
    QCOMPARE(image.pixelColor(520, 200), blue);
    // The cloud: outline in the colour, inside white (#FEFFFF), outside the board's white.
    QCOMPARE(image.pixelColor(887, 300), QColor(0xFE, 0xFF, 0xFF));
    int outline = 0;
    // Column 887 is the middle of the cloud, 700 + 374 / 2, and the rows cover its full height,
    // 100 + 254 = 354. Blended edge pixels do not equal the pen colour, hence a minimum and not an
    // exact count.
    for (int y = 100; y < 354; ++y) {
        if (image.pixelColor(887, y) == green)
            ++outline;
    }
    QVERIFY(outline >= 4);
    // This point is inside the star's rectangle but outside its shape, so the rectangle itself
    // must not be painted.
    QCOMPARE(image.pixelColor(110, 110), QColor(Qt::white));
}

QTEST_MAIN(TestBoardSticker)
#include "tst_boardsticker.moc"
