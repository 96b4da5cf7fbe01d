/*
 * Keeps a row of tabs by id on a strip inside a scroll area, followed by an add button, and fades
 * the bar once the mouse has been away for a while. Adding or removing tabs and resizing the
 * parent lead to updateWidth, which caps the bar at the parent's width and shows the scroll arrows
 * when the tabs overflow. The strip resizes itself with the sliding tabs, and eventFilter answers
 * by fitting the viewport and queueing a reveal of the last inserted or selected tab. Closing
 * takes two steps: closeTab starts the slide, and its end calls removeTab.
 */
#include "orvane/classroomwindow/canvas/toolbar/maintabbarview.h"

#include "base/widgets/customaroundshadoweffect.h"
#include "orvane/classroomwindow/canvas/toolbar/maintabview.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <QtDebug>

#include <algorithm>
#include <limits>

namespace OV {

namespace {

constexpr int kBarHeight = 35;
constexpr int kTabSpacing = 10;
constexpr int kLeadingMargin = 6;
constexpr int kAddButtonSize = 26;
constexpr int kTrailingSpace = 6;
constexpr int kScrollButtonWidth = 20;
// The right arrow keeps 4 px (its style sheet margin) from the add button.
constexpr int kScrollRightButtonWidth = 24;

} // namespace

MainTabbarView::MainTabbarView(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("TabbarView"));
    setFixedHeight(kBarHeight);

    m_addButton = new QPushButton(this);
    m_addButton->hide();
    m_addButton->setCursor(Qt::PointingHandCursor);
    m_addButton->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    m_addButton->setFocusPolicy(Qt::NoFocus);
    m_addButton->setFixedSize(kAddButtonSize, kAddButtonSize);
    m_addButton->setObjectName(QStringLiteral("TabbarAddButton"));
    m_addButton->installEventFilter(this);
    auto *shadow = new CustomAroundShadowEffect(m_addButton);
    shadow->setBlurRadius(10);
    shadow->setDistance(2);
    shadow->setColor(QColor(43, 54, 62, 60));
    m_addButton->setGraphicsEffect(shadow);
    connect(m_addButton, &QPushButton::clicked, this, &MainTabbarView::added);

    // The tabs sit on a strip inside a scroll area, so that a strip wider than the bar can
    // scroll. The strip's margins keep the tabs' shadows in view; its right margin is the
    // space before the add button.
    m_strip = new QWidget;
    m_strip->setObjectName(QStringLiteral("TabbarStrip"));
    m_tabArea = new QHBoxLayout(m_strip);
    m_tabArea->setSpacing(kTabSpacing);
    m_tabArea->setContentsMargins(kLeadingMargin, 4, kTabSpacing, 5);
    // Makes the strip take its layout's size by itself, which yields the Resize events eventFilter
    // works from.
    m_tabArea->setSizeConstraint(QLayout::SetFixedSize);
    m_strip->installEventFilter(this);

    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("TabbarScrollArea"));
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(false);
    m_scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_scrollArea->setWidget(m_strip);
    // setWidget turns autoFillBackground on for the strip, so this has to come after it.
    m_strip->setAutoFillBackground(false);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_scrollArea->viewport()->installEventFilter(this);
    QScrollBar *bar = m_scrollArea->horizontalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &MainTabbarView::updateScrollButtons);
    // A resize can change the range while the value stays put, so both signals refresh the arrows.
    connect(bar, &QScrollBar::rangeChanged, this, &MainTabbarView::updateScrollButtons);

    m_scrollLeftButton = new QPushButton(this);
    m_scrollRightButton = new QPushButton(this);
    for (QPushButton *button : {m_scrollLeftButton, m_scrollRightButton}) {
        button->hide();
        button->setCursor(Qt::PointingHandCursor);
        button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(kScrollButtonWidth, 26);
    }
    m_scrollRightButton->setFixedWidth(kScrollRightButtonWidth);
    m_scrollLeftButton->setObjectName(QStringLiteral("TabbarScrollLeftButton"));
    m_scrollRightButton->setObjectName(QStringLiteral("TabbarScrollRightButton"));
    // A step is 142 + 10 = 152 px; the scroll bar cuts it short at either end.
    connect(m_scrollLeftButton, &QPushButton::clicked, this, [this] { scrollBy(-(142 + kTabSpacing)); });
    connect(m_scrollRightButton, &QPushButton::clicked, this, [this] { scrollBy(142 + kTabSpacing); });

    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollLeftButton, 0, Qt::AlignVCenter);
    layout->addWidget(m_scrollArea);
    layout->addWidget(m_scrollRightButton, 0, Qt::AlignVCenter);
    layout->addWidget(m_addButton, 0, Qt::AlignVCenter);
    layout->addStretch();

    m_fadeTimer = new QTimer(this);
    m_fadeTimer->setSingleShot(true);
    m_fadeTimer->setInterval(kFadeDelayMs);
    connect(m_fadeTimer, &QTimer::timeout, this, [this] { fadeTo(kFadedOpacity); });

    watchParent();
    updateWidth();
}

