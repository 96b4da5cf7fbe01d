// The toolbar's pop-up boxes with their real QML: opening on the anchor's hover, the 250 ms
// close, choices reported (and boxes hidden first where they close), the shape box's order
// and minimal form, reset, placement, the empty praise box, a file that fails to load, and
// the colours drawn.
#include "orvane/classroomwindow/canvas/toolbar/toolboxes.h"
#include "toolbartestsupport.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QQmlProperty>

using namespace OV;
using namespace OV::Test;

namespace {

// Picks the box class for a data row. Each value has a matching case in makeBox().
enum class Box { Pen, Text, Shape, Screenshot, Gadget, Praise };

// Builds the box for a row, hooked to the anchor. The tests pass the window as parent and never
// delete the result, so the box goes when cleanup() destroys that window.
BoxView *makeBox(Box kind, QWidget *anchor, QWidget *parent)
{
    switch (kind) {
    case Box::Pen:
        return new PenBoxView(anchor, parent);
    case Box::Text:
        return new TextBoxView(anchor, parent);
    case Box::Shape:
        return new ShapeBoxView(anchor, parent);
    case Box::Screenshot:
        return new ScreenshotBoxView(anchor, parent);
    case Box::Gadget:
        return new GadgetBoxView(anchor, parent);
    case Box::Praise:
        return new PraiseBoxView(anchor, parent);
    }
    // Reached only for a value outside the enum. The switch has no default, so a compiler can warn
    // when a new kind lacks its case.
    return nullptr;
}

// The gadget box's buttons carry their name as a property (their object name is taken by the
// tooltip wiring).
QQuickItem *gadgetButton(QQuickWidget &view, const QString &name)
{
    // All these items share one object name, so the name property tells them apart. The first
    // match wins, and nullptr comes back when none fits.
    for (QQuickItem *item : findItems(view.rootObject(), QStringLiteral("_tooltip_"))) {
        if (item->property("name").toString() == name)
            return item;
    }
    return nullptr;
}

// Notes whether the box was visible at the moment a signal reached report().
class VisibilityProbe final : public QObject
{
    Q_OBJECT

public:
    explicit VisibilityProbe(QWidget *box)
        : m_box(box)
    {
    }
    // One entry per delivered signal, so comparing with {false} checks two things at once: the
    // signal came exactly once, and the box was already hidden by then.
    QList<bool> visibleAtReport;

public slots:
    // Has to be a real slot, because the signal is known only as a string and is connected with
    // SLOT(). Within one thread the call runs inside the emit, so it sees the box as the emitter
    // left it.
    void report() { visibleAtReport << m_box->isVisible(); }

private:
    // Not owned, and read on each report.
    QWidget *m_box;
};

} // namespace

// Lets Box travel through QTest::addColumn and QFETCH, which store values as meta types. It must
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Box)

class TestToolBoxes final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before every data row, not just once per test function, so each row gets a fresh window
    // and an anchor without leftover properties.
    void init();
    void cleanup();

    void anchorHoverOpensOnlyWhenBoxIsTrue_data();
    void anchorHoverOpensOnlyWhenBoxIsTrue();
    void staysOpenFromButtonIntoBoxAndClosesAfterLeaving();
    void closingBoxesHideBeforeReporting_data();
    void closingBoxesHideBeforeReporting();
    void penAndTextReportChoices_data();
    void penAndTextReportChoices();
    void shapeBoxReportsChosenFirst_data();
    void shapeBoxReportsChosenFirst();
    void minimalShapeBoxShowsShapeAndStyleOnly();
    void resetRestoresDefaultsSilently_data();
    void resetRestoresDefaultsSilently();
    void placement_data();
    void placement();
    void praiseBoxWithoutItemsIsAnEmptyPanel();
    void failedQmlDoesNothing();
    void coloursDrawn();
    void qmlControls();

