/*
 * Holds the supervisor's class list, cuts it into pages and works out how many tiles fit on the
 * screen. A fetched reply replaces the list, pushed notices then edit it, and listeners get the
 * resulting page through signals. Two managers work side by side, the full list and the
 * one-subject list it owns, and both hear the same notices. While a subject is chosen the full
 * list takes notices silently and the filtered one reports, its signals passed on as the full
 * manager's own. The page size follows from a grid cached for the whole process.
 */
#include "orvane/supervisionwindow/supervisioncoursedata.h"

#include "base/debugutils.h"
#include "orvane/websocket/websocketjobdispatcher.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace OV {

namespace {

SupervisionGrid g_grid;
bool g_gridComputed = false;
QSize g_testScreen;

// With neither a test size nor a primary screen this is an invalid QSize of -1 x -1, from which
// supervisionGridFor gets 0 columns and 0 rows.
QSize availableSize()
{
    if (!g_testScreen.isEmpty())
        return g_testScreen;
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableSize() : QSize();
}

// The slots are named through the base class but are virtual, so a subclass's override runs. Each
// manager connects itself from its constructor, which is why the full list and the filtered list
// both receive a notice.
void connectPushes(SupervisionPageManager *manager)
{
    auto *agent = WebSocketJobDispatcher::instance()->courseDispatchAgent();
    QObject::connect(agent, &WebSocketCourseDispatchAgent::supervisionCourseAddedNotify, manager,
                     &SupervisionPageManager::onCourseStarted);
    QObject::connect(agent, &WebSocketCourseDispatchAgent::supervisionCourseRemovedNotify, manager,
                     &SupervisionPageManager::onCourseFinished);
}

int indexOfCourse(const QList<SupervisionCourseInfo> &list, const QString &courseId)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).course_id == courseId)
            return i;
    }
    return -1;
}

} // namespace

// Integer division drops a tile that does not fit whole. For 1920 x 1040: columns (1920 - 4) / 164
// = 11, rows (1040 - 34 - 8 - 50 - 4) / 124 = 7, window 1841 x 980. std::max keeps the counts from
// going negative on a tiny screen.
SupervisionGrid supervisionGridFor(const QSize &available)
{
    SupervisionGrid grid;
    const int w = available.width();
    const int h = available.height();
    grid.columns = std::max(0, (w - kSupervisionSpacing) / (kSupervisionTileWidth + kSupervisionSpacing));
    grid.rows = std::max(0, (h - kSupervisionTitleHeight - kSupervisionVMargin - kSupervisionSelectorBand
                             - kSupervisionSpacing)
                                / (kSupervisionTileHeight + kSupervisionSpacing));
    const int width = (kSupervisionTileWidth + kSupervisionSpacing) * grid.columns + kSupervisionSpacing
                      + 2 * kSupervisionHMargin + 1;
    const int height = std::min((kSupervisionTileHeight + kSupervisionSpacing) * grid.rows + kSupervisionSpacing
                                    + 2 * kSupervisionVMargin
                                    + (kSupervisionTitleHeight + kSupervisionVMargin + kSupervisionSelectorBand),
                                h);
    grid.window = QSize(width, height);
    // Past the tile limit a fixed layout takes over: 2560 x 1400 would give 15 x 10 = 150 tiles
    // and gets 11 x 9 = 99.
    if (grid.columns * grid.rows > kSupervisionMostTiles) {
        grid.columns = 11;
        grid.rows = 9;
        grid.window = QSize(1841, 1224);
    }
    return grid;
}

int computeSupervisionGrid()
{
    g_grid = supervisionGridFor(availableSize());
    g_gridComputed = true;
    return g_grid.columns * g_grid.rows;
}

const SupervisionGrid &supervisionGrid()
{
    if (!g_gridComputed)
        computeSupervisionGrid();
    return g_grid;
}

