/*
 * Shows a slide presentation that runs as a web page and keeps its slide and step in line with the
 * room. Page messages come in through the web channel, are turned into signals, and the queued
 * slots update position, step counts, media and triggers. Moves from clicks, keys, the page bar or
 * the room become script commands, one current at a time, whose end may write the new position to
 * the room. While m_jumping is set, m_target is the position that counts and progress reports are
 * not synced. The switcher creates the web view late, so m_webView can be null.
 */
#include "orvane/classroomwindow/canvas/ppt/pptwebengineview.h"

#include "orvane/classroomwindow/board/boardlayerview.h"
#include "orvane/classroomwindow/board/boardpagetoolbar.h"
#include "orvane/classroomwindow/canvas/base/cache/coursewarecachesolver.h"
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"
#include "orvane/classroomwindow/canvas/base/coursewarefactory.h"
#include "orvane/classroomwindow/canvas/base/downloadstatusview.h"
#include "orvane/classroomwindow/canvas/base/convertingpanel.h"
#include "orvane/classroomwindow/canvas/base/loadfailpanel.h"
#include "orvane/classroomwindow/canvas/base/webenginejscontext.h"
#include "orvane/classroomwindow/canvas/ppt/pptwebenginerecoveryhelper.h"
#include "orvane/classroomwindow/canvas/ppt/pptwebengineswitcher.h"
#include "orvane/classroomwindow/canvas/web/coursewarewebprofile.h"
#include "orvane/classroomwindow/canvas/web/customwebengineview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "sdk/roomwire/roomwire.h"

#include <QDebug>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineSettings>