private:
    // Kept out of the private slots, otherwise Qt Test would run it as a test of its own.
    void open(BoxView *box);

    // Owns the anchor and the boxes parented to it. After cleanup() m_anchor dangles until the
    // next init() sets it again.
    std::unique_ptr<QWidget> m_window;
    QPushButton *m_anchor = nullptr;
};

void TestToolBoxes::initTestCase()
{
    loadProgramLook();
}

void TestToolBoxes::init()
{
    m_window = makeWindow(QSize(1920, 1080));
    m_anchor = new QPushButton(m_window.get());
    // Near the right edge of the 1920 px window, which leaves 1800 px on the left, the side a box
    // takes when it is not vertical.
    m_anchor->setGeometry(1800, 400, 26, 26);
    showWindow(m_window.get());
}

void TestToolBoxes::cleanup()
{
    m_window.reset();
}

// Opens the box the way a hover does. The box must already be built on m_anchor with the anchor's
// "box" property true. A failed QVERIFY here leaves only this helper; the calling test carries on,
// though it is already marked as failed.
void TestToolBoxes::open(BoxView *box)
{
    // The event is sent directly instead of moving the pointer. sendEvent() delivers it before
    // returning, so visibility can be checked on the next line.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(m_anchor, &enter);
    QVERIFY(box->isVisible());
    QVERIFY(renderFrame(*box));
}

void TestToolBoxes::anchorHoverOpensOnlyWhenBoxIsTrue_data()
{
    QTest::addColumn<Box>("kind");
    QTest::addColumn<bool>("boxProperty");
    QTest::newRow("pen, box true") << Box::Pen << true;
    QTest::newRow("pen, box false") << Box::Pen << false;
    QTest::newRow("text, box false") << Box::Text << false;
    QTest::newRow("gadget, box true") << Box::Gadget << true;
}

void TestToolBoxes::anchorHoverOpensOnlyWhenBoxIsTrue()
{
    QFETCH(Box, kind);
    QFETCH(bool, boxProperty);
    BoxView *box = makeBox(kind, m_anchor, m_window.get());
    // Starts from a known hidden state, so a visible box later can only come from the Enter event.
    box->hide();
    // The anchor is new and nothing in the test has set this property yet, so building the box
    // must have set it to true.
    QCOMPARE(m_anchor->property("box").toBool(), true);
    m_anchor->setProperty("box", boxProperty);

    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(m_anchor, &enter);
    QCOMPARE(box->isVisible(), boxProperty);

    // Set to true, the next Enter opens it.
    QEvent leave(QEvent::Leave);
    // Ends the first hover and closes the box by hand, so that the row that began with true also
    // has to open again from hidden.
    QCoreApplication::sendEvent(m_anchor, &leave);
    box->hide();
    m_anchor->setProperty("box", true);
    QCoreApplication::sendEvent(m_anchor, &enter);
    QVERIFY(box->isVisible());
}

// Follows the pointer from the button into the box and out again. Leaving either one starts the
// same single timer, and entering the box has to stop it, or the box would close under the
// pointer.
void TestToolBoxes::staysOpenFromButtonIntoBoxAndClosesAfterLeaving()
{
    auto *box = new PenBoxView(m_anchor, m_window.get());
    box->hide();
    open(box);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(m_anchor, &leave);
    QVERIFY(box->hideTimer().isActive());
    QCOMPARE(box->hideTimer().interval(), 250);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(box, &enter);
    QVERIFY(!box->hideTimer().isActive());
    QVERIFY(box->isVisible());

    QElapsedTimer clock;
    // Started before the Leave event, so the measured time covers the whole delay.
    clock.start();
    QCoreApplication::sendEvent(box, &leave);
    // No event loop has run since the Leave, so the timer cannot have fired yet. QTRY_VERIFY then
    // spins the loop until the box is gone.
    QVERIFY(box->isVisible());
    QTRY_VERIFY(!box->isVisible());
    // Only the lower bound is checked. The 10 ms of slack below 250 accepts a timer that fires
    // slightly early.
    QVERIFY2(clock.elapsed() >= 240, qPrintable(QString::number(clock.elapsed())));
}

