/*
 * Lets a teacher set up a question card, start it, watch the statistics, and end or restart it;
 * the assistant class at the end reuses this with a window that cannot change the card. The
 * setting dialog gathers letters and correct answers per page and emits them as one set, which
 * goes to the service through the proxy. Students are told through the sync helper only after the
 * service has confirmed a step. A status with a non-zero flag opens the statistics window or
 * updates the one already open. A restart destroys the card first and reopens the setting dialog
 * when that succeeds.
 */
#include "orvane/classroomwindow/gadget/answercard/answercardteacher.h"

#include "base/widgets/commontitlebar.h"
#include "base/widgets/flowlayout.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/gadget/answercard/answerhttpproxy.h"
#include "orvane/classroomwindow/gadget/answercard/answerstatistics.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QButtonGroup>
#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace OV {

namespace {
constexpr int kRemoveSize = 18;

} // namespace

// --- one question of the setting dialog ----------------------------------------------------

AnswerOptionSettingWidget::AnswerOptionSettingWidget(QWidget *parent)
    : AnswerOptionWidget(parent)
{
    // Without tracking, move events arrive only while a mouse button is held, and the remove
    // button could not follow hovering.
    setMouseTracking(true);
    m_addOne = new AnswerOptionBtn(AnswerOptionBtn::AddOne, this);
    m_flow->addWidget(m_addOne);
    connect(m_addOne, &QPushButton::clicked, this, &AnswerOptionSettingWidget::onAddOneClicked);
    // The remove button is kept out of the flow layout, because showRemoveButton() places it by
    // hand over the last option.
    m_remove = new QPushButton(this);
    m_remove->setObjectName(QStringLiteral("AnswerOptionWidget_btn"));
    m_remove->setFixedSize(kRemoveSize, kRemoveSize);
    m_remove->setCursor(Qt::PointingHandCursor);
    m_remove->hide();
    connect(m_remove, &QPushButton::clicked, this, &AnswerOptionSettingWidget::onCloseBtnClicked);
}

AnswerOptionSettingWidget::~AnswerOptionSettingWidget() = default;

void AnswerOptionSettingWidget::addOption()
{
    const int next = optionCount() + 1;
    if (next > kMaxOptions)
        return;
    // Taken out and added again behind the new option, so that the add button stays last. At the
    // maximum it is hidden and left out of the layout until an option is removed.
    m_flow->removeWidget(m_addOne);
    addOptionButton(next);
    if (next == kMaxOptions) {
        m_addOne->hide();
    } else {
        m_flow->addWidget(m_addOne);
        m_addOne->show();
    }
}

void AnswerOptionSettingWidget::onAddOneClicked()
{
    addOption();
}

// Removes the last option only, so the letters stay without gaps. The button leaves the group and
// the layout before it is deleted.
void AnswerOptionSettingWidget::onCloseBtnClicked()
{
    if (m_options.isEmpty())
        return;
    AnswerOptionBtn *last = m_options.takeLast();
    m_group->removeButton(last);
    m_flow->removeWidget(last);
    // The add button is hidden only when the row was full; otherwise it is still in the layout and
    // must not be added twice.
    if (m_addOne->isHidden()) {
        m_flow->addWidget(m_addOne);
        m_addOne->show();
    }
    m_remove->hide();
    delete last;
    // Sent as false even if another option is still checked. The dialog reads the page's real
    // state on this signal, so it serves as a request to look again.
    emit commitableChanged(false);
}

bool AnswerOptionSettingWidget::removeOffered() const
{
    // At least two options have to remain, so removing is offered from three upwards. It also
    // guarantees that the last() calls after this check have an element.
    return m_options.size() >= 3;
}

