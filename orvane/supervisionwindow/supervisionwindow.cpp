/*
 * Builds the supervision window and joins its parts by signals. The constructor asks for the
 * subjects and the monitor host; the host's reply sets up the peeker and then fetches the courses,
 * and a page that arrives updates the page selector and the empty state. Choosing a subject or
 * turning a page goes to the course manager, whose pages come back by the same path. A click on a
 * tile goes to the launcher, with a mask over the window until an error or a classroom window
 * change lifts it. One global pointer holds the window, which is destroyed when it closes.
 */
#include "orvane/supervisionwindow/supervisionwindow.h"

#include "base/debugutils.h"
#include "base/locale.h"
#include "base/lottie/commonloadingview.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/custommsgbox.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/classroomwindow/classroomwindownotifier.h"
#include "orvane/classroomwindow/launcher/classroomlauncher.h"
#include "orvane/supervisionwindow/peeker/supervisionpeekerservice.h"
#include "orvane/supervisionwindow/supervisioncoursedata.h"
#include "orvane/supervisionwindow/supervisionlistview.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace OV {

namespace {

// Null before the first showWindow and again once the window is destroyed, so the next showWindow
// builds a new one.
QPointer<SupervisionWindow> g_window;
constexpr int kToastMs = 3000;

QString text(const char *id)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(id));
}

// Qt matches style sheet rules when a widget is polished, so a new object name changes the look
// only after this round trip.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

// --- page selector --------------------------------------------------------------------------

SupervisionPageSelector::SupervisionPageSelector(QWidget *parent)
    : QFrame(parent)
    , m_prev(new QPushButton(this))
    , m_number(new QLabel(this))
    , m_next(new QPushButton(this))
{
    m_prev->setObjectName(QStringLiteral("SupervisionPageSelector_prev"));
    m_number->setObjectName(QStringLiteral("SupervisionPageSelector_number"));
    m_next->setObjectName(QStringLiteral("SupervisionPageSelector_next"));
    m_number->setTextFormat(Qt::RichText);
    m_number->setAlignment(Qt::AlignCenter);
    m_number->setMinimumWidth(88);
    for (QPushButton *button : {m_prev, m_next}) {
        button->setFixedSize(34, 34);
        button->setCursor(Qt::PointingHandCursor);
        // refresh() below keeps both off at first: with 0 pages, 0 < -1 and 0 > 0 are both false.
        button->setEnabled(false);
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_prev);
    layout->addWidget(m_number);
    layout->addWidget(m_next);
    connect(m_prev, &QPushButton::clicked, this, &SupervisionPageSelector::onPrevBtnClicked);
    connect(m_next, &QPushButton::clicked, this, &SupervisionPageSelector::onNextBtnClicked);
    refresh();
}

// m_current counts from zero but is shown from one: page 0 of 3 reads "1/ 3". Without pages
// nothing is added, so the label reads "0/ 0" and not "1/ 0".
QString SupervisionPageSelector::text() const
{
    const int number = m_total < 1 ? m_current : m_current + 1;
    return QStringLiteral("<font color=\"white\">") + QString::number(number) + QStringLiteral("</font>")
           + QStringLiteral("<font color=\"#4A5059\">") + QStringLiteral("/ ") + QString::number(m_total)
           + QStringLiteral("</font>");
}

void SupervisionPageSelector::refresh()
{
    m_number->setText(text());
    // With 3 pages, next is on for pages 0 and 1 and off for 2, the last.
    m_next->setEnabled(m_current < m_total - 1);
    m_prev->setEnabled(m_current > 0);
}

// Takes the course manager's numbers, current counting from zero. They replace whatever step a
// button click made ahead of the fetch.
void SupervisionPageSelector::updatePageSelector(int current, int total)
{
    if (total < current)
        qLogAssertImpl(false, "updatePageSelector: error page");
    m_current = current;
    m_total = total;
    refresh();
}

void SupervisionPageSelector::onNextBtnClicked()
{
    if (m_current >= m_total)
        qLogAssertImpl(false, "SupervisionPageSelector: error on onNextBtnClicked");
    // The number moves before the page is there. Stepping and refreshing come before the signal,
    // so a listener that answers at once through updatePageSelector has the last word.
    ++m_current;
    refresh();
    emit nextPage();
}

void SupervisionPageSelector::onPrevBtnClicked()
{
    if (m_current - 1 < 0)
        qLogAssertImpl(false, "SupervisionPageSelector: error on onPrevBtnClicked");
    --m_current;
    refresh();
    emit previousPage();
}

// --- window ---------------------------------------------------------------------------------

void SupervisionWindow::showWindow()
{
    if (!g_window)
        g_window = new SupervisionWindow(nullptr);
    // showNormal also brings back a minimized window, which activateWindow alone would not do.
    g_window->showNormal();
    g_window->activateWindow();
}

