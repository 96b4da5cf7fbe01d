#pragma once

#include "orvane/http/courseinfo.h"
#include "orvane/mainwindow/schedule/coursetreewidget.h"

#include <QFrame>
#include <QPointer>

#include <functional>

class QStackedWidget;

namespace OV {

class CourseHttpHelper;
class CoursePagedTreeWidget;
class CoursePagedTreeWithFilter;
class NetStatusListener;
class TipPanel;

enum class CourseListState { Normal = 0, Filtered = 1, Error = 2 };

// The notice for a quick classroom asked for again too soon: "try again in m minutes s
// seconds", each part left out when it is 0. Without a usable interval only the first part.
QString trialTooFrequentText(int tryIntervalSeconds);

// What a create_trial reply does, for the list and the page alike: a course enters its class,
// code 50 says when to try again, any other code shows the service's text.
void handleTrialReply(const CreateTrialResponse *reply, const std::function<void(const QString &)> &toast);

// A course list: the tip panel, the normal tree and the filter tree stacked on each other,
// with what the schedule page's code box asks of it and the reload once the network is back.
class CourseListBaseWidget : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(CourseListBaseWidget)

public:
    static constexpr int kToastMs = 3000;

    explicit CourseListBaseWidget(QWidget *parent = nullptr);
    ~CourseListBaseWidget() override;

    virtual void refresh() = 0;
    virtual void enterCode(const QString &text);
    virtual void applyFilter(const QString &text) = 0;
    virtual void revealFirstIncompleteCourse();
    virtual void showNormalList();
    virtual void showFilteredList();
    virtual void rebuildTrees();
    virtual void createFilterTree() = 0;
    virtual void createNormalTree() = 0;
    virtual void showEmptyState() = 0;

    void setTryDisabled(bool disabled);
    void reloadAfterRecovery();

    CourseListState status() const { return m_status; }
    TipPanel *tipPanel() const { return m_tipPanel; }
    QStackedWidget *stack() const { return m_stack; }
    QWidget *currentView() const;
    CourseTreeWidget *normalTree() const { return m_normalTree; }
    CourseTreeWidget *filterTree() const { return m_filterTree; }
    CourseHttpHelper *courseClient() const { return m_courseClient; }
    NetStatusListener *netListener() const { return m_netListener; }

signals:
    void statusChanged(OV::CourseListState state);
    void closeTrialEntrance();
    void openTrialEntrance();

public slots:
    void OnJoinCourseReply(QSharedPointer<OV::JoinCourseResponse> reply);
    void OnJoinCourseNetError(int code, QString msg);
    void OnTryClicked();
    void OnCreateTrialReply(QSharedPointer<OV::CreateTrialResponse> reply);
    void OnCreateTrialNetError(int code, QString msg);
    void slotFiltResultChanged(int count);
    void slotFilterStateChanged(OV::FilterState state);
    void onRefreshDone();
    void onRefreshNetError(int code, QString msg);
    void onRespondError(int code);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void setStatus(CourseListState state);
    void showTip(int state);
    void addTree(CourseTreeWidget *tree);
    void toast(const QString &text);

    QStackedWidget *m_stack = nullptr;
    TipPanel *m_tipPanel = nullptr;
    CourseHttpHelper *m_courseClient = nullptr;
    NetStatusListener *m_netListener = nullptr;
    CourseListState m_status = CourseListState::Normal;
    QPointer<CourseTreeWidget> m_normalTree;
    QPointer<CourseTreeWidget> m_filterTree;
};

// The coming courses by day over the course data holder.
class CourseListFutureWidget final : public CourseListBaseWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(CourseListFutureWidget)

public:
    explicit CourseListFutureWidget(QWidget *parent = nullptr);
    ~CourseListFutureWidget() override;

    void refresh() override;
    void enterCode(const QString &text) override;
    void applyFilter(const QString &text) override;
    void revealFirstIncompleteCourse() override;
    void createFilterTree() override;
    void createNormalTree() override;
    void showEmptyState() override;

public slots:
    void slotCourseCountChanged();
};

// The past courses, page by page, over the paged history.
class CourseListHistoryWidget final : public CourseListBaseWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(CourseListHistoryWidget)

public:
    explicit CourseListHistoryWidget(QWidget *parent = nullptr);
    ~CourseListHistoryWidget() override;

    void refresh() override;
    void enterCode(const QString &text) override;
    void applyFilter(const QString &text) override;
    void createFilterTree() override;
    void createNormalTree() override;
    void showEmptyState() override;

    CourseHttpHelper *lookupClient() const { return m_lookupClient; }

public slots:
    void slotJoinHistoryCourseReply(QSharedPointer<OV::FetchCourseInfoResponse> reply);
    void slotJoinHistoryCourseNetError(int code, QString msg);

private:
    CourseHttpHelper *m_lookupClient = nullptr;
    bool m_refreshing = false;
};

} // namespace OV

Q_DECLARE_METATYPE(OV::CourseListState)
