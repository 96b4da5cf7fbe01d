#pragma once

// The running classes a supervisor watches: the class list from the supervision client, kept
// sorted by room on each reply, cut into pages of supervisionPageSize() courses, followed by
// the pushed class-started and class-ended notices, optionally narrowed to one subject; and
// the grid metrics the page size and window size follow from. GUI thread only.

#include "orvane/http/supervisionhttphelper.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QSize>

namespace OV {

// The grid on a screen of the given available size.
struct SupervisionGrid
{
    int columns = 0;
    int rows = 0;
    QSize window;
};

constexpr int kSupervisionTileWidth = 160;
constexpr int kSupervisionTileHeight = 120;
constexpr int kSupervisionSpacing = 4;
constexpr int kSupervisionHMargin = 16;
constexpr int kSupervisionVMargin = 8;
constexpr int kSupervisionTitleHeight = 34;
constexpr int kSupervisionSelectorBand = 50;
constexpr int kSupervisionMostTiles = 99;

SupervisionGrid supervisionGridFor(const QSize &available);
// Fills the process-wide grid from the primary screen (or the test screen) and returns
// columns x rows.
int computeSupervisionGrid();
const SupervisionGrid &supervisionGrid();
// Courses on a page: at least 24.
int supervisionPageSize();
QPoint supervisionWindowPosition();
// Tests: the available size read in place of the primary screen's (empty: the screen again);
// the grid is computed afresh on the next use.
void setSupervisionScreenForTest(const QSize &available);

// Valid: room_id >= 1, host_uid != 0, course_id not empty, course_time != 0.
bool isValidSupervisionCourse(const SupervisionCourseInfo &info);

class SupervisionPageManager : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(SupervisionPageManager)

public:
    explicit SupervisionPageManager(QObject *parent = nullptr);

    int pageCount() const;
    int currentPage() const { return m_currentPage; }
    QList<SupervisionCourseInfo> getPageData() const;
    const QList<SupervisionCourseInfo> &courses() const { return m_courses; }

signals:
    void pageCountIncreased(int total);
    void pageMateUpdated(int current, int total, QList<OV::SupervisionCourseInfo> courses);
    void currentPageUpdated(QList<OV::SupervisionCourseInfo> courses);
    void currentPageUpdatedWithoutAdvance(QList<OV::SupervisionCourseInfo> courses);
    void fetchCourseFailed();

public slots:
    virtual void gotoNextPage();
    virtual void gotoPrevPage();
    virtual void onCourseStarted(const OV::SupervisionCourseInfo &info);
    virtual void onCourseFinished(const OV::SupervisionCourseInfo &info);

protected:
    void onCoursesFetched(const QVector<SupervisionCourseInfo> &courses);
    // The full list changed without signals (another object reports it).
    void appendQuietly(const SupervisionCourseInfo &info);
    void removeQuietly(const QString &courseId);
    void clampCurrentPage();
    // Replaces a listed class of the same course id; false when none was listed.
    bool replaceListed(const SupervisionCourseInfo &info);

    SupervisionHttpHelper *m_client = nullptr;
    QList<SupervisionCourseInfo> m_courses;
    int m_currentPage = 0;
};

class SupervisionFilteredData final : public SupervisionPageManager
{
    Q_OBJECT
    Q_DISABLE_COPY(SupervisionFilteredData)

public:
    explicit SupervisionFilteredData(QObject *parent = nullptr);

    bool isFiltering() const { return m_filter > 0; }
    int filter() const { return m_filter; }
    void setFilter(const QList<SupervisionCourseInfo> &all, int subject);
    void clear();

public slots:
    void onCourseStarted(const OV::SupervisionCourseInfo &info) override;
    void onCourseFinished(const OV::SupervisionCourseInfo &info) override;

private:
    int m_filter = -1;
};

class SupervisionCourseManager final : public SupervisionPageManager
{
    Q_OBJECT
    Q_DISABLE_COPY(SupervisionCourseManager)

public:
    explicit SupervisionCourseManager(QObject *parent = nullptr);

    void fetchCourses();
    void setFilter(int subject);
    void clearFilter();
    SupervisionFilteredData *filteredData() const { return m_filtered; }

public slots:
    void gotoNextPage() override;
    void gotoPrevPage() override;
    void onCourseStarted(const OV::SupervisionCourseInfo &info) override;
    void onCourseFinished(const OV::SupervisionCourseInfo &info) override;

private:
    SupervisionFilteredData *m_filtered = nullptr;
};

} // namespace OV

