/*
 * Lays out a title bar above a course list and turns its input into calls on that list, on the
 * classroom routes or on the client that creates trial courses. The history flag given to the
 * constructor picks the list class, the code pattern and the extra controls, so the search box,
 * the tries button and the supervision button can be null. The refresh button, a relogin and a
 * system resume all end in reload, which also clears the page's stale mark. The manager holds both
 * pages, reloads the one shown and marks the other, which then loads when it is next made current.
 */
#include "orvane/mainwindow/schedule/scheduleview.h"

#include "base/appstatuslistener.h"
#include "base/locale.h"
#include "orvane/mainwindow/mainwindowtext.h"
#include "base/widgets/customlineedit.h"
#include "base/widgets/toastwidget.h"
#include "orvane/common/currentusersession.h"
#include "orvane/http/coursehttphelper.h"
#include "orvane/mainwindow/mainwindow.h"
#include "orvane/mainwindow/schedule/courseinfoboxwidget.h"
#include "orvane/mainwindow/schedule/courselistwidget.h"
#include "orvane/mainwindow/schedule/data/coursedataholder.h"
#include "orvane/mainwindow/screenfit.h"
#include "orvane/websocket/websocketjobdispatcher.h"

#include <QCursor>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace OV {

namespace {

constexpr int kTitleBarHeight = 46;
// Goes through fitLength before use, unlike the other title bar spacings, which are fixed.
constexpr int kHistoryCodeSpacingDesign = 490;
// Seven digits, with spaces or tabs allowed on either side so that a pasted code still fits;
// onInviteCodeEntered strips them. The history pattern differs only in its 22 digits.
const QString kFutureCodePattern = QStringLiteral("^[ \t]*[0-9]{7}[ \t]*$");
const QString kHistoryCodePattern = QStringLiteral("^[ \t]*[0-9]{22}[ \t]*$");

QPushButton *titleButton(const QString &objectName, const char *tooltipId, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setFixedSize(30, 30);
    button->setToolTip(mainWindowText(tooltipId));
    // Makes the layout place the button by its full 30 by 30 rectangle and not by the rectangle
    // the style reports for layouts.
    button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Animates an integer property given by its name. The animation has no parent here; the group it
// is added to takes ownership.
QPropertyAnimation *widthAnimation(QWidget *target, const char *property, int from, int to, int ms)
{
    auto *animation = new QPropertyAnimation(target, property);
    animation->setDuration(ms);
    animation->setStartValue(from);
    animation->setEndValue(to);
    return animation;
}

} // namespace

// ---------------------------------------------------------------- code box

ScheduleEditBox::ScheduleEditBox(QWidget *parent)
    : CustomEditBox(true, parent)
{
    searchButton()->hide();
    QPushButton *enter = clearButton();
    enter->setObjectName(QStringLiteral("SchEditBoxClearBtn"));
    lineEdit()->setObjectName(QStringLiteral("SchEditBoxLineEdit"));
    // Cuts the base class's reactions to typing and to its clear button. Without this a click
    // would still run slotClearBtnClicked next to ok, and the base slots would go on reacting to
    // the text that slotTextChanged now watches.
    disconnect(lineEdit(), &QLineEdit::textChanged, this, &CustomEditBox::slotTextChanged);
    disconnect(lineEdit(), &QLineEdit::textEdited, this, &CustomEditBox::slotTextEdited);
    disconnect(enter, &QPushButton::clicked, this, &CustomEditBox::slotClearBtnClicked);
    connect(enter, &QPushButton::clicked, this, &ScheduleEditBox::ok);
    connect(lineEdit(), &QLineEdit::textChanged, this, &ScheduleEditBox::slotTextChanged);
    enter->show();
    // The box starts empty and textChanged fires only on a change, so the first state has to be
    // set by hand.
    enter->setEnabled(false);
}

ScheduleEditBox::~ScheduleEditBox() = default;

void ScheduleEditBox::slotTextChanged(QString txt)
{
    enterButton()->setEnabled(!txt.isEmpty());
}

// ---------------------------------------------------------------- page

ScheduleViewV2::ScheduleViewV2(bool history, QWidget *parent)
    : QFrame(parent)
    , m_history(history)
{
    setObjectName(QStringLiteral("ScheduleView"));
    m_codeBox = new ScheduleEditBox(this);
    m_refreshButton = new QPushButton(this);
    m_courseClient = new CourseHttpHelper(this);
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(kRefreshDelayMs);
    m_appStatusListener = AppStatusListener::create(this);

    auto *titleBar = new QFrame(this);
    titleBar->setObjectName(QStringLiteral("ScheduleViewTitleBar"));
    titleBar->setFixedHeight(kTitleBarHeight);
    m_titleBarLayout = new QHBoxLayout(titleBar);
    m_titleBarLayout->setContentsMargins(0, 0, 0, 0);
    m_titleBarLayout->setSpacing(0);

    m_codeBox->setParent(titleBar);
    m_codeBox->setFixedSize(kCodeBoxWidth, 28);
    m_refreshButton->setParent(titleBar);
    m_refreshButton->setObjectName(QStringLiteral("RefreshBtn"));
    m_refreshButton->setFixedSize(22, 22);
    m_refreshButton->setCursor(Qt::PointingHandCursor);
    m_refreshButton->installEventFilter(this);

    auto *title = new QLabel(titleBar);
    title->setObjectName(history ? QStringLiteral("ScheduleViewHistoryTitle") : QStringLiteral("ScheduleViewFutureTitle"));
    title->setFixedSize(80, 28);

    if (history) {
        createSearchBox();
        m_searchBox->setParent(titleBar);
        m_courseList = new CourseListHistoryWidget(this);
        m_codeBox->setPlaceholderText(mainWindowText("IDS_INPUT_COURSE_ID_TIP"));
        m_codeBox->setRegExpValidator(kHistoryCodePattern);
        m_titleBarLayout->addSpacing(30);
        m_titleBarLayout->addWidget(title);
        m_titleBarLayout->addSpacing(fitLength(kHistoryCodeSpacingDesign));
        // The page is wider than the design's: the controls keep to the right edge.
        m_titleBarLayout->addStretch(1);
        m_titleBarLayout->addWidget(m_codeBox);
        m_titleBarLayout->addSpacing(20);
        m_titleBarLayout->addWidget(m_searchBox);
        m_titleBarLayout->addSpacing(15);
        m_titleBarLayout->addWidget(m_refreshButton);
        m_titleBarLayout->addSpacing(20);
    } else {
        m_courseList = new CourseListFutureWidget(this);
        m_codeBox->setPlaceholderText(mainWindowText("IDS_PLEASE_ENTER_INVITE_CODE_V2"));
        m_codeBox->setRegExpValidator(kFutureCodePattern);
        m_triesButton = titleButton(QStringLiteral("ScheduleView_tries"), "IDS_ENTER_TRIES", titleBar);
        // Decided once, when the page is built: the button exists only if there is a session whose
        // monitor value is not zero. Code further down must therefore test the pointer.
        const CurrentUserSession *user = CurrentUserSession::instance();
        if (user && user->monitor() != 0)
            m_supervisionButton =
                titleButton(QStringLiteral("ScheduleView_supervision"), "IDS_COURSE_SUPERVISION", titleBar);
        m_titleBarLayout->addSpacing(30);
        m_titleBarLayout->addWidget(title);
        m_titleBarLayout->addStretch();
        if (m_supervisionButton)
            m_titleBarLayout->addWidget(m_supervisionButton);
        m_titleBarLayout->addSpacing(23);
        m_titleBarLayout->addWidget(m_triesButton);
        m_titleBarLayout->addSpacing(24);
        m_titleBarLayout->addWidget(m_codeBox);
        m_titleBarLayout->addSpacing(15);
        m_titleBarLayout->addWidget(m_refreshButton);
        m_titleBarLayout->addSpacing(15);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addWidget(m_courseList);

    // The lambda converts the list's enum to the int that the slot takes.
    connect(m_courseList, &CourseListBaseWidget::statusChanged, this,
            [this](CourseListState state) { onListStatusChanged(int(state)); });
    connect(m_refreshButton, &QPushButton::clicked, this, &ScheduleViewV2::onRefreshBtnClicked);
    connect(m_refreshTimer, &QTimer::timeout, this, &ScheduleViewV2::onRefreshTimeout);
    // The enter key and the button in the box lead to the same handler, so both ways of sending a
    // code behave alike.
    connect(m_codeBox, &CustomEditBox::enterKeyPressed, this, &ScheduleViewV2::onInviteCodeEntered);
    connect(m_codeBox, &ScheduleEditBox::ok, this, &ScheduleViewV2::onInviteCodeEntered);
    connect(m_codeBox, &CustomEditBox::focusIn, this, &ScheduleViewV2::slotInviteEditFocusIn);
    if (m_triesButton)
        connect(m_triesButton, &QPushButton::clicked, this, &ScheduleViewV2::onTriesBtnClicked);
    if (m_supervisionButton)
        connect(m_supervisionButton, &QPushButton::clicked, this, &ScheduleViewV2::onSupervisionBtnClicked);
    connect(m_courseClient, &CourseHttpHelper::createTrialReply, this, &ScheduleViewV2::onCreateTrialDone);
    connect(m_courseClient, &CourseHttpHelper::createTrialNetError, this, &ScheduleViewV2::onCreateTrialNetError);
    if (MainWindow *window = MainWindow::instance())
        connect(window, &MainWindow::reloginSucceed, this, &ScheduleViewV2::reload);
    connect(m_appStatusListener, &AppStatusListener::systemResume, this, &ScheduleViewV2::reload);
    // The list asks for the change by signal, and setTrialEntranceEnabled writes the result back
    // to the list as well as to the title bar button, which keeps the two in step.
    connect(m_courseList, &CourseListBaseWidget::closeTrialEntrance, this, [this] { setTrialEntranceEnabled(false); });
    connect(m_courseList, &CourseListBaseWidget::openTrialEntrance, this, [this] { setTrialEntranceEnabled(true); });
}

ScheduleViewV2::~ScheduleViewV2() = default;

void ScheduleViewV2::createSearchBox()
{
    m_searchBox = new CustomEditBox(this);
    // At rest the box is too narrow for the long placeholder: the short one, as after a
    // collapse.
    m_searchBox->setPlaceholderText(mainWindowText("IDS_SEARCH"));
    m_searchBox->setEditDelay(300);
    m_searchBox->setFixedHeight(28);
    m_searchBox->setFixedWidth(kSearchRestWidth);
    connect(m_searchBox, &CustomEditBox::signal_textEdited, this, &ScheduleViewV2::onFilterEdited);
    connect(m_searchBox, &CustomEditBox::focusIn, this, &ScheduleViewV2::slotFilterEditFocusIn);
}

void ScheduleViewV2::toast(const QString &message)
{
    ToastWidget::showToast(this, message, kToastMs);
}

// Clearing the mark here means that a page reloaded for any reason is not loaded a second time
// when the manager next shows it. The mark starts out true, so the first showing does load the
// page.
void ScheduleViewV2::reload()
{
    ++m_reloadCount;
    m_courseList->reloadAfterRecovery();
    m_needsReload = false;
}

void ScheduleViewV2::revealFirstIncompleteCourse()
{
    m_courseList->revealFirstIncompleteCourse();
}

// Shows the tooltip at the cursor as soon as the pointer enters, without the usual hover delay,
// and hides it on leave. Returning false leaves the event to the button, which still needs it for
// its own hover state.
bool ScheduleViewV2::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_refreshButton) {
        if (event->type() == QEvent::Enter)
            QToolTip::showText(QCursor::pos(), mainWindowText("IDS_REFRESH_TOOLTIP"), m_refreshButton);
        else if (event->type() == QEvent::Leave)
            QToolTip::hideText();
    }
    return false;
}

