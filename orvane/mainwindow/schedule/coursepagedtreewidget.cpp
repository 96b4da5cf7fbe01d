/*
 * Shows past courses by day in a tree that grows page by page from a paged data holder. Near the
 * bottom onScrolled asks for the next page, and the answer comes back through slotDataModify or
 * onNetError, which both clear m_loadingMore so that the next request can start. A loading row
 * closes the tree while pages remain, and is taken out and put back around each change. The search
 * tree reuses this with the filter as its holder, starts empty and reports its results to the
 * list.
 */
#include "orvane/mainwindow/schedule/coursepagedtreewidget.h"

#include "base/locale.h"
#include "base/widgets/labels.h"
#include "base/widgets/toastwidget.h"
#include "orvane/mainwindow/schedule/data/coursepageddataholder.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QMovie>
#include <QScrollBar>

namespace OV {

namespace {

constexpr int kToastMs = 3000;
const QString kLoadingMovie = QStringLiteral(":/Image/Content/schedule/loading.gif");

} // namespace

// ---------------------------------------------------------------- loading row

CourseTreeLoadingItemWidget::CourseTreeLoadingItemWidget(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CourseTreeLoadingItem"));
    setFixedHeight(kHeight);
    m_label = new MovieLabel(this);
    m_label->disableAutoPlay();
    m_movie = new QMovie(kLoadingMovie, QByteArray(), this);
    m_label->setMovie(m_movie);
    // Loads the first frame, without which currentImage has no size for the label. The movie then
    // stands still until onScrolled starts it.
    m_movie->jumpToFrame(0);
    const QSize size = m_movie->currentImage().size();
    if (size.isValid())
        m_label->setFixedSize(size);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch(1);
    layout->addWidget(m_label);
    layout->addStretch(1);
}

CourseTreeLoadingItemWidget::~CourseTreeLoadingItemWidget() = default;

// ---------------------------------------------------------------- paged tree

CoursePagedTreeWidget::CoursePagedTreeWidget(QWidget *parent)
    : CoursePagedTreeWidget(CoursePagedDataHolder::instance(), parent)
{
}

CoursePagedTreeWidget::CoursePagedTreeWidget(CoursePagedDataHolder *source, QWidget *parent)
    : CourseTreeWidget(parent)
    , m_source(source)
{
}

CoursePagedTreeWidget::~CoursePagedTreeWidget() = default;

const CourseDataMap &CoursePagedTreeWidget::courseData() const
{
    return m_source->courseData();
}

bool CoursePagedTreeWidget::allPagesLoaded() const
{
    return m_source->isAllLoaded();
}

bool CoursePagedTreeWidget::fetchNextPage()
{
    return m_source->fetchNextPage();
}

const CourseObjectList *CoursePagedTreeWidget::coursesOfDay(const SortableDateString &key) const
{
    return m_source->coursesOfDay(key);
}

int CoursePagedTreeWidget::dayIndex(const SortableDateString &key) const
{
    return m_source->dayIndex(key);
}

void CoursePagedTreeWidget::showAllDays()
{
    CourseTreeWidget::showAllDays();
    if (!allPagesLoaded())
        appendLoadingRow();
}

void CoursePagedTreeWidget::initialize()
{
    showAllDays();
    connectSources();
}

void CoursePagedTreeWidget::connectSources()
{
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &CourseTreeWidget::onVerScrollBarMoved,
            Qt::UniqueConnection);
    connect(m_source, &CoursePagedDataHolder::dataModify, this, &CoursePagedTreeWidget::slotDataModify,
            Qt::UniqueConnection);
    connect(m_source, &CoursePagedDataHolder::netError, this, &CoursePagedTreeWidget::onNetError,
            Qt::UniqueConnection);
}

CourseTreeLoadingItemWidget *CoursePagedTreeWidget::loadingRow() const
{
    return m_loadingItem ? qobject_cast<CourseTreeLoadingItemWidget *>(itemWidget(m_loadingItem, 0)) : nullptr;
}

void CoursePagedTreeWidget::appendLoadingRow()
{
    if (m_loadingItem)
        return;
    m_loadingItem = new QTreeWidgetItem();
    m_loadingItem->setFlags(Qt::ItemIsEnabled);
    // With m_shownCount at 5 the row becomes top-level item 5, after items 0 to 4. It has to be in
    // the tree before setItemWidget, which needs an item the tree knows.
    insertTopLevelItem(m_shownCount, m_loadingItem);
    setItemWidget(m_loadingItem, 0, new CourseTreeLoadingItemWidget(this));
}

