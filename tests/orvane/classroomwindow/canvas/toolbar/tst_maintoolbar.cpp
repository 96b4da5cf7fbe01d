// The main toolbar alone in a classroom-sized window, with its real boxes: the ids of every
// button and box item, the one current tool, the board settings the boxes write, the
// teacher's buttons, the tool modes, fading, orientation and the collapse slide, and grabs.
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardshapeobject.h"
#include "orvane/classroomwindow/canvas/toolbar/maintoolbarbutton.h"
#include "orvane/classroomwindow/canvas/toolbar/maintoolbarview.h"
#include "orvane/classroomwindow/canvas/toolbar/toolboxes.h"
#include "toolbartestsupport.h"

#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QQmlProperty>

using namespace OV;
using namespace OV::Test;

namespace {

const QList<int> kAllTools = {0, 1, 2, 3, 4, 5, 6};

// Gives the first box of the asked type, or null when the bar has not made one: a student's bar
// has no gadget or praise box, and teacherButtonsAndBoxes() relies on the null.
template <typename T>
T *boxOf(const MainToolbarView &bar)
{
    for (BoxView *box : bar.boxes()) {
        if (auto *found = qobject_cast<T *>(box))
            return found;
    }
    return nullptr;
}

// Flattens a buttonClicked spy to the reported ids in order of arrival, so one comparison checks
// number, order and values.
QList<int> ids(const QSignalSpy &spy)
{
    QList<int> out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toInt();
    return out;
}

enum class Setting { WritingWidth, WritingColor, TextSize, TextColor, ShapeType, ShapeWidth, ShapeStyle, ShapeColor };

// The writing and text settings belong to the given board, while the four shape settings come from
// free functions and ignore the data argument. That is why init() has to reset them apart from
// making a new board.
QVariant readSetting(Setting setting, const BoardGlobalData &data)
{
    switch (setting) {
    case Setting::WritingWidth:
        return data.writingWidth();
    case Setting::WritingColor:
        return data.writingColor();
    case Setting::TextSize:
        return data.textSize();
    case Setting::TextColor:
        return data.textColor();
    case Setting::ShapeType:
        return shapeToolSettings().type;
    case Setting::ShapeWidth:
        return shapeToolWidth();
    case Setting::ShapeStyle:
        return shapeToolStyle();
    case Setting::ShapeColor:
        return shapeToolColor();
    }
    return {};
}

enum class BoxKind { Pen, Text, Shape, Screenshot, Gadget, Praise };

BoxView *boxOfKind(const MainToolbarView &bar, BoxKind kind)
{
    switch (kind) {
    case BoxKind::Pen:
        return boxOf<PenBoxView>(bar);
    case BoxKind::Text:
        return boxOf<TextBoxView>(bar);
    case BoxKind::Shape:
        return boxOf<ShapeBoxView>(bar);
    case BoxKind::Screenshot:
        return boxOf<ScreenshotBoxView>(bar);
    case BoxKind::Gadget:
        return boxOf<GadgetBoxView>(bar);
    case BoxKind::Praise:
        return boxOf<PraiseBoxView>(bar);
    }
    return nullptr;
}

// The button a box opens from. For pen, text and shape this is also the tool that becomes current
// when something in the box is chosen; boxChoicesWriteTheBoard() uses it for both.
int anchorId(BoxKind kind)
{
    switch (kind) {
    case BoxKind::Pen:
        return 2;
    case BoxKind::Text:
        return 3;
    case BoxKind::Shape:
        return 4;
    case BoxKind::Screenshot:
        return 50;
    case BoxKind::Gadget:
        return 100;
    case BoxKind::Praise:
        return 500;
    }
    return -1;
}

QQuickItem *boxItem(BoxView &box, const QString &path)
{
    // "group/entry", a plain object name, or "gadget:<name>" for the gadget box's buttons.
    if (path.startsWith(QLatin1String("gadget:"))) {
        // The prefix is 7 characters long, so gadget:dice gives dice. The gadget buttons share one
        // object name and differ in their name property, so they cannot be found by object name
        // alone.
        const QString name = path.mid(7);
        for (QQuickItem *item : findItems(box.rootObject(), QStringLiteral("_tooltip_"))) {
            if (item->property("name").toString() == name)
                return item;
        }
        return nullptr;
    }
    // widthGroup/entry_8 is looked up in two steps, so that an entry is searched inside its own
    // group. A missing group gives null, findItem() passes null on, and clickItem() then fails
    // with a message instead of crashing.
    const QStringList parts = path.split(QLatin1Char('/'));
    QQuickItem *item = findItem(box, parts.at(0));
    return parts.size() > 1 ? findItem(item, parts.at(1)) : item;
}

} // namespace

