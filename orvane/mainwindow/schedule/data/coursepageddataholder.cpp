/*
 * Loads the course history backwards from its newest page and merges each page into one map of
 * days; the filter reuses the same paging for a search by name. A round begins with a new client,
 * the totals reply sets m_nextPageIndex to the last page, and each fetch steps it down until it
 * reaches 0. startRound() has to come before the first request of a round, because dropping the
 * old client is what keeps late replies out. Websocket notices either change held courses in place
 * or call refresh().
 */
#include "orvane/mainwindow/schedule/data/coursepageddataholder.h"

#include "orvane/websocket/websocketjobdispatcher.h"

#include <QDebug>

#include <algorithm>
#include <limits>

namespace OV {

namespace {

void registerPagedTypes()
{
    // The static initialiser runs the registration once, however many holders are built.
    static const bool done = [] {
        qRegisterMetaType<CourseDataMap>();
        qRegisterMetaType<SortableDateString>();
        return true;
    }();
    Q_UNUSED(done)
}

} // namespace

// ---------------------------------------------------------------- history

CoursePagedDataHolder *CoursePagedDataHolder::instance()
{
    static CoursePagedDataHolder holder;
    return &holder;
}

CoursePagedDataHolder::CoursePagedDataHolder(QObject *parent)
    : QObject(parent)
{
    registerPagedTypes();
    startRound();
    WebSocketCourseDispatchAgent *agent = WebSocketJobDispatcher::instance()->courseDispatchAgent();
    connect(agent, &WebSocketCourseDispatchAgent::historyCourseUpdateNotify, this,
            &CoursePagedDataHolder::slotCourseUpdated);
    connect(agent, &WebSocketCourseDispatchAgent::historyCourseDeleteNotify, this,
            &CoursePagedDataHolder::slotCourseDeleted);
    connect(agent, &WebSocketCourseDispatchAgent::historyListUpdatedNotify, this,
            &CoursePagedDataHolder::slotListUpdated);
}

void CoursePagedDataHolder::startRound()
{
    if (m_http) {
        // deleteLater() leaves the old client alive until the event loop runs, so without the
        // disconnect a late reply could still reach the slots of the new round.
        disconnect(m_http, nullptr, this, nullptr);
        m_http->deleteLater();
    }
    m_http = new CourseHttpHelper(this);
    connectClient(m_http);
}

void CoursePagedDataHolder::connectClient(CourseHttpHelper *client)
{
    connect(client, &CourseHttpHelper::getCoursePagedMetaReply, this, &CoursePagedDataHolder::slotGetPagedMetaReply);
    connect(client, &CourseHttpHelper::getPageIndexCoursesReply, this,
            &CoursePagedDataHolder::slotGetPageCoursesReply);
    connect(client, &CourseHttpHelper::getCoursePagedMetaNetError, this, &CoursePagedDataHolder::onFetchDataNetError);
    connect(client, &CourseHttpHelper::getPageIndexCoursesNetError, this,
            &CoursePagedDataHolder::onFetchDataNetError);
}

void CoursePagedDataHolder::resetPaging()
{
    m_days.clear();
    m_courseTotal = 0;
    m_pageTotal = 0;
    m_nextPageIndex = 0;
    m_pageSize = 0;
}

void CoursePagedDataHolder::refresh()
{
    startRound();
    // Stays set until the refresh is complete or has failed; slotGetPageCoursesReply() reads it to
    // choose between refreshDone and dataModify.
    m_loading = true;
    resetPaging();
    GetCoursePagedMetaRequest request;
    request.type = 1;
    m_http->getCoursePagedMeta(request);
}

const CourseObjectList *CoursePagedDataHolder::coursesOfDay(const SortableDateString &day) const
{
    const auto it = m_days.constFind(day);
    return it == m_days.constEnd() ? nullptr : &it.value();
}

int CoursePagedDataHolder::dayIndex(const SortableDateString &day) const
{
    const auto it = m_days.constFind(day);
    // The third held day gives 2. The distance is found by walking the map, so the cost grows with
    // the day's position.
    return it == m_days.constEnd() ? -1 : int(std::distance(m_days.constBegin(), it));
}

bool CoursePagedDataHolder::canFetchNextPage() const
{
    // resetPaging() leaves the total, page size and index at 0, so no page can be asked for before
    // a totals reply has been taken.
    return m_courseTotal != 0 && m_pageSize != 0 && m_nextPageIndex != 0 && m_days.size() != m_courseTotal;
}

bool CoursePagedDataHolder::fetchNextPage()
{
    if (!canFetchNextPage())
        return false;
    // Stepped down before sending, so two calls in a row ask for different pages. With 5 pages the
    // index starts at 4, the page that came with the totals, and the first call asks for page 3.
    --m_nextPageIndex;
    GetPageIndexCoursesRequest request;
    request.offset = quint32(m_nextPageIndex);
    request.version = 1;
    m_http->getPageIndexCourse(request);
    return true;
}

bool CoursePagedDataHolder::takeTotals(const GetCoursePagedMetaResponse &resp, const char *where)
{
    // The counts arrive unsigned: a negative number in the reply shows up above INT_MAX.
    const auto fits = [](quint32 value) { return value <= quint32(std::numeric_limits<int>::max()); };
    if (!resp.course_list_present || resp.course_total < 0 || !fits(resp.page_total) || !fits(resp.page_size)) {
        // The page counts are turned back to signed for the log, so 4294967295 is printed as -1.
        qWarning().noquote() << QStringLiteral("%1, unreadable reply dropped: list:%2 total:%3 pages:%4 size:%5")
                                    .arg(QLatin1String(where))
                                    .arg(resp.course_list_present ? 1 : 0)
                                    .arg(resp.course_total)
                                    .arg(qint64(qint32(resp.page_total)))
                                    .arg(qint64(qint32(resp.page_size)));
        return false;
    }
    // Stored only after all the checks have passed, so a dropped reply leaves the counters as they
    // were.
    m_courseTotal = resp.course_total;
    m_pageTotal = int(resp.page_total);
    m_pageSize = int(resp.page_size);
    // Three pages give index 2, the page already in this reply. No pages give 0, which also means
    // that nothing older is left.
    m_nextPageIndex = m_pageTotal > 0 ? m_pageTotal - 1 : 0;
    return true;
}

void CoursePagedDataHolder::putPageBack()
{
    // Undoes the step of fetchNextPage(). If page 3 was the one outstanding request, the index
    // goes from 3 back to 4 and the next call asks for page 3 again.
    ++m_nextPageIndex;
    m_loading = false;
}

void CoursePagedDataHolder::replyFailed(int code)
{
    putPageBack();
    emit fetchDataError(code);
}

void CoursePagedDataHolder::slotGetPagedMetaReply(QSharedPointer<GetCoursePagedMetaResponse> resp)
{
    if (!resp)
        return;
    if (resp->code != 0) {
        replyFailed(resp->code);
        return;
    }
    if (!takeTotals(*resp, "CoursePagedDataHolder::slotGetPagedMetaReply")) {
        m_loading = false;
        emit fetchDataError(-1);
        return;
    }
    CourseDataMap page;
    increase(resp->course_list, &page);
    // Ten courses, or no older page, complete the refresh here. With 4 courses on the newest of 3
    // pages, page 1 is fetched too, and m_loading stays set until it arrives.
    if (resp->course_list.size() >= 10 || m_nextPageIndex == 0) {
        m_loading = false;
        emit refreshDone();
        return;
    }
    // A short newest page: the next older one finishes the refresh.
    if (!fetchNextPage()) {
        m_loading = false;
        emit refreshDone();
    }
}

void CoursePagedDataHolder::slotGetPageCoursesReply(QSharedPointer<GetPageIndexCoursesResponse> resp)
{
    if (!resp)
        return;
    if (resp->code != 0) {
        replyFailed(resp->code);
        return;
    }
    if (!resp->course_list_present) {
        qWarning() << "CoursePagedDataHolder::slotGetPageCoursesReply, page without a course list: dropped";
        replyFailed(-1);
        return;
    }
    CourseDataMap page;
    increase(resp->course_list, &page);
    // A page that arrives while loading is the second half of a refresh, so listeners are told to
    // read the whole data; otherwise dataModify hands over the days of this page alone.
    if (m_loading) {
        m_loading = false;
        emit refreshDone();
    } else {
        emit dataModify(page);
    }
}

void CoursePagedDataHolder::onFetchDataNetError(int code, QString msg)
{
    putPageBack();
    emit netError(code, msg);
}

// Both maps end up holding the same course objects, so a later update in m_days is also seen
// through the page given to listeners. If a held day has courses at 15:00 and 14:00 and the page
// brings 10:00 and 09:00 of that day, the day becomes 15:00, 14:00, 10:00, 09:00.
void CoursePagedDataHolder::increase(const QVector<CourseInfo> &courses, CourseDataMap *page)
{
    for (const CourseInfo &info : courses)
        (*page)[courseDayKey(info.course_time, DayOrder::Descending)].append(
            QSharedPointer<CourseInfoObject>::create(info));
    // An empty page is only logged: m_days stays as it is, and the callers still send their
    // signal.
    if (page->isEmpty()) {
        qCritical() << "CoursePagedDataHolder::increase next page data is empty";
        return;
    }
    const auto later = [](const QSharedPointer<CourseInfoObject> &a, const QSharedPointer<CourseInfoObject> &b) {
        return a->info.course_time > b->info.course_time;
    };
    for (CourseObjectList &day : *page) {
        // A day already in order is left alone. The stable sort keeps courses with the same start
        // time in the order they arrived.
        if (!std::is_sorted(day.begin(), day.end(), later))
            std::stable_sort(day.begin(), day.end(), later);
    }
    // Pages come from newer to older, so appending keeps every held day latest first.
    for (auto it = page->constBegin(); it != page->constEnd(); ++it)
        m_days[it.key()] += it.value();
}

void CoursePagedDataHolder::slotCourseUpdated(int id, const QJsonObject &obj)
{
    Q_UNUSED(id)
    CourseInfo info;
    const QJsonValue course = obj.value(QLatin1String("course"));
    if (course.isObject())
        parseCourseInfoJson(course.toObject(), &info);
    // A notice without a course object leaves the id empty and ends here too.
    if (info.course_id.isEmpty()) {
        qWarning() << "CoursePagedDataHolder::slotCourseUpdated, notice names no course: dropped";
        return;
    }
    for (const CourseObjectList &day : qAsConst(m_days)) {
        for (const QSharedPointer<CourseInfoObject> &held : day) {
            if (held->info.course_id == info.course_id) {
                // The info is replaced inside the shared object, so whoever holds the pointer sees
                // the new values when updated() arrives.
                held->info = info;
                emit held->updated();
            }
        }
    }
}

// The deleted course is not looked up: the list is read again from the newest page, which also
// renews the totals and the page index. refresh() is virtual, so on the filter this notice changes
// nothing.
void CoursePagedDataHolder::slotCourseDeleted(int id, const QJsonObject &obj)
{
    Q_UNUSED(id)
    Q_UNUSED(obj)
    refresh();
}

void CoursePagedDataHolder::slotListUpdated()
{
    refresh();
}

// ---------------------------------------------------------------- search

CoursePagedDataFilter *CoursePagedDataFilter::instance()
{
    // Never freed, as the search lives as long as the program.
    static CoursePagedDataFilter *filter = new CoursePagedDataFilter;
    return filter;
}

// The base constructor also connects the websocket notices, so held search results are updated in
// place like the history.
CoursePagedDataFilter::CoursePagedDataFilter(QObject *parent)
    : CoursePagedDataHolder(parent)
{
    // The base made a client before this class could connect its search replies.
    startRound();
}

void CoursePagedDataFilter::connectClient(CourseHttpHelper *client)
{
    CoursePagedDataHolder::connectClient(client);
    connect(client, &CourseHttpHelper::searchCoursePagedReply, this,
            &CoursePagedDataFilter::slotSearchCoursePagedReply);
    // Passing `this` as context ties the lambda to this object, so the disconnect in startRound()
    // removes it along with the slots.
    connect(client, &CourseHttpHelper::getPageIndexSearchResultReply, this,
            [this](QSharedPointer<GetPageIndexSearchResultResponse> &resp) { slotIndexSearchResultReply(resp); });
    connect(client, &CourseHttpHelper::searchCoursePagedNetError, this, &CoursePagedDataFilter::onFetchDataNetError);
    connect(client, &CourseHttpHelper::getPageIndexSearchResultNetError, this,
            &CoursePagedDataFilter::onFetchDataNetError);
}

void CoursePagedDataFilter::search(const QString &text)
{
    if (text.isEmpty())
        return;
    // The old results are cleared at once, before the answer comes. m_loading is not set here, so
    // search pages are announced by dataModify, not by refreshDone.
    startRound();
    resetPaging();
    // Kept because fetchNextPage() has to send the same text with each page index.
    m_searchText = text;
    SearchCoursePagedRequest request;
    request.course_name = text;
    request.version = 1;
    m_http->searchCoursePaged(request);
}

bool CoursePagedDataFilter::fetchNextPage()
{
    if (!canFetchNextPage())
        return false;
    --m_nextPageIndex;
    GetPageIndexSearchResultRequest request;
    request.course_name = m_searchText;
    request.offset = quint32(m_nextPageIndex);
    request.version = 1;
    m_http->getPageIndexSearchResult(request);
    return true;
}

void CoursePagedDataFilter::searchFailed(int code, const QString &msg)
{
    putPageBack();
    // Service codes go out through netError with their message, while the history reports them
    // through fetchDataError.
    emit netError(code, msg);
}

void CoursePagedDataFilter::slotSearchCoursePagedReply(QSharedPointer<SearchCoursePagedResponse> pResp)
{
    if (!pResp)
        return;
    if (pResp->code != 0) {
        searchFailed(pResp->code, pResp->msg);
        return;
    }
    if (!takeTotals(*pResp, "CoursePagedDataFilter::slotSearchCoursePagedReply")) {
        m_loading = false;
        emit netError(-1, pResp->msg);
        return;
    }
    // This does not replace dataModify, which is still emitted below.
    if (pResp->course_total == 0)
        emit searchResultEmpty();
    // With a page size of 20, 12 hits and the index at 2, page 1 is asked for right away and its
    // courses come in a dataModify of their own.
    if (pResp->course_list.size() < m_pageSize && m_nextPageIndex != 0)
        fetchNextPage();
    CourseDataMap page;
    increase(pResp->course_list, &page);
    emit dataModify(page);
}

void CoursePagedDataFilter::slotIndexSearchResultReply(QSharedPointer<GetPageIndexSearchResultResponse> pResp)
{
    if (!pResp)
        return;
    if (pResp->code != 0) {
        searchFailed(pResp->code, pResp->msg);
        return;
    }
    if (!pResp->course_list_present) {
        qWarning() << "CoursePagedDataFilter::slotIndexSearchResultReply, page without a course list: dropped";
        searchFailed(-1, pResp->msg);
        return;
    }
    CourseDataMap page;
    increase(pResp->course_list, &page);
    emit dataModify(page);
}

} // namespace OV