MainTabbarView::~MainTabbarView() = default;

void MainTabbarView::insertTab(short id, const QString &text, int flags)
{
    if (MainTabView *existing = m_tabs.value(id)) {
        // An open tab keeps its place and its text. An id that closeTab has recorded gives way at
        // once, so the new tab can use it before the closing slide is over.
        if (!m_closedIds.contains(id)) {
            qInfo("MainTabbarView::insertTab already contains id");
            return;
        }
        existing->stopAnimation();
        removeTab(id);
    }

    auto *tab = new MainTabView((flags & kCompactFlag) ? MainTabView::Compact : MainTabView::Normal, m_strip);
    tab->setText(text);
    // Either flag is enough to make the tab not closable.
    tab->setClosable(!(flags & (kCompactFlag | kNotClosableFlag)));
    tab->setCloseButtonVisible(m_operable);
    tab->textButton()->installEventFilter(this);
    connect(tab, &MainTabView::closed, this, [this, id] { emit tabClosed(id); });
    connect(tab, &MainTabView::clicked, this, [this, id] {
        // Marked before the signal, so receivers already find the new tab current.
        selectId(id);
        emit tabClicked(id);
    });
    connect(tab, &MainTabView::hideAnimationFinished, this, [this, tab] {
        // Looked up by pointer, not by id: the id may belong to a newer tab by now, and that one
        // must stay. The return is needed because removeTab changes the map being walked.
        for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it) {
            if (it.value() == tab) {
                removeTab(it.key());
                return;
            }
        }
    });

    m_tabs.insert(id, tab);
    // A tab that comes back under the marked id is the marked one.
    if (id == m_currentId)
        tab->textButton()->setEnabled(false);
    m_tabArea->addWidget(tab);
    tab->startShowAnimation();
    // Just noted here: the layout has not placed the tab yet, so the reveal follows from the
    // strip's resize.
    m_revealId = id;
    updateWidth();
}

void MainTabbarView::closeTab(short id)
{
    MainTabView *tab = m_tabs.value(id);
    if (!tab)
        return;
    // The tab stays in m_tabs, and counts in the widths, until its slide ends and removeTab runs.
    tab->startHideAnimation();
    m_closedIds.append(id);
}

void MainTabbarView::requestCloseTab(short id)
{
    // Asks rather than closes: the tab's signal comes out as tabClosed, and the tab remains until
    // closeTab is called.
    if (MainTabView *tab = m_tabs.value(id))
        emit tab->closed();
}

void MainTabbarView::removeTab(short id)
{
    MainTabView *tab = m_tabs.take(id);
    if (!tab)
        return;
    m_tabArea->removeWidget(tab);
    tab->hide();
    // Deferred, since this can run inside a signal of the tab itself.
    tab->deleteLater();
    updateWidth();
}

void MainTabbarView::clearTabs()
{
    m_currentId = 0;
    for (MainTabView *tab : qAsConst(m_tabs)) {
        m_tabArea->removeWidget(tab);
        // Deleted at once, unlike in removeTab, so this must not be called from a tab's own
        // signal.
        delete tab;
    }
    m_tabs.clear();
    updateWidth();
}

void MainTabbarView::setCurrentTab(short id)
{
    selectId(id);
}