namespace OV {

namespace {

// A position counts as known when both fields are; -1 in either one makes it unset.
bool isSet(const PPTSyncCommand &c) { return c.slide != -1 && c.step != -1; }

void resetPosition(PPTSyncCommand *c)
{
    c->slide = -1;
    c->step = -1;
}

} // namespace

PPTWebEngineView::PPTWebEngineView(ClassMode mode, const CoursewareInfo &info, QWidget *parent)
    : PPTWebEngineView(nullptr, mode, info, parent)
{
}

PPTWebEngineView::PPTWebEngineView(CoursewareContext *context, ClassMode mode, const CoursewareInfo &info,
                                   QWidget *parent)
    : CoursewareBaseWidget(context, mode, info, parent)
{
    init();
}

// Builds everything but the web view, which the switcher creates later. The content frame comes
// first because the cover and the board layer are its children.
void PPTWebEngineView::init()
{
    m_factory.bind(this);
    CacheSolver()->setDownloadEnabled(true);

    m_contentFrame = new QFrame(this);
    m_contentFrame->setObjectName(QStringLiteral("PPTWebEngineViewContentFrame"));
    SetContentWidget(m_contentFrame);
    m_pageBar = new PageToolbarView(this);
    SetBottomBar(m_pageBar);
    m_contentFrame->installEventFilter(this);

    m_jsContext = new WebEngineJsContext(this);
    m_channel = new QWebChannel(this);
    // The page's script finds the object in the channel under this name, so it cannot be changed
    // on this side alone.
    m_channel->registerObject(QStringLiteral("context"), m_jsContext);

    // Lies over the page and takes the mouse and keys for stepping. It stays hidden until
    // OnPPTInitInfo gets a page without event_trigger.
    m_cover = new QWidget(m_contentFrame);
    m_cover->setObjectName(QStringLiteral("PPTNavigationCover"));
    m_cover->setFocusPolicy(Qt::StrongFocus);
    m_cover->installEventFilter(this);
    m_cover->hide();

    m_boardLayer = new LayerBoardView(Context()->boardContext(), m_contentFrame);
    m_boardLayer->setViewId(Id());
    m_boardLayer->show();
    connect(m_boardLayer, &BoardView::ready, this, &CoursewareBaseWidget::processPendingBoardCommands);
    SetBoardView(m_boardLayer);

    // Queued connections look up argument types by the name written in the signal's signature, so
    // PPTInitInfo is registered both with and without its namespace.
    qRegisterMetaType<PPTInitInfo>("PPTInitInfo");
    qRegisterMetaType<PPTProgressInfo>("PPTProgressInfo");
    qRegisterMetaType<OV::PPTInitInfo>("OV::PPTInitInfo");

    m_recovery = new PPTWebEngineRecoveryHelper(this);
    m_switcher = new PPTWebEngineSwitcher(this);

    connect(m_jsContext, &WebEngineJsContext::recvdMsg, this, &PPTWebEngineView::OnRecvJSMsg);
    // Queued, so a slot that runs scripts or changes the layout does so after the web channel's
    // call has returned. The slots still run in the order in which the page sent its messages.
    connect(this, &PPTWebEngineView::signal_pptInitInfo, this, &PPTWebEngineView::OnPPTInitInfo, Qt::QueuedConnection);
    connect(this, &PPTWebEngineView::signal_pptLoadingEnd, this, &PPTWebEngineView::OnPPTLoadingEnd,
            Qt::QueuedConnection);
    connect(this, &PPTWebEngineView::signal_pptPlayingStart, this, &PPTWebEngineView::OnPPTPlayingStart,
            Qt::QueuedConnection);
    connect(this, &PPTWebEngineView::signal_pptPlayingEnd, this, &PPTWebEngineView::OnPPTPlayingEnd,
            Qt::QueuedConnection);
    connect(this, &PPTWebEngineView::signal_pptMediaState, this, &PPTWebEngineView::OnPPTMediaState,
            Qt::QueuedConnection);
    connect(this, &PPTWebEngineView::signal_pptProgressInfo, this, &PPTWebEngineView::OnPPTProgressInfo,
            Qt::QueuedConnection);
    connect(this, &PPTWebEngineView::signal_pptTriggerEvent, this, &PPTWebEngineView::OnPPTTriggerEvent,
            Qt::QueuedConnection);
    connect(this, &PPTWebEngineView::signal_pptH5TriggerEvent, this, &PPTWebEngineView::OnPPTH5TriggerEvent,
            Qt::QueuedConnection);
    connect(m_pageBar, &PageToolbarView::currentPageChanged, this, &PPTWebEngineView::OnPageChanged);

    SetOperable(Info().operable);
    m_firedH5.cw_id = Id();
    if (ZoneFrameWrapper *room = Context()->room())
        connect(room, &ZoneFrameWrapper::signal_on_remote_user_add, this, &PPTWebEngineView::OnUserAdd);
}

PPTWebEngineView::~PPTWebEngineView()
{
    // The view is deleted here, while the window's members and the channel its page uses still
    // exist, and not later with the other child widgets.
    m_switcher->switchOut();
}

QWebEngineView *PPTWebEngineView::webView() const { return m_webView.data(); }

bool PPTWebEngineView::isSwitchedIn() const { return m_switcher->isSwitchedIn(); }

bool PPTWebEngineView::isZipPackage() const
{
    // HandlePPTSyncCmd uses this to run even a repeated position for such courseware.
    return Info().originUrl.endsWith(QLatin1String("zip")) && Info().type == 4;
}

PPTMoveState PPTWebEngineView::moveState(int version) const
{
    // Copies the position into the plain value that the rules in pptprotocol.h work on. The step
    // counts are shared with m_stepCounts until one side is changed, so the copy is cheap.
    PPTMoveState state;
    state.version = version;
    state.playing = m_playing;
    state.slide = m_slide;
    state.step = m_step;
    state.stepCounts = m_stepCounts;
    return state;
}

PPTSyncCommand PPTWebEngineView::bestKnownPosition() const
{
    // The first position that is set wins: the one written here, then the one received live, then
    // the restored one. Recovery and switch-in both go by this order, and callers test the result
    // against -1.
    if (isSet(m_lastWritten))
        return m_lastWritten;
    if (isSet(m_lastReceived))
        return m_lastReceived;
    if (isSet(m_restored))
        return m_restored;
    return PPTSyncCommand();
}

// --- base operations ---

void PPTWebEngineView::SetOperable(bool operable)
{
    m_pageBar->setEnabled(operable);
    // The page itself follows the flag when it handles input on its own, with event_trigger or
    // from a zip. Otherwise it stays as OnPPTInitInfo left it, disabled under the cover.
    if ((m_initInfo.event_trigger || Info().originUrl.endsWith(QLatin1String("zip"))) && m_webView)
        m_webView->setEnabled(operable);
    CoursewareBaseWidget::SetOperable(operable);
}

void PPTWebEngineView::OnFileConverted(const QString &url)
{
    CoursewareBaseWidget::OnFileConverted(url);
    // Copied after the base call, so the cache solver gets the info as it stands once the base has
    // dealt with the new url.
    const CoursewareInfo info = Info();
    CacheSolver()->UpdateCourseware(&info);
}

void PPTWebEngineView::OnBringToForeground()
{
    CoursewareBaseWidget::OnBringToForeground();
    // While the download panel shows, creating the view is left to OpenFileOnDownloadSucceed.
    if (!isSwitchedIn() && !DownloadPanel()->isVisible())
        m_switcher->switchIn();
}

void PPTWebEngineView::OnBringToBackground()
{
    CoursewareBaseWidget::OnBringToBackground();
    // Media is stopped but the web view is kept, so coming back to the foreground needs no reload.
    stopMediaAndSync();
}

void PPTWebEngineView::OnCacheMiss()
{
    if (DownloadPanel()->isVisible())
        DownloadPanel()->hide();
    // Without a cached copy the page is loaded straight from its converted url.
    if (isSwitchedIn() && m_webView)
        m_webView->load(QUrl(Info().convertedUrl));
}

void PPTWebEngineView::OpenFileOnDownloadSucceed(const QString &file_path)
{
    // switchIn runs LoadContent itself, so file_path is not used on this path.
    if (!isSwitchedIn()) {
        m_switcher->switchIn();
        return;
    }
    if (!m_webView)
        return;
    const QUrl url = CoursewareWeb::packageUrl(file_path, QStringLiteral("index.html"));
    if (url.isEmpty()) {
        qWarning() << "PPTWebEngineView: package folder missing:" << file_path;
        showLoadFailed();
        return;
    }
    m_webView->load(url);
    m_webView->setEnabled(Info().operable);
}

CWMetaSyncCmd PPTWebEngineView::CreateMetaSyncCmd() const
{
    return coursewareMetaCmd(Info(), true);
}

// --- web view ---

void PPTWebEngineView::CreateWebView()
{
    m_webView = new CustomWebEngineView(m_contentFrame);
    // The channel belongs to the window and outlives single views, so each new page is given it
    // again. For the same reason each new view is attached to the recovery helper.
    m_webView->page()->setWebChannel(m_channel);
    m_recovery->attach(m_webView);
    connect(m_webView, &QWebEngineView::titleChanged, this, &PPTWebEngineView::OnTitleChange);
    connect(m_webView, &QWebEngineView::loadFinished, this, &PPTWebEngineView::OnLoadFinished);
    connect(m_webView, &CustomWebEngineView::signal_contexMenuEvent, this,
            &PPTWebEngineView::OnWebViewContextMenuEvent);
    // Lets media start without a user gesture, which a play script run for a peer's command needs.
    m_webView->page()->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    m_webView->show();
    // A new child widget lies on top of its siblings, so the order is restored here: page at the
    // bottom, then the cover, then the board layer.
    m_cover->raise();
    m_boardLayer->raise();
}

void PPTWebEngineView::DestroyWebView()
{
    // The pointer may be null, as when the presentation was not opened at all; delete accepts
    // that.
    delete m_webView.data();
    m_webView = nullptr;
}

void PPTWebEngineView::LoadContent()
{
    const CoursewareInfo info = Info();
    // No converted url means that conversion is still to come, so the converting panel is shown,
    // or the wait started if there is no panel. After that a package url takes precedence over
    // loading the converted url directly.
    if (info.convertedUrl.isEmpty()) {
        if (ConvertingPanelView())
            ConvertingPanelView()->show();
        else
            WaitForConversion();
        return;
    }
    if (!info.packageUrl.isEmpty()) {
        Reload();
        return;
    }
    if (m_webView)
        m_webView->load(QUrl(info.convertedUrl));
}

void PPTWebEngineView::LayoutWebView()
{
    // Until the page tells its size, 16:9 is used; one side of 0 replaces both. OnPPTInitInfo
    // overwrites these values and calls this again.
    if (m_initInfo.width == 0 || m_initInfo.height == 0) {
        m_initInfo.width = 16;
        m_initInfo.height = 9;
    }
    // The page, the cover and the board layer share one rectangle, so clicks and drawings fall on
    // the matching spot of the slide.
    const QRect rect = layoutPPTPage(m_contentFrame->size(), QSize(m_initInfo.width, m_initInfo.height));
    if (m_webView)
        m_webView->setGeometry(rect);
    m_cover->setGeometry(rect);
    m_boardLayer->setGeometry(rect);
}

void PPTWebEngineView::showLoadFailed()
{
    // Created at the first failure and reused later. Its reload button goes to the converted url,
    // also when it was a package folder that could not be opened.
    if (!m_loadFail) {
        m_loadFail = new LoadFailPanel(m_contentFrame);
        connect(m_loadFail, &LoadFailPanel::signal_reload, this, [this] {
            if (m_webView)
                m_webView->load(QUrl(Info().convertedUrl));
            m_loadFail->hide();
        });
    }
    m_loadFail->setGeometry(m_contentFrame->rect());
    m_loadFail->show();
    m_loadFail->raise();
}

void PPTWebEngineView::OnTitleChange(const QString &) {}

void PPTWebEngineView::OnLoadFinished(bool succeed)
{
    // Success needs nothing here: the page counts as loaded when it sends its own LoadingEnd
    // message, which sets m_loaded.
    if (succeed || !m_webView)
        return;
    qWarning() << "PPTWebEngineView: page load failed, id:" << Id();
    showLoadFailed();
}

// --- page messages ---

void PPTWebEngineView::OnRecvJSMsg(const QString &msg)
{
    PPTPageMessageError error = PPTPageMessageError::None;
    const std::optional<PPTPageMessage> m = parsePPTPageMessage(msg, &error);
    if (!m) {
        // The two size errors are logged; other text that is no valid message is dropped quietly.
        if (error == PPTPageMessageError::TooLarge || error == PPTPageMessageError::XPathTooLong)
            qWarning() << "PPTWebEngineView: oversized page message dropped, id:" << Id() << "bytes:" << msg.size();
        return;
    }
    // Each case passes on the fields the parser fills for that type. No state changes here; that
    // is left to the connected slots.
    switch (m->type) {
    case PPTPageMessageType::InitInfo: emit signal_pptInitInfo(m->init); break;
    case PPTPageMessageType::LoadingStart: emit signal_pptLoadingStart(); break;
    case PPTPageMessageType::LoadingEnd: emit signal_pptLoadingEnd(); break;
    case PPTPageMessageType::SlideChange: emit signal_pptSlideChange(m->slide); break;
    case PPTPageMessageType::NextAnim: emit signal_pptMoveToNextAnim(m->step); break;
    case PPTPageMessageType::PrevAnim: emit signal_pptMoveToPreAnim(m->step); break;
    case PPTPageMessageType::ProgressChange: emit signal_pptProgressChange(); break;
    case PPTPageMessageType::PlayingStart: emit signal_pptPlayingStart(); break;
    case PPTPageMessageType::PlayingEnd: emit signal_pptPlayingEnd(); break;
    case PPTPageMessageType::SlideEnd: emit signal_pptSlideEnd(m->slide, m->presEnd); break;
    case PPTPageMessageType::SlideOutlineLoad: emit signal_pptSlideOutlineLoad(); break;
    case PPTPageMessageType::MediaState: emit signal_pptMediaState(m->id, m->isPlay, m->posSeconds); break;
    case PPTPageMessageType::TriggerEvent: emit signal_pptTriggerEvent(m->triggerId); break;
    case PPTPageMessageType::ProgressInfo: emit signal_pptProgressInfo(m->slide, m->step, m->reportProgress); break;
    case PPTPageMessageType::H5TriggerEvent: emit signal_pptH5TriggerEvent(m->xpath); break;
    }
}

void PPTWebEngineView::OnPPTInitInfo(OV::PPTInitInfo init_info)
{
    // The signal is queued, so it can arrive after the view was switched out.
    if (!isSwitchedIn())
        return;
    qDebug() << "OnPPTInitInfo";
    m_initInfo = init_info;
    m_factory.setVersion(init_info.version);
    m_pageBar->setTotalPage(init_info.total_slides);
    m_pageBar->setCurrentPage(1);
    m_boardLayer->setPageCount(init_info.total_slides);
    // Without event_trigger the page gets no input: the cover takes clicks and keys, with the
    // board layer above it. With event_trigger the page handles its own input, as far as the
    // window is operable.
    if (!init_info.event_trigger) {
        m_cover->show();
        m_cover->raise();
        m_boardLayer->show();
        m_boardLayer->raise();
        if (m_webView)
            m_webView->setEnabled(false);
    } else if (m_webView) {
        m_webView->setEnabled(Info().operable);
    }
    // A reloaded page tells its init info again: the counts start over, and answers still on
    // their way to the older one are not appended to the new list.
    const int generation = ++m_initGeneration;
    m_stepCounts.clear();
    for (int n = 1; n <= init_info.total_slides && m_webView; ++n) {
        QPointer<PPTWebEngineView> self(this);
        // The answer comes later, possibly after the window is gone or after a newer init info, so
        // both are checked before anything is touched.
        m_webView->page()->runJavaScript(pptClickCountScript(n), [self, generation](const QVariant &answer) {
            if (!self || generation != self->m_initGeneration)
                return;
            const int count = readPPTClickCount(answer);
            // A numeric 0 is a proper answer, a slide with no further steps; the warning is for
            // answers that were read as 0 because they were something else.
            if (count == 0 && !(answer.userType() == QMetaType::Double && answer.toDouble() == 0.0)
                && !(answer.userType() == QMetaType::Int && answer.toInt() == 0))
                qWarning() << "PPTWebEngineView: ClickCount answer not a whole number, read 0, id:" << self->Id();
            // Appending relies on the answers coming in the order of the requests. Answers 4, 0, 2
            // give {4, 0, 2}, so stepCountOf(3) is 2, while stepCountOf(4) stays -1 until its
            // answer arrives.
            self->m_stepCounts.append(count);
            emit self->stepCountsChanged();
        });
    }
    LayoutWebView();
}

void PPTWebEngineView::OnPPTLoadingEnd()
{
    qDebug() << "OnPPTLoadingEnd";
    // Set before the loop, because activeClick does nothing without it. A freshly loaded page has
    // none of the fired HTML triggers applied, so the whole list is run again in its old order.
    m_loaded = true;
    for (const QString &xpath : qAsConst(m_firedH5.xpaths))
        activeClick(xpath);
}

// While this is set, eventFilter and the context menu slot ignore stepping.
void PPTWebEngineView::OnPPTPlayingStart() { m_playing = true; }

void PPTWebEngineView::OnPPTPlayingEnd() { m_playing = false; }

void PPTWebEngineView::OnPPTProgressInfo(int slide, int step, bool report_progress)
{
    qInfo() << "OnPPTProgressInfo slide:" << slide << "step:" << step << "report_progress:" << report_progress;
    m_pageBar->setCurrentPage(slide);
    if (slide != m_slide || step != m_step) {
        m_slide = slide;
        m_step = step;
        // A jump ends at its exact target. On the way to (4, 2), reports of (4, 0) and (4, 1)
        // leave m_jumping set; (4, 2) clears it and the board layer moves to page 3, as its pages
        // count from 0.
        if (m_jumping && slide == m_target.slide && step == m_target.step) {
            m_jumping = false;
            resetPosition(&m_target);
        }
        if (!m_jumping) {
            // With a command current, writing is left to onScriptCommandFinished, which obeys the
            // command's flag. Otherwise a move ordered by the room would be written back to it.
            if (!m_currentCommand && Info().operable && report_progress)
                Sync();
            m_pageBar->setCurrentPage(slide);
            m_boardLayer->setCurrentPage(slide - 1);
        }
    }
    // Comes last, so a command that finishes on this report finds m_slide and m_step already
    // updated when Sync reads them.
    if (m_currentCommand)
        m_currentCommand->onProgress(slide, step, report_progress);
}

// --- moving ---

void PPTWebEngineView::setCurrentCommand(PPTScriptCommand *command)
{
    // A replaced command never finishes for us: it goes now, not with the window.
    if (m_currentCommand && m_currentCommand != command) {
        // Without the disconnect, a late finish of the old command would sync for the new one and
        // release it. deleteLater is used because the old command may still be on the call stack.
        disconnect(m_currentCommand, nullptr, this, nullptr);
        m_currentCommand->deleteLater();
    }
    m_currentCommand = command;
}

void PPTWebEngineView::GotoPosition(int slide, int step, bool syncOnFinish)
{
    if (!isSwitchedIn())
        return;
    PPTScriptCommand *command = m_factory.createGotoCommand(slide, step);
    // The command is made current and given its flag before it runs, so that one which finishes at
    // once is still handled correctly by onScriptCommandFinished.
    setCurrentCommand(command);
    command->setSyncOnFinish(syncOnFinish);
    command->run(m_webView);
}

void PPTWebEngineView::StepBack(bool syncOnFinish)
{
    if (!isSwitchedIn())
        return;
    PPTScriptCommand *command = m_factory.createCommand(PPTScriptCommandFactory::Back);
    setCurrentCommand(command);
    command->setSyncOnFinish(syncOnFinish);
    command->run(m_webView);
}

void PPTWebEngineView::onScriptCommandFinished()
{
    // Has to come before the release below, since the flag is read from the command.
    if (!m_jumping && Info().operable && m_currentCommand && m_currentCommand->syncOnFinish())
        Sync();
    if (m_currentCommand) {
        qDebug() << "onScriptCommand finished" << m_slide << m_step;
        disconnect(m_currentCommand, nullptr, this, nullptr);
        m_currentCommand->deleteLater();
        m_currentCommand = nullptr;
    }
}

void PPTWebEngineView::Sync()
{
    PPTSyncCommand cmd;
    cmd.flag = 0;
    // During a jump the target is written, not a slide the page is merely passing.
    if (m_jumping) {
        cmd.slide = m_target.slide;
        cmd.step = m_target.step;
    } else {
        cmd.slide = m_slide;
        cmd.step = m_step;
    }
    qInfo() << "PPTSync" << cmd.slide << cmd.step;
    WriteStateSyncCmd(&cmd);
    // From now on this is the first choice of bestKnownPosition.
    m_lastWritten = cmd;
}

void PPTWebEngineView::stepForward()
{
    const int last = moveState(m_factory.version()).stepCountOf(m_slide);
    // Without the page's answer for this slide, its end is unknown and no move is made.
    if (m_slide < 1 || last < 0)
        return;
    // With a last step of 2 on slide 3, step 1 leads to (3, 2) and step 2 leads to (4, 0).
    if (m_step == last)
        GotoPosition(m_slide + 1, 0, true);
    else
        GotoPosition(m_slide, m_step + 1, true);
}

bool PPTWebEngineView::canStepBack() const
{
    // (1, 0) is the start of the presentation, and a slide of -1 means that no progress was
    // reported yet; neither has a step before it.
    return m_slide >= 1 && !(m_slide == 1 && m_step == 0);
}

bool PPTWebEngineView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_contentFrame && event->type() == QEvent::Resize) {
        LayoutWebView();
        if (m_loadFail)
            m_loadFail->setGeometry(m_contentFrame->rect());
    } else if (watched == m_cover && Info().operable && !m_playing) {
        // Input on the cover counts while the window is operable and nothing plays. These are the
        // local user's own moves, so they ask for a sync and the room follows.
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton)
                stepForward();
            else if (mouse->button() == Qt::RightButton && canStepBack())
                StepBack(true);
        } else if (event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Right || key == Qt::Key_Down || key == Qt::Key_Return)
                stepForward();
            else if ((key == Qt::Key_Left || key == Qt::Key_Up) && canStepBack())
                StepBack(true);
        }
    }
    // The base class sees the event in each case, also after it has caused a move.
    return CoursewareBaseWidget::eventFilter(watched, event);
}

