/*
 * Builds the tool bar, the toggle that slides it aside, and the option boxes that open from its
 * buttons. A button click runs through onButtonClicked, which emits the id and then disables the
 * clicked tool; that disabled button is the record of the current tool. A choice in the pen or
 * text box first clicks its button, then stores the value in the board data, then emits the id
 * again. setPraiseButtonsVisible has to come before setTeacher, which creates the boxes from its
 * flags, and setToolMode after it, since it adjusts the boxes that exist at that moment.
 */
#include "orvane/classroomwindow/canvas/toolbar/maintoolbarview.h"

#include "base/locale.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardshapeobject.h"
#include "orvane/classroomwindow/canvas/toolbar/maintoolbarbutton.h"
#include "orvane/classroomwindow/canvas/toolbar/toolboxes.h"

#include <QBoxLayout>
#include <QFile>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace OV {

namespace {

// Tool ids run from 0 to 6 without a gap; isTool tests them as a range, so a new tool must extend
// that range.
constexpr int kClickTool = 0;
constexpr int kSelectTool = 1;
constexpr int kPenTool = 2;
constexpr int kTextTool = 3;
constexpr int kShapeTool = 4;
constexpr int kEraserTool = 5;
constexpr int kPointerTool = 6;
// Ids from here on are actions: they are emitted like tools but leave the current tool as it is.
constexpr int kScreenshotId = 50;
constexpr int kScreenshotShowWindowId = 51;
constexpr int kScreenshotHideWindowId = 52;
constexpr int kGadgetId = 100;
constexpr int kPraiseId = 500;
constexpr int kPraiseCardId = 501;
constexpr int kPraiseListId = 502;
constexpr int kSeparatorRow = -1;

struct ToolRow {
    int id;
    const char *objectName;
    const char *tooltipKey;
};

// In layout order.
constexpr std::array<ToolRow, 11> kToolTable = {{
    {kClickTool, "ToolNoButton", "IDS_CLICK"},
    {kSelectTool, "ToolSelectButton", "IDS_SELECT"},
    {kPenTool, "ToolPenButton", "IDS_PEN_WRITING"},
    {kTextTool, "ToolTextButton", "IDS_TEXT"},
    {kShapeTool, "ToolShapeButton", "IDS_SHAPE"},
    {kEraserTool, "ToolEraserButton", "IDS_ERASER"},
    {kPointerTool, "ToolPointerButton", "IDS_LASER_PEN"},
    {kScreenshotId, "ToolScreenshotButton", "IDS_TOOL_SCREENSHOT_BUTTON"},
    {kSeparatorRow, "ToolSeparatorPlaceholder", "IDS_SPLITTER"},
    {kGadgetId, "ToolGadgetButton", "IDS_TOOL_GADGET_BUTTON"},
    {kPraiseId, "ToolPraiseListButton", "IDS_TOOL_PRAISE_LIST_BUTTON"},
}};

// Decides whether a click changes the current tool: 5 does, 50 (the screenshot button) does not.
bool isTool(int id)
{
    return id >= kClickTool && id <= kPointerTool;
}

// The tool set of one mode; the screenshot button is apart from the tools.
struct ToolModeRow {
    std::initializer_list<int> shown;
    bool screenshotShown;
    // Passed to boardColor for the pen's color on entering the mode.
    int paletteIndex;
    // Clicked in this order, so the last one ends up as the current tool.
    std::initializer_list<int> clicked;
};

// Null for a mode without a row. The bounds are written out by hand and must follow the number of
// rows.
const ToolModeRow *toolModeRow(int mode)
{
    // The lists only refer to their values, which live as long as the rows; being static, the rows
    // can be handed out by pointer.
    static const ToolModeRow rows[] = {
        {{kClickTool, kSelectTool, kPenTool, kTextTool, kShapeTool, kEraserTool, kPointerTool}, true, 1, {kClickTool}},
        {{kClickTool, kPenTool, kEraserTool}, false, 2, {kClickTool, kPenTool}},
        {{kClickTool, kSelectTool, kPenTool, kTextTool, kShapeTool, kEraserTool}, false, 2, {kClickTool, kPenTool}},
    };
    if (mode < 0 || mode > 2)
        return nullptr;
    return &rows[mode];
}

// A file that cannot be opened gives an empty sheet and no error.
QString readStyleSheet(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

// %1 is H or V and %2 is In or Out: a collapsed vertical bar gets ToggleHOutButton.png and its
// hovered and pressed variants.
const char kToggleStyleTemplate[] =
    "QPushButton#MainToolbarToggleButton{border-image: url(:/Image/Main/Toggle%1%2Button.png);}"
    "QPushButton#MainToolbarToggleButton:hover{border-image: url(:/Image/Main/Toggle%1%2ButtonHovered.png);}"
    "QPushButton#MainToolbarToggleButton:pressed{border-image: url(:/Image/Main/Toggle%1%2ButtonPressed.png);}";

} // namespace

// Passing no board data means the process-wide one, which boardData looks up at each use instead
// of keeping a pointer from here.
MainToolbarView::MainToolbarView(QWidget *parent, BoardGlobalData *boardData)
    : QFrame(parent)
    , m_processWideBoardData(boardData == nullptr)
    , m_boardData(boardData)
{
    m_innerFrame = new QFrame(this);
    m_innerFrame->setObjectName(QStringLiteral("MainToolbarView"));
    m_innerLayout = new QBoxLayout(QBoxLayout::TopToBottom, m_innerFrame);
    m_innerLayout->setSpacing(15);
    m_innerLayout->setContentsMargins(7, 15, 7, 15);

    const Locale &strings = Locale::instance();
    for (const ToolRow &row : kToolTable) {
        if (row.id == kSeparatorRow) {
            m_separator = new QFrame(m_innerFrame);
            m_innerLayout->addWidget(m_separator);
            continue;
        }
        auto *button = new MainToolbarButton(m_innerFrame);
        button->setToolTip(strings.GetStringFromID(QLatin1String(row.tooltipKey)));
        button->setObjectName(QLatin1String(row.objectName));
        // Read back by the pen, text and shape box handlers in createBoxes when they emit the id
        // of their button.
        button->setProperty("id", row.id);
        button->setFixedSize(26, 26);
        const int id = row.id;
        connect(button, &QPushButton::clicked, this, [this, id] { onButtonClicked(id); });
        m_innerLayout->addWidget(button, 0, Qt::AlignHCenter);
        // These three stay out of m_toolButtons, so choosing a tool never disables them and
        // currentTool never returns them.
        if (id == kScreenshotId)
            m_screenshotButton = button;
        else if (id == kGadgetId)
            m_gadgetButton = button;
        else if (id == kPraiseId)
            m_praiseButton = button;
        else
            m_toolButtons.insert(id, button);
    }
    m_penButton = m_toolButtons.value(kPenTool);
    m_textButton = m_toolButtons.value(kTextTool);
    m_shapeButton = m_toolButtons.value(kShapeTool);
    // The click tool starts as the current one. Disabling it directly, not by a click, sends no
    // signal during construction.
    m_toolButtons.value(kClickTool)->setEnabled(false);

    m_toggleButton = new QPushButton(this);
    m_toggleButton->setFlat(true);
    m_toggleButton->setCursor(Qt::PointingHandCursor);
    m_toggleButton->setFocusPolicy(Qt::NoFocus);
    m_toggleButton->setObjectName(QStringLiteral("MainToolbarToggleButton"));
    connect(m_toggleButton, &QPushButton::clicked, this, &MainToolbarView::onToggleButtonClicked);

    m_outerLayout = new QBoxLayout(QBoxLayout::LeftToRight);
    m_outerLayout->setSpacing(0);
    m_outerLayout->setContentsMargins(0, 0, 0, 0);
    m_outerLayout->addWidget(m_toggleButton, 0, Qt::AlignCenter);
    m_outerLayout->addWidget(m_innerFrame);
    m_outerLayout->addSpacing(6);
    setLayout(m_outerLayout);

    // Both sheets are read once, so setVertical can switch between them without touching the
    // files.
    m_horizontalStyleSheet = readStyleSheet(QStringLiteral(":/Css/HMainToolbarView.css"));
    m_verticalStyleSheet = readStyleSheet(QStringLiteral(":/Css/VMainToolbarView.css"));
}

MainToolbarView::~MainToolbarView()
{
    // The boxes live in the window, not in the bar; without the bar they have no use.
    deleteBoxes();
}

// Only stores the flags; buttons and boxes follow at the next setTeacher.
void MainToolbarView::setPraiseButtonsVisible(bool cardItem, bool listItem)
{
    m_praiseCardItem = cardItem;
    m_praiseListItem = listItem;
}

// Creates the boxes anew on each call, so box pointers taken from boxes() before it are no longer
// valid. The praise button shows when at least one of its two items is wanted, the same test that
// decides in createBoxes whether its box exists.
void MainToolbarView::setTeacher(bool teacher)
{
    createBoxes(teacher);
    if (!teacher) {
        m_separator->hide();
        m_gadgetButton->hide();
        m_praiseButton->hide();
        return;
    }
    m_separator->show();
    m_gadgetButton->show();
    m_praiseButton->setVisible(m_praiseCardItem || m_praiseListItem);
}

// The bar must already be in its final window, because window() is taken here as the parent of the
// boxes. Connections of the former boxes end with their deletion.
void MainToolbarView::createBoxes(bool teacher)
{
    deleteBoxes();
    QWidget *top = window();
    auto keep = [this](BoxView *box) {
        box->hide();
        m_boxes.append(box);
    };

    auto *screenshot = new ScreenshotBoxView(m_screenshotButton, top);
    keep(screenshot);
    connect(screenshot, &ScreenshotBoxView::screenshotShowWindowButtonClicked, this,
            [this] { emit buttonClicked(kScreenshotShowWindowId); });
    connect(screenshot, &ScreenshotBoxView::screenshotHideWindowButtonClicked, this,
            [this] { emit buttonClicked(kScreenshotHideWindowId); });

    // With only the list item wanted, the box exists and offers just the list button.
    if (teacher && (m_praiseCardItem || m_praiseListItem)) {
        auto *praise = new PraiseBoxView(m_praiseButton, top);
        keep(praise);
        praise->setPraiseCardButtonVisible(m_praiseCardItem);
        praise->setPraiseListButtonVisible(m_praiseListItem);
        connect(praise, &PraiseBoxView::praiseCardButtonClicked, this, [this] { emit buttonClicked(kPraiseCardId); });
        connect(praise, &PraiseBoxView::praiseListButtonClicked, this, [this] { emit buttonClicked(kPraiseListId); });
    }

    if (teacher) {
        auto *gadget = new GadgetBoxView(m_gadgetButton, top);
        keep(gadget);
        // Ids 101 to 106 are emitted directly, past onButtonClicked, so starting a gadget leaves
        // the current tool alone.
        const std::pair<void (GadgetBoxView::*)(), int> gadgetIds[] = {
            {&GadgetBoxView::diceButtonClicked, 101},       {&GadgetBoxView::raceButtonClicked, 102},
            {&GadgetBoxView::clockButtonClicked, 103},      {&GadgetBoxView::answerCardButtonClicked, 104},
            {&GadgetBoxView::answerSheetButtonClicked, 105}, {&GadgetBoxView::screenShareButtonClicked, 106},
        };
        for (const auto &entry : gadgetIds) {
            const int id = entry.second;
            connect(gadget, entry.first, this, [this, id] { emit buttonClicked(id); });
        }
    }

    auto *pen = new PenBoxView(m_penButton, top);
    keep(pen);
    // The click makes the pen current if it is not, and emits its id while the old width is still
    // stored. The last emit comes after the new width is set, so a listener reading the board data
    // then sees it. With the pen already current the click does nothing and one signal goes out.
    connect(pen, &PenBoxView::widthChosen, this, [this](int width) {
        clickButton(m_penButton);
        if (BoardGlobalData *data = boardData())
            data->setWritingWidth(width);
        emit buttonClicked(m_penButton->property("id").toInt());
    });
    connect(pen, &PenBoxView::colorChosen, this, [this](const QColor &color) {
        clickButton(m_penButton);
        if (BoardGlobalData *data = boardData())
            data->setWritingColor(color);
        emit buttonClicked(m_penButton->property("id").toInt());
    });

    auto *text = new TextBoxView(m_textButton, top);
    keep(text);
    connect(text, &TextBoxView::sizeChosen, this, [this](int size) {
        clickButton(m_textButton);
        if (BoardGlobalData *data = boardData())
            data->setTextSize(size);
        emit buttonClicked(m_textButton->property("id").toInt());
    });
    connect(text, &TextBoxView::colorChosen, this, [this](const QColor &color) {
        clickButton(m_textButton);
        if (BoardGlobalData *data = boardData())
            data->setTextColor(color);
        emit buttonClicked(m_textButton->property("id").toInt());
    });

    auto *shape = new ShapeBoxView(m_shapeButton, top);
    keep(shape);
    // Selects the shape tool and tells the listeners; the values themselves arrive through the
    // four signals connected below.
    connect(shape, &ShapeBoxView::chosen, this, [this] {
        clickButton(m_shapeButton);
        emit buttonClicked(m_shapeButton->property("id").toInt());
    });
    // Shape settings go through free functions rather than the board data, so no null test is
    // needed here.
    connect(shape, &ShapeBoxView::shapeChosen, this, [](int type) { setShapeToolType(type); });
    connect(shape, &ShapeBoxView::widthChosen, this, [](int width) { setShapeToolWidth(width); });
    connect(shape, &ShapeBoxView::styleChosen, this, [](int style) { setShapeToolStyle(style); });
    connect(shape, &ShapeBoxView::colorChosen, this, [](const QColor &color) { setShapeToolColor(color); });

    // A bar already laid out as a row puts its new boxes below their buttons.
    if (m_orientationApplied && !m_vertical) {
        for (const QPointer<BoxView> &box : qAsConst(m_boxes))
            box->setVertical(true);
    }
}

// Deletes at once, so it must not be reached from a signal of one of the boxes. A box the window
// has already destroyed reads as null, and deleting null does nothing.
void MainToolbarView::deleteBoxes()
{
    for (const QPointer<BoxView> &box : qAsConst(m_boxes))
        delete box.data();
    m_boxes.clear();
}

// Leaves out boxes that have been destroyed since they were created.
QList<BoxView *> MainToolbarView::boxes() const
{
    QList<BoxView *> out;
    for (const QPointer<BoxView> &box : m_boxes) {
        if (box)
            out << box.data();
    }
    return out;
}

// Mode 0 is the full set, 1 and 2 are reduced ones. A mode without a row, such as 3, keeps the
// shown buttons and the current tool, but the settings and boxes below are still reset as for a
// reduced mode.
void MainToolbarView::setToolMode(int mode)
{
    if (const ToolModeRow *row = toolModeRow(mode)) {
        for (auto it = m_toolButtons.cbegin(); it != m_toolButtons.cend(); ++it) {
            // Hiding does not deselect: a current shape tool hidden by mode 1 stays disabled until
            // the clicks below select another.
            const bool shown = std::find(row->shown.begin(), row->shown.end(), it.key()) != row->shown.end();
            it.value()->setVisible(shown);
        }
        m_screenshotButton->setVisible(row->screenshotShown);
        // Set before the clicks, so a listener told of the pen finds the new width and color.
        if (BoardGlobalData *data = boardData()) {
            data->setWritingWidth(boardPenWidthForLevel(2));
            data->setWritingColor(boardColor(row->paletteIndex));
        }
        // Going through the click tool matters when the pen is already current: its button is
        // disabled and would ignore a click. Clicking 0 enables it again, and clicking 2 then
        // selects it and emits its id.
        for (int id : row->clicked)
            selectTool(id);
    }

    const bool full = mode == 0;
    m_penButton->setProperty("box", full);
    m_textButton->setProperty("box", full);
    resetShapeToolDefaultsForTheme(full);
    if (BoardGlobalData *data = boardData())
        data->resetForTheme(full);
    for (const QPointer<BoxView> &box : qAsConst(m_boxes)) {
        if (!box)
            continue;
        box->reset();
        box->setMinimal(!full);
    }
    // Waits for the event loop, so the new visibility of the buttons counts in the measured size.
    // needAdjust follows the resize, so a listener can place the bar by its final size. The timer
    // is bound to the bar and does not fire once the bar is gone.
    QTimer::singleShot(0, this, [this] {
        fitToLayout();
        emit needAdjust();
    });
}

// An id that is not a tool is ignored, and so is the current tool, whose button is disabled. A
// hidden button can still be selected this way.
void MainToolbarView::selectTool(int id)
{
    if (MainToolbarButton *button = m_toolButtons.value(id))
        button->click();
}

void MainToolbarView::selectClickTool()
{
    selectTool(kClickTool);
}

// Falls back to the click tool, so no other tool stays current while the mouse cannot reach the
// buttons. Turning the fade off does not bring the former tool back. The gadget and praise buttons
// are not touched.
void MainToolbarView::setToolsFaded(bool faded)
{
    if (faded)
        selectClickTool();
    m_screenshotButton->setFaded(faded);
    for (MainToolbarButton *button : qAsConst(m_toolButtons))
        button->setFaded(faded);
}

void MainToolbarView::setVertical(bool vertical)
{
    if (vertical == m_vertical)
        return;
    m_vertical = vertical;
    // Lets createBoxes know that boxes made later must be turned to match.
    m_orientationApplied = true;
    updateToggleButton();
    setStyleSheet(vertical ? m_verticalStyleSheet : m_horizontalStyleSheet);
    // The toggle is the first item, so it sits at the left of a vertical bar and at the bottom of
    // a horizontal one.
    m_outerLayout->setDirection(vertical ? QBoxLayout::LeftToRight : QBoxLayout::BottomToTop);
    m_innerLayout->setDirection(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // The wide margin of 15 px stays at the two ends of the row of buttons and the 7 px one along
    // its sides.
    if (vertical)
        m_innerLayout->setContentsMargins(7, 15, 7, 15);
    else
        m_innerLayout->setContentsMargins(15, 7, 15, 7);
    m_separator->setFixedSize(vertical ? QSize(30, 2) : QSize(2, 30));
    // The picture is named after the line, not the bar: a vertical bar is divided by a horizontal
    // line of 30 x 2.
    m_separator->setStyleSheet(vertical ? QStringLiteral("QFrame{ border-image: url(:/Image/Main/HToolbarSeparator.png); }")
                                        : QStringLiteral("QFrame{ border-image: url(:/Image/Main/VToolbarSeparator.png); }"));
    // Boxes take the opposite direction: a horizontal bar has vertical boxes.
    for (const QPointer<BoxView> &box : qAsConst(m_boxes)) {
        if (box)
            box->setVertical(!vertical);
    }
    fitToLayout();
}

// For a bar just placed at its open position: shifts it to where it belongs while collapsed. The
// shift is relative, so a second call without placing the bar again moves it twice.
void MainToolbarView::applyCollapsedOffset(bool apply)
{
    if (apply && m_collapsed)
        move(pos() + collapseOffset());
}

// Finds the current tool by its disabled button, -1 when there is none. The bar itself must be
// enabled, as the children of a disabled widget read as disabled too.
int MainToolbarView::currentTool() const
{
    for (auto it = m_toolButtons.cbegin(); it != m_toolButtons.cend(); ++it) {
        if (!it.value()->isEnabled())
            return it.key();
    }
    return -1;
}

// Null for an id without a button of its own, such as 101, which belongs to an entry in the gadget
// box.
QWidget *MainToolbarView::button(int id) const
{
    switch (id) {
    case kScreenshotId:
        return m_screenshotButton;
    case kGadgetId:
        return m_gadgetButton;
    case kPraiseId:
        return m_praiseButton;
    default:
        return m_toolButtons.value(id);
    }
}

// A collapsed bar shows its toggle with or without the mouse, so hovering is not tracked then and
// m_hovered keeps its last value.
void MainToolbarView::enterEvent(QEvent *event)
{
    QFrame::enterEvent(event);
    if (m_collapsed)
        return;
    m_hovered = true;
    updateToggleButton();
}

void MainToolbarView::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    if (m_collapsed)
        return;
    m_hovered = false;
    updateToggleButton();
}

// The toggle's look depends on m_collapsed, m_hovered and m_vertical, so it has to be called after
// a change to them.
void MainToolbarView::updateToggleButton()
{
    if (!m_collapsed && !m_hovered) {
        // Invisible but still clickable.
        m_toggleButton->setStyleSheet(QStringLiteral("border:none; background-color:transparent;"));
    } else {
        m_toggleButton->setStyleSheet(QString::fromLatin1(kToggleStyleTemplate)
                                          .arg(m_vertical ? QStringLiteral("H") : QStringLiteral("V"),
                                               m_collapsed ? QStringLiteral("Out") : QStringLiteral("In")));
    }
    m_toggleButton->setFixedSize(m_vertical ? QSize(24, 48) : QSize(48, 24));
}

void MainToolbarView::onToggleButtonClicked()
{
    // Flips before the slide starts, so enter and leave events during the slide already see the
    // new state.
    m_collapsed = !m_collapsed;
    QPoint from = pos();
    QPoint to = m_collapsed ? from + collapseOffset() : from - collapseOffset();
    if (isSliding()) {
        // A click during a slide turns it back to where it came from.
        to = m_slide->startValue().toPoint();
        m_slide->stop();
    }
    auto *slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(kCollapseMs);
    slide->setEasingCurve(QEasingCurve::OutQuad);
    slide->setStartValue(from);
    slide->setEndValue(to);
    // The toggle's picture changes from In to Out, or back, when the slide has run to its end; a
    // slide stopped halfway does not emit finished.
    connect(slide, &QPropertyAnimation::finished, this, &MainToolbarView::updateToggleButton);
    m_slide = slide;
    // The animation deletes itself on stopping, so ask isSliding before using m_slide.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

bool MainToolbarView::isSliding() const
{
    return m_slide && m_slide->state() == QAbstractAnimation::Running;
}

// Points away from the toggle's side, so the toggle trails behind: a vertical bar with an inner
// frame 44 px wide moves 52 px to the right, a horizontal one moves up by the frame's height. It
// follows the frame's present size, so it changes when the bar is fitted again.
QPoint MainToolbarView::collapseOffset() const
{
    if (m_vertical)
        return QPoint(m_innerFrame->width() + 8, 0);
    return QPoint(0, -m_innerFrame->height());
}

void MainToolbarView::fitToLayout()
{
    // The frame's own hint: its layout's plus the style sheet's border.
    m_innerFrame->resize(m_innerFrame->sizeHint());
    resize(m_outerLayout->sizeHint());
    // The buttons take their places now, not at the next layout pass, so a box opened or a
    // position read right after sees them where they are drawn.
    m_outerLayout->activate();
    // After the outer layout, which has just given the inner frame its final place and size.
    m_innerLayout->activate();
}

void MainToolbarView::onButtonClicked(int id)
{
    // Emitted before the buttons change, so a listener that asks currentTool still gets the former
    // tool.
    emit buttonClicked(id);
    if (!isTool(id))
        return;
    // Leaves exactly the clicked tool disabled, which also keeps it from being clicked twice in a
    // row.
    for (auto it = m_toolButtons.cbegin(); it != m_toolButtons.cend(); ++it)
        it.value()->setEnabled(it.key() != id);
}

// As a user click: a disabled button (the current tool) does nothing.
void MainToolbarView::clickButton(QWidget *button)
{
    if (auto *push = qobject_cast<QPushButton *>(button))
        push->click();
}

// The flag decides, not a null m_boardData. Callers test the result for null before they store a
// value.
BoardGlobalData *MainToolbarView::boardData() const
{
    if (m_processWideBoardData)
        return BoardGlobalData::instance();
    return m_boardData;
}

} // namespace OV