void TestToolBoxes::closingBoxesHideBeforeReporting_data()
{
    QTest::addColumn<Box>("kind");
    // For gadget rows this is the button's name property, for the others the item's object name;
    // the test picks the lookup by kind.
    QTest::addColumn<QString>("item");
    // Holds the full SIGNAL() text, which both QSignalSpy and the string form of connect() accept.
    QTest::addColumn<QByteArray>("signal");
    QTest::newRow("掷骰子") << Box::Gadget << "dice" << QByteArray(SIGNAL(diceButtonClicked()));
    QTest::newRow("抢答器") << Box::Gadget << "race" << QByteArray(SIGNAL(raceButtonClicked()));
    QTest::newRow("计时器") << Box::Gadget << "clock" << QByteArray(SIGNAL(clockButtonClicked()));
    QTest::newRow("答题卡") << Box::Gadget << "answerCard" << QByteArray(SIGNAL(answerCardButtonClicked()));
    QTest::newRow("答题纸") << Box::Gadget << "answerSheet" << QByteArray(SIGNAL(answerSheetButtonClicked()));
    QTest::newRow("屏幕共享") << Box::Gadget << "screenShare" << QByteArray(SIGNAL(screenShareButtonClicked()));
    QTest::newRow("截图") << Box::Screenshot << "screenshotShowWindowButton"
                        << QByteArray(SIGNAL(screenshotShowWindowButtonClicked()));
    QTest::newRow("隐藏窗口截图") << Box::Screenshot << "screenshotHideWindowButton"
                            << QByteArray(SIGNAL(screenshotHideWindowButtonClicked()));
    QTest::newRow("发奖卡") << Box::Praise << "praiseCardButton" << QByteArray(SIGNAL(praiseCardButtonClicked()));
    QTest::newRow("点赞排行") << Box::Praise << "praiseListButton" << QByteArray(SIGNAL(praiseListButtonClicked()));
}

void TestToolBoxes::closingBoxesHideBeforeReporting()
{
    QFETCH(Box, kind);
    QFETCH(QString, item);
    QFETCH(QByteArray, signal);
    BoxView *box = makeBox(kind, m_anchor, m_window.get());
    box->hide();
    open(box);

    // Attached after opening, so only what the click causes is counted.
    QSignalSpy spy(box, signal.constData());
    VisibilityProbe probe(box);
    // A string connection is checked only at run time, so a misspelt signature in a row shows up
    // here as false.
    QVERIFY(connect(box, signal.constData(), &probe, SLOT(report())));
    QQuickItem *target = kind == Box::Gadget ? gadgetButton(*box, item) : findItem(*box, item);
    QVERIFY(target);

    clickItem(*box, target);
    QCOMPARE(spy.count(), 1);
    // If a box reported first and hid afterwards, this list would hold true, although the final
    // visibility check below would still pass.
    QCOMPARE(probe.visibleAtReport, QList<bool>{false});
    QVERIFY(!box->isVisible());
}

void TestToolBoxes::penAndTextReportChoices_data()
{
    QTest::addColumn<Box>("kind");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QByteArray>("signal");
    // The expected first argument of the signal. It is a QVariant so that int and QColor rows can
    // share one column.
    QTest::addColumn<QVariant>("value");
    QTest::newRow("pen width 8") << Box::Pen << "widthGroup" << "entry_8" << QByteArray(SIGNAL(widthChosen(int)))
                                 << QVariant(8);
    QTest::newRow("pen width 14") << Box::Pen << "widthGroup" << "entry_14" << QByteArray(SIGNAL(widthChosen(int)))
                                  << QVariant(14);
    QTest::newRow("pen green") << Box::Pen << "colorGroup" << "entry_#48BD32"
                               << QByteArray(SIGNAL(colorChosen(QColor))) << QVariant(QColor("#48BD32"));
    QTest::newRow("text size 70") << Box::Text << "sizeGroup" << "entry_70" << QByteArray(SIGNAL(sizeChosen(int)))
                                  << QVariant(70);
    QTest::newRow("text purple") << Box::Text << "colorGroup" << "entry_#A429CA"
                                 << QByteArray(SIGNAL(colorChosen(QColor))) << QVariant(QColor("#A429CA"));
}