// Centres the remove button roughly on the last option's top right corner, without going above the
// widget's top edge. An option at x 100, y 0 and 40 wide has its right edge at 139, so the button
// goes to 130, 0. There must be at least one option.
void AnswerOptionSettingWidget::showRemoveButton()
{
    const QRect r = m_options.last()->geometry();
    m_remove->move(r.right() - kRemoveSize / 2, qMax(0, r.top() - kRemoveSize / 2));
    m_remove->show();
    m_remove->raise();
}

bool AnswerOptionSettingWidget::eventFilter(QObject *watched, QEvent *event)
{
    // The size check stands before last(), which must not be called on an empty list. Returning
    // true keeps the enter event from the option itself.
    if (event->type() == QEvent::Enter && removeOffered() && watched == m_options.last()) {
        showRemoveButton();
        return true;
    }
    return AnswerOptionWidget::eventFilter(watched, event);
}

void AnswerOptionSettingWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (removeOffered()) {
        // Two extra pixels on the right count as part of the option. The remove button's own area
        // counts too, because it sticks out beyond the option and would otherwise vanish as the
        // cursor moves onto it.
        const QRect last = m_options.last()->geometry().adjusted(0, 0, 2, 0);
        if (last.contains(event->pos()) || m_remove->geometry().contains(event->pos()))
            showRemoveButton();
        else
            m_remove->hide();
    } else {
        m_remove->hide();
    }
    AnswerOptionWidget::mouseMoveEvent(event);
}

void AnswerOptionSettingWidget::leaveEvent(QEvent *event)
{
    m_remove->hide();
    AnswerOptionWidget::leaveEvent(event);
}

// --- setting dialog ------------------------------------------------------------------------

AnswerSettingWidget::AnswerSettingWidget(QWidget *parent)
    : AnswerCardBaseWidget(parent)
{
    QWidget *title = initDialog(QSize(410, 328));
    initWindowButtons(CloseButton);
    m_tabs = new AnswerNavWidget(contentFrame());
    m_pages = new AnswerAnimationStacked(contentFrame());
    m_add = commonButton("IDS_ADD_ONE_TOPIC");
    m_start = commonButton("IDS_START_ANSWER");
    // Stays disabled until each question has a correct answer checked.
    m_start->setEnabled(false);

    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_add);
    row->addSpacing(25);
    row->addWidget(m_start);
    row->addStretch();
    auto *layout = new QVBoxLayout(contentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title);
    layout->addWidget(m_tabs);
    layout->addWidget(m_pages);
    layout->addLayout(row);
    layout->addSpacing(34);

    AnswerOptionSettingWidget *first = newPage();
    m_pages->addWidget(first);
    m_pages->setCurrentWidgetAnimated(first);

    connect(m_add, &QPushButton::clicked, this, &AnswerSettingWidget::addOne);
    connect(m_tabs, &AnswerNavWidget::oneBtnRemoved, this, &AnswerSettingWidget::removeOne);
    connect(m_tabs, &AnswerNavWidget::navTo, m_pages, &AnswerAnimationStacked::setCurrentIndexAnimated);
    connect(m_start, &QPushButton::clicked, this, &AnswerSettingWidget::prepare);
}

AnswerSettingWidget::~AnswerSettingWidget() = default;

int AnswerSettingWidget::pageCount() const
{
    return m_pages->count();
}

AnswerOptionSettingWidget *AnswerSettingWidget::page(int index) const
{
    return qobject_cast<AnswerOptionSettingWidget *>(m_pages->widget(index));
}

// Makes a page but does not add it to the stack; the caller does that. The default options are
// added before the signals are connected. One connection looks after the start button, the other
// after the tab's mark.
AnswerOptionSettingWidget *AnswerSettingWidget::newPage()
{
    auto *page = new AnswerOptionSettingWidget(m_pages);
    page->addDefaultOptions();
    connect(page, &AnswerOptionWidget::commitableChanged, this, &AnswerSettingWidget::onCommitStateChanged);
    connect(page, &AnswerOptionWidget::commitableChanged, this, [this, page] { updateMark(page); });
    return page;
}