// Needed for these enums to be column types of the data tables and to be fetched with QFETCH. The
// macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Setting)
Q_DECLARE_METATYPE(BoxKind)

class TestMainToolbar final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void buttonIds_data();
    void buttonIds();
    void boxChoicesWriteTheBoard_data();
    void boxChoicesWriteTheBoard();
    void boxItemIds_data();
    void boxItemIds();
    void teacherButtonsAndBoxes_data();
    void teacherButtonsAndBoxes();
    void secondSetTeacherReplacesTheBoxes();
    void toolModes_data();
    void toolModes();
    void fadedToolsLetClicksThrough();
    void setVerticalFalseOnANewBarAppliesNothing();
    void collapseSlides_data();
    void collapseSlides();
    void toggleHandleLook();
    void toolClicksLeaveTheKeyboardFocus();
    void badToolIdsDoNothing_data();
    void badToolIdsDoNothing();
    void grabs_data();
    void grabs();

private:
    void makeBar(const QSize &windowSize = QSize(1920, 1080));
    void layOut();
    void openBox(BoxKind kind);

    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<BoardGlobalData> m_board;
    MainToolbarView *m_bar = nullptr;
};

void TestMainToolbar::initTestCase()
{
    loadProgramLook();
}

void TestMainToolbar::init()
{
    // The shape settings are global, so a new board does not reset them; without this a choice
    // from one test would be the starting value of the next.
    resetShapeToolDefaults();
    m_board = std::make_unique<BoardGlobalData>(nullptr, 1);
}

void TestMainToolbar::cleanup()
{
    // The window goes first because the bar in it was given a plain pointer to the board.
    m_window.reset();
    m_bar = nullptr;
    m_board.reset();
}

// The boxes come with setTeacher(), true or false, so a test that opens one has to call it after
// this.
void TestMainToolbar::makeBar(const QSize &windowSize)
{
    m_window = makeWindow(windowSize);
    m_bar = new MainToolbarView(m_window.get(), m_board.get());
    showWindow(m_window.get());
}

// As the canvas lays it out: vertical, at the right edge, centred, collapse offset applied.
void TestMainToolbar::layOut()
{
    // The order matters: the direction decides the size, the size decides the centred place, and
    // the collapse offset is added to that expanded place. For a bar 600 high in a 1080 window, y
    // is 240.
    m_bar->setVertical(true);
    const QSize size = m_bar->size();
    m_bar->move(m_window->width() - size.width(), (m_window->height() - size.height()) / 2);
    m_bar->applyCollapsedOffset(true);
}

void TestMainToolbar::openBox(BoxKind kind)
{
    BoxView *box = boxOfKind(*m_bar, kind);
    QVERIFY(box);
    // The hover is sent straight to the button, so the test does not depend on where the real
    // cursor is.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(m_bar->button(anchorId(kind)), &enter);
    QVERIFY(box->isVisible());
    // A frame has to be drawn before items are clicked, as the Quick positioners place them then
    // and clickItem() reads their coordinates.
    QVERIFY(renderFrame(*box));
}

void TestMainToolbar::buttonIds_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("id");
    // Empty for a click on the tool that is current already. Ids 50, 100 and 500 are reported but
    // leave the tool as it was.
    QTest::addColumn<QList<int>>("emitted");
    QTest::addColumn<int>("currentAfter");
    QTest::newRow("click tool, current at start") << 0 << 0 << QList<int>{} << 0;
    QTest::newRow("select") << 0 << 1 << QList<int>{1} << 1;
    QTest::newRow("pen") << 0 << 2 << QList<int>{2} << 2;
    QTest::newRow("text") << 0 << 3 << QList<int>{3} << 3;
    QTest::newRow("shape") << 0 << 4 << QList<int>{4} << 4;
    QTest::newRow("eraser") << 0 << 5 << QList<int>{5} << 5;
    QTest::newRow("laser pointer") << 0 << 6 << QList<int>{6} << 6;
    QTest::newRow("back to click") << 5 << 0 << QList<int>{0} << 0;
    QTest::newRow("pen again, current") << 2 << 2 << QList<int>{} << 2;
    QTest::newRow("screenshot") << 3 << 50 << QList<int>{50} << 3;
    QTest::newRow("gadget") << 3 << 100 << QList<int>{100} << 3;
    QTest::newRow("praise") << 3 << 500 << QList<int>{500} << 3;
}

