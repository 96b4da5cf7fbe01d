#pragma once

// The supervision window: every class running now as a grid of live teacher pictures, a page
// at a time, optionally one subject only; a click on a class enters its classroom. At most one
// exists, reached through showWindow. GUI thread only.

#include "base/widgets/shadowdlg.h"
#include "orvane/http/supervisionhttphelper.h"

#include <QFrame>

class QComboBox;
class QLabel;
class QPushButton;

namespace OV {

class ClassroomLauncher;
class SupervisionCourseManager;
class SupervisionListView;
class SupervisionPeekerService;

class SupervisionPageSelector final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(SupervisionPageSelector)

public:
    explicit SupervisionPageSelector(QWidget *parent = nullptr);

    int current() const { return m_current; }
    int total() const { return m_total; }
    QString text() const;
    QPushButton *prevButton() const { return m_prev; }
    QPushButton *nextButton() const { return m_next; }

signals:
    void previousPage();
    void nextPage();

public slots:
    void updatePageSelector(int current, int total);
    void onNextBtnClicked();
    void onPrevBtnClicked();

private:
    void refresh();

    QPushButton *m_prev;
    QLabel *m_number;
    QPushButton *m_next;
    int m_current = 0;
    int m_total = 0;
};

class SupervisionWindow final : public ShadowDlg
{
    Q_OBJECT
    Q_DISABLE_COPY(SupervisionWindow)

public:
    // Creates the window when there is none, then shows and raises it.
    static void showWindow();
    static SupervisionWindow *instance();

    ~SupervisionWindow() override;

    QComboBox *subjectFilter() const { return m_subjects; }
    SupervisionListView *listView() const { return m_list; }
    SupervisionPageSelector *pageSelector() const { return m_selector; }
    SupervisionCourseManager *courseManager() const { return m_courses; }
    SupervisionPeekerService *peekerService() const { return m_peeker; }
    ClassroomLauncher *launcher() const { return m_launcher; }
    QWidget *loadingMask() const { return m_mask; }
    QWidget *emptyState() const { return m_empty; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit SupervisionWindow(QWidget *parent = nullptr);

    void onSubjectsFetched(const QVector<OV::SubjectInfo> &subjects);
    void onSubjectChosen(int index);
    void onPageMateUpdated(const QList<OV::SupervisionCourseInfo> &courses);
    void onCourseSelected(const QString &courseId);
    void showNetError();
    void showMask();
    void hideMask();
    void showEmptyState(bool show);

    QComboBox *m_subjects = nullptr;
    SupervisionListView *m_list = nullptr;
    SupervisionPageSelector *m_selector = nullptr;
    SupervisionCourseManager *m_courses = nullptr;
    SupervisionPeekerService *m_peeker = nullptr;
    SupervisionHttpHelper *m_client = nullptr;
    ClassroomLauncher *m_launcher = nullptr;
    QFrame *m_empty = nullptr;
    QFrame *m_mask = nullptr;
    bool m_firstShow = true;
};

} // namespace OV