void AnswerSettingWidget::updateMark(AnswerOptionSettingWidget *page)
{
    const int index = m_pages->indexOf(page);
    // A page that is not in the stack has no tab to mark.
    if (index >= 0)
        m_tabs->setCornerMark(index, page->hasChecked());
}

void AnswerSettingWidget::addOne()
{
    if (pageCount() >= kAnswerCardMaxQuestions)
        return;
    AnswerOptionSettingWidget *page = newPage();
    m_pages->addWidget(page);
    m_pages->setCurrentWidgetAnimated(page);
    // The tab index counts from 0, so the second page gets index 1.
    m_tabs->addNavButton(pageCount() - 1);
    if (pageCount() > 4)
        m_add->setEnabled(false);
    // The new question has no correct answer yet, so the set is incomplete again.
    m_start->setEnabled(false);
    // With the second page the first one's mark is set again too, so that an answer chosen earlier
    // shows on its tab.
    if (pageCount() <= 2)
        updateMark(this->page(0));
    updateMark(page);
}

// Drops the last page after the tab bar has removed a button, and then shows the page of whichever
// tab is checked. One page is always left by this method. The page is deleted explicitly, as
// taking it out of the stack does not do that.
void AnswerSettingWidget::removeOne()
{
    if (pageCount() <= 1)
        return;
    QWidget *last = m_pages->widget(pageCount() - 1);
    m_pages->removeWidget(last);
    delete last;
    for (int i = 0; i < m_tabs->tabCount(); ++i) {
        if (m_tabs->tab(i)->isChecked())
            m_pages->setCurrentIndex(i);
    }
    m_add->setEnabled(true);
    // Removal can complete the set: if only the third of three questions had no answer, the
    // remaining two can be started.
    updateStartButton();
}

void AnswerSettingWidget::updateStartButton()
{
    bool all = pageCount() > 0;
    for (int i = 0; i < pageCount(); ++i)
        all = all && page(i)->hasChecked();
    m_start->setEnabled(all);
}

// Checks all pages only when the change could switch the start button: something was checked while
// it was off, or unchecked while it was on.
void AnswerSettingWidget::onCommitStateChanged(bool checked)
{
    if ((checked && !m_start->isEnabled()) || (!checked && m_start->isEnabled()))
        updateStartButton();
}

// Gathers options and results page by page, so that the same index means the same question in both
// lists. The flags are worked out after the lists are filled. The buttons are then locked and the
// window buttons hidden, so the set cannot be sent twice or the dialog closed from them while the
// reply is due; onPrepareFailed() undoes this.
void AnswerSettingWidget::prepare()
{
    AnswerCard::PrepareData data;
    for (int i = 0; i < pageCount(); ++i) {
        data.options << page(i)->allOptionsText();
        data.results << page(i)->checkedOptionsText();
    }
    data.multiple = data.multipleFlags();
    m_start->setEnabled(false);
    m_add->setEnabled(false);
    setWindowButtonsVisible(false);
    emit prepareAnswer(data);
}

void AnswerSettingWidget::onPrepareFailed()
{
    ToastWidget::showToast(this, answerCardText("IDS_NET_ERROR"), kAnswerCardToastMs);
    // With five questions the add button stays disabled even after a failure.
    m_add->setEnabled(pageCount() < kAnswerCardMaxQuestions);
    updateStartButton();
    setWindowButtonsVisible(true);
}

// --- teacher -------------------------------------------------------------------------------

AnswerCardTeacher::AnswerCardTeacher(ZoneFrameWrapper *room, QObject *parent)
    : AnswerCard(room, parent)
{
    connect(proxy(), &AnswerHttpProxy::prepareCardResp, this, &AnswerCardTeacher::onPrepareCardResp);
    connect(proxy(), &AnswerHttpProxy::prepareCardNetError, this, &AnswerCardTeacher::onPrepareCardNetError);
    connect(proxy(), &AnswerHttpProxy::endAnswerResp, this, &AnswerCardTeacher::onEndAnswerResp);
    connect(proxy(), &AnswerHttpProxy::endAnswerNetError, this, &AnswerCardTeacher::onEndAnswerNetError);
    connect(proxy(), &AnswerHttpProxy::destroyGadgetSucceed, this, &AnswerCardTeacher::onDestroySucceed);
    connect(proxy(), &AnswerHttpProxy::destroyGadgetFailed, this, &AnswerCardTeacher::onDestroyFailed);
}