void ScheduleViewV2::onRefreshBtnClicked()
{
    // Starting a running timer restarts it, so a burst of clicks gives one reload: clicks at 0,
    // 100 and 150 ms lead to a single one at about 350 ms.
    m_refreshTimer->start();
}

void ScheduleViewV2::onRefreshTimeout()
{
    // The timer is not single-shot; without this stop the page would reload every 200 ms.
    m_refreshTimer->stop();
    reload();
}

void ScheduleViewV2::onInviteCodeEntered()
{
    // The refusal comes before the box is cleared, so the typed code is still there once the user
    // has left the class.
    if (CourseCardRoutes::current().classroomOpen()) {
        toast(mainWindowText("IDS_ALREADY_IN_CLASS") + QStringLiteral(",") + mainWindowText("IDS_PLEASE_LEAVE_CLASS"));
        return;
    }
    // Removes the blanks the patterns allow: a space, 1234567 and a tab reach the list as 1234567.
    QString code = m_codeBox->text();
    code.remove(QLatin1Char(' '));
    code.remove(QLatin1Char('\t'));
    m_courseList->enterCode(code);
    // Emptying the box fires textChanged, which disables the enter button until there is text
    // again.
    m_codeBox->clear();
}

void ScheduleViewV2::onFilterEdited(QString txt)
{
    m_courseList->applyFilter(txt);
}