void TestMainToolbar::buttonIds()
{
    QFETCH(int, current);
    QFETCH(int, id);
    QFETCH(QList<int>, emitted);
    QFETCH(int, currentAfter);
    // A new bar shows every button; no boxes are needed here.
    makeBar();
    layOut();
    QCOMPARE(m_bar->currentTool(), 0);
    m_bar->selectTool(current);
    QCOMPARE(m_bar->currentTool(), current);

    QSignalSpy spy(m_bar, &MainToolbarView::buttonClicked);
    QWidget *button = m_bar->button(id);
    QVERIFY(button && button->isVisible());
    QCOMPARE(button->property("id").toInt(), id);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(ids(spy), emitted);
    QCOMPARE(m_bar->currentTool(), currentAfter);
    // Exactly one tool is current: the disabled one, drawn with its blue "Pressed" plate.
    for (int tool : kAllTools)
        QCOMPARE(m_bar->button(tool)->isEnabled(), tool != currentAfter);
    const QImage currentLook = m_bar->button(currentAfter)->grab().toImage();
    QCOMPARE(currentLook.pixelColor(13, 1).name(), QStringLiteral("#3381ff"));
    const int other = currentAfter == 1 ? 5 : 1;
    QVERIFY(m_bar->button(other)->grab().toImage().pixelColor(13, 1).name() != QStringLiteral("#3381ff"));
}

void TestMainToolbar::boxChoicesWriteTheBoard_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<BoxKind>("box");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QList<int>>("emitted");
    QTest::addColumn<Setting>("setting");
    QTest::addColumn<QVariant>("value");
    // False in the shape rows: their last report goes out before the value is stored, so a
    // listener that reads the setting in its slot still sees the old one. Pen and text store
    // first.
    QTest::addColumn<bool>("storedAtReport");
    // A choice clicks its tool first (emitting its id when it was not current), then stores the
    // value and emits the id again; the shape box makes its tool current before it stores.
    QTest::newRow("pen width, select current") << 1 << BoxKind::Pen << "widthGroup/entry_8" << QList<int>{2, 2}
                                               << Setting::WritingWidth << QVariant(8) << true;
    // In the row above, the change from select to pen reports 2, the width 8 is stored and 2 is
    // reported again, hence two ids. Here the pen is current already and one report remains.
    QTest::newRow("pen width, pen current") << 2 << BoxKind::Pen << "widthGroup/entry_14" << QList<int>{2}
                                            << Setting::WritingWidth << QVariant(14) << true;
    QTest::newRow("pen colour") << 0 << BoxKind::Pen << "colorGroup/entry_#48BD32" << QList<int>{2, 2}
                                << Setting::WritingColor << QVariant(QColor("#48BD32")) << true;
    QTest::newRow("text size") << 0 << BoxKind::Text << "sizeGroup/entry_70" << QList<int>{3, 3} << Setting::TextSize
                               << QVariant(70) << true;
    QTest::newRow("text colour, text current") << 3 << BoxKind::Text << "colorGroup/entry_#A429CA" << QList<int>{3}
                                               << Setting::TextColor << QVariant(QColor("#A429CA")) << true;
    QTest::newRow("shape, select current") << 1 << BoxKind::Shape << "shapeGroup/entry_3" << QList<int>{4, 4}
                                           << Setting::ShapeType << QVariant(3) << false;
    QTest::newRow("shape width") << 4 << BoxKind::Shape << "widthGroup/entry_14" << QList<int>{4}
                                 << Setting::ShapeWidth << QVariant(14) << false;
    QTest::newRow("shape style") << 0 << BoxKind::Shape << "styleGroup/entry_2" << QList<int>{4, 4}
                                 << Setting::ShapeStyle << QVariant(2) << false;
    QTest::newRow("shape colour") << 4 << BoxKind::Shape << "colorGroup/entry_#1D1E20" << QList<int>{4}
                                  << Setting::ShapeColor << QVariant(QColor("#1D1E20")) << false;
}

void TestMainToolbar::boxChoicesWriteTheBoard()
{
    QFETCH(int, current);
    QFETCH(BoxKind, box);
    QFETCH(QString, item);
    QFETCH(QList<int>, emitted);
    QFETCH(Setting, setting);
    QFETCH(QVariant, value);
    QFETCH(bool, storedAtReport);
    makeBar();
    m_bar->setTeacher(false);
    layOut();
    m_bar->selectTool(current);
    openBox(box);
    // If the setting held the value from the start, the comparison after the click would pass
    // without any write.
    QVERIFY(readSetting(setting, *m_board) != value);

    QSignalSpy spy(m_bar, &MainToolbarView::buttonClicked);
    QVariant atLastReport;
    // Each report overwrites the reading, so what remains is the setting as it was at the last
    // one. The lambda refers to locals of this function, so the bar must not report between the
    // return and cleanup(), which destroys it and ends the connection.
    connect(m_bar, &MainToolbarView::buttonClicked, this, [&] { atLastReport = readSetting(setting, *m_board); });
    BoxView *view = boxOfKind(*m_bar, box);
    clickItem(*view, boxItem(*view, item));
    QCOMPARE(ids(spy), emitted);
    QCOMPARE(readSetting(setting, *m_board), value);
    QCOMPARE(atLastReport == value, storedAtReport);
    QCOMPARE(m_bar->currentTool(), anchorId(box));
}

