#pragma once

#include "base/widgets/customeditbox.h"
#include "orvane/http/courseinfo.h"

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>

class QHBoxLayout;
class QParallelAnimationGroup;
class QPushButton;
class QTimer;

namespace OV {

class AppStatusListener;
class CourseHttpHelper;
class CourseListBaseWidget;

// The code box of a schedule page: its clear button is the enter button, enabled while the
// box holds text.
class ScheduleEditBox final : public CustomEditBox
{
    Q_OBJECT
    Q_DISABLE_COPY(ScheduleEditBox)

public:
    explicit ScheduleEditBox(QWidget *parent = nullptr);
    ~ScheduleEditBox() override;

    QPushButton *enterButton() const { return clearButton(); }

signals:
    void ok();

public slots:
    void slotTextChanged(QString txt);
};

// A schedule page: the title bar with the code box, the refresh button and the page's own
// controls above its course list. The coming-courses page also opens or creates the user's
// quick classroom and, for supervisors, the supervision window; the history page opens a
// replay by course id and searches past courses by name.
class ScheduleViewV2 final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(ScheduleViewV2)

public:
    static constexpr int kRefreshDelayMs = 200;
    static constexpr int kToastMs = 3000;
    static constexpr int kSearchRestWidth = 73;
    static constexpr int kSearchOpenWidth = 170;
    static constexpr int kCodeBoxWidth = 193;
    static constexpr int kExpandMs = 200;
    static constexpr int kCollapseMs = 100;

    ScheduleViewV2(bool history, QWidget *parent = nullptr);
    ~ScheduleViewV2() override;

    void reload();
    void revealFirstIncompleteCourse();

    bool isHistory() const { return m_history; }
    bool needsReload() const { return m_needsReload; }
    void setNeedsReload(bool needs) { m_needsReload = needs; }
    // Reloads so far, for those who watch the page from outside.
    int reloadCount() const { return m_reloadCount; }

    ScheduleEditBox *codeBox() const { return m_codeBox; }
    QPushButton *refreshButton() const { return m_refreshButton; }
    CourseListBaseWidget *courseList() const { return m_courseList; }
    CustomEditBox *searchBox() const { return m_searchBox; }
    QPushButton *triesButton() const { return m_triesButton; }
    QPushButton *supervisionButton() const { return m_supervisionButton; }
    QTimer *refreshTimer() const { return m_refreshTimer; }
    CourseHttpHelper *courseClient() const { return m_courseClient; }
    AppStatusListener *appStatusListener() const { return m_appStatusListener; }
    QParallelAnimationGroup *expandAnimation() const { return m_expandAnimation; }
    QParallelAnimationGroup *collapseAnimation() const { return m_collapseAnimation; }

public slots:
    void onFilterEdited(QString txt);
    void onRefreshBtnClicked();
    void onRefreshTimeout();
    void onInviteCodeEntered();
    void onShowAniFinished();
    void onHideAniFinished();
    void slotFilterEditFocusIn();
    void slotInviteEditFocusIn();
    void onListStatusChanged(int status);
    void onTriesBtnClicked();
    void onCreateTrialDone(QSharedPointer<OV::CreateTrialResponse> pResp);
    void onCreateTrialNetError(int code, QString msg);
    void onSupervisionBtnClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createSearchBox();
    QParallelAnimationGroup *searchExpandAnimation();
    QParallelAnimationGroup *searchCollapseAnimation();
    void setTrialEntranceEnabled(bool enabled);
    void toast(const QString &text);

    ScheduleEditBox *m_codeBox = nullptr;
    QPushButton *m_refreshButton = nullptr;
    CourseListBaseWidget *m_courseList = nullptr;
    CourseHttpHelper *m_courseClient = nullptr;
    CustomEditBox *m_searchBox = nullptr;
    QTimer *m_refreshTimer = nullptr;
    QParallelAnimationGroup *m_collapseAnimation = nullptr;
    QParallelAnimationGroup *m_expandAnimation = nullptr;
    QHBoxLayout *m_titleBarLayout = nullptr;
    QPushButton *m_triesButton = nullptr;
    bool m_needsReload = true;
    AppStatusListener *m_appStatusListener = nullptr;
    QPushButton *m_supervisionButton = nullptr;
    bool m_history = false;
    int m_reloadCount = 0;
};

// Keeps the two schedule pages current: reloads a page shown after something made it stale,
// the history when a course ends, and the page shown after a reconnection login.
class ScheduleViewManager final : public QObject
{
    Q_DISABLE_COPY(ScheduleViewManager)

public:
    explicit ScheduleViewManager(QObject *parent = nullptr);
    ~ScheduleViewManager() override;

    void setFutureView(ScheduleViewV2 *view) { m_futureView = view; }
    void setHistoryView(ScheduleViewV2 *view) { m_historyView = view; }
    void setCurrentView(ScheduleViewV2 *view);

    ScheduleViewV2 *currentView() const { return m_currentView; }

    void onCourseOver();
    void onLoginResponse(const QString &msgData);

private:
    QPointer<ScheduleViewV2> m_futureView;
    QPointer<ScheduleViewV2> m_historyView;
    QPointer<ScheduleViewV2> m_currentView;
};

} // namespace OV