void PPTWebEngineView::mousePressEvent(QMouseEvent *event)
{
    // Key events reach eventFilter through the cover, so it needs the focus for stepping by
    // keyboard.
    m_cover->setFocus();
    CoursewareBaseWidget::mousePressEvent(event);
}

void PPTWebEngineView::OnWebViewContextMenuEvent()
{
    // Where no cover lies over the page, the right click arrives as the view's context menu event;
    // it steps back under the same conditions as on the cover.
    if (Info().operable && !m_playing && isSwitchedIn() && canStepBack())
        StepBack(true);
}

void PPTWebEngineView::OnPageChanged(int page)
{
    if (page == m_slide || !isSwitchedIn())
        return;
    // qBound needs an upper limit not below the lower one, hence qMax. With 10 slides, page 12
    // becomes 10; before the total is known, any page becomes 1.
    const int wanted = qBound(1, page, qMax(1, m_initInfo.total_slides));
    PPTScriptCommand *command = m_factory.createCommand(PPTScriptCommandFactory::Goto, wanted, 0);
    setCurrentCommand(command);
    command->setSyncOnFinish(true);
    command->run(m_webView);
}

// --- states from the room ---

void PPTWebEngineView::HandleStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd)
{
    if (!cmd)
        return;
    if (const auto state = cmdCast<PPTSyncCommand>(cmd)) {
        // Before the page has loaded, a state is just stored; after loading, the switcher finds it
        // through bestKnownPosition. A command of another type does not reach the base class.
        if (m_loaded) {
            HandlePPTSyncCmd(state.get());
        } else {
            m_target.slide = m_restored.slide = state->slide;
            m_target.step = m_restored.step = state->step;
        }
    } else {
        qWarning() << "PPTWebEngineView: not a presentation state, dropped, id:" << Id();
        return;
    }
    CoursewareBaseWidget::HandleStateSyncCmd(cmd);
}

