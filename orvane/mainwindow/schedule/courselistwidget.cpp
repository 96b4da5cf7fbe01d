/*
 * Shows the coming and the past courses as two lists on one base, which stacks a tip panel, a
 * normal tree and a search tree and swaps between them. A refresh goes to a singleton data holder,
 * whose signals lead to onRefreshDone, onRefreshNetError or onRespondError. Success rebuilds the
 * normal tree and drops the search tree until the next applyFilter. In the Error status both lists
 * ignore a search. Typed codes and the trial button go through CourseHttpHelper, and the replies
 * enter a classroom, open a replay or show a message.
 */
#include "orvane/mainwindow/schedule/courselistwidget.h"

#include "base/locale.h"
#include "orvane/mainwindow/mainwindowtext.h"
#include "base/widgets/toastwidget.h"
#include "orvane/common/currentusersession.h"
#include "orvane/http/coursehttphelper.h"
#include "orvane/http/httphelperbase.h"
#include "orvane/http/ui/httperrorpresenter.h"
#include "orvane/mainwindow/schedule/courseinfoboxwidget.h"
#include "orvane/mainwindow/schedule/coursepagedtreewidget.h"
#include "orvane/mainwindow/schedule/data/coursedataholder.h"
#include "orvane/mainwindow/schedule/data/coursepageddataholder.h"
#include "orvane/mainwindow/schedule/tippanel.h"

#include <QDebug>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace OV {

namespace {

// Invite codes below this length are codes; this many digits open the credits.
constexpr int kCreditsCodeLength = 7;
// The longest course id the history looks up.
constexpr int kCourseIdMaxLength = 22;

bool allDigits(const QString &code)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(code).hasMatch();
}

void registerListTypes()
{
    // Queued connections can carry a CourseListState only once the type is registered; the static
    // initialiser does this on the first call alone.
    static const bool done = [] {
        qRegisterMetaType<CourseListState>();
        return true;
    }();
    Q_UNUSED(done)
}

} // namespace

QString trialTooFrequentText(int tryIntervalSeconds)
{
    QString out = mainWindowText("IDS_TRY_FREQUENT_TIP");
    if (tryIntervalSeconds <= 0)
        return out;
    out += QStringLiteral(", ") + mainWindowText("IDS_TRY_FREQUENT_TIP_PRE");
    // 125 seconds gives 2 and 5 and names both parts; 120 gives 2 and 0, so the seconds are left
    // out; 45 gives 0 and 45, so the minutes are.
    const int minutes = tryIntervalSeconds / 60;
    const int seconds = tryIntervalSeconds % 60;
    if (minutes != 0)
        out += QString::number(minutes) + mainWindowText("IDS_SHORT_MINUTE");
    if (seconds != 0)
        out += QString::number(seconds) + mainWindowText("IDS_SECOND");
    return out + mainWindowText("IDS_TRY_FREQUENT_TIP_POST");
}

// The toast is passed in so that each caller shows the text its own way. A null reply does
// nothing, so the caller must release its own button, as OnCreateTrialReply does.
void handleTrialReply(const CreateTrialResponse *reply, const std::function<void(const QString &)> &toast)
{
    if (!reply)
        return;
    if (reply->code == 0) {
        CourseCardRoutes::current().enterClassroom(reply->course_info);
    } else if (reply->code == 50) {
        if (reply->try_interval <= 0)
            qWarning() << "create_trial: code 50 without a usable try_interval";
        toast(trialTooFrequentText(reply->try_interval));
    } else {
        toast(reply->msg);
    }
}

// ---------------------------------------------------------------- base