// A cached grid without tiles is computed again, as a screen may have appeared since. A count
// under 25 becomes 24, so the result is never 0 and pageCount can divide by it: a 5 x 4 grid pages
// by 24, an 11 x 7 grid by 77.
int supervisionPageSize()
{
    int size = supervisionGrid().columns * supervisionGrid().rows;
    if (size < 1)
        size = computeSupervisionGrid();
    return size < 25 ? 24 : size;
}

// Both sides are halved before subtracting: a 1841 x 980 window on 1920 x 1040 lands at x = 960 -
// 920 = 40, y = 520 - 490 = 30. When the window takes the full height, y comes out as 0 and
// becomes -5.
QPoint supervisionWindowPosition()
{
    const QSize available = availableSize();
    const QSize window = supervisionGrid().window;
    const int x = std::max(0, available.width() / 2 - window.width() / 2);
    int y = std::max(0, available.height() / 2 - window.height() / 2);
    if (y < 1)
        y = -5;
    return QPoint(x, y);
}

void setSupervisionScreenForTest(const QSize &available)
{
    g_testScreen = available;
    g_gridComputed = false;
}

bool isValidSupervisionCourse(const SupervisionCourseInfo &info)
{
    return info.room_id >= 1 && info.host_uid != 0 && !info.course_id.isEmpty() && info.course_time != 0;
}

// --- pages ----------------------------------------------------------------------------------

SupervisionPageManager::SupervisionPageManager(QObject *parent)
    : QObject(parent)
    , m_client(new SupervisionHttpHelper(this))
{
    // A queued connection can copy this list type only once it is registered.
    qRegisterMetaType<QList<OV::SupervisionCourseInfo>>();
    connect(m_client, &SupervisionHttpHelper::fetchCourseFinished, this, &SupervisionPageManager::onCoursesFetched);
    connect(m_client, &SupervisionHttpHelper::fetchCourseNetError, this, &SupervisionPageManager::fetchCourseFailed);
    connectPushes(this);
}

// Rounds up, so a partly filled page counts: with pages of 24, 25 courses give (25 + 23) / 24 = 2.
// An empty list has 0 pages, not 1.
int SupervisionPageManager::pageCount() const
{
    const int size = supervisionPageSize();
    return (m_courses.size() + size - 1) / size;
}

QList<SupervisionCourseInfo> SupervisionPageManager::getPageData() const
{
    // An empty list has no pages while m_currentPage is 0, so that case is not reported; mid()
    // then returns an empty list. It also cuts the last page short: of 50 courses by 24, page 2
    // holds 2.
    const int count = pageCount();
    if (count != 0 && m_currentPage >= count)
        qLogAssertImpl(false, "SupervisionPageManager::getPageData wrong page");
    const int size = supervisionPageSize();
    return m_courses.mid(size * m_currentPage, size);
}

void SupervisionPageManager::onCoursesFetched(const QVector<SupervisionCourseInfo> &courses)
{
    // A reply is the whole list of running classes: what was listed before goes, and a course
    // the reply names twice is listed once.
    m_courses.clear();
    for (const SupervisionCourseInfo &info : courses) {
        // The later record wins but keeps the earlier one's place.
        const int at = indexOfCourse(m_courses, info.course_id);
        if (at >= 0)
            m_courses[at] = info;
        else
            m_courses.append(info);
    }
    // Sorting comes before the page is cut below. Courses with equal room ids keep the order of
    // the reply.
    std::stable_sort(m_courses.begin(), m_courses.end(),
                     [](const SupervisionCourseInfo &a, const SupervisionCourseInfo &b) { return a.room_id < b.room_id; });
    m_currentPage = 0;
    emit pageMateUpdated(0, pageCount(), getPageData());
}

void SupervisionPageManager::gotoNextPage()
{
    // Pages count from 0: with 2 pages, page 1 is the last, since 1 + 1 >= 2. An empty list is
    // refused as well.
    if (m_currentPage + 1 >= pageCount()) {
        qLogAssertImpl(false, "SupervisionPageManager::gotoNextPage wrong page");
        return;
    }
    ++m_currentPage;
    emit currentPageUpdated(getPageData());
}