void TestMainToolbar::boxItemIds_data()
{
    QTest::addColumn<BoxKind>("box");
    QTest::addColumn<QString>("item");
    // Item ids count on from the id of the button that opens the box: 51 and 52 from 50, 101 to
    // 106 from 100, 501 and 502 from 500.
    QTest::addColumn<int>("id");
    QTest::newRow("截图") << BoxKind::Screenshot << "screenshotShowWindowButton" << 51;
    QTest::newRow("隐藏窗口截图") << BoxKind::Screenshot << "screenshotHideWindowButton" << 52;
    QTest::newRow("掷骰子") << BoxKind::Gadget << "gadget:dice" << 101;
    QTest::newRow("抢答器") << BoxKind::Gadget << "gadget:race" << 102;
    QTest::newRow("计时器") << BoxKind::Gadget << "gadget:clock" << 103;
    QTest::newRow("答题卡") << BoxKind::Gadget << "gadget:answerCard" << 104;
    QTest::newRow("答题纸") << BoxKind::Gadget << "gadget:answerSheet" << 105;
    QTest::newRow("屏幕共享") << BoxKind::Gadget << "gadget:screenShare" << 106;
    QTest::newRow("发奖卡") << BoxKind::Praise << "praiseCardButton" << 501;
    QTest::newRow("点赞排行") << BoxKind::Praise << "praiseListButton" << 502;
}

void TestMainToolbar::boxItemIds()
{
    QFETCH(BoxKind, box);
    QFETCH(QString, item);
    QFETCH(int, id);
    makeBar();
    // The praise items are set before setTeacher(), which makes the praise box when at least one
    // of them is shown.
    m_bar->setPraiseButtonsVisible(true, true);
    m_bar->setTeacher(true);
    layOut();
    // The eraser is made current so that an item which wrongly changed the tool would show; these
    // items report an id, leave the tool alone and close their box.
    m_bar->selectTool(5);
    openBox(box);
    QSignalSpy spy(m_bar, &MainToolbarView::buttonClicked);
    BoxView *view = boxOfKind(*m_bar, box);
    clickItem(*view, boxItem(*view, item));
    QCOMPARE(ids(spy), QList<int>{id});
    QCOMPARE(m_bar->currentTool(), 5);
    QVERIFY(!view->isVisible());
}

void TestMainToolbar::teacherButtonsAndBoxes_data()
{
    QTest::addColumn<bool>("teacher");
    QTest::addColumn<bool>("cardItem");
    QTest::addColumn<bool>("listItem");
    // Class names in the order in which boxes() lists them; the comparison is on the whole list,
    // so a changed order fails too.
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("gadgetShown");
    QTest::addColumn<bool>("praiseShown");
    const QStringList common = {"OV::ScreenshotBoxView", "OV::PenBoxView", "OV::TextBoxView", "OV::ShapeBoxView"};
    QTest::newRow("student") << false << true << true << common << false << false;
    QTest::newRow("teacher, both praise items")
        << true << true << true
        << QStringList{"OV::ScreenshotBoxView", "OV::PraiseBoxView", "OV::GadgetBoxView", "OV::PenBoxView",
                       "OV::TextBoxView", "OV::ShapeBoxView"}
        << true << true;
    QTest::newRow("teacher, no praise item")
        << true << false << false
        << QStringList{"OV::ScreenshotBoxView", "OV::GadgetBoxView", "OV::PenBoxView", "OV::TextBoxView",
                       "OV::ShapeBoxView"}
        << true << false;
    // One praise item is enough for the button and the box; the other item is then hidden inside
    // it.
    QTest::newRow("teacher, ranking only")
        << true << false << true
        << QStringList{"OV::ScreenshotBoxView", "OV::PraiseBoxView", "OV::GadgetBoxView", "OV::PenBoxView",
                       "OV::TextBoxView", "OV::ShapeBoxView"}
        << true << true;
}