void PPTWebEngineView::HandlePPTSyncCmd(const PPTSyncCommand *cmd)
{
    if (!cmd)
        return;
    qDebug().nospace() << "receive ppt sync msg, slide: " << cmd->slide << ", step: " << cmd->step;
    if (cmd->step == -1 || cmd->slide == -1)
        return;
    const bool duplicate = cmd->slide == m_lastReceived.slide && cmd->step == m_lastReceived.step;
    // A repeat of the last received position just sets the page bar, except for a zip package,
    // where the move is run again.
    if (!duplicate || isZipPackage()) {
        if (!isSwitchedIn())
            qWarning() << "PPTWebEngineView::HandlePPTSyncCmd received cmd on switch out state";
        m_lastReceived.slide = cmd->slide;
        m_lastReceived.step = cmd->step;
        // No sync on finish: the position came from the room and must not go back to it.
        GotoPosition(cmd->slide, cmd->step, false);
    }
    m_pageBar->setCurrentPage(cmd->slide);
}

void PPTWebEngineView::RestoreStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd)
{
    if (!cmd)
        return;
    const auto state = cmdCast<PPTSyncCommand>(cmd);
    if (!state) {
        qWarning() << "PPTWebEngineView: restored state is not a presentation state, id:" << Id();
        return;
    }
    m_target.slide = m_restored.slide = state->slide;
    m_target.step = m_restored.step = state->step;
    // A loaded page is moved at once, unless the state is (1, 0), where a presentation opens
    // anyway.
    if (m_loaded && isSet(m_target) && !(m_target.slide == 1 && m_target.step == 0)) {
        // Set before the command runs, so progress and media reports from slides passed on the way
        // are not sent to the room.
        m_jumping = true;
        if (isSwitchedIn()) {
            PPTScriptCommand *command =
                m_factory.createCommand(PPTScriptCommandFactory::Goto, m_target.slide, m_target.step);
            setCurrentCommand(command);
            command->setSyncOnFinish(false);
            command->run(m_webView);
        }
    }
    CoursewareBaseWidget::RestoreStateSyncCmd(cmd);
}