void TestToolBoxes::penAndTextReportChoices()
{
    QFETCH(Box, kind);
    QFETCH(QString, group);
    QFETCH(QString, entry);
    QFETCH(QByteArray, signal);
    QFETCH(QVariant, value);
    BoxView *box = makeBox(kind, m_anchor, m_window.get());
    box->hide();
    open(box);
    QSignalSpy spy(box, signal.constData());

    QQuickItem *groupItem = findItem(*box, group);
    // The entry is looked up inside its group, so an equally named entry of another group cannot
    // be clicked by mistake.
    clickItem(*box, findItem(groupItem, entry));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0), value);
    // The group keeps its choice as text. Width 8 is compared as "8"; QColor::name() gives
    // "#48bd32", which is upper-cased to match "#48BD32".
    QCOMPARE(QQmlProperty::read(groupItem, QStringLiteral("currentName")).toString(),
             value.type() == QVariant::Color ? value.value<QColor>().name(QColor::HexRgb).toUpper() : value.toString());
    // These boxes stay open on a choice.
    QVERIFY(box->isVisible());
}

void TestToolBoxes::shapeBoxReportsChosenFirst_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("entry");
    // Signal name and value in the form the test's lambdas write them. The colour is lower case
    // here because QColor::name() writes it so, while the entry name is upper case.
    QTest::addColumn<QString>("report");
    QTest::newRow("circle") << "shapeGroup" << "entry_3" << "shapeChosen 3";
    QTest::newRow("diamond") << "shapeGroup" << "entry_6" << "shapeChosen 6";
    QTest::newRow("dashed") << "styleGroup" << "entry_2" << "styleChosen 2";
    QTest::newRow("width 8") << "widthGroup" << "entry_8" << "widthChosen 8";
    QTest::newRow("black") << "colorGroup" << "entry_#1D1E20" << "colorChosen #1d1e20";
}

void TestToolBoxes::shapeBoxReportsChosenFirst()
{
    QFETCH(QString, group);
    QFETCH(QString, entry);
    QFETCH(QString, report);
    auto *box = new ShapeBoxView(m_anchor, m_window.get());
    box->hide();
    open(box);
    // One list shared by all five signals, since separate spies would give counts but not the
    // order between signals.
    QStringList events;
    connect(box, &ShapeBoxView::chosen, this, [&] { events << QStringLiteral("chosen"); });
    connect(box, &ShapeBoxView::shapeChosen, this, [&](int v) { events << QStringLiteral("shapeChosen %1").arg(v); });
    connect(box, &ShapeBoxView::styleChosen, this, [&](int v) { events << QStringLiteral("styleChosen %1").arg(v); });
    connect(box, &ShapeBoxView::widthChosen, this, [&](int v) { events << QStringLiteral("widthChosen %1").arg(v); });
    connect(box, &ShapeBoxView::colorChosen, this,
            [&](const QColor &c) { events << QStringLiteral("colorChosen ") + c.name(); });

    clickItem(*box, findItem(findItem(*box, group), entry));
    // Compares the whole list, so a missing "chosen", a swapped order or a further report from
    // another group all fail. For the circle it must be exactly "chosen", "shapeChosen 3".
    QCOMPARE(events, QStringList({QStringLiteral("chosen"), report}));
}