void ScheduleViewV2::onListStatusChanged(int status)
{
    // Other states leave the search text alone, and the coming-courses page has no search box to
    // clear.
    if (status == int(CourseListState::Normal) && m_searchBox)
        m_searchBox->clear();
}

// Opens the search box at the cost of the code box, whose text is dropped because it shrinks in
// the same run. At the full width of 170 there is nothing left to open.
void ScheduleViewV2::slotFilterEditFocusIn()
{
    if (!m_searchBox || m_searchBox->width() >= kSearchOpenWidth)
        return;
    m_codeBox->clear();
    // The group is kept when it stops, so the same object serves the next expansion; starting it
    // while it runs has no effect.
    searchExpandAnimation()->start();
}

void ScheduleViewV2::slotInviteEditFocusIn()
{
    // Passes only when the code box is down to 73. At its full 193, or at a width such as 120 in
    // the middle of an animation, the focus changes nothing.
    if (!m_searchBox || m_codeBox->width() > kSearchRestWidth)
        return;
    // The filter is lifted only if there is search text, so a plain focus change does not disturb
    // the list.
    if (!m_searchBox->text().isEmpty())
        m_courseList->applyFilter(QString());
    searchCollapseAnimation()->start();
}

// Built on first use and then owned by the page. Minimum and maximum run in parallel over the same
// range, because equal limits are what hold a box to one width: in 200 ms the search box goes from
// 73 to 170 and the code box from 193 to 73.
QParallelAnimationGroup *ScheduleViewV2::searchExpandAnimation()
{
    if (!m_expandAnimation) {
        // The boxes sit in the title bar's layout: their widths move, the layout places them.
        m_expandAnimation = new QParallelAnimationGroup(this);
        m_expandAnimation->addAnimation(
            widthAnimation(m_searchBox, "minimumWidth", kSearchRestWidth, kSearchOpenWidth, kExpandMs));
        m_expandAnimation->addAnimation(
            widthAnimation(m_searchBox, "maximumWidth", kSearchRestWidth, kSearchOpenWidth, kExpandMs));
        m_expandAnimation->addAnimation(
            widthAnimation(m_codeBox, "maximumWidth", kCodeBoxWidth, kSearchRestWidth, kExpandMs));
        m_expandAnimation->addAnimation(
            widthAnimation(m_codeBox, "minimumWidth", kCodeBoxWidth, kSearchRestWidth, kExpandMs));
        connect(m_expandAnimation, &QAbstractAnimation::finished, this, &ScheduleViewV2::onHideAniFinished);
    }
    return m_expandAnimation;
}