void MainTabbarView::setOperable(bool operable)
{
    m_operable = operable;
    m_addButton->setVisible(operable && m_tabs.size() < kMaxTabsWithAddButton);
    for (MainTabView *tab : qAsConst(m_tabs))
        tab->setCloseButtonVisible(operable);
    // Covers the child widgets too: while the bar is not operable, mouse events go to what lies
    // below it.
    setAttribute(Qt::WA_TransparentForMouseEvents, !operable);
}

void MainTabbarView::holdOpaque()
{
    // Stops a fade that is still waiting; one that has begun goes on.
    m_held = true;
    m_fadeTimer->stop();
}

void MainTabbarView::releaseOpaque()
{
    m_held = false;
    if (!hasFadeEffect() && !m_fadeTimer->isActive())
        m_fadeTimer->start();
}

QVector<short> MainTabbarView::tabIds() const
{
    QVector<short> ids;
    for (int i = 0; i < m_tabArea->count(); ++i) {
        QWidget *widget = m_tabArea->itemAt(i)->widget();
        for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it) {
            if (it.value() == widget)
                ids << it.key();
        }
    }
    return ids;
}

int MainTabbarView::naturalWidth() const
{
    // Has to agree with the layouts: two tabs 100 wide give 6 + 2 * 110 + 26 + 6 = 258. It asks
    // tabSize(), not width(), and counts the add button's room even while that button is hidden.
    int width = kLeadingMargin;
    for (const MainTabView *tab : m_tabs)
        width += tab->tabSize().width() + kTabSpacing;
    return width + kAddButtonSize + kTrailingSpace;
}

void MainTabbarView::setFadeDelayMs(int ms)
{
    m_fadeTimer->setInterval(ms);
}

bool MainTabbarView::isFadePending() const
{
    return m_fadeTimer->isActive();
}

bool MainTabbarView::hasFadeEffect() const
{
    // True from the start of a fade, not just at its end, until fadeTo(1.0) removes the effect.
    return qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect()) != nullptr;
}

bool MainTabbarView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Reports the press without consuming it, so the button still gets its click.
        if (watched == m_addButton || watched->objectName() == QLatin1String("TabTabButton"))
            emit clicked();
        break;
    case QEvent::Resize:
        if (watched == m_watchedParent) {
            updateWidth();
        } else if (watched == m_strip) {
            fitScrollArea();
            // The strip is resized before its layout moves the tabs: reveal once they are placed.
            if (!m_revealQueued) {
                // A slide resizes the strip many times; the flag keeps at most one reveal waiting,
                // and it reads m_revealId when it fires.
                m_revealQueued = true;
                QTimer::singleShot(0, this, [this] {
                    m_revealQueued = false;
                    revealTab(m_revealId);
                });
            }
        }
        break;
    case QEvent::Wheel:
        if (watched == m_scrollArea->viewport()) {
            const QPoint delta = static_cast<QWheelEvent *>(event)->angleDelta();
            // A wheel turn of 120 upwards scrolls by -60 px, to the left; the sideways delta
            // counts when there is no vertical one.
            scrollBy(-(delta.y() != 0 ? delta.y() : delta.x()) / 2);
            return true;
        }
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

void MainTabbarView::enterEvent(QEvent *event)
{
    QFrame::enterEvent(event);
    fadeTo(1.0);
    m_fadeTimer->stop();
}

void MainTabbarView::leaveEvent(QEvent *event)
{
    QFrame::leaveEvent(event);
    startFadeTimer();
}

void MainTabbarView::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    watchParent();
    updateWidth();
    startFadeTimer();
}

void MainTabbarView::selectId(short id)
{
    // The marked tab is the one whose text button is disabled. The id is kept even when it has no
    // tab, and insertTab marks the tab when it arrives.
    if (id != m_currentId) {
        if (MainTabView *current = m_tabs.value(m_currentId))
            current->textButton()->setEnabled(true);
        m_currentId = id;
        if (MainTabView *tab = m_tabs.value(id))
            tab->textButton()->setEnabled(false);
    }
    // Done for an unchanged id as well, so selecting the current tab again scrolls it back into
    // view.
    m_revealId = id;
    revealTab(id);
}