CourseListBaseWidget::CourseListBaseWidget(QWidget *parent)
    : QFrame(parent)
{
    registerListTypes();
    m_courseClient = new CourseHttpHelper(this);
    m_netListener = new NetStatusListener([this] { reloadAfterRecovery(); }, this);
    m_stack = new QStackedWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_stack);
    m_tipPanel = new TipPanel(this);
    // The first widget added to an empty QStackedWidget becomes its current one, so the list
    // starts on the tip panel.
    m_stack->addWidget(m_tipPanel);

    connect(m_tipPanel, &TipPanel::signal_tryClicked, this, &CourseListBaseWidget::OnTryClicked);
    connect(m_courseClient, &CourseHttpHelper::joinCourseReply, this, &CourseListBaseWidget::OnJoinCourseReply);
    connect(m_courseClient, &CourseHttpHelper::joinCourseNetError, this, &CourseListBaseWidget::OnJoinCourseNetError);
    connect(m_courseClient, &CourseHttpHelper::createTrialReply, this, &CourseListBaseWidget::OnCreateTrialReply);
    connect(m_courseClient, &CourseHttpHelper::createTrialNetError, this,
            &CourseListBaseWidget::OnCreateTrialNetError);
}

CourseListBaseWidget::~CourseListBaseWidget() = default;

QWidget *CourseListBaseWidget::currentView() const
{
    return m_stack->currentWidget();
}

void CourseListBaseWidget::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    m_tipPanel->resize(size());
    m_tipPanel->move(0, 0);
}

void CourseListBaseWidget::setStatus(CourseListState state)
{
    m_status = state;
    emit statusChanged(state);
}

void CourseListBaseWidget::showTip(int state)
{
    m_tipPanel->setState(state);
    m_stack->setCurrentWidget(m_tipPanel);
}

void CourseListBaseWidget::toast(const QString &message)
{
    ToastWidget::showToast(this, message, kToastMs);
}

// The trees are created without a parent, and adding one makes the stack its owner. Bringing it to
// the front is left to showNormalList and showFilteredList.
void CourseListBaseWidget::addTree(CourseTreeWidget *tree)
{
    m_stack->addWidget(tree);
}

void CourseListBaseWidget::enterCode(const QString &)
{
}

void CourseListBaseWidget::revealFirstIncompleteCourse()
{
}

void CourseListBaseWidget::setTryDisabled(bool disabled)
{
    m_tipPanel->setTryDisabled(disabled);
}

void CourseListBaseWidget::reloadAfterRecovery()
{
    showTip(TipPanel::Loading);
    refresh();
}

void CourseListBaseWidget::onRefreshDone()
{
    rebuildTrees();
    showNormalList();
}

void CourseListBaseWidget::rebuildTrees()
{
    // Deleting a tree takes it out of the stack and turns its QPointer null. This must come before
    // createNormalTree, which overwrites m_normalTree and would leave the older tree in the stack
    // with nothing pointing to it.
    delete m_normalTree.data();
    delete m_filterTree.data();
    createNormalTree();
}

void CourseListBaseWidget::showNormalList()
{
    // The status is set first because showEmptyState reads m_status and leaves the panel's text
    // alone in Error. In the other order, an empty list coming out of Error would still show the
    // network notice.
    setStatus(CourseListState::Normal);
    if (m_normalTree && !m_normalTree->isEmpty()) {
        m_stack->setCurrentWidget(m_normalTree);
        return;
    }
    showEmptyState();
    m_stack->setCurrentWidget(m_tipPanel);
}

void CourseListBaseWidget::showFilteredList()
{
    setStatus(CourseListState::Filtered);
    if (!m_filterTree || m_filterTree->isEmpty())
        showTip(TipPanel::NoSearchResult);
    else
        m_stack->setCurrentWidget(m_filterTree);
}

// The count is not used: showFilteredList asks the tree whether it is empty, so the tree must be
// up to date before it signals.
void CourseListBaseWidget::slotFiltResultChanged(int)
{
    showFilteredList();
}

void CourseListBaseWidget::slotFilterStateChanged(FilterState state)
{
    if (state == FilterState::Filtering)
        showFilteredList();
    else
        showNormalList();
}