// --- media, triggers, HTML triggers ---

void PPTWebEngineView::runScript(const QString &script)
{
    if (m_webView && m_webView->page())
        m_webView->page()->runJavaScript(script);
}

void PPTWebEngineView::broadcast(const BaseCmd &cmd)
{
    if (ZoneFrameWrapper *room = Context()->room())
        room->SendCtrlMsg(0, 0, &cmd);
}

uint PPTWebEngineView::localUid() const
{
    RoomWire::UserInfo me;
    // localUser returns 0 on success. The 0 returned otherwise matches no addressed trigger, since
    // ApplyPPTH5TriggerCmd compares uids just for a to_uid other than 0.
    if (ZoneFrame() && ZoneFrame()->localUser(me) == 0)
        return me.uid;
    return 0;
}

void PPTWebEngineView::activeClick(const QString &xpath)
{
    // The callers keep the xpath in m_firedH5, so a click skipped here is run by OnPPTLoadingEnd.
    if (m_loaded)
        runScript(pptActiveClickScript(xpath));
}

void PPTWebEngineView::OnPPTTriggerEvent(int trigger_id)
{
    PPTTriggerSyncCommand cmd;
    cmd.cw_id = Id();
    // Flag bits as ApplyPPTTriggerCmd reads them: 1 play, 2 stop, 4 page trigger. With 4 the value
    // is the trigger id, with 1 or 2 a position in milliseconds.
    cmd.flag = 4;
    cmd.value = trigger_id;
    broadcast(cmd);
    qInfo().nospace() << "OnPPTTriggerEvent: " << trigger_id;
}