AnswerCardTeacher::~AnswerCardTeacher()
{
    // The windows are parented to the canvas side, not to this object, so they have to be closed
    // here.
    close();
}

void AnswerCardTeacher::open()
{
    if (!m_setting && !m_statistics)
        openSetting();
}

void AnswerCardTeacher::openSetting()
{
    if (m_setting)
        return;
    m_setting = new AnswerSettingWidget(parentWidget());
    connect(m_setting, &AnswerSettingWidget::prepareAnswer, this, [this](const AnswerCard::PrepareData &data) {
        PrepareCardRequest request;
        request.options = data.options;
        request.results = data.results;
        proxy()->prepareCard(request);
        // Kept in the sync helper because onPrepareCardResp() takes the data back from there once
        // the service has agreed.
        syncHelper()->setPrepareData(data);
    });
    m_setting->show();
}

void AnswerCardTeacher::onSyncCmd(AnswerCardSyncCmd *cmd)
{
    // A student's commit carries nothing the window uses directly; it just prompts a new status
    // fetch.
    if (cmd && cmd->type == AnswerCommitAnswer)
        proxy()->requestStatus(false);
}

void AnswerCardTeacher::close()
{
    if (m_setting)
        m_setting->close();
    if (m_statistics)
        m_statistics->close();
    // Closing deletes them later; forget them now.
    m_setting = nullptr;
    m_statistics = nullptr;
}

void AnswerCardTeacher::onAnswerCardStatusUpdated(AnswerCardGadgetStatus status)
{
    if (status.card_flag != 0) {
        if (m_statistics)
            m_statistics->updateStatus(status);
        else
            openStatistics(status);
    }
    // Filled from the status only when nothing is known yet, for example when the teacher comes
    // back to a running card. onEndAnswerResp() needs these results for the students, and those
    // from a card prepared here are not overwritten.
    if (m_results.isEmpty())
        m_results = toStringList(status.card_result);
}

void AnswerCardTeacher::openStatistics(const AnswerCardGadgetStatus &status)
{
    if (m_statistics)
        return;
    m_statistics = new AnswerStatisticsWidget(status, parentWidget(), room());
    connect(m_statistics, &AnswerStatisticsWidget::endAnswer, proxy(), &AnswerHttpProxy::endAnswer);
    connect(m_statistics, &AnswerStatisticsWidget::closed, proxy(), &AnswerHttpProxy::destroyCard);
    connect(m_statistics, &AnswerStatisticsWidget::restart, this, [this] {
        // Set before the request, since onDestroySucceed() reads it to tell a restart from a plain
        // close.
        m_reopenSetting = true;
        proxy()->destroyCard();
    });
    m_statistics->show();
}

void AnswerCardTeacher::onPrepareCardResp(int code)
{
    // Without the setting dialog there is nothing waiting for this reply.
    if (!m_setting)
        return;
    if (code != 0) {
        m_setting->onPrepareFailed();
        return;
    }
    const AnswerCard::PrepareData data = syncHelper()->prepareData();
    m_options = data.options;
    m_results = data.results;
    // Students hear of the card only now that the service has accepted it. The statistics window
    // is not opened here but by the first status with a non-zero flag.
    syncHelper()->syncPrepareCard();
    m_setting->close();
    m_setting = nullptr;
    proxy()->requestStatus(true);
}

void AnswerCardTeacher::onPrepareCardNetError()
{
    if (m_setting)
        m_setting->onPrepareFailed();
}