void TestMainToolbar::teacherButtonsAndBoxes()
{
    QFETCH(bool, teacher);
    QFETCH(bool, cardItem);
    QFETCH(bool, listItem);
    QFETCH(QStringList, boxes);
    QFETCH(bool, gadgetShown);
    QFETCH(bool, praiseShown);
    makeBar();
    m_bar->setPraiseButtonsVisible(cardItem, listItem);
    m_bar->setTeacher(teacher);
    layOut();

    QStringList made;
    for (BoxView *box : m_bar->boxes()) {
        made << QString::fromLatin1(box->metaObject()->className());
        // The boxes are children of the window, not of the bar, as a child widget is clipped to
        // its parent and a box opens outside the bar.
        QCOMPARE(box->parentWidget(), m_window.get());
        QVERIFY(box->isHidden());
    }
    QCOMPARE(made, boxes);
    QCOMPARE(m_bar->separator()->isVisible(), teacher);
    QCOMPARE(m_bar->button(100)->isVisible(), gadgetShown);
    QCOMPARE(m_bar->button(500)->isVisible(), praiseShown);
    if (auto *praise = boxOf<PraiseBoxView>(*m_bar)) {
        openBox(BoxKind::Praise);
        QCOMPARE(isShown(findItem(*praise, QStringLiteral("praiseCardButton"))), cardItem);
        QCOMPARE(isShown(findItem(*praise, QStringLiteral("praiseListButton"))), listItem);
    }
}

void TestMainToolbar::secondSetTeacherReplacesTheBoxes()
{
    makeBar();
    m_bar->setPraiseButtonsVisible(true, true);
    m_bar->setTeacher(true);
    QPointer<BoxView> first = m_bar->boxes().first();
    m_bar->setTeacher(true);
    // The old box is gone as soon as the call returns, with no event loop in between, so a caller
    // must not keep pointers to boxes across setTeacher().
    QVERIFY(first.isNull());
    // Six, not twelve: the new set replaces the old one. The single id below shows that a click is
    // not reported twice either.
    QCOMPARE(m_bar->boxes().size(), 6);
    layOut();
    openBox(BoxKind::Gadget);
    QSignalSpy spy(m_bar, &MainToolbarView::buttonClicked);
    auto *gadget = boxOf<GadgetBoxView>(*m_bar);
    clickItem(*gadget, boxItem(*gadget, QStringLiteral("gadget:dice")));
    QCOMPARE(ids(spy), QList<int>{101});
}

// Mode 0 goes back to the click tool and keeps the boxes. Modes 1 and 2 report 0 and then 2,
// ending on the pen. An unknown mode shows the tools and leaves text current, yet still takes
// palette entry 2 and keeps the pen and text boxes shut.
void TestMainToolbar::toolModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<bool>("screenshotShown");
    QTest::addColumn<int>("paletteIndex");
    QTest::addColumn<QList<int>>("emitted");
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("boxesOpen");
    // The text tool is current before each mode.
    QTest::newRow("0 every tool") << 0 << kAllTools << true << 1 << QList<int>{0} << 0 << true;
    QTest::newRow("1 pen right") << 1 << QList<int>{0, 2, 5} << false << 2 << QList<int>{0, 2} << 2 << false;
    QTest::newRow("2 answer sheet") << 2 << QList<int>{0, 1, 2, 3, 4, 5} << false << 2 << QList<int>{0, 2} << 2
                                    << false;
    QTest::newRow("7 unknown") << 7 << kAllTools << true << 2 << QList<int>{} << 3 << false;
}

void TestMainToolbar::toolModes()
{
    QFETCH(int, mode);
    QFETCH(QList<int>, shown);
    QFETCH(bool, screenshotShown);
    QFETCH(int, paletteIndex);
    QFETCH(QList<int>, emitted);
    QFETCH(int, current);
    QFETCH(bool, boxesOpen);
    makeBar();
    m_bar->setTeacher(false);
    layOut();
    m_bar->selectTool(3);
    // Both widths are moved off the values that the mode must set, 4 and 2, so that the reset can
    // be seen.
    m_board->setWritingWidth(14);
    setShapeToolWidth(8);

    QSignalSpy adjust(m_bar, &MainToolbarView::needAdjust);
    QSignalSpy clicks(m_bar, &MainToolbarView::buttonClicked);
    m_bar->setToolMode(mode);
    // needAdjust is not sent from inside setToolMode(); it comes once through the event loop,
    // after the changes of visibility. The wait near the end picks it up, and the size is checked
    // after that.
    QCOMPARE(adjust.count(), 0);
    QCOMPARE(ids(clicks), emitted);
    QCOMPARE(m_bar->currentTool(), current);
    for (int tool : kAllTools)
        QCOMPARE(m_bar->button(tool)->isVisible(), shown.contains(tool));
    QCOMPARE(m_bar->button(50)->isVisible(), screenshotShown);
    QCOMPARE(m_board->writingColor(), boardColor(paletteIndex));
    QCOMPARE(m_board->textColor(), boardColor(paletteIndex));
    QCOMPARE(m_board->writingWidth(), 4);
    QCOMPARE(shapeToolWidth(), 2);
    QCOMPARE(shapeToolColor(), boardColor(paletteIndex));

    QCOMPARE(m_bar->button(2)->property("box").toBool(), mode == 0);
    QCOMPARE(m_bar->button(3)->property("box").toBool(), mode == 0);
    for (BoxKind kind : {BoxKind::Pen, BoxKind::Text}) {
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(m_bar->button(anchorId(kind)), &enter);
        QCOMPARE(boxOfKind(*m_bar, kind)->isVisible(), boxesOpen);
    }
    BoxView *shape = boxOfKind(*m_bar, BoxKind::Shape);
    QCOMPARE(QQmlProperty::read(shape->rootObject(), QStringLiteral("$minimal")).toBool(), mode != 0);

    QTRY_COMPARE(adjust.count(), 1);
    // By the time needAdjust has arrived the bar has taken its new size, so a receiver can place
    // it by that size.
    QCOMPARE(m_bar->size(), m_bar->layout()->sizeHint());
    QCOMPARE(m_bar->innerFrame()->size(), m_bar->innerFrame()->sizeHint());
}