void MainTabbarView::updateWidth()
{
    watchParent();
    const int natural = naturalWidth();
    int available = std::numeric_limits<int>::max();
    if (m_watchedParent && m_watchedParent->width() > 0)
        available = m_watchedParent->width();
    const int width = std::min(natural, available);
    setFixedWidth(width);

    const bool overflow = natural > width;
    m_scrollLeftButton->setVisible(overflow);
    m_scrollRightButton->setVisible(overflow);
    // A natural width of 500 in a parent of 400 leaves 400 - 26 - 6 - 44 = 324 px for the tabs.
    // When two tabs 100 wide fit, 258 - 32 = 226 is just the strip's full width: 6 + 100 + 10 +
    // 100 + 10.
    m_viewportMaxWidth =
        std::max(0, width - kAddButtonSize - kTrailingSpace - (overflow ? kScrollButtonWidth + kScrollRightButtonWidth : 0));
    fitScrollArea();

    const int count = m_tabs.size();
    m_addButton->setVisible(m_operable && count >= 1 && count < kMaxTabsWithAddButton);
}

// The viewport follows the strip while it fits (so the add button follows a sliding tab)
// and stops at the room the bar has.
void MainTabbarView::fitScrollArea()
{
    m_scrollArea->setFixedWidth(std::min(m_strip->width(), m_viewportMaxWidth));
    updateScrollButtons();
}

void MainTabbarView::updateScrollButtons()
{
    const QScrollBar *bar = m_scrollArea->horizontalScrollBar();
    m_scrollLeftButton->setEnabled(bar->value() > bar->minimum());
    m_scrollRightButton->setEnabled(bar->value() < bar->maximum());
}

// Scrolls the least that shows the tab with the space on both its sides.
void MainTabbarView::revealTab(short id)
{
    MainTabView *tab = m_tabs.value(id);
    if (!tab)
        return;
    QScrollBar *bar = m_scrollArea->horizontalScrollBar();
    // A tab 100 wide at x = 300 in an unscrolled viewport of 324 px reaches 410, so the bar moves
    // to 410 - 324 = 86. For the first tab left is 6 - 10 = -4, which setValue clamps to the
    // range.
    const int left = tab->x() - kTabSpacing;
    const int right = tab->x() + tab->width() + kTabSpacing;
    const int shown = m_scrollArea->viewport()->width();
    if (left < bar->value())
        bar->setValue(left);
    else if (right > bar->value() + shown)
        bar->setValue(right - shown);
}

void MainTabbarView::scrollBy(int dx)
{
    QScrollBar *bar = m_scrollArea->horizontalScrollBar();
    bar->setValue(bar->value() + dx);
}

void MainTabbarView::fadeTo(qreal opacity)
{
    if (qFuzzyCompare(opacity, 1.0)) {
        // Deletes the old effect, which has to be gone before the shadows are switched on again.
        setGraphicsEffect(nullptr);
        enableChildShadows(true);
        return;
    }
    // Qt cannot draw a child's effect inside its parent's (every paint logs painter errors), so
    // the shadows of the tabs and the add button rest while the bar is faded.
    enableChildShadows(false);
    // A new effect each time, so the fade starts from full opacity.
    auto *effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    // Owned by the effect: a fade cut short by the mouse's return goes with it.
    auto *fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(kFadeMs);
    fade->setStartValue(1.0);
    fade->setEndValue(opacity);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void MainTabbarView::enableChildShadows(bool enabled)
{
    if (QGraphicsEffect *shadow = m_addButton->graphicsEffect())
        shadow->setEnabled(enabled);
    for (MainTabView *tab : qAsConst(m_tabs)) {
        if (QGraphicsEffect *shadow = tab->graphicsEffect())
            shadow->setEnabled(enabled);
    }
}

void MainTabbarView::startFadeTimer()
{
    // A timer already running is left alone, so a second call does not put the fade off; while the
    // bar is held, none starts.
    if (!m_held && !m_fadeTimer->isActive())
        m_fadeTimer->start();
}

void MainTabbarView::watchParent()
{
    QWidget *parent = parentWidget();
    if (parent == m_watchedParent)
        return;
    // The filter has to move with the bar to a new parent, whose width is the limit in
    // updateWidth.
    if (m_watchedParent)
        m_watchedParent->removeEventFilter(this);
    m_watchedParent = parent;
    if (parent)
        parent->installEventFilter(this);
}

} // namespace OV
