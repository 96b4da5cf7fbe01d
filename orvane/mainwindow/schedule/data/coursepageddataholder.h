#pragma once

#include "orvane/http/coursehttphelper.h"
#include "orvane/mainwindow/schedule/data/sortabledatestring.h"

#include <QJsonObject>
#include <QObject>
#include <QSharedPointer>
#include <QString>

namespace OV {

// The user's past courses by day (latest first), loaded page by page from the newest page.
// Pages are numbered by the service from the oldest (0) to the newest (page_total - 1); the
// meta reply carries the newest page itself.
//
// Every refresh (and every search of the filter) is a round of its own with a client of its
// own: a reply to a request of an earlier round is dropped with that client, so it can never
// land in the new data.
class CoursePagedDataHolder : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(CoursePagedDataHolder)

public:
    static CoursePagedDataHolder *instance();

    explicit CoursePagedDataHolder(QObject *parent = nullptr);

    // Starts over from the newest page.
    virtual void refresh();
    // Asks for the next older page; false when there is none to ask for.
    virtual bool fetchNextPage();

    const CourseDataMap &courseData() const { return m_days; }
    // The held day's courses; null when the day is not held.
    const CourseObjectList *coursesOfDay(const SortableDateString &day) const;
    // How many held days come before `day`; -1 when it is not held.
    int dayIndex(const SortableDateString &day) const;
    bool isAllLoaded() const { return m_nextPageIndex == 0; }

    qint64 courseTotal() const { return m_courseTotal; }
    int pageTotal() const { return m_pageTotal; }
    int nextPageIndex() const { return m_nextPageIndex; }
    int pageSize() const { return m_pageSize; }
    bool isLoading() const { return m_loading; }
    // The client of the current round.
    CourseHttpHelper *httpHelper() const { return m_http; }

public slots:
    void slotGetPagedMetaReply(QSharedPointer<OV::GetCoursePagedMetaResponse> resp);
    void slotGetPageCoursesReply(QSharedPointer<OV::GetPageIndexCoursesResponse> resp);
    void onFetchDataNetError(int code, QString msg);
    void slotCourseUpdated(int id, const QJsonObject &obj);
    void slotCourseDeleted(int id, const QJsonObject &obj);
    void slotListUpdated();

signals:
    void refreshDone();
    void dataModify(QMap<OV::SortableDateString, QVector<QSharedPointer<OV::CourseInfoObject>>> &page);
    void netError(int code, QString msg);
    void fetchDataError(int code);

protected:
    // Drops the client of the round before (and every reply still owed to it) and makes the
    // client of a new one.
    void startRound();
    virtual void connectClient(CourseHttpHelper *client);
    void resetPaging();
    // Totals of a meta or search reply; false (logged) when they cannot be a history.
    bool takeTotals(const GetCoursePagedMetaResponse &resp, const char *where);
    // A failed request: the page counter is put back, loading ends.
    void putPageBack();
    // A history reply with a service code (or unreadable, -1).
    void replyFailed(int code);
    // Builds the page's day map from `courses` and merges it into the held days.
    void increase(const QVector<CourseInfo> &courses, CourseDataMap *page);
    bool canFetchNextPage() const;

    qint64 m_courseTotal = 0;
    int m_pageTotal = 0;
    int m_nextPageIndex = 0;
    int m_pageSize = 0;
    CourseDataMap m_days;
    CourseHttpHelper *m_http = nullptr;
    bool m_loading = false;
};

// The server-side course-name search over the history, paged like the history itself.
class CoursePagedDataFilter final : public CoursePagedDataHolder
{
    Q_OBJECT
    Q_DISABLE_COPY(CoursePagedDataFilter)

public:
    static CoursePagedDataFilter *instance();

    explicit CoursePagedDataFilter(QObject *parent = nullptr);

    // Starts a search; an empty text does nothing.
    void search(const QString &text);
    bool fetchNextPage() override;
    // The search is never reloaded by history notices.
    void refresh() override {}

    QString searchText() const { return m_searchText; }

public slots:
    void slotSearchCoursePagedReply(QSharedPointer<OV::SearchCoursePagedResponse> pResp);
    void slotIndexSearchResultReply(QSharedPointer<OV::GetPageIndexSearchResultResponse> pResp);

signals:
    void searchResultEmpty();

protected:
    void connectClient(CourseHttpHelper *client) override;

private:
    void searchFailed(int code, const QString &msg);

    QString m_searchText;
};

} // namespace OV