void TestMainToolbar::fadedToolsLetClicksThrough()
{
    makeBar();
    m_bar->setPraiseButtonsVisible(true, true);
    m_bar->setTeacher(true);
    layOut();
    // With the pen current, fading has to give the drawing tool up: it switches to the click tool
    // and reports 0.
    m_bar->selectTool(2);
    QSignalSpy clicks(m_bar, &MainToolbarView::buttonClicked);

    m_bar->setToolsFaded(true);
    QCOMPARE(ids(clicks), QList<int>{0});
    QCOMPARE(m_bar->currentTool(), 0);
    for (int id : {0, 1, 2, 3, 4, 5, 6, 50}) {
        auto *button = qobject_cast<MainToolbarButton *>(m_bar->button(id));
        QVERIFY(button->isFaded());
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(button->graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), 0.5);
    }
    QVERIFY(!qobject_cast<MainToolbarButton *>(m_bar->button(100))->isFaded());
    QVERIFY(!qobject_cast<MainToolbarButton *>(m_bar->button(500))->isFaded());

    PressCounter beneath;
    // The inner frame lies beneath the buttons. A press counted there has passed through the
    // button above it.
    m_bar->innerFrame()->installEventFilter(&beneath);
    clicks.clear();
    // The click goes to the window's handle, so Qt looks up the widget under the point. Sent to
    // the button itself it would skip that lookup, which is what is being tested.
    clickInWindow(m_window.get(), centreIn(m_bar->button(4), m_window.get()));
    QCOMPARE(beneath.presses, 1);
    QCOMPARE(clicks.count(), 0);
    // The gadget button still takes its clicks.
    clickInWindow(m_window.get(), centreIn(m_bar->button(100), m_window.get()));
    QCOMPARE(ids(clicks), QList<int>{100});
    QCOMPARE(beneath.presses, 1);

    clicks.clear();
    // Ending the fade does not bring the pen back: nothing is reported and the click tool stays
    // current.
    m_bar->setToolsFaded(false);
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(m_bar->currentTool(), 0);
    for (int id : {0, 1, 2, 3, 4, 5, 6, 50})
        QVERIFY(!qobject_cast<MainToolbarButton *>(m_bar->button(id))->isFaded());
    clickInWindow(m_window.get(), centreIn(m_bar->button(4), m_window.get()));
    QCOMPARE(ids(clicks), QList<int>{4});
}

void TestMainToolbar::setVerticalFalseOnANewBarAppliesNothing()
{
    makeBar();
    const QSize before = m_bar->size();
    // This call has to leave style sheets and size alone; the look is applied with the first
    // change to vertical below.
    m_bar->setVertical(false);
    QVERIFY(!m_bar->isVertical());
    QVERIFY(m_bar->styleSheet().isEmpty());
    QVERIFY(m_bar->toggleButton()->styleSheet().isEmpty());
    QCOMPARE(m_bar->size(), before);

    m_bar->setVertical(true);
    QVERIFY(m_bar->isVertical());
    QVERIFY(m_bar->styleSheet().contains(QLatin1String("#DAE2EC")));
    QCOMPARE(m_bar->toggleButton()->size(), QSize(24, 48));
    QCOMPARE(m_bar->separator()->size(), QSize(30, 2));
}

void TestMainToolbar::collapseSlides_data()
{
    QTest::addColumn<bool>("vertical");
    QTest::newRow("vertical: to the right") << true;
    QTest::newRow("horizontal: upwards") << false;
}