// The reverse of the expansion with the same end values, in 100 ms. If a width constant changes,
// both groups follow, since each takes its start and end from the same constants.
QParallelAnimationGroup *ScheduleViewV2::searchCollapseAnimation()
{
    if (!m_collapseAnimation) {
        m_collapseAnimation = new QParallelAnimationGroup(this);
        m_collapseAnimation->addAnimation(
            widthAnimation(m_codeBox, "maximumWidth", kSearchRestWidth, kCodeBoxWidth, kCollapseMs));
        m_collapseAnimation->addAnimation(
            widthAnimation(m_codeBox, "minimumWidth", kSearchRestWidth, kCodeBoxWidth, kCollapseMs));
        m_collapseAnimation->addAnimation(
            widthAnimation(m_searchBox, "minimumWidth", kSearchOpenWidth, kSearchRestWidth, kCollapseMs));
        m_collapseAnimation->addAnimation(
            widthAnimation(m_searchBox, "maximumWidth", kSearchOpenWidth, kSearchRestWidth, kCollapseMs));
        connect(m_collapseAnimation, &QAbstractAnimation::finished, this, &ScheduleViewV2::onShowAniFinished);
    }
    return m_collapseAnimation;
}

// Runs when the expansion ends: the code box, now 73 wide, gets the short hint, and the search box
// has room for the long one. Only the history page builds the animations, so m_searchBox is set
// here.
void ScheduleViewV2::onHideAniFinished()
{
    m_codeBox->setPlaceholderText(mainWindowText("IDS_ENTER"));
    m_searchBox->setPlaceholderText(mainWindowText("IDS_SEARCH_COURSE_NAME"));
}