// Null while no window exists.
SupervisionWindow *SupervisionWindow::instance()
{
    return g_window.data();
}

SupervisionWindow::SupervisionWindow(QWidget *parent)
    : ShadowDlg(parent)
{
    // The course manager comes first because the peeker, and later the grid, are built on it.
    // Apart from the title bar's own layout, everything made here has a Qt parent and goes with
    // the window.
    m_courses = new SupervisionCourseManager(this);
    m_peeker = new SupervisionPeekerService(m_courses, this);
    m_client = new SupervisionHttpHelper(this);
    m_launcher = new ClassroomLauncher(this);
    computeSupervisionGrid();
    const QSize size = supervisionGrid().window;

    setWindowIcon(QIcon(QStringLiteral(":/Icon/logo.ico")));
    setWindowTitle(text("IDS_COURSE_SUPERVISION"));
    // Closing destroys the window, so it must live on the heap, and no pointer to it may be kept
    // past a close.
    setAttribute(Qt::WA_DeleteOnClose);
    initWindowButtons(CloseButton | MinimizeButton);
    setWindowButtonsObjectName(CloseButton, QStringLiteral("SupervisionWindowCloseBtn"));
    setWindowButtonsObjectName(MinimizeButton, QStringLiteral("SupervisionWindowMiniBtn"));
    setWindowButtonFixedSize(CloseButton, QSize(20, 20));
    setWindowButtonFixedSize(MinimizeButton, QSize(20, 20));
    setButtonTopMargin(9 + shadowWidth());
    setDragAreaHeight(34);
    m_contentFrame->setObjectName(QStringLiteral("SupervisionWindow"));
    m_contentFrame->setFixedSize(size);

    auto *titleBar = new CommonTitleBar(m_contentFrame);
    titleBar->setObjectName(QStringLiteral("SupervisionWindowTitleBar"));
    titleBar->setFixedHeight(34);
    m_list = new SupervisionListView(m_courses, m_peeker, m_contentFrame);
    auto *layout = new QVBoxLayout(m_contentFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    // Room for the subject filter and the page selector, which are in no layout: showEvent puts
    // them at y = 48, and the 30 px filter ends at 78. The grid starts at 34 + 50 + 8 = 92.
    layout->addSpacing(50);
    layout->addSpacing(8);
    layout->addWidget(m_list);
    // Made after the title bar, so it is stacked above it; it is placed by hand, outside the
    // layout.
    auto *title = new QLabel(text("IDS_COURSE_SUPERVISION"), m_contentFrame);
    title->setObjectName(QStringLiteral("SupervisionWindowTitle"));
    title->move(20, 3);

    m_subjects = new QComboBox(m_contentFrame);
    m_subjects->setObjectName(QStringLiteral("SupervisionSubjectBtn"));
    m_subjects->setFixedSize(160, 30);
    // Editable gives the box a line edit whose text can be set apart from the items, as the prompt
    // needs; read-only keeps the user from typing into it.
    m_subjects->setEditable(true);
    m_subjects->lineEdit()->setReadOnly(true);
    m_subjects->lineEdit()->setText(text("IDS_CHOICE_SUBJECT"));
    m_subjects->setContextMenuPolicy(Qt::NoContextMenu);
    m_subjects->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    m_subjects->lineEdit()->setFocusPolicy(Qt::NoFocus);
    m_subjects->lineEdit()->setCursor(Qt::PointingHandCursor);
    m_subjects->view()->setCursor(Qt::PointingHandCursor);
    m_subjects->setMaxVisibleItems(6);
    m_subjects->setItemDelegate(new QStyledItemDelegate(m_subjects));
    // Stays off until onSubjectsFetched has something to offer.
    m_subjects->setEnabled(false);
    m_subjects->lineEdit()->installEventFilter(this);

    m_selector = new SupervisionPageSelector(m_contentFrame);

    connect(m_courses, &SupervisionPageManager::fetchCourseFailed, this, &SupervisionWindow::showNetError);
    connect(m_client, &SupervisionHttpHelper::fetchMonitorHostNetError, this, &SupervisionWindow::showNetError);
    connect(m_client, &SupervisionHttpHelper::fetchSubjectFinished, this, &SupervisionWindow::onSubjectsFetched);
    // Without subjects the grid still works, so this is only a toast; a failed host or course
    // fetch closes the window through showNetError.
    connect(m_client, &SupervisionHttpHelper::fetchSubjectNetError, this,
            [this] { ToastWidget::showToast(this, text("IDS_FETCH_SUBJECT_NET_ERROR"), kToastMs); });
    connect(m_client, &SupervisionHttpHelper::fetchMonitorHostReply, this, [this](const QString &address) {
        // The peeker gets its host before the courses are asked for, so no page can arrive ahead
        // of it.
        m_peeker->initHostInfo(address);
        m_courses->fetchCourses();
    });
    connect(m_courses, &SupervisionPageManager::pageMateUpdated, this,
            [this](int current, int total, const QList<SupervisionCourseInfo> &courses) {
                m_selector->updatePageSelector(current, total);
                onPageMateUpdated(courses);
            });
    // The current page stays; only the total changes, which may turn the next button on. With a
    // page to show, the empty state ends.
    connect(m_courses, &SupervisionPageManager::pageCountIncreased, this, [this](int total) {
        m_selector->updatePageSelector(m_selector->current(), total);
        showEmptyState(false);
    });
    connect(m_selector, &SupervisionPageSelector::previousPage, m_courses, &SupervisionCourseManager::gotoPrevPage);
    connect(m_selector, &SupervisionPageSelector::nextPage, m_courses, &SupervisionCourseManager::gotoNextPage);
    connect(m_list, &SupervisionListView::courseSelected, this, &SupervisionWindow::onCourseSelected);
    connect(m_launcher, &ClassroomLauncher::fetchCourseInfoNetError, this, [this] {
        ToastWidget::showToast(this, text("IDS_FETCH_COURSE_INFO_NET_ERROR"), kToastMs);
        hideMask();
    });
    connect(m_launcher, &ClassroomLauncher::enterRoomRejected, this, [this](const QString &detail) {
        ToastWidget::showToast(this, detail, kToastMs);
        hideMask();
    });
    // The mask also lifts when the classroom window changes for a reason other than this window's
    // own launch.
    connect(&ClassroomWindowNotifier::instance(), &ClassroomWindowNotifier::currentClassroomWindowChanged, this,
            [this] { hideMask(); });
    // Drops a selection as soon as it is made, so the prompt or subject name is not left
    // highlighted.
    connect(m_subjects->lineEdit(), &QLineEdit::selectionChanged, this,
            [this] { m_subjects->lineEdit()->setSelection(0, 0); });

    // Sent last, when the handlers for both replies and both errors are connected. The courses
    // wait for the host's reply, not for the subjects.
    m_client->fetchSubject();
    m_client->fetchMonitorHost();
}

SupervisionWindow::~SupervisionWindow()
{
    // Cleared by hand because a QPointer empties itself only in the base class destructors, which
    // run after this body; until then instance() would return a window half destroyed.
    if (g_window == this)
        g_window = nullptr;
    // The grid is the peeker's picture filter: the peeker ends before the grid goes.
    m_peeker->stopPeeker();
}

void SupervisionWindow::showNetError()
{
    // The callback closes the window, and with delete-on-close that destroys it too.
    CustomMsgBox::showMessage(this, text("IDS_TIP"), text("IDS_NET_ERROR"), [this] { close(); });
}

void SupervisionWindow::onSubjectsFetched(const QVector<SubjectInfo> &subjects)
{
    if (subjects.isEmpty())
        return;
    m_subjects->setEnabled(true);
    // The first row means no filter: its -1 falls under the subject < 1 test in onSubjectChosen.
    m_subjects->addItem(text("IDS_CHOICE_SUBJECT"), -1);
    for (const SubjectInfo &subject : subjects)
        m_subjects->addItem(subject.subject_name, subject.subject_id);
    // Connected after the rows are in: the first row added to an empty box moves the index from -1
    // to 0, which would otherwise call onSubjectChosen. The unique connection keeps a second reply
    // from making each choice count twice.
    connect(m_subjects, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SupervisionWindow::onSubjectChosen,
            Qt::UniqueConnection);
}

void SupervisionWindow::onSubjectChosen(int index)
{
    // A row without data, or index -1, gives 0 and so clears the filter like the first row.
    const int subject = m_subjects->itemData(index).toInt();
    if (subject < 1) {
        m_subjects->lineEdit()->setText(text("IDS_CHOICE_SUBJECT"));
        m_courses->clearFilter();
    } else {
        m_courses->setFilter(subject);
    }
    // The object name selects the style rule, so a box with a chosen subject can look different;
    // repolish makes the change visible.
    m_subjects->setObjectName(subject < 1 ? QStringLiteral("SupervisionSubjectBtn")
                                          : QStringLiteral("SupervisionSubjectBtnV2"));
    repolish(m_subjects);
}

void SupervisionWindow::onPageMateUpdated(const QList<SupervisionCourseInfo> &courses)
{
    // The first page ends the loading state that showEvent began, and later shows no longer raise
    // the mask. The selector hidden here is shown again just below when the page has courses.
    if (m_firstShow) {
        hideMask();
        m_selector->hide();
        m_firstShow = false;
    }
    if (courses.isEmpty()) {
        showEmptyState(true);
    } else {
        showEmptyState(false);
    }
}

void SupervisionWindow::onCourseSelected(const QString &courseId)
{
    // A user who is hosting an open class has to leave it first; no request is sent.
    if (ClassroomLauncher::isCurrentUserHostOfOpenClass()) {
        ToastWidget::showToast(this, text("IDS_LEAVE_CLASS_TIP"), kToastMs);
        return;
    }
    const int result = m_launcher->enterClassroomById(courseId);
    // Sent means the answer is still to come, so the mask stays until one of the constructor's
    // handlers lifts it. AlreadyOpen needs no mask, only the existing window in front.
    if (result == ClassroomLauncher::Sent) {
        showMask();
    } else if (result == ClassroomLauncher::AlreadyOpen) {
        if (ClassroomWindow *window = ClassroomWindow::current()) {
            window->showNormal();
            window->activateWindow();
        }
    }
}

// Built on first use and then kept. It is in no layout, so its size is set at each call, and it is
// raised over the siblings so that clicks do not reach the grid.
void SupervisionWindow::showMask()
{
    if (!m_mask) {
        m_mask = new QFrame(this);
        m_mask->setObjectName(QStringLiteral("SupervisionWindowMask"));
        auto *loading = new CommonLoadingView(m_mask);
        loading->setFixedSize(50, 50);
        auto *layout = new QVBoxLayout(m_mask);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(loading, 0, Qt::AlignCenter);
    }
    m_mask->setGeometry(0, 0, width(), height());
    m_mask->raise();
    m_mask->show();
}

void SupervisionWindow::hideMask()
{
    if (m_mask)
        m_mask->hide();
}

// The empty picture and the page selector take turns: showing one hides the other. The picture is
// built the first time it is needed, so hiding must cope with a null m_empty.
void SupervisionWindow::showEmptyState(bool show)
{
    if (!show) {
        if (m_empty)
            m_empty->hide();
        m_selector->show();
        return;
    }
    if (!m_empty) {
        m_empty = new QFrame(this);
        m_empty->setObjectName(QStringLiteral("SupervisionWindowEmptyWidget"));
        auto *icon = new QLabel(m_empty);
        icon->setObjectName(QStringLiteral("SupervisionWindowEmptyWidget_icon"));
        icon->setFixedSize(74, 22);
        icon->setScaledContents(true);
        auto *layout = new QVBoxLayout(m_empty);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(icon, 0, Qt::AlignCenter);
    }
    // The grid is a child of the content frame and the picture a child of the window, so the
    // grid's corner is mapped to window coordinates.
    const QPoint at = m_list->mapTo(this, QPoint(0, 0));
    // Shifted 5 px right, and as much narrower, so it stays inside the content frame.
    m_empty->setGeometry(QRect(at + QPoint(5, 0), m_list->size() - QSize(5, 0)));
    m_empty->raise();
    m_empty->show();
    m_selector->hide();
}

void SupervisionWindow::showEvent(QShowEvent *event)
{
    // As long as no page has arrived, every show puts the mask up again.
    if (m_firstShow) {
        showMask();
        m_selector->hide();
    }
    m_subjects->move(shadowWidth() + 16, 48);
    m_selector->adjustSize();
    // Keeps 160 px for the selector, whose parts take 34 + 88 + 34 = 156 at the label's least
    // width. With a 1000 px frame and a 10 px shadow, x is 1000 - 10 - 160 - 22 = 808.
    m_selector->move(m_contentFrame->width() - shadowWidth() - 160 - 22, 48);
    move(supervisionWindowPosition());
    MovableFramelessDlg::showEvent(event);
    // Fitted again because the mask was sized before the base class handled the event.
    if (m_mask && m_mask->isVisible())
        m_mask->setGeometry(0, 0, width(), height());
}

void SupervisionWindow::closeEvent(QCloseEvent *event)
{
    // Stops the pictures at once, without waiting for the deferred delete. The destructor calls
    // stopPeeker again, so it has to bear a second call.
    m_peeker->stopPeeker();
    ShadowDlg::closeEvent(event);
}

// The read-only line edit covers the box's text area and would not open the list itself, so a
// mouse release does it here. Events go on to the base class and are not swallowed.
bool SupervisionWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_subjects->lineEdit()) {
        if (event->type() == QEvent::MouseButtonRelease)
            m_subjects->showPopup();
        else if (event->type() == QEvent::Enter)
            m_subjects->lineEdit()->setCursor(Qt::PointingHandCursor);
        else if (event->type() == QEvent::Leave)
            m_subjects->lineEdit()->setCursor(Qt::ArrowCursor);
    }
    return ShadowDlg::eventFilter(watched, event);
}

} // namespace OV
