#pragma once

#include "orvane/mainwindow/schedule/data/sortabledatestring.h"

#include <QDate>
#include <QFrame>
#include <QHash>
#include <QTreeWidget>

class QLabel;
class QTreeWidgetItem;

namespace OV {

class CourseDataHolder;
class FlowLayout;
class RoundCornerMark;

enum class FilterState { Filtering = 0, FilterCleared = 1 };

// The text a day header shows for `day` ("yyyy-MM-dd") when it is `today`: yesterday, today,
// tomorrow, or month and day.
QString courseDayText(const QDate &day, const QDate &today);
// Today in the zone the day keys are written in, by the program's uncalibrated clock: a
// machine in another zone must not move the header's "today" away from the keys' day.
QDate courseDayToday();

// A day's header row: a dot and "<day text>  <date>".
class CourseTreeTopLevelItemWidget final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(CourseTreeTopLevelItemWidget)

public:
    static const QColor kTodayColor;
    static const QColor kOtherDayColor;

    CourseTreeTopLevelItemWidget(const QString &dayText, bool future, QWidget *parent);
    ~CourseTreeTopLevelItemWidget() override;

    RoundCornerMark *dot() const { return m_dot; }
    QLabel *headline() const { return m_headline; }

private:
    void setDay(const QString &dayText, bool future);

    RoundCornerMark *m_dot = nullptr;
    QLabel *m_headline = nullptr;
};

// A day's cards in a flow layout, three to a row at the design width.
class CourseTreeContentItemWidget final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(CourseTreeContentItemWidget)

public:
    CourseTreeContentItemWidget(const CourseObjectList &courses, bool future, QWidget *parent);
    ~CourseTreeContentItemWidget() override;

    int cardCount() const { return m_cardCount; }
    FlowLayout *flowLayout() const { return m_layout; }

signals:
    void destroy();
    void deleteBox();

public slots:
    void slotInfoBoxDeleted();

private:
    FlowLayout *m_layout = nullptr;
    int m_cardCount = 0;
};

// Courses grouped by day: a header row per day with one child row of cards. Shows three days
// at first and one more at each visit of the bottom; follows the coming courses' additions
// and deletions. The paged history trees derive from it.
class CourseTreeWidget : public QTreeWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(CourseTreeWidget)

public:
    static constexpr int kFirstDays = 3;
    static constexpr double kWheelFactor = 0.25;

    explicit CourseTreeWidget(QWidget *parent = nullptr);
    ~CourseTreeWidget() override;

    virtual void showAllDays();
    virtual void initialize();
    virtual bool isEmpty() const;
    virtual void search(const QString &text);
    virtual const CourseDataMap &courseData() const;
    virtual void onScrolled();
    virtual void showMoreDays(int count);
    virtual void onCourseAdded(QSharedPointer<OV::CourseInfoObject> course);
    virtual void connectSources();
    virtual bool isFutureTree() const { return true; }

    void addDayGroup(const SortableDateString &key, const CourseObjectList &courses, int index);
    CourseTreeContentItemWidget *createDayContent(QTreeWidgetItem *header, const SortableDateString &key,
                                                  const CourseObjectList &courses);
    virtual void clearTree();
    void scrollToCourseDay(const QSharedPointer<CourseInfoObject> &course);

    int shownCount() const { return m_shownCount; }
    // The header row of a shown day; null when the day is not shown.
    QTreeWidgetItem *dayItem(const QString &date) const { return m_dayIndex.value(date); }
    QStringList shownDays() const;
    CourseTreeTopLevelItemWidget *dayHeader(const QString &date) const;
    CourseTreeContentItemWidget *dayContent(const QString &date) const;

public slots:
    void slotContentWidgetDestory(QTreeWidgetItem *topItem, OV::SortableDateString key);
    void onVerScrollBarMoved() { onScrolled(); }

protected:
    void wheelEvent(QWheelEvent *event) override;
    // The content row of a day swapped for one built from `courses`.
    void replaceDayContent(QTreeWidgetItem *header, const SortableDateString &key, const CourseObjectList &courses);
    SortableDateString dayKeyOf(const CourseInfoObject &course) const;
    // The key of the day at map position `position`; false past the end.
    static bool keyAt(const CourseDataMap &days, int position, SortableDateString *key);
    void appendDayGroup(const SortableDateString &key, const CourseObjectList &courses, bool connectContent);

    QHash<QString, QTreeWidgetItem *> m_dayIndex;
    int m_shownCount = 0;
};

// The coming courses whose name holds a text (case-sensitive), computed here over the whole
// coming schedule.
class CourseTreeWithFilter final : public CourseTreeWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(CourseTreeWithFilter)

public:
    explicit CourseTreeWithFilter(QWidget *parent = nullptr);
    ~CourseTreeWithFilter() override;

    bool isEmpty() const override { return m_results.isEmpty(); }
    void search(const QString &text) override;
    void showMoreDays(int count) override;
    void onCourseAdded(QSharedPointer<OV::CourseInfoObject> course) override;
    void connectSources() override;

    const CourseDataMap &results() const { return m_results; }
    QString filterText() const { return m_filterText; }

signals:
    void resultChanged(int count);
    void filterStateChanged(OV::FilterState state);

public slots:
    void onCourseDeleted(QSharedPointer<const OV::CourseInfoObject> course);

private:
    void fullSearch(const QString &text);
    void narrowSearch(const QString &text);
    void clearResults();
    void researchAfterChange();

    CourseDataMap m_results;
    QString m_filterText;
};

} // namespace OV

Q_DECLARE_METATYPE(OV::FilterState)