void PPTWebEngineView::OnPPTMediaState(const QString &id, bool is_play, double pos)
{
    qInfo().nospace() << "OnPPTMediaState, id: " << id << " is_play: " << is_play << " pos: " << pos;
    SendMediaState(id, is_play, pos);
}

void PPTWebEngineView::SendMediaState(const QString &id, bool play, double positionSeconds)
{
    ZoneFrameWrapper *room = Context()->room();
    // Media follows the teacher's page, so other members' reports are not sent.
    if (m_jumping || !room || !room->isLocalTeacher())
        return;
    PPTTriggerSyncCommand cmd;
    cmd.cw_id = Id();
    cmd.element_id = id;
    cmd.flag = play ? 1 : 2;
    const double ms = positionSeconds * 1000.0;
    // Casting a double outside the range of int is undefined, so a negative, huge or non-finite
    // position becomes 0. A position of 12.5 seconds gives 12500.
    cmd.value = std::isfinite(ms) && ms >= 0 && ms < 2147483647.0 ? static_cast<int>(ms) : 0;
    m_lastMedia = cmd;
    broadcast(cmd);
}

void PPTWebEngineView::SetMediaState(const QString &id, bool play, double positionMs)
{
    // Takes milliseconds, whereas SendMediaState takes the seconds the page reports.
    runScript(pptSetMediaStateScript(id, play, positionMs));
}