void TestToolBoxes::minimalShapeBoxShowsShapeAndStyleOnly()
{
    auto *box = new ShapeBoxView(m_anchor, m_window.get());
    box->hide();
    open(box);
    // Taken after the first rendered frame, as the reference for both the smaller form and the way
    // back.
    const QSize full = box->size();
    auto shown = [&](const char *name) { return isShown(findItem(*box, QLatin1String(name))); };
    QVERIFY(shown("shapeGroup") && shown("styleGroup") && shown("widthGroup") && shown("colorGroup"));

    box->setMinimal(true);
    QVERIFY(renderFrame(*box));
    QVERIFY(shown("shapeGroup"));
    QVERIFY(shown("styleGroup"));
    QVERIFY(!shown("widthGroup"));
    QVERIFY(!shown("colorGroup"));
    // The groups and the separators between them are siblings in this column, so its children are
    // enough to count the separators.
    QQuickItem *column = findItem(*box, QStringLiteral("shapeGroup"))->parentItem();
    int separators = 0;
    for (QQuickItem *child : column->childItems()) {
        // Separators are recognised by the class behind the QML Column type. A group built
        // directly on Column would be counted too.
        if (child->inherits("QQuickColumn") && child->isVisible())
            ++separators;
    }
    // Two visible groups need one line between them; a second would be left over from a hidden
    // group.
    QCOMPARE(separators, 1);
    // Polled, because the widget may take its new size only after the frame. The width need not
    // shrink, so it is only checked for not growing.
    QTRY_VERIFY(box->height() < full.height());
    QVERIFY(box->width() <= full.width());

    box->setMinimal(false);
    // Leaving the minimal form has to restore the exact size, not merely a larger one.
    QTRY_COMPARE(box->size(), full);
}

void TestToolBoxes::resetRestoresDefaultsSilently_data()
{
    QTest::addColumn<Box>("kind");
    // Each click picks something other than the default, so the values found after the reset
    // cannot simply be the untouched starting ones.
    QTest::addColumn<QStringList>("clicks");   // group/entry
    // Defaults differ by box: the pen's width goes back to 4, the shape's to 2, while all three
    // share the colour #EC3450.
    QTest::addColumn<QStringList>("defaults"); // group=value after reset
    QTest::newRow("pen") << Box::Pen << QStringList{"widthGroup/entry_14", "colorGroup/entry_#A429CA"}
                         << QStringList{"widthGroup=4", "colorGroup=#EC3450"};
    QTest::newRow("text") << Box::Text << QStringList{"sizeGroup/entry_40", "colorGroup/entry_#48BD32"}
                          << QStringList{"sizeGroup=50", "colorGroup=#EC3450"};
    QTest::newRow("shape") << Box::Shape
                           << QStringList{"shapeGroup/entry_5", "styleGroup/entry_2", "widthGroup/entry_14",
                                          "colorGroup/entry_#1D1E20"}
                           << QStringList{"shapeGroup=1", "styleGroup=1", "widthGroup=2", "colorGroup=#EC3450"};
}

void TestToolBoxes::resetRestoresDefaultsSilently()
{
    QFETCH(Box, kind);
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, defaults);
    BoxView *box = makeBox(kind, m_anchor, m_window.get());
    box->hide();
    open(box);
    for (const QString &click : clicks) {
        const QStringList parts = click.split(QLatin1Char('/'));
        clickItem(*box, findItem(findItem(*box, parts.at(0)), parts.at(1)));
    }

    const QMetaObject *meta = box->metaObject();
    // Held by pointer because a QSignalSpy is a QObject and cannot be copied or moved into a
    // vector. They are created after the clicks, whose reports must not count.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    // Starting at methodOffset() covers only signals declared by the concrete box class, not those
    // inherited from its bases. A signal added to that class later is watched without a change
    // here.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (meta->method(i).methodType() == QMetaMethod::Signal)
            spies.push_back(std::make_unique<QSignalSpy>(box, meta->method(i)));
    }
    // Without this, a box with no signals of its own would pass the silence check without testing
    // anything.
    QVERIFY(!spies.empty());

    box->reset();
    QVERIFY(renderFrame(*box));
    for (const auto &spy : spies)
        QCOMPARE(spy->count(), 0);
    for (const QString &entry : defaults) {
        const QStringList parts = entry.split(QLatin1Char('='));
        QCOMPARE(QQmlProperty::read(findItem(*box, parts.at(0)), QStringLiteral("currentName")).toString(), parts.at(1));
    }
    // The pen box's default entries are drawn pressed again.
    if (kind == Box::Pen) {
        QQuickItem *four = findItem(findItem(*box, QStringLiteral("widthGroup")), QStringLiteral("entry_4"));
        QVERIFY(four->property("forcePressed").toBool());
    }
}