// A refused end leaves the card running and tells the window so. On success the students receive
// the correct answers with the sync command. Whether a fetch is pending must be read before
// polling stops.
void AnswerCardTeacher::onEndAnswerResp(int code)
{
    if (code != 0) {
        if (m_statistics)
            m_statistics->onRequestFailed();
        return;
    }
    if (m_statistics)
        m_statistics->onAnswerEnded();
    syncHelper()->syncEndAnswer(m_results);
    // A fetch still waiting for its tick would be lost with the timer: the ended window
    // shows the final answers.
    const bool pending = proxy()->isPending();
    proxy()->stopPolling();
    if (pending)
        proxy()->requestStatus(true);
}

void AnswerCardTeacher::onEndAnswerNetError()
{
    if (m_statistics)
        m_statistics->onRequestFailed();
}

void AnswerCardTeacher::onDestroySucceed()
{
    if (m_statistics) {
        m_statistics->close();
        m_statistics = nullptr;
    }
    // Sent only after the service has destroyed the card, so the students' dialogs do not close
    // while it still exists. The next step may open a new setting dialog, which is why the old
    // window is dropped first.
    syncHelper()->syncDestroyCard();
    if (m_reopenSetting) {
        m_reopenSetting = false;
        openSetting();
    }
}

void AnswerCardTeacher::onDestroyFailed()
{
    if (!m_statistics)
        return;
    // The window stays open as the card still exists, and the restart button is enabled for
    // another try.
    ToastWidget::showToast(m_statistics, answerCardText("IDS_NET_ERROR"), kAnswerCardToastMs);
    m_statistics->restartButton()->setEnabled(true);
}

// --- assistant -----------------------------------------------------------------------------

AnswerCardAdmin::AnswerCardAdmin(ZoneFrameWrapper *room, QObject *parent)
    : AnswerCardTeacher(room, parent)
{
    // The assistant fetches through a helper of its own, whose status goes straight to the handler
    // inherited from the teacher. Its course id is set later, in init().
    m_ownGadget = new GadgetHttpHelper(QString(), this);
    connect(m_ownGadget, &GadgetHttpHelper::answercardStatusUpdated, this, &AnswerCardAdmin::onAnswerCardStatusUpdated);
}

AnswerCardAdmin::~AnswerCardAdmin() = default;

void AnswerCardAdmin::open()
{
}

void AnswerCardAdmin::init(const AnswerCardGadgetStatus &status, QWidget *parent)
{
    // The base goes first, because the course id is read from the proxy afterwards.
    AnswerCardTeacher::init(status, parent);
    m_ownGadget->setCourseId(proxy()->courseId());
}

// Follows a card run by somebody else. A prepare command triggers a status fetch, and the status
// then opens the window; an end command stops the timing and a destroy command closes everything.
// The teacher's handler runs last and reacts to student commits, which the switch leaves alone.
void AnswerCardAdmin::onSyncCmd(AnswerCardSyncCmd *cmd)
{
    if (!cmd)
        return;
    switch (cmd->type) {
    case AnswerPrepareCard:
        if (ZoneFrameWrapper *r = room())
            m_ownGadget->setStudentKey(r->localStudentKey());
        m_ownGadget->fetchAllGadgetStatus();
        break;
    case AnswerEndAnswer:
        if (m_statistics)
            m_statistics->stopTiming();
        break;
    case AnswerDestroyCard:
        close();
        break;
    default:
        break;
    }
    AnswerCardTeacher::onSyncCmd(cmd);
}

void AnswerCardAdmin::openStatistics(const AnswerCardGadgetStatus &status)
{
    if (m_statistics)
        return;
    // The same window as the teacher's, with nothing that could change the card.
    m_statistics = new AnswerStatisticsWidget(status, parentWidget(), room());
    m_statistics->hideControls(false);
    m_statistics->show();
}

} // namespace OV