// Runs when the collapse ends and restores the placeholders that the constructor and
// createSearchBox gave the history page.
void ScheduleViewV2::onShowAniFinished()
{
    m_codeBox->setPlaceholderText(mainWindowText("IDS_INPUT_COURSE_ID_TIP"));
    m_searchBox->setPlaceholderText(mainWindowText("IDS_SEARCH"));
}

// Switches the title bar button, which the history page lacks, together with the list's own flag,
// which has the opposite sense.
void ScheduleViewV2::setTrialEntranceEnabled(bool enabled)
{
    if (m_triesButton)
        m_triesButton->setEnabled(enabled);
    m_courseList->setTryDisabled(!enabled);
}

// Has three outcomes: the user's own trial course is raised if its classroom is already open,
// entered if it is not, and requested from the server if there is none.
void ScheduleViewV2::onTriesBtnClicked()
{
    CourseDataHolder *holder = CourseDataHolder::instance();
    const CourseCardRoutes &routes = CourseCardRoutes::current();
    if (holder->hasOwnTrialCourse()) {
        const CourseInfo trial = holder->ownTrialCourse();
        if (routes.classroomOpen() && routes.classroomCourseId() == trial.course_id)
            routes.raiseClassroom();
        else
            routes.enterClassroom(trial);
        return;
    }
    const CurrentUserSession *user = CurrentUserSession::instance();
    // The request names the host by the session's account, so without a session nothing is sent
    // and the entrance stays as it was.
    if (!user)
        return;
    CreateTrialRequest request;
    request.host_phone = user->account();
    m_courseClient->createTrial(request);
    // Off while the request is under way, which keeps a second click from sending another.
    // onCreateTrialDone and onCreateTrialNetError both switch it on again, and a new way for the
    // request to end must do the same.
    setTrialEntranceEnabled(false);
}