void TestToolBoxes::placement_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<QPoint>("expected");
    // (1000, 300), 26 px button, 120 x 60 box.
    QTest::newRow("left of the button") << false << QPoint(868, 283);
    // x centres the box, 1000 + 13 - 60 = 953; y is 300 + 26 + 12 = 338, with the same 12 px gap.
    QTest::newRow("below the button") << true << QPoint(953, 338);
}

void TestToolBoxes::placement()
{
    QFETCH(bool, vertical);
    QFETCH(QPoint, expected);
    // The anchor inside a nested frame: its corner is mapped into the window.
    auto *frame = new QWidget(m_window.get());
    // The anchor sits at (100, 100) in this frame, so its window position is (900 + 100, 200 +
    // 100) = (1000, 300). Using its own pos() unmapped would put the box in the wrong place.
    frame->setGeometry(900, 200, 200, 200);
    auto *anchor = new QPushButton(frame);
    anchor->setGeometry(100, 100, 26, 26);
    // The window is already on screen, and children added after that stay hidden until shown.
    frame->show();
    anchor->show();
    BoxView box(QStringLiteral("Test/FixedBox.qml"), anchor, m_window.get());
    box.hide();
    // The expected points are worked out from this size, so a change in the test QML fails here
    // first.
    QCOMPARE(box.size(), QSize(120, 60));
    // Set before show(), so the position read below is the one for this direction.
    box.setVertical(vertical);
    QCOMPARE(box.isVertical(), vertical);
    box.show();
    QCOMPARE(box.pos(), expected);
}

void TestToolBoxes::praiseBoxWithoutItemsIsAnEmptyPanel()
{
    auto *box = new PraiseBoxView(m_anchor, m_window.get());
    box->hide();
    open(box);
    QQuickItem *panel = findItem(*box, QStringLiteral("panel"));
    QVERIFY(panel);
    // 14 px is what the panel measures when empty, so this asks for more than 20 px of content
    // while the buttons are there.
    QVERIFY(panel->height() > 20 + 14);

    box->setPraiseCardButtonVisible(false);
    box->setPraiseListButtonVisible(false);
    QVERIFY(renderFrame(*box));
    QVERIFY(!isShown(findItem(*box, QStringLiteral("praiseCardButton"))));
    QVERIFY(!isShown(findItem(*box, QStringLiteral("praiseListButton"))));
    // With both buttons hidden nothing but the panel's own 14 x 14 remains. It is still drawn, as
    // the next check shows.
    QCOMPARE(QSizeF(panel->width(), panel->height()), QSizeF(14, 14));
    QVERIFY(panel->isVisible());
}

void TestToolBoxes::failedQmlDoesNothing()
{
    // Must come before the constructor, which prints the warning. Qt Test also fails the test if
    // the announced message never arrives.
    QTest::ignoreMessage(QtWarningMsg, "BoxView::BoxView, qml not loaded: Test/Missing.qml");
    BoxView box(QStringLiteral("Test/Missing.qml"), m_anchor, m_window.get());
    QVERIFY(!box.rootObject());
    // Each of these calls has to cope with a missing root item. The direction is not remembered
    // either: isVertical() stays false after setVertical(true).
    box.reset();
    box.setMinimal(true);
    box.setVertical(true);
    QVERIFY(!box.isVertical());
    // Its anchor still opens it; there is nothing to choose.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(m_anchor, &enter);
    QVERIFY(box.isVisible());
}