void CourseListBaseWidget::onRefreshNetError(int code, QString msg)
{
    qInfo().noquote() << QStringLiteral("course list refresh failed:") << code << msg;
    showTip(TipPanel::NetException);
    setStatus(CourseListState::Error);
    // The listener later calls reloadAfterRecovery, so the list reloads without the user. Until
    // then the Error status makes applyFilter return early.
    m_netListener->waitForRecovery();
}

// A network code goes to handleHttpError only while no classroom window is open, and the view and
// status then stay as they are. Other cases set Error, without the wait for recovery that
// onRefreshNetError starts.
void CourseListBaseWidget::onRespondError(int code)
{
    if (isNetworkErrorCode(code) && !isClassroomWindowOpen()) {
        handleHttpError(code, this, QString());
        return;
    }
    showTip(TipPanel::NetException);
    setStatus(CourseListState::Error);
}

void CourseListBaseWidget::OnJoinCourseReply(QSharedPointer<JoinCourseResponse> reply)
{
    if (!reply)
        return;
    if (reply->code == 0)
        CourseCardRoutes::current().enterClassroom(reply->info);
    else
        handleHttpError(reply->code, this, reply->msg);
}

void CourseListBaseWidget::OnJoinCourseNetError(int, QString)
{
    toast(mainWindowText("IDS_JOIN_CLASS_NET_ERROR"));
}

void CourseListBaseWidget::OnTryClicked()
{
    const CurrentUserSession *user = CurrentUserSession::instance();
    if (!user)
        return;
    CreateTrialRequest request;
    request.host_phone = user->account();
    m_courseClient->createTrial(request);
    // The button stays disabled until a reply or a network error arrives. Both handlers enable it
    // again and emit openTrialEntrance, the counterpart of closeTrialEntrance, so a new way out
    // must do both.
    setTryDisabled(true);
    emit closeTrialEntrance();
}

void CourseListBaseWidget::OnCreateTrialReply(QSharedPointer<CreateTrialResponse> reply)
{
    handleTrialReply(reply.get(), [this](const QString &text) { toast(text); });
    setTryDisabled(false);
    emit openTrialEntrance();
}

void CourseListBaseWidget::OnCreateTrialNetError(int, QString msg)
{
    toast(msg);
    setTryDisabled(false);
    emit openTrialEntrance();
}

// ---------------------------------------------------------------- coming courses

CourseListFutureWidget::CourseListFutureWidget(QWidget *parent)
    : CourseListBaseWidget(parent)
{
    // No tree exists yet: the first refreshFinished builds it through onRefreshDone, so
    // m_normalTree must be checked for null before use.
    CourseDataHolder *holder = CourseDataHolder::instance();
    connect(holder, &CourseDataHolder::refreshFinished, this, &CourseListBaseWidget::onRefreshDone);
    connect(holder, &CourseDataHolder::refreshNetError, this, &CourseListBaseWidget::onRefreshNetError);
    connect(holder, &CourseDataHolder::refreshErrorRespond, this, &CourseListBaseWidget::onRespondError);
}

CourseListFutureWidget::~CourseListFutureWidget() = default;

void CourseListFutureWidget::refresh()
{
    CourseDataHolder::instance()->refresh();
}

void CourseListFutureWidget::createNormalTree()
{
    auto *tree = new CourseTreeWidget();
    m_normalTree = tree;
    addTree(tree);
    tree->initialize();
    CourseDataHolder *holder = CourseDataHolder::instance();
    // This runs on every rebuild, while the holder and this list stay the same objects. With
    // Qt::UniqueConnection, one deleted course still calls slotCourseCountChanged once after three
    // refreshes.
    connect(holder, &CourseDataHolder::courseDeleted, this, &CourseListFutureWidget::slotCourseCountChanged,
            Qt::UniqueConnection);
    connect(holder, &CourseDataHolder::courseAdded, this, &CourseListFutureWidget::slotCourseCountChanged,
            Qt::UniqueConnection);
}