void SupervisionPageManager::gotoPrevPage()
{
    if (m_currentPage < 1) {
        qLogAssertImpl(false, "SupervisionPageManager::gotoPrevPage wrong page");
        return;
    }
    --m_currentPage;
    emit currentPageUpdated(getPageData());
}

// The course keeps its position even if its room id changed, so no other course moves to another
// page. Only a course on the visible page causes a signal.
bool SupervisionPageManager::replaceListed(const SupervisionCourseInfo &info)
{
    const int at = indexOfCourse(m_courses, info.course_id);
    if (at < 0)
        return false;
    m_courses[at] = info;
    const int size = supervisionPageSize();
    if (at >= size * m_currentPage && at < size * (m_currentPage + 1))
        emit currentPageUpdatedWithoutAdvance(getPageData());
    return true;
}

void SupervisionPageManager::onCourseStarted(const SupervisionCourseInfo &info)
{
    if (!isValidSupervisionCourse(info))
        qLogAssertImpl(false, "SupervisionPageManager::onCourseStarted started info is invalid");
    // A class announced again (a second host admitted, a repeated notice) is the same class.
    if (replaceListed(info))
        return;
    // Compared with the count after the append: only a course that opens a new page raises it.
    const int before = pageCount();
    m_courses.append(info);
    const int after = pageCount();
    if (after != before)
        emit pageCountIncreased(after);
    // The new course sits at the end, so it is visible only when the current page is the last.
    // With 24 courses by 24 and page 0 shown, the next one makes 2 pages and page 0 stays
    // untouched; the very first course sends both signals.
    if (after == m_currentPage + 1)
        emit currentPageUpdatedWithoutAdvance(getPageData());
}

void SupervisionPageManager::onCourseFinished(const SupervisionCourseInfo &info)
{
    const int before = pageCount();
    const int at = indexOfCourse(m_courses, info.course_id);
    const int size = supervisionPageSize();
    // Taken before the clamp below, which may change m_currentPage. An unlisted course has at = -1
    // and so is never on the page.
    const bool onCurrent = at >= size * m_currentPage && at < size * (m_currentPage + 1);
    if (at >= 0)
        m_courses.removeAt(at);
    // Must come before getPageData(): with 25 courses by 24 and page 1 shown, losing one leaves a
    // single page, and the view has to fall back to page 0.
    clampCurrentPage();
    const int after = pageCount();
    if (after != before)
        emit pageMateUpdated(m_currentPage, after, getPageData());
    else if (at >= 0 && onCurrent)
        emit currentPageUpdatedWithoutAdvance(getPageData());
}

void SupervisionPageManager::appendQuietly(const SupervisionCourseInfo &info)
{
    const int at = indexOfCourse(m_courses, info.course_id);
    if (at >= 0)
        m_courses[at] = info;
    else
        m_courses.append(info);
}

void SupervisionPageManager::removeQuietly(const QString &courseId)
{
    const int at = indexOfCourse(m_courses, courseId);
    if (at >= 0)
        m_courses.removeAt(at);
    clampCurrentPage();
}

// Needed after each removal, so that m_currentPage names an existing page, or 0 when the list is
// empty.
void SupervisionPageManager::clampCurrentPage()
{
    const int count = pageCount();
    m_currentPage = count < 1 ? 0 : std::min(m_currentPage, count - 1);
}

// --- one subject ----------------------------------------------------------------------------

SupervisionFilteredData::SupervisionFilteredData(QObject *parent)
    : SupervisionPageManager(parent)
{
}

