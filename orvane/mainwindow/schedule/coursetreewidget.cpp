/*
 * Shows a day-sorted course map as tree rows, a header and a row of cards for each day, and pages
 * further days in as the view reaches its bottom. In the plain tree the shown rows are the first
 * m_shownCount days of the holder's map, so that count is both the number of rows and the map
 * position of the next day; m_dayIndex finds a row by its date. Additions come from the holder's
 * courseAdded signal, while removals climb from card to content widget to tree. The filter tree
 * keeps its own map of matches, pages through it with the same counter, and rebuilds it when the
 * holder adds or deletes a course.
 */
#include "orvane/mainwindow/schedule/coursetreewidget.h"

#include "base/locale.h"
#include "orvane/mainwindow/mainwindowtext.h"
#include "base/widgets/flowlayout.h"
#include "base/widgets/roundcornermark.h"
#include "orvane/http/timecalibrator.h"
#include "orvane/mainwindow/schedule/courseinfoboxwidget.h"
#include "orvane/mainwindow/schedule/courseinfohistoryboxwidget.h"
#include "orvane/mainwindow/schedule/data/coursedataholder.h"
#include "orvane/mainwindow/screenfit.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <iterator>

namespace OV {

namespace {

const QString kDayFormat = QStringLiteral("yyyy-MM-dd");
constexpr int kHeaderHeight = 40;
constexpr int kContentDesignWidth = 910;

// The static local runs the registration once per process, however many trees are built; a queued
// connection can carry these types only after it.
void registerTreeTypes()
{
    static const bool done = [] {
        qRegisterMetaType<FilterState>();
        qRegisterMetaType<SortableDateString>();
        return true;
    }();
    Q_UNUSED(done)
}

} // namespace

// A day that is not next to today is written with two-digit numbers: day 7 of month 3 gives "03",
// the month text, "07", the day text.
QString courseDayText(const QDate &day, const QDate &today)
{
    if (day == today.addDays(-1))
        return mainWindowText("IDS_YESTERDAY");
    if (day == today)
        return mainWindowText("IDS_TODAY");
    if (day == today.addDays(1))
        return mainWindowText("IDS_TOMORROW");
    // The unit texts are quoted so that a letter in them is never read as a format field.
    return day.toString(QStringLiteral("MM'%1'dd'%2'").arg(mainWindowText("IDS_MONTH"), mainWindowText("IDS_DAY")));
}

QDate courseDayToday()
{
    // The same rule that writes the day keys, so "today" is the keys' today.
    const qint64 now = TimeCalibrator::uncalibratedNow().toSecsSinceEpoch();
    return QDate::fromString(courseDayKey(now, DayOrder::Ascending).date, kDayFormat);
}

// ---------------------------------------------------------------- day header

const QColor CourseTreeTopLevelItemWidget::kTodayColor(48, 217, 149);
const QColor CourseTreeTopLevelItemWidget::kOtherDayColor(198, 202, 207);

CourseTreeTopLevelItemWidget::CourseTreeTopLevelItemWidget(const QString &dayText, bool future, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CourseTreeTopLevelItem"));
    setFixedHeight(kHeaderHeight);
    m_dot = new RoundCornerMark(-1, -1, this);
    m_dot->setFixedSize(10, 10);
    m_dot->move(30, 22);
    m_headline = new QLabel(this);
    m_headline->setObjectName(QStringLiteral("CourseTreeTopLevelItem_headline"));
    m_headline->setTextFormat(Qt::PlainText);
    m_headline->move(52, 17);
    setDay(dayText, future);
}

CourseTreeTopLevelItemWidget::~CourseTreeTopLevelItemWidget() = default;

// Runs once, from the constructor: a second call for today would connect the dot's click again,
// and each click would then bounce twice. The date stays at the end of the headline because
// shownDays reads it back from there.
void CourseTreeTopLevelItemWidget::setDay(const QString &dayText, bool future)
{
    const QDate day = QDate::fromString(dayText, kDayFormat);
    const QDate today = courseDayToday();
    m_headline->setText(courseDayText(day, today) + QStringLiteral("  ") + dayText);
    m_headline->adjustSize();
    if (day == today && future) {
        m_dot->setColor(kTodayColor);
        m_dot->setCursor(Qt::PointingHandCursor);
        RoundCornerMark *dot = m_dot;
        connect(m_dot, &RoundCornerMark::clicked, this, [dot] { dot->bounceTo(dot->pos(), QPoint(0, dot->y())); });
    } else {
        m_dot->setColor(kOtherDayColor);
        m_dot->setCursor(Qt::ArrowCursor);
    }
}

// ---------------------------------------------------------------- day content

CourseTreeContentItemWidget::CourseTreeContentItemWidget(const CourseObjectList &courses, bool future,
                                                         QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CourseTreeContentItem"));
    m_layout = new FlowLayout(this, -1, 20, 30);
    m_layout->setContentsMargins(44, 7, 0, 13);
    // The width has to be fixed before the cards are measured: heightForWidth below wraps them at
    // width(), and a later change of width would leave the fixed height wrong.
    setFixedWidth(fitLength(kContentDesignWidth));
    for (const QSharedPointer<CourseInfoObject> &course : courses) {
        CourseInfoBoxWidget *card = future ? new CourseInfoBoxWidget(this) : new CourseInfoHistoryBoxWidget(this);
        card->setCourse(course);
        m_layout->addWidget(card);
        connect(card, &CourseInfoBoxWidget::infoBoxDeleted, this, &CourseTreeContentItemWidget::slotInfoBoxDeleted);
        ++m_cardCount;
    }
    setFixedHeight(m_layout->heightForWidth(width()));
}

CourseTreeContentItemWidget::~CourseTreeContentItemWidget() = default;

// Handles the end of one card and reports it upwards with one signal: three cards ending in turn
// give deleteBox, deleteBox, destroy. The new height is set before the signal, since the tree
// measures the row again in answer to deleteBox. A direct call has no sender and does nothing.
void CourseTreeContentItemWidget::slotInfoBoxDeleted()
{
    auto *card = qobject_cast<CourseInfoBoxWidget *>(sender());
    if (!card || card->parentWidget() != this)
        return;
    // A card tells its end once; a second report must not count twice.
    disconnect(card, &CourseInfoBoxWidget::infoBoxDeleted, this, &CourseTreeContentItemWidget::slotInfoBoxDeleted);
    m_layout->removeWidget(card);
    card->hide();
    card->deleteLater();
    setFixedHeight(m_layout->heightForWidth(width()));
    const int before = m_cardCount--;
    if (before == 1)
        emit destroy();
    else
        emit deleteBox();
}

// ---------------------------------------------------------------- tree

CourseTreeWidget::CourseTreeWidget(QWidget *parent)
    : QTreeWidget(parent)
{
    registerTreeTypes();
    setObjectName(QStringLiteral("CourseTreeWidget"));
    setHeaderHidden(true);
    setColumnCount(1);
    setIndentation(10);
    setRootIsDecorated(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // This stops the user from folding a day; expandItem and collapseItem still work from code,
    // and the tree relies on them to open rows and to measure them again.
    setItemsExpandable(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(5);
    verticalScrollBar()->installEventFilter(this);
    // Row order comes from the insert position alone and must match the map's order, so the view
    // may not sort.
    setSortingEnabled(false);
    setAutoScroll(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
}

CourseTreeWidget::~CourseTreeWidget() = default;

// A reference to the holder's live map, not a snapshot: positions and iterators taken from it hold
// only until the holder next adds or removes a day.
const CourseDataMap &CourseTreeWidget::courseData() const
{
    return CourseDataHolder::instance()->courseData();
}

void CourseTreeWidget::showAllDays()
{
    const int days = courseData().size();
    if (m_shownCount < days)
        showMoreDays(days);
}

void CourseTreeWidget::initialize()
{
    connectSources();
    showMoreDays(kFirstDays);
}

bool CourseTreeWidget::isEmpty() const
{
    return courseData().isEmpty();
}

void CourseTreeWidget::search(const QString &)
{
}

// Unique connections let this run again without a course being handled twice. No deletion signal
// is needed here, since the cards report their own end through createDayContent's connections.
void CourseTreeWidget::connectSources()
{
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &CourseTreeWidget::onVerScrollBarMoved,
            Qt::UniqueConnection);
    connect(CourseDataHolder::instance(), &CourseDataHolder::courseAdded, this, &CourseTreeWidget::onCourseAdded,
            Qt::UniqueConnection);
}

bool CourseTreeWidget::keyAt(const CourseDataMap &days, int position, SortableDateString *key)
{
    if (position < 0 || position >= days.size())
        return false;
    *key = std::next(days.constBegin(), position).key();
    return true;
}

// Appends up to `count` days, starting at the first hidden one. With 3 of 5 days shown, a count of
// 1 adds the day at position 3, and a count of 5 adds positions 3 and 4 and stops at the map's
// end. The early return also keeps std::next from stepping past the end.
void CourseTreeWidget::showMoreDays(int count)
{
    const CourseDataMap &days = courseData();
    if (m_shownCount >= days.size())
        return;
    auto it = std::next(days.constBegin(), m_shownCount);
    for (int i = 0; i < count && it != days.constEnd(); ++i, ++it)
        addDayGroup(it.key(), it.value(), m_shownCount);
}

// A list that fits its view has value 0 and maximum 0, which counts as the bottom, so a wheel turn
// pages in a day even where nothing can scroll.
void CourseTreeWidget::onScrolled()
{
    const QScrollBar *bar = verticalScrollBar();
    if (bar->value() >= bar->maximum() && m_shownCount < courseData().size())
        showMoreDays(1);
}

SortableDateString CourseTreeWidget::dayKeyOf(const CourseInfoObject &course) const
{
    return courseDayKey(course.info.course_time, isFutureTree() ? DayOrder::Ascending : DayOrder::Descending);
}

// Expects the holder to have filed the course already: the day is looked up in the map, and a
// course whose day is not found there adds no row.
void CourseTreeWidget::onCourseAdded(QSharedPointer<CourseInfoObject> course)
{
    if (!course)
        return;
    const SortableDateString key = dayKeyOf(*course);
    const CourseDataMap &days = courseData();
    const auto day = days.constFind(key);
    bool beyondShown = false;
    if (day != days.constEnd()) {
        const int position = int(std::distance(days.constBegin(), day));
        if (QTreeWidgetItem *header = m_dayIndex.value(key.date)) {
            replaceDayContent(header, key, day.value());
        } else if (m_shownCount > 2) {
            // The map already holds the new day, so position m_shownCount tells whether it falls
            // among the shown ones. With days A, C, D shown and B added, position 3 is now D; B
            // sorts before D and goes in at row 1. Had E been added, position 3 would be E itself,
            // which is not less than itself, so it stays hidden.
            SortableDateString firstHidden;
            if (keyAt(days, m_shownCount, &firstHidden) && key < firstHidden)
                addDayGroup(key, day.value(), position);
            else
                beyondShown = true;
        } else {
            addDayGroup(key, day.value(), position);
        }
    }
    // A user already at the bottom would get no further scroll to reveal the day, so the first
    // hidden day is shown at once.
    const QScrollBar *bar = verticalScrollBar();
    if (beyondShown && bar->value() >= bar->maximum())
        showMoreDays(1);
    updateGeometries();
}

void CourseTreeWidget::addDayGroup(const SortableDateString &key, const CourseObjectList &courses, int index)
{
    // An index outside the shown rows means append, so the rows stay without gaps.
    if (index < 0 || index > m_shownCount)
        index = m_shownCount;
    auto *header = new QTreeWidgetItem();
    // An item must be in the tree before setItemWidget or expandItem can find its row, hence the
    // insert first, and the child joined to its header before it gets its widget.
    insertTopLevelItem(index, header);
    setItemWidget(header, 0, new CourseTreeTopLevelItemWidget(key.date, isFutureTree(), this));
    header->setFlags(Qt::ItemIsEnabled);
    auto *child = new QTreeWidgetItem();
    child->setFlags(Qt::ItemIsEnabled);
    header->addChild(child);
    setItemWidget(child, 0, createDayContent(header, key, courses));
    expandItem(header);
    ++m_shownCount;
    m_dayIndex.insert(key.date, header);
}

// Without connectContent the day's content widget is not wired to this tree, so a card that ends
// does not remove the row or page in another day. The filter tree uses this form, as it rebuilds
// its rows from a new search instead.
void CourseTreeWidget::appendDayGroup(const SortableDateString &key, const CourseObjectList &courses,
                                      bool connectContent)
{
    if (connectContent) {
        addDayGroup(key, courses, m_shownCount);
        return;
    }
    auto *header = new QTreeWidgetItem();
    addTopLevelItem(header);
    setItemWidget(header, 0, new CourseTreeTopLevelItemWidget(key.date, isFutureTree(), this));
    header->setFlags(Qt::ItemIsEnabled);
    auto *child = new QTreeWidgetItem();
    child->setFlags(Qt::ItemIsEnabled);
    header->addChild(child);
    setItemWidget(child, 0, new CourseTreeContentItemWidget(courses, isFutureTree(), this));
    expandItem(header);
    ++m_shownCount;
    m_dayIndex.insert(key.date, header);
}

// The connections capture the bare header pointer, so whoever deletes the header item must first
// disconnect the content from this tree.
CourseTreeContentItemWidget *CourseTreeWidget::createDayContent(QTreeWidgetItem *header,
                                                                const SortableDateString &key,
                                                                const CourseObjectList &courses)
{
    auto *content = new CourseTreeContentItemWidget(courses, isFutureTree(), this);
    connect(content, &CourseTreeContentItemWidget::destroy, this,
            [this, header, key] { slotContentWidgetDestory(header, key); });
    connect(content, &CourseTreeContentItemWidget::deleteBox, this, [this, header] {
        // Collapsing and expanding makes the row take the content's new height.
        QScrollBar *bar = verticalScrollBar();
        // Collapsing shortens the list and may pull the scroll position up, so the position is
        // saved and put back.
        const int value = bar->value();
        collapseItem(header);
        expandItem(header);
        bar->setValue(value);
    });
    return content;
}

void CourseTreeWidget::replaceDayContent(QTreeWidgetItem *header, const SortableDateString &key,
                                         const CourseObjectList &courses)
{
    QTreeWidgetItem *child = header->child(0);
    if (!child)
        return;
    // The view deletes the content it replaces (later), and its cards with it; until then its
    // cards must not report to this tree.
    if (QWidget *old = itemWidget(child, 0))
        old->disconnect(this);
    setItemWidget(child, 0, createDayContent(header, key, courses));
    QScrollBar *bar = verticalScrollBar();
    const int value = bar->value();
    collapseItem(header);
    expandItem(header);
    bar->setValue(value);
}

// Drops an emptied day and pages in the next hidden one. The count works as a map position only if
// the holder has already removed the day: with A, B, C shown and B gone, the count falls to 2 and
// position 2 of A, C, D is D. Were B still in the map, position 2 would be C, and C would be shown
// twice.
void CourseTreeWidget::slotContentWidgetDestory(QTreeWidgetItem *topItem, SortableDateString key)
{
    const int index = indexOfTopLevelItem(topItem);
    if (index < 0)
        return;
    // The widgets go with deleteLater: this runs inside the last card's own signal.
    if (QTreeWidgetItem *child = topItem->child(0)) {
        if (QWidget *content = itemWidget(child, 0))
            content->disconnect(this);
        removeItemWidget(child, 0);
    }
    removeItemWidget(topItem, 0);
    delete takeTopLevelItem(index);
    --m_shownCount;
    m_dayIndex.remove(key.date);
    showMoreDays(1);
}

// Widgets are released before clear() deletes the items they are looked up by, and the count
// returns to 0 so that paging starts again from the first day.
void CourseTreeWidget::clearTree()
{
    for (QTreeWidgetItem *header : qAsConst(m_dayIndex)) {
        if (QWidget *widget = itemWidget(header, 0))
            widget->deleteLater();
        if (QTreeWidgetItem *child = header->child(0)) {
            // Its header item goes now: a card that ends before the content is gone must not
            // reach it.
            if (QWidget *widget = itemWidget(child, 0)) {
                widget->disconnect(this);
                widget->deleteLater();
            }
        }
    }
    m_dayIndex.clear();
    m_shownCount = 0;
    clear();
}

void CourseTreeWidget::scrollToCourseDay(const QSharedPointer<CourseInfoObject> &course)
{
    if (!course)
        return;
    if (QTreeWidgetItem *header = m_dayIndex.value(dayKeyOf(*course).date))
        scrollToItem(header, QAbstractItemView::PositionAtTop);
}

// Replaces the view's own wheel handling. A usual notch of 120 times 0.25 moves 30 pixels, and a
// positive delta scrolls up. onScrolled runs after the move so that it sees whether the bottom was
// reached.
void CourseTreeWidget::wheelEvent(QWheelEvent *event)
{
    event->accept();
    const QPoint delta = event->angleDelta();
    if (delta.y() == 0)
        return;
    QScrollBar *bar = verticalScrollBar();
    const int step = qRound(delta.y() * kWheelFactor);
    bar->setValue(std::min(bar->value() - step, bar->maximum()));
    onScrolled();
}

QStringList CourseTreeWidget::shownDays() const
{
    QStringList days;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (auto *header = qobject_cast<CourseTreeTopLevelItemWidget *>(itemWidget(topLevelItem(i), 0))) {
            const QString headline = header->headline()->text();
            // The date holds no space, so what follows the last space is the date, whatever the
            // day text before it.
            days << headline.mid(headline.lastIndexOf(QLatin1Char(' ')) + 1);
        }
    }
    return days;
}

CourseTreeTopLevelItemWidget *CourseTreeWidget::dayHeader(const QString &date) const
{
    QTreeWidgetItem *header = m_dayIndex.value(date);
    return header ? qobject_cast<CourseTreeTopLevelItemWidget *>(itemWidget(header, 0)) : nullptr;
}

CourseTreeContentItemWidget *CourseTreeWidget::dayContent(const QString &date) const
{
    QTreeWidgetItem *header = m_dayIndex.value(date);
    QTreeWidgetItem *child = header ? header->child(0) : nullptr;
    return child ? qobject_cast<CourseTreeContentItemWidget *>(itemWidget(child, 0)) : nullptr;
}

// ---------------------------------------------------------------- filter tree

CourseTreeWithFilter::CourseTreeWithFilter(QWidget *parent)
    : CourseTreeWidget(parent)
{
    // The future list never calls this tree's initialize.
    connectSources();
}

CourseTreeWithFilter::~CourseTreeWithFilter() = default;

// Listens to sliderMoved, so days are paged in while the slider is being dragged, where the plain
// tree waits for its release.
void CourseTreeWithFilter::connectSources()
{
    connect(verticalScrollBar(), &QScrollBar::sliderMoved, this, &CourseTreeWidget::onVerScrollBarMoved,
            Qt::UniqueConnection);
    CourseDataHolder *holder = CourseDataHolder::instance();
    connect(holder, &CourseDataHolder::courseAdded, this, &CourseTreeWithFilter::onCourseAdded, Qt::UniqueConnection);
    connect(holder, &CourseDataHolder::courseDeleted, this, &CourseTreeWithFilter::onCourseDeleted,
            Qt::UniqueConnection);
}

// Leaves m_filterText alone: researchAfterChange passes that very string by reference through
// fullSearch, and clearing it here would make every name match.
void CourseTreeWithFilter::clearResults()
{
    clearTree();
    m_results.clear();
}

// A text that extends the last one can only lose matches, so "ma" to "mat" filters the present
// results, while "ma" to "at" reads the whole schedule again. The same text again just repeats the
// count. An empty text drops the rows and reports FilterCleared instead of a count.
void CourseTreeWithFilter::search(const QString &text)
{
    if (text.isEmpty()) {
        m_filterText.clear();
        clearResults();
        emit filterStateChanged(FilterState::FilterCleared);
        return;
    }
    if (text != m_filterText) {
        if (m_filterText.isEmpty() || !text.startsWith(m_filterText, Qt::CaseSensitive))
            fullSearch(text);
        else
            narrowSearch(text);
        if (!m_results.isEmpty())
            showMoreDays(kFirstDays);
    }
    // The count is of days with a match, not of courses: four matching courses on two days give 2.
    emit resultChanged(m_results.size());
}

void CourseTreeWithFilter::fullSearch(const QString &text)
{
    m_filterText = text;
    clearResults();
    const CourseDataMap &days = courseData();
    for (auto day = days.constBegin(); day != days.constEnd(); ++day) {
        for (const QSharedPointer<CourseInfoObject> &course : day.value()) {
            // The day's entry is created by its first match, so no day without a match gets a
            // header.
            if (course->info.course_name.contains(text, Qt::CaseSensitive))
                m_results[day.key()].append(course);
        }
    }
}

void CourseTreeWithFilter::narrowSearch(const QString &text)
{
    m_filterText = text;
    // The rows go first because m_shownCount is a position in m_results, which the loop below
    // shortens.
    clearTree();
    for (auto day = m_results.begin(); day != m_results.end();) {
        day->erase(std::remove_if(day->begin(), day->end(),
                                  [&text](const QSharedPointer<CourseInfoObject> &course) {
                                      return !course->info.course_name.contains(text, Qt::CaseSensitive);
                                  }),
                   day->end());
        day = day->isEmpty() ? m_results.erase(day) : std::next(day);
    }
}

void CourseTreeWithFilter::showMoreDays(int count)
{
    if (m_shownCount >= m_results.size())
        return;
    auto it = std::next(m_results.constBegin(), m_shownCount);
    for (int i = 0; i < count && it != m_results.constEnd(); ++i, ++it)
        appendDayGroup(it.key(), it.value(), false);
}

// Searches the whole schedule, since narrowing the old results could not find an added course. The
// rows start again from the first three days.
void CourseTreeWithFilter::researchAfterChange()
{
    if (m_filterText.isEmpty())
        return;
    fullSearch(m_filterText);
    if (!m_results.isEmpty())
        showMoreDays(kFirstDays);
    emit resultChanged(m_results.size());
}

void CourseTreeWithFilter::onCourseAdded(QSharedPointer<CourseInfoObject>)
{
    researchAfterChange();
}

void CourseTreeWithFilter::onCourseDeleted(QSharedPointer<const CourseInfoObject>)
{
    researchAfterChange();
}

} // namespace OV