void PPTWebEngineView::ApplyPPTTriggerCmd(const PPTTriggerSyncCommand &cmd)
{
    // The bits are tested one by one, stop before play, so a command with both set ends with the
    // play script.
    if (cmd.flag & 2) {
        SetMediaState(cmd.element_id, false, cmd.value);
        m_lastMedia = cmd;
    }
    if (cmd.flag & 1) {
        SetMediaState(cmd.element_id, true, cmd.value);
        m_lastMedia = cmd;
    }
    if ((cmd.flag & 4) && m_webView)
        runScript(pptRunTriggerScript(cmd.value));
}

void PPTWebEngineView::stopMediaAndSync()
{
    // Nothing to stop until a media command has been sent or applied.
    if (m_lastMedia.cw_id <= 0 || m_lastMedia.flag == 0 || m_lastMedia.element_id.isEmpty())
        return;
    qDebug() << "stopMediaAndSync";
    // A copy, because SendMediaState below replaces m_lastMedia.
    const PPTTriggerSyncCommand media = m_lastMedia;
    SetMediaState(media.element_id, false, media.value);
    ZoneFrameWrapper *room = Context()->room();
    // The local page is stopped for everyone, but just the teacher tells the room. The integer
    // division passes whole seconds: 12500 becomes 12 and goes out as 12000.
    if (!m_jumping && room && room->isLocalTeacher())
        SendMediaState(media.element_id, false, media.value / 1000);
}