void TestMainToolbar::collapseSlides()
{
    QFETCH(bool, vertical);
    makeBar();
    m_bar->setTeacher(true);
    layOut();
    if (!vertical) {
        m_bar->setVertical(false);
        m_bar->move((m_window->width() - m_bar->width()) / 2, 200);
    }
    const QPoint expanded = m_bar->pos();
    // A vertical bar goes right by the inner frame's width plus 8, a horizontal one up by the
    // frame's height; what stays in reach is the toggle handle. A frame 50 wide would give an
    // offset of (58, 0).
    const QPoint offset = vertical ? QPoint(m_bar->innerFrame()->width() + 8, 0)
                                   : QPoint(0, -m_bar->innerFrame()->height());
    // Guards the comparisons below: with an offset near zero, the collapsed and expanded places
    // would be the same.
    QVERIFY(offset.manhattanLength() > 30);

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(m_bar->toggleButton(), Qt::LeftButton);
    // The state changes at the click, while the position follows in the slide, so isCollapsed() is
    // true before the bar has arrived.
    QVERIFY(m_bar->isCollapsed());
    QTRY_VERIFY(!m_bar->isSliding());
    QCOMPARE(m_bar->pos(), expanded + offset);
    // The lower limit shows that the bar slides and does not jump; the wait above may add time, so
    // no upper limit is checked.
    QVERIFY2(clock.elapsed() >= 140, qPrintable(QString::number(clock.elapsed())));

    // The canvas lays the bar out at its expanded place again; the offset keeps it collapsed.
    m_bar->move(expanded);
    // With false the bar stays where it was put, with true it shifts by the full offset; the move
    // to the expanded place has to come first, as in layOut().
    m_bar->applyCollapsedOffset(false);
    QCOMPARE(m_bar->pos(), expanded);
    m_bar->applyCollapsedOffset(true);
    QCOMPARE(m_bar->pos(), expanded + offset);

    QTest::mouseClick(m_bar->toggleButton(), Qt::LeftButton);
    QVERIFY(!m_bar->isCollapsed());
    QTRY_VERIFY(!m_bar->isSliding());
    QCOMPARE(m_bar->pos(), expanded);
    m_bar->applyCollapsedOffset(true);
    QCOMPARE(m_bar->pos(), expanded);
}

void TestMainToolbar::toggleHandleLook()
{
    makeBar();
    layOut();
    const QString hidden = QStringLiteral("border:none; background-color:transparent;");
    // The handle is there from the start but drawn transparent, until the mouse enters the bar.
    QCOMPARE(m_bar->toggleButton()->styleSheet(), hidden);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(m_bar, &enter);
    QVERIFY(m_bar->toggleButton()->styleSheet().contains(QLatin1String("ToggleHInButton.png")));
    QTest::mouseClick(m_bar->toggleButton(), Qt::LeftButton);
    QTRY_VERIFY(m_bar->toggleButton()->styleSheet().contains(QLatin1String("ToggleHOutButton.png")));
    // A collapsed bar keeps its handle visible when the mouse goes.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(m_bar, &leave);
    QVERIFY(m_bar->toggleButton()->styleSheet().contains(QLatin1String("ToggleHOutButton.png")));
}

// A text being typed on the board keeps the keyboard when a tool is picked.
void TestMainToolbar::toolClicksLeaveTheKeyboardFocus()
{
    makeBar();
    // Stands in for the text field on the board. hasFocus() needs an active window, hence the
    // activation before setFocus().
    auto *typing = new QLineEdit(m_window.get());
    typing->setGeometry(100, 100, 200, 30);
    typing->show();
    layOut();
    QApplication::setActiveWindow(m_window.get());
    typing->setFocus();
    QTRY_VERIFY(typing->hasFocus());
    QSignalSpy clicks(m_bar, &MainToolbarView::buttonClicked);
    // One tool and one plain action, since the two react differently to a click but must both
    // leave the focus alone.
    for (int id : {4, 50}) {
        clickInWindow(m_window.get(), centreIn(m_bar->button(id), m_window.get()));
        QCOMPARE(ids(clicks).last(), id);
        QVERIFY(typing->hasFocus());
    }
    QTest::mouseClick(m_bar->toggleButton(), Qt::LeftButton);
    QVERIFY(typing->hasFocus());
}

void TestMainToolbar::badToolIdsDoNothing_data()
{
    // 50 and 100 are valid buttons but not tools, 7 is one past the last tool and -1 one before
    // the first; selectTool() must refuse them all and keep the shape tool.
    QTest::addColumn<int>("id");
    QTest::newRow("9") << 9;
    QTest::newRow("-1") << -1;
    QTest::newRow("7") << 7;
    QTest::newRow("screenshot id") << 50;
    QTest::newRow("gadget id") << 100;
}

void TestMainToolbar::badToolIdsDoNothing()
{
    QFETCH(int, id);
    makeBar();
    m_bar->setTeacher(true);
    m_bar->selectTool(4);
    QSignalSpy spy(m_bar, &MainToolbarView::buttonClicked);
    m_bar->selectTool(id);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(m_bar->currentTool(), 4);
}