void CourseListFutureWidget::createFilterTree()
{
    auto *tree = new CourseTreeWithFilter();
    m_filterTree = tree;
    addTree(tree);
    connect(tree, &CourseTreeWithFilter::resultChanged, this, &CourseListBaseWidget::slotFiltResultChanged);
    connect(tree, &CourseTreeWithFilter::filterStateChanged, this, &CourseListBaseWidget::slotFilterStateChanged);
}

void CourseListFutureWidget::showEmptyState()
{
    if (m_status != CourseListState::Error)
        m_tipPanel->setState(TipPanel::NoClass);
}

void CourseListFutureWidget::slotCourseCountChanged()
{
    const QWidget *current = m_stack->currentWidget();
    // Only the normal tree or the no-class notice may be replaced, so a course added during a
    // search or while loading leaves that view in front.
    const bool treeShown = m_normalTree && current == m_normalTree;
    const bool emptyShown = current == m_tipPanel && m_tipPanel->state() == TipPanel::NoClass;
    if (treeShown || emptyShown)
        showNormalList();
}

void CourseListFutureWidget::applyFilter(const QString &filterText)
{
    if (!m_normalTree || m_status == CourseListState::Error)
        return;
    if (!m_filterTree)
        createFilterTree();
    // Shown before the search starts: a search that signals before it returns has already chosen
    // the view, and this panel would then cover its result.
    showTip(TipPanel::Searching);
    m_filterTree->search(filterText);
}

void CourseListFutureWidget::revealFirstIncompleteCourse()
{
    showTip(TipPanel::Loading);
    if (m_normalTree)
        m_normalTree->showAllDays();
    showNormalList();
    const QSharedPointer<CourseInfoObject> course = CourseDataHolder::instance()->firstIncompleteCourse();
    if (course && m_normalTree)
        m_normalTree->scrollToCourseDay(course);
}

// Accepts one to seven digits. Seven, such as 1234567, open the credits without any lookup; 123456
// is looked for among the held courses and goes to the service only when none matches.
// OnJoinCourseReply then finishes the entry.
void CourseListFutureWidget::enterCode(const QString &code)
{
    if (code.isEmpty())
        return;
    if (!allDigits(code) || code.size() > kCreditsCodeLength) {
        qWarning().noquote() << QStringLiteral("invite code dropped: not up to seven digits, length") << code.size();
        return;
    }
    if (code.size() == kCreditsCodeLength) {
        CourseCardRoutes::current().openCredits();
        return;
    }
    if (const QSharedPointer<CourseInfoObject> course = CourseDataHolder::instance()->findCourseByInviteCode(code)) {
        CourseCardRoutes::current().enterClassroom(course->info);
        return;
    }
    JoinCourseRequest request;
    request.invite_code = code;
    m_courseClient->joinCourse(request);
}

// ---------------------------------------------------------------- past courses

CourseListHistoryWidget::CourseListHistoryWidget(QWidget *parent)
    : CourseListBaseWidget(parent)
{
    m_lookupClient = new CourseHttpHelper(this);
    CoursePagedDataHolder *holder = CoursePagedDataHolder::instance();
    connect(holder, &CoursePagedDataHolder::refreshDone, this, [this] {
        m_refreshing = false;
        onRefreshDone();
    });
    // A failed older page is the tree's to tell; only a failed refresh leaves the list
    // without courses to show.
    connect(holder, &CoursePagedDataHolder::netError, this, [this](int code, const QString &msg) {
        // Both kinds of failure arrive through the same signal, and m_refreshing tells them apart.
        // With no tree there is nothing to show a failed page, so it is handled like a failed
        // refresh.
        if (!m_refreshing && m_normalTree) {
            qInfo().noquote() << QStringLiteral("history page failed, the tree shows it:") << code << msg;
            return;
        }
        m_refreshing = false;
        onRefreshNetError(code, msg);
    });
    connect(holder, &CoursePagedDataHolder::fetchDataError, this, &CourseListBaseWidget::onRespondError);
    // The search runs on a separate holder, so its data errors need their own connection. Its
    // netError is handled by the search tree.
    connect(CoursePagedDataFilter::instance(), &CoursePagedDataHolder::fetchDataError, this,
            &CourseListBaseWidget::onRespondError);
    connect(m_lookupClient, &CourseHttpHelper::fetchCourseInfoReply, this,
            &CourseListHistoryWidget::slotJoinHistoryCourseReply);
    connect(m_lookupClient, &CourseHttpHelper::fetchCourseInfoNetError, this,
            &CourseListHistoryWidget::slotJoinHistoryCourseNetError);
}