void CoursePagedTreeWidget::removeLoadingRow()
{
    if (!m_loadingItem)
        return;
    removeItemWidget(m_loadingItem, 0);
    const int index = indexOfTopLevelItem(m_loadingItem);
    if (index >= 0)
        delete takeTopLevelItem(index);
    m_loadingItem = nullptr;
}

void CoursePagedTreeWidget::clearTree()
{
    // Goes first, so that m_loadingItem is not left pointing to an item the base has cleared.
    removeLoadingRow();
    CourseTreeWidget::clearTree();
}

void CoursePagedTreeWidget::onScrolled()
{
    const QScrollBar *bar = verticalScrollBar();
    // With a maximum of 1000 the request starts at 940. A list too short to scroll has a maximum
    // of 0 and passes this distance test at once, so a short first page can still be followed by
    // more.
    if (bar->value() < bar->maximum() - kFetchMargin || m_loadingMore)
        return;
    if (fetchNextPage()) {
        m_loadingMore = true;
        // The row is missing after a failed page; the request still runs, and applyDataModify puts
        // the row back if pages remain.
        if (CourseTreeLoadingItemWidget *row = loadingRow())
            row->movieLabel()->startMovie();
    } else {
        removeLoadingRow();
    }
}

void CoursePagedTreeWidget::slotDataModify(CourseDataMap &courses)
{
    applyDataModify(courses);
    m_loadingMore = false;
}

void CoursePagedTreeWidget::applyDataModify(const CourseDataMap &changed)
{
    // Days are inserted by their index in the holder, so the loading row must not stand among
    // them; it returns at the end only if pages remain.
    removeLoadingRow();
    for (auto day = changed.constBegin(); day != changed.constEnd(); ++day) {
        if (day.value().isEmpty())
            continue;
        if (QTreeWidgetItem *header = m_dayIndex.value(day.key().date)) {
            // A day that spans two pages is shown whole.
            if (const CourseObjectList *held = coursesOfDay(day.key()))
                replaceDayContent(header, day.key(), *held);
        } else {
            addDayGroup(day.key(), day.value(), dayIndex(day.key()));
        }
    }
    if (!allPagesLoaded())
        appendLoadingRow();
}

void CoursePagedTreeWidget::onNetError(int code, QString msg)
{
    qInfo().noquote() << QStringLiteral("CoursePagedTreeWidget: page failed, code") << code << msg;
    m_loadingMore = false;
    removeLoadingRow();
    ToastWidget::showToast(this, Locale::instance().GetStringFromID(QStringLiteral("IDS_COURSE_PAGED_NET_ERROR")),
                           kToastMs);
}

// ---------------------------------------------------------------- search results

CoursePagedTreeWithFilter::CoursePagedTreeWithFilter(QWidget *parent)
    : CoursePagedTreeWidget(CoursePagedDataFilter::instance(), parent)
{
}

CoursePagedTreeWithFilter::~CoursePagedTreeWithFilter() = default;

void CoursePagedTreeWithFilter::initialize()
{
    connectSources();
}

void CoursePagedTreeWithFilter::connectSources()
{
    // The bar is left unconnected: only a wheel step near the bottom loads more results.
    auto *filter = static_cast<CoursePagedDataFilter *>(m_source);
    connect(filter, &CoursePagedDataHolder::dataModify, this, &CoursePagedTreeWithFilter::slotDataModify,
            Qt::UniqueConnection);
    // Qt::UniqueConnection does not work with a lambda, so initialize may run only once per tree,
    // as in createFilterTree.
    connect(filter, &CoursePagedDataFilter::searchResultEmpty, this, [this] { emit filterResultChanged(0); });
    connect(filter, &CoursePagedDataHolder::netError, this, &CoursePagedTreeWidget::onNetError,
            Qt::UniqueConnection);
}

void CoursePagedTreeWithFilter::search(const QString &text)
{
    m_searchText = text;
    verticalScrollBar()->setValue(0);
    // The old rows and the loading flag go before the search starts: a page still awaited for the
    // former text would otherwise block paging in the new results.
    clearTree();
    m_loadingMore = false;
    static_cast<CoursePagedDataFilter *>(m_source)->search(text);
}

void CoursePagedTreeWithFilter::slotDataModify(CourseDataMap &courses)
{
    // The tree is updated first, because the list answers the signal by asking whether the tree is
    // empty. The count is of days, not courses: 12 courses on 3 days give 3.
    CoursePagedTreeWidget::slotDataModify(courses);
    emit filterResultChanged(m_source->courseData().size());
}

} // namespace OV