void ScheduleViewV2::onCreateTrialDone(QSharedPointer<CreateTrialResponse> pResp)
{
    // pResp owns the response for the length of this call, so the raw pointer stays valid in the
    // helper. The lambda lends the helper this page's toast.
    handleTrialReply(pResp.get(), [this](const QString &text) { toast(text); });
    setTrialEntranceEnabled(true);
}

void ScheduleViewV2::onCreateTrialNetError(int, QString msg)
{
    toast(msg);
    setTrialEntranceEnabled(true);
}

void ScheduleViewV2::onSupervisionBtnClicked()
{
    const CourseCardRoutes &routes = CourseCardRoutes::current();
    // While the user hosts an open class the window is not shown; a toast asks to leave the class
    // first.
    if (routes.hostsOpenClass())
        toast(mainWindowText("IDS_LEAVE_CLASS_TIP"));
    else
        routes.showSupervision();
}

// ---------------------------------------------------------------- manager

ScheduleViewManager::ScheduleViewManager(QObject *parent)
    : QObject(parent)
{
    // Passing this as the context ends both connections when the manager is destroyed, so the
    // lambdas cannot run on a dead object.
    connect(CourseDataHolder::instance(), &CourseDataHolder::courseOver, this, [this] { onCourseOver(); });
    connect(WebSocketJobDispatcher::instance(), &WebSocketJobDispatcher::loginResponseNotify, this,
            [this](const QString &msgData) { onLoginResponse(msgData); });
}

ScheduleViewManager::~ScheduleViewManager() = default;

void ScheduleViewManager::setCurrentView(ScheduleViewV2 *view)
{
    // Both pages must be registered before this call has any effect. The members are QPointers, so
    // the same test also covers a page that has since been destroyed.
    if (!m_futureView || !m_historyView)
        return;
    // Anything that is not the coming-courses page selects the history.
    m_currentView = view == m_futureView ? m_futureView : m_historyView;
    if (m_currentView->needsReload())
        m_currentView->reload();
}

void ScheduleViewManager::onCourseOver()
{
    if (!m_historyView)
        return;
    // A course that ends changes the history. If that page is shown it reloads now; otherwise the
    // mark makes setCurrentView reload it later, so several courses ending in the meantime cost
    // one reload.
    if (m_currentView == m_historyView)
        m_historyView->reload();
    else
        m_historyView->setNeedsReload(true);
}

void ScheduleViewManager::onLoginResponse(const QString &msgData)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(msgData.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning().noquote() << QStringLiteral("login response dropped: not a JSON object:") << error.errorString();
        return;
    }
    const QJsonObject object = document.object();
    const QJsonValue startSeq = object.value(QStringLiteral("start_seq"));
    const QJsonValue reconnect = object.value(QStringLiteral("reconnect"));
    // Only a reconnection that starts again from sequence 0 counts, and both values must be JSON
    // numbers. A start_seq of 0 with reconnect 1 goes on; a start_seq of 57, a reconnect of 0 or a
    // reconnect sent as a string stops here.
    if (!startSeq.isDouble() || !reconnect.isDouble() || startSeq.toDouble() != 0 || reconnect.toDouble() != 1)
        return;
    ScheduleViewV2 *other = m_currentView == m_futureView ? m_historyView : m_futureView;
    // The current page is null until setCurrentView has succeeded and again after the page is
    // destroyed, so both pointers are tested before the toast uses one as its parent.
    if (!m_currentView || !other)
        return;
    ToastWidget::showToast(m_currentView, Locale::instance().GetStringFromID(QStringLiteral("IDS_SCHEDULE_REFRESH")),
                           ScheduleViewV2::kToastMs);
    m_currentView->reload();
    // The hidden page is only marked, so a reconnection costs one reload now and the second only
    // if the user switches pages.
    other->setNeedsReload(true);
}

} // namespace OV