CourseListHistoryWidget::~CourseListHistoryWidget() = default;

void CourseListHistoryWidget::refresh()
{
    // Set before the call, so that a failure reported at once already counts as a failed refresh.
    m_refreshing = true;
    CoursePagedDataHolder::instance()->refresh();
}

void CourseListHistoryWidget::createNormalTree()
{
    auto *tree = new CoursePagedTreeWidget();
    m_normalTree = tree;
    addTree(tree);
    tree->initialize();
}

void CourseListHistoryWidget::createFilterTree()
{
    auto *tree = new CoursePagedTreeWithFilter();
    m_filterTree = tree;
    addTree(tree);
    connect(tree, &CoursePagedTreeWithFilter::filterResultChanged, this, &CourseListBaseWidget::slotFiltResultChanged);
    tree->initialize();
}

void CourseListHistoryWidget::showEmptyState()
{
    if (m_status != CourseListState::Error)
        m_tipPanel->setState(TipPanel::NoHistory);
}

void CourseListHistoryWidget::applyFilter(const QString &filterText)
{
    if (!m_normalTree || m_status == CourseListState::Error)
        return;
    // No filterStateChanged is connected for this search tree, unlike that of the coming courses,
    // so an empty text returns to the normal list here. The search tree is kept for reuse.
    if (filterText.isEmpty()) {
        showNormalList();
        return;
    }
    if (!m_filterTree)
        createFilterTree();
    showTip(TipPanel::Searching);
    m_filterTree->search(filterText);
}

// Takes a course id, not an invite code: 22 digits pass, 23 are dropped. The id stays a string,
// since 22 digits do not fit a 64-bit integer.
void CourseListHistoryWidget::enterCode(const QString &courseId)
{
    if (courseId.isEmpty())
        return;
    if (!allDigits(courseId) || courseId.size() > kCourseIdMaxLength) {
        qWarning().noquote() << QStringLiteral("course id dropped: not up to 22 digits, length") << courseId.size();
        return;
    }
    FetchCourseInfoRequest request;
    request.course_id = courseId;
    m_lookupClient->fetchCourseInfo(request);
}

// The order decides the message: a failed lookup first, then a course without a recording, then a
// recording whose address is still empty. Only a reply that passes all three opens the replay.
void CourseListHistoryWidget::slotJoinHistoryCourseReply(QSharedPointer<FetchCourseInfoResponse> reply)
{
    if (!reply)
        return;
    if (reply->code != 0)
        toast(reply->msg);
    else if (reply->info.is_record == 0)
        toast(mainWindowText("IDS_COURSE_REPLAY_NOT_SET"));
    else if (reply->info.record_url.isEmpty())
        toast(mainWindowText("IDS_COURSE_REPLAY_NOT_READY"));
    else
        CourseCardRoutes::current().enterReplay(reply->info);
}

void CourseListHistoryWidget::slotJoinHistoryCourseNetError(int, QString)
{
    toast(mainWindowText("IDS_WATCH_REPLAY_NET_ERROR"));
}

} // namespace OV