void TestMainToolbar::grabs_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

void TestMainToolbar::grabs()
{
    QFETCH(QSize, size);
    const QString suffix = QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
    makeBar(size);
    m_bar->setPraiseButtonsVisible(true, true);
    m_bar->setTeacher(true);
    m_bar->setToolMode(0);
    // Connecting after setToolMode() is early enough because the signal comes later through the
    // event loop. layOut() has to wait for it, as the bar's size is not final before.
    QSignalSpy adjust(m_bar, &MainToolbarView::needAdjust);
    QTRY_COMPARE(adjust.count(), 1);
    layOut();
    m_bar->selectTool(2);
    QCoreApplication::processEvents();

    // The bar's frame: its border on white.
    const QImage bar = m_bar->grab().toImage();
    const QRect inner = m_bar->innerFrame()->geometry();
    const int midY = inner.center().y();
    QCOMPARE(bar.pixelColor(inner.left(), midY).name(), QStringLiteral("#dae2ec"));
    QCOMPARE(bar.pixelColor(inner.left() + 2, midY).name(), QStringLiteral("#ffffff"));
    QVERIFY(QRect(QPoint(0, 0), size).contains(m_bar->geometry()));
    keepGrab(m_window.get(), QStringLiteral("toolbar-teacher") + suffix);

    for (BoxKind kind : {BoxKind::Pen, BoxKind::Text, BoxKind::Shape, BoxKind::Screenshot, BoxKind::Gadget,
                         BoxKind::Praise}) {
        openBox(kind);
        BoxView *box = boxOfKind(*m_bar, kind);
        // Beside its button, inside the window, clear of the bar.
        QVERIFY(QRect(QPoint(0, 0), size).contains(box->geometry()));
        // The box's right edge is compared in window coordinates, so the frame's x within the bar
        // is added to the bar's own x.
        QVERIFY(box->geometry().right() < m_bar->x() + m_bar->innerFrame()->x());
        keepGrab(m_window.get(), QStringLiteral("toolbar-box-%1").arg(anchorId(kind)) + suffix);
        box->hide();
    }

    m_bar->setToolsFaded(true);
    keepGrab(m_window.get(), QStringLiteral("toolbar-faded") + suffix);
    m_bar->setToolsFaded(false);

    QTest::mouseClick(m_bar->toggleButton(), Qt::LeftButton);
    QTRY_VERIFY(!m_bar->isSliding());
    // Fewer columns than the handle is wide remain in the window: with a 24 wide handle at 1920, x
    // is above 1896.
    QVERIFY(m_bar->pos().x() > size.width() - m_bar->toggleButton()->width());
    QVERIFY(m_bar->toggleButton()->styleSheet().contains(QLatin1String("Out")));
    keepGrab(m_window.get(), QStringLiteral("toolbar-collapsed") + suffix);
    QTest::mouseClick(m_bar->toggleButton(), Qt::LeftButton);
    QTRY_VERIFY(!m_bar->isSliding());
    QCOMPARE(m_bar->pos().x(), size.width() - m_bar->width());

    // Laid out as a row at the top: the boxes open below their buttons.
    m_bar->setVertical(false);
    m_bar->move((size.width() - m_bar->width()) / 2, 40);
    for (BoxKind kind : {BoxKind::Pen, BoxKind::Text, BoxKind::Shape, BoxKind::Screenshot, BoxKind::Gadget,
                         BoxKind::Praise}) {
        openBox(kind);
        BoxView *box = boxOfKind(*m_bar, kind);
        QVERIFY(box->isVertical());
        QVERIFY2(box->y() > m_bar->y() + m_bar->innerFrame()->y() + m_bar->innerFrame()->height(),
                 qPrintable(QStringLiteral("box %1,%2 bar %3,%4 inner %5,%6 %7x%8").arg(box->x()).arg(box->y())
                     .arg(m_bar->x()).arg(m_bar->y()).arg(m_bar->innerFrame()->x()).arg(m_bar->innerFrame()->y())
                     .arg(m_bar->innerFrame()->width()).arg(m_bar->innerFrame()->height())));
        keepGrab(m_window.get(), QStringLiteral("toolbar-row-box-%1").arg(anchorId(kind)) + suffix);
        box->hide();
    }

    // A student with the pen right only.
    cleanup();
    init();
    makeBar(size);
    m_bar->setTeacher(false);
    m_bar->setToolMode(1);
    QSignalSpy studentAdjust(m_bar, &MainToolbarView::needAdjust);
    QTRY_COMPARE(studentAdjust.count(), 1);
    layOut();
    keepGrab(m_window.get(), QStringLiteral("toolbar-student-mode1") + suffix);
}

QTEST_MAIN(TestMainToolbar)
#include "tst_maintoolbar.moc"
