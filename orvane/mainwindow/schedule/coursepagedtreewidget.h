#pragma once

#include "orvane/mainwindow/schedule/coursetreewidget.h"

#include <QFrame>

class QMovie;

namespace OV {

class CoursePagedDataHolder;
class MovieLabel;

// The row at the end of a paged tree while older pages remain.
class CourseTreeLoadingItemWidget final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(CourseTreeLoadingItemWidget)

public:
    static constexpr int kHeight = 60;

    explicit CourseTreeLoadingItemWidget(QWidget *parent = nullptr);
    ~CourseTreeLoadingItemWidget() override;

    MovieLabel *movieLabel() const { return m_label; }
    QMovie *movie() const { return m_movie; }

private:
    MovieLabel *m_label = nullptr;
    QMovie *m_movie = nullptr;
};

// The past courses by day, newest first, over the paged history: every held day at once, a
// loading row while older pages remain, and the next page asked for near the bottom.
class CoursePagedTreeWidget : public CourseTreeWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(CoursePagedTreeWidget)

public:
    // How near the bottom (in pixels) the next page is asked for.
    static constexpr int kFetchMargin = 60;

    explicit CoursePagedTreeWidget(QWidget *parent = nullptr);
    ~CoursePagedTreeWidget() override;

    void showAllDays() override;
    void initialize() override;
    const CourseDataMap &courseData() const override;
    void onScrolled() override;
    void connectSources() override;
    bool isFutureTree() const override { return false; }
    void clearTree() override;

    virtual bool allPagesLoaded() const;
    virtual bool fetchNextPage();
    virtual const CourseObjectList *coursesOfDay(const SortableDateString &key) const;
    virtual int dayIndex(const SortableDateString &key) const;

    bool isLoadingMore() const { return m_loadingMore; }
    // The loading row's widget; null while there is no loading row.
    CourseTreeLoadingItemWidget *loadingRow() const;

public slots:
    virtual void slotDataModify(QMap<OV::SortableDateString, QVector<QSharedPointer<OV::CourseInfoObject>>> &courses);
    void onNetError(int code, QString msg);

protected:
    CoursePagedTreeWidget(CoursePagedDataHolder *source, QWidget *parent);
    void applyDataModify(const CourseDataMap &changed);
    void appendLoadingRow();
    void removeLoadingRow();

    CoursePagedDataHolder *m_source = nullptr;
    bool m_loadingMore = false;

private:
    QTreeWidgetItem *m_loadingItem = nullptr;
};

// The search results over the history, paged the same way; further pages come with a wheel
// step near the bottom, never with a dragged bar.
class CoursePagedTreeWithFilter final : public CoursePagedTreeWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(CoursePagedTreeWithFilter)

public:
    explicit CoursePagedTreeWithFilter(QWidget *parent = nullptr);
    ~CoursePagedTreeWithFilter() override;

    void initialize() override;
    void search(const QString &text) override;
    void connectSources() override;

    QString searchText() const { return m_searchText; }

signals:
    void filterResultChanged(int count);

public slots:
    void slotDataModify(QMap<OV::SortableDateString, QVector<QSharedPointer<OV::CourseInfoObject>>> &courses) override;

private:
    QString m_searchText;
};

} // namespace OV