void PPTWebEngineView::OnPPTH5TriggerEvent(const QString &xpath)
{
    if (m_firedH5.xpaths.size() >= kMaxPPTH5Queue) {
        qWarning() << "PPTWebEngineView: too many HTML triggers, dropped, id:" << Id();
        return;
    }
    // The trigger has already fired in this page, so it is recorded and not run. The record serves
    // page reloads and users who join later.
    m_firedH5.xpaths.append(xpath);
    PPTH5TriggerSyncCommand cmd;
    cmd.to_uid = 0;
    cmd.xpath = xpath;
    cmd.cw_id = Id();
    broadcast(cmd);
}

void PPTWebEngineView::OnPPTH5QueueTriggerEvent(int to_uid)
{
    // One message per trigger, in the order of firing; receivers with another uid skip them in
    // ApplyPPTH5TriggerCmd.
    for (const QString &xpath : qAsConst(m_firedH5.xpaths)) {
        PPTH5TriggerSyncCommand cmd;
        cmd.to_uid = to_uid;
        cmd.xpath = xpath;
        cmd.cw_id = m_firedH5.cw_id;
        broadcast(cmd);
    }
}

void PPTWebEngineView::OnUserAdd(const RoomWire::UserInfo &user_info)
{
    ZoneFrameWrapper *room = Context()->room();
    // Just the teacher answers, so a newcomer does not get the same list from several members and
    // run each trigger repeatedly.
    if (room && room->isLocalTeacher() && !m_firedH5.xpaths.isEmpty())
        OnPPTH5QueueTriggerEvent(static_cast<int>(user_info.uid));
}

void PPTWebEngineView::ApplyPPTH5TriggerCmd(const PPTH5TriggerSyncCommand &cmd)
{
    if (!m_webView)
        return;
    // A to_uid of 0 addresses everyone. The cast undoes the one to int made on sending: uid
    // 4000000000 is held as -294967296 and compares equal again.
    if (cmd.to_uid != 0 && static_cast<uint>(cmd.to_uid) != localUid())
        return;
    // The limit counts UTF-8 bytes, not characters: 1400 characters of three bytes each make 4200
    // and exceed the 4096 allowed.
    if (cmd.xpath.toUtf8().size() > kMaxPPTXPathBytes) {
        qWarning() << "PPTWebEngineView: oversized HTML trigger dropped, id:" << Id();
        return;
    }
    if (m_firedH5.xpaths.size() >= kMaxPPTH5Queue) {
        qWarning() << "PPTWebEngineView: too many HTML triggers, dropped, id:" << Id();
        return;
    }
    // Recorded first, so that OnPPTLoadingEnd can run it if the page has not loaded yet.
    m_firedH5.xpaths.append(cmd.xpath);
    activeClick(cmd.xpath);
}

void PPTWebEngineView::ApplyPPTH5QueueTriggerCmd(const PPTH5QueueTriggerSyncCommand &cmd)
{
    if (!m_webView)
        return;
    if (cmd.xpaths.size() > kMaxPPTH5Queue) {
        qWarning() << "PPTWebEngineView: HTML trigger queue of" << cmd.xpaths.size() << "dropped, id:" << Id();
        return;
    }
    // The whole list is checked before anything changes, so one oversized entry drops it all and
    // leaves the page and m_firedH5 as they were.
    for (const QString &xpath : cmd.xpaths) {
        if (xpath.toUtf8().size() > kMaxPPTXPathBytes) {
            qWarning() << "PPTWebEngineView: HTML trigger queue with an oversized xpath dropped, id:" << Id();
            return;
        }
    }
    const PPTH5QueueMerge merge = mergePPTH5Queue(m_firedH5.xpaths, cmd.xpaths);
    if (merge.rebuild) {
        // On a rebuild the page starts afresh and the old record is emptied, since the incoming
        // list replaces it entirely.
        m_webView->reload();
        m_firedH5.xpaths.clear();
    }
    for (const QString &xpath : merge.run) {
        // Recorded on both paths, so the list is complete when OnPPTLoadingEnd runs it after a
        // reload.
        m_firedH5.xpaths.append(xpath);
        if (merge.rebuild)
            runScript(pptActiveClickScript(xpath));
        else
            activeClick(xpath);
    }
}

void registerPPTCourseware()
{
    // Has to run before the factory is asked for this courseware type. The new window is handed
    // its parent, which then owns it in the usual Qt way.
    CoursewareFactory::registerType(CoursewarePPT,
                                    [](CoursewareContext *context, ClassMode mode, const CoursewareInfo &info,
                                       QWidget *parent) -> CoursewareBaseWidget * {
                                        return new PPTWebEngineView(context, mode, info, parent);
                                    });
}

} // namespace OV