// Choosing the same subject again does nothing and sends no signal, so the page in view stays.
// Otherwise the matches are copied in the order of the full list, and from then on this copy is
// kept current by the notices alone.
void SupervisionFilteredData::setFilter(const QList<SupervisionCourseInfo> &all, int subject)
{
    if (subject == m_filter)
        return;
    m_filter = subject;
    m_courses.clear();
    for (const SupervisionCourseInfo &info : all) {
        if (info.subject == subject)
            m_courses.append(info);
    }
    m_currentPage = 0;
    emit pageMateUpdated(0, pageCount(), getPageData());
}

// Sends no signal: clearFilter() reports the full list's page right after.
void SupervisionFilteredData::clear()
{
    m_filter = -1;
    m_courses.clear();
    m_currentPage = 0;
}

void SupervisionFilteredData::onCourseStarted(const SupervisionCourseInfo &info)
{
    if (isFiltering() && info.subject == m_filter)
        SupervisionPageManager::onCourseStarted(info);
}

void SupervisionFilteredData::onCourseFinished(const SupervisionCourseInfo &info)
{
    // An end notice may carry no subject: the course id alone decides.
    if (isFiltering())
        SupervisionPageManager::onCourseFinished(info);
}

// --- all subjects ---------------------------------------------------------------------------

SupervisionCourseManager::SupervisionCourseManager(QObject *parent)
    : SupervisionPageManager(parent)
    , m_filtered(new SupervisionFilteredData(this))
{
    // Listeners connect to the full manager only and need not know which list is shown. A new page
    // signal in the base class must be forwarded here too, or it is lost while a subject is
    // chosen.
    connect(m_filtered, &SupervisionPageManager::pageCountIncreased, this, &SupervisionPageManager::pageCountIncreased);
    connect(m_filtered, &SupervisionPageManager::pageMateUpdated, this, &SupervisionPageManager::pageMateUpdated);
    connect(m_filtered, &SupervisionPageManager::currentPageUpdated, this, &SupervisionPageManager::currentPageUpdated);
    connect(m_filtered, &SupervisionPageManager::currentPageUpdatedWithoutAdvance, this,
            &SupervisionPageManager::currentPageUpdatedWithoutAdvance);
}

void SupervisionCourseManager::fetchCourses()
{
    m_client->fetchCourse();
}

void SupervisionCourseManager::setFilter(int subject)
{
    if (subject <= 0)
        qLogAssertImpl(false, "SupervisionCourseManager::setFilter wrong subject id");
    m_filtered->setFilter(m_courses, subject);
}

// The filter goes first, so that page moves and notices reach the full list again by the time
// listeners hear of its first page.
void SupervisionCourseManager::clearFilter()
{
    m_filtered->clear();
    m_currentPage = 0;
    emit pageMateUpdated(0, pageCount(), getPageData());
}

// The two lists keep separate page numbers: while filtering, currentPage() of this object does not
// move, and the page in view is that of filteredData().
void SupervisionCourseManager::gotoNextPage()
{
    if (m_filtered->isFiltering())
        m_filtered->gotoNextPage();
    else
        SupervisionPageManager::gotoNextPage();
}

void SupervisionCourseManager::gotoPrevPage()
{
    if (m_filtered->isFiltering())
        m_filtered->gotoPrevPage();
    else
        SupervisionPageManager::gotoPrevPage();
}

// While filtering, the full list still has to follow the notices, because clearFilter() shows it
// without fetching again. A signal from here would replace the subject's page in the view.
void SupervisionCourseManager::onCourseStarted(const SupervisionCourseInfo &info)
{
    if (m_filtered->isFiltering()) {
        appendQuietly(info);
        return;
    }
    SupervisionPageManager::onCourseStarted(info);
}

void SupervisionCourseManager::onCourseFinished(const SupervisionCourseInfo &info)
{
    // The quiet removal also clamps the hidden page number, so it stays within the shrunken full
    // list.
    if (m_filtered->isFiltering()) {
        removeQuietly(info.course_id);
        return;
    }
    SupervisionPageManager::onCourseFinished(info);
}

} // namespace OV