void TestToolBoxes::coloursDrawn()
{
    auto *box = new PenBoxView(m_anchor, m_window.get());
    box->hide();
    open(box);
    const QImage image = box->grab().toImage();
    QQuickItem *panel = findItem(*box, QStringLiteral("panel"));
    // Scene positions serve directly as pixel positions in the grabbed image, which holds while
    // one logical pixel is one image pixel.
    const QPointF corner = panel->mapToScene(QPointF(0, 0));
    // The panel's border, away from its rounded corners.
    const int midY = int(corner.y() + panel->height() / 2);
    QCOMPARE(image.pixelColor(int(corner.x()), midY).name(), QStringLiteral("#e5e5e5"));
    // Three pixels further in, past the border, the panel's white fill must show.
    QCOMPARE(image.pixelColor(int(corner.x()) + 3, midY).name(), QStringLiteral("#ffffff"));
    for (const char *colour : {"#EC3450", "#1D1E20", "#48BD32", "#A429CA"}) {
        QQuickItem *entry = findItem(findItem(*box, QStringLiteral("colorGroup")), QStringLiteral("entry_") + colour);
        QVERIFY(entry);
        const QPoint centre = entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint();
        // The centre of an entry must show its pure colour. That includes #EC3450, the pen's
        // default, so the mark of the current choice may not cover the middle. The name is
        // lower-cased because QColor::name() returns it that way.
        QCOMPARE(image.pixelColor(centre).name(), QString::fromLatin1(colour).toLower());
    }
    keepGrab(box, QStringLiteral("box-pen-alone"));
}

// The module the boxes are made of: half-size images, the button's pictures by state, a
// disabled button that takes no click, and centred text.
void TestToolBoxes::qmlControls()
{
    QmlWidget view(QStringLiteral("Test/ControlsView.qml"), m_window.get());
    view.move(100, 100);
    view.show();
    QVERIFY(renderFrame(view));
    QQuickItem *root = view.rootObject();
    QQuickItem *button = findItem(view, QStringLiteral("button"));
    QQuickItem *disabled = findItem(view, QStringLiteral("disabledButton"));
    QQuickItem *image = findItem(view, QStringLiteral("image"));
    QQuickItem *text = findItem(view, QStringLiteral("text"));
    QVERIFY(button && disabled && image && text);

    // Pictures are drawn at twice their size.
    QCOMPARE(QSizeF(image->width(), image->height()), QSizeF(40, 40));
    QCOMPARE(QSizeF(button->width(), button->height()), QSizeF(18, 18));

    clickItem(view, button);
    // The test QML counts clicks in properties of its root item, separately for the two buttons,
    // so a click landing on the wrong one would show.
    QCOMPARE(root->property("clicks").toInt(), 1);
    clickItem(view, disabled);
    QCOMPARE(root->property("disabledClicks").toInt(), 0);
    // This button shows its pressed picture while disabled, and the click just sent to it must not
    // leave it hovered.
    QVERIFY(disabled->property("source").toUrl().toString().endsWith(QLatin1String("Width2ButtonPressed.png")));
    QVERIFY(!disabled->property("hovered").toBool());

    // Force-pressed shows the pressed picture; pressed defaults to hovered, hovered to default.
    QVERIFY(button->property("source").toUrl().toString().endsWith(QLatin1String("Width1Button.png")));
    // No hover picture is given to this button, so the property falls back to the default one.
    QCOMPARE(button->property("hoveredSource").toUrl(), button->property("defaultSource").toUrl());
    button->setProperty("forcePressed", true);
    // Here the picture changes through forcePressed alone, without a mouse press.
    QVERIFY(button->property("source").toUrl().toString().endsWith(QLatin1String("Width1ButtonPressed.png")));

    // The QML alignment values equal the Qt::Alignment flags, so they can be compared as plain
    // numbers.
    QCOMPARE(text->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
    QCOMPARE(text->property("verticalAlignment").toInt(), int(Qt::AlignVCenter));
    QCOMPARE(text->property("text").toString(), QStringLiteral("文字"));
}

// Supplies main() with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT classes are defined in a .cpp, and it needs their full definitions.
QTEST_MAIN(TestToolBoxes)
#include "tst_toolboxes.moc"
