/*
 * Shows a slides page under an input cover and a board layer, and keeps its page number in step
 * with the room. Local input and room states both become scripts; the page's own reports, arriving
 * through OnUrlRequest, are what update the stored page, the page bar and, in an operable window,
 * the room. Room states wait in m_pending until the page has announced itself or finished loading.
 * m_askedPage bridges the time between a goto sent for the room and the page's report of it.
 */
#include "orvane/classroomwindow/canvas/h5cw/h5cwview.h"

#include "orvane/classroomwindow/board/boardlayerview.h"
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"
#include "orvane/classroomwindow/canvas/h5cw/h5cwtoolbar.h"
#include "orvane/classroomwindow/canvas/web/customwebengineview.h"
#include "orvane/common/protocol/cmdcodec.h"

#include <QDebug>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWebEnginePage>
#include <QWebEngineSettings>

namespace OV {

namespace {

// A missing key and text that is no decimal number both read as 0.
int readPage(const H5CWParameters &parameters, const char *key)
{
    bool ok = false;
    const int value = parameters.value(QString::fromLatin1(key)).toInt(&ok, 10);
    return ok ? value : 0;
}

// Key and value go into one arg call, so a "%2" inside a key sent by the page is not taken for a
// placeholder.
QString describe(const H5CWParameters &parameters)
{
    QStringList pairs;
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it)
        pairs << QStringLiteral("(\"%1\", \"%2\")").arg(it.key(), it.value());
    return QStringLiteral("QMap(") + pairs.join(QLatin1Char(' ')) + QLatin1Char(')');
}

const QString kNext = QStringLiteral("window.ozt_bridge.sendMessage('HANDLE_CHANGE_PAGE','nextstep')");
const QString kPrev = QStringLiteral("window.ozt_bridge.sendMessage('HANDLE_CHANGE_PAGE','prestep')");
const QString kGoto = QStringLiteral("window.ozt_bridge.sendMessage('HANDLE_CHANGE_PAGE','goto', %1)");
const QString kNewSlide = QStringLiteral("window.ozt_bridge.sendMessage('HANDLE_NEW_SLIDE')");
const QString kCopySlide = QStringLiteral("window.ozt_bridge.sendMessage('HANDLE_COPY_SLIDE')");

} // namespace

void registerH5CWMetaTypes()
{
    qRegisterMetaType<H5CWParameters>("H5CWParameters");
    qRegisterMetaType<OV::H5CWParameters>("OV::H5CWParameters");
}

H5CWView::H5CWView(ClassMode mode, const CoursewareInfo &info, QWidget *parent)
    : H5CWView(nullptr, mode, info, parent)
{
}

H5CWView::H5CWView(CoursewareContext *context, ClassMode mode, const CoursewareInfo &info, QWidget *parent)
    : CoursewareBaseWidget(context, mode, info, parent)
{
    init();
}

void H5CWView::init()
{
    registerH5CWMetaTypes();
    m_interceptor = new H5CWUrlInterceptor(this);
    m_contentFrame = new QFrame(this);
    m_contentFrame->setObjectName(QStringLiteral("H5CWViewContentFrame"));
    m_contentFrame->installEventFilter(this);
    m_webView = new CustomWebEngineView(m_contentFrame);
    // Only this window's page reports to it.
    m_webView->page()->setUrlRequestInterceptor(m_interceptor);
    SetContentWidget(m_contentFrame);

    m_pageBar = new H5CWToolbar(this);
    m_pageBar->setEnabled(Info().operable);

    m_cover = new QWidget(m_contentFrame);
    m_cover->setObjectName(QStringLiteral("H5CWInputCover"));
    // Key releases reach eventFilter only while the cover has the focus; StrongFocus lets a click
    // or Tab give it.
    m_cover->setFocusPolicy(Qt::StrongFocus);
    m_cover->installEventFilter(this);
    m_cover->show();

    m_boardLayer = new LayerBoardView(Context()->boardContext(), m_contentFrame);
    m_boardLayer->setViewId(Id());
    m_boardLayer->setHostWidget(m_cover);
    m_boardLayer->show();
    connect(m_boardLayer, &BoardView::ready, this, &CoursewareBaseWidget::processPendingBoardCommands);
    SetBoardView(m_boardLayer);

    connect(m_pageBar, &H5CWToolbar::signal_nextClicked, this, &H5CWView::OnNextClicked);
    connect(m_pageBar, &H5CWToolbar::signal_preClicked, this, &H5CWView::OnPrevClicked);
    connect(m_pageBar, &H5CWToolbar::signal_pageChanged, this, &H5CWView::OnPageChanged);
    // The signal may be emitted on the engine's request thread; with this object as receiver, the
    // default connection then queues the call to the window's thread.
    connect(m_interceptor, &H5CWUrlInterceptor::signal_urlRequestInfo, this, &H5CWView::OnUrlRequest);
    connect(m_webView, &QWebEngineView::loadFinished, this, &H5CWView::OnLoadFinished);
    m_webView->page()->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    layoutContent();
}

H5CWView::~H5CWView()
{
    // The page must go while its interceptor still exists.
    delete m_webView;
    m_webView = nullptr;
}

// From bottom to top: web view, cover, board layer, page bar. The cover must lie above the web
// view to receive the mouse input that eventFilter turns into scripts. In a window of 800 by 600
// the 190 by 40 bar goes to x = 305, y = 550.
void H5CWView::layoutContent()
{
    const QRect area = m_contentFrame->rect();
    m_webView->setGeometry(area);
    m_cover->setGeometry(area);
    m_boardLayer->setGeometry(area);
    m_cover->raise();
    m_boardLayer->raise();
    m_pageBar->move((width() - m_pageBar->width()) / 2, height() - m_pageBar->height() - kPageBarMargin);
    m_pageBar->raise();
}

// The bar is placed by the window's size and the layers by the content frame's, so the layout runs
// here and also on the frame's own resize in eventFilter.
void H5CWView::resizeEvent(QResizeEvent *event)
{
    CoursewareBaseWidget::resizeEvent(event);
    layoutContent();
}

void H5CWView::SetOperable(bool operable)
{
    m_pageBar->setEnabled(operable);
    CoursewareBaseWidget::SetOperable(operable);
}

void H5CWView::RestoreStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd)
{
    HandleStateSyncCmd(cmd);
}

// Another kind of command goes to the base class only. A slides state is applied or kept here
// first, and the base class gets it too.
void H5CWView::HandleStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd)
{
    auto state = cmdCast<H5CWSyncCommand>(cmd);
    if (state) {
        if (m_initialised)
            HandleH5CWSyncCmd(state.get());
        else
            m_pending = cmd;
    }
    CoursewareBaseWidget::HandleStateSyncCmd(cmd);
}

void H5CWView::Sync()
{
    SyncWithFlag(0);
}

void H5CWView::SyncWithFlag(int flag)
{
    // While a waiting state is being applied nothing is written, so a state taken from the room is
    // not sent back to it.
    if (m_applying || !Info().operable)
        return;
    H5CWSyncCommand cmd;
    cmd.total_page = m_totalPages;
    cmd.curr_page = m_currentPage;
    cmd.flag = flag;
    WriteStateSyncCmd(&cmd);
}

void H5CWView::Unload()
{
    m_webView->load(QUrl(QStringLiteral("about:blank")));
}

bool H5CWView::LocksBoardTools() const
{
    return true;
}

void H5CWView::LoadUrl()
{
    m_webView->load(QUrl(Info().originUrl));
}

void H5CWView::runScript(const QString &script)
{
    emit scriptRun(script);
    m_webView->page()->runJavaScript(script);
}

// The stored page does not change here; it follows when the page reports the move.
void H5CWView::OnNextClicked()
{
    runScript(kNext);
}

void H5CWView::OnPrevClicked()
{
    runScript(kPrev);
}

// Leaves m_askedPage alone, which records only gotos sent for room states.
void H5CWView::OnPageChanged(int page_num)
{
    runScript(kGoto.arg(page_num));
}

void H5CWView::OnCreateNewClicked()
{
    // Written before the script runs, so the state carries the page from which the slide is added.
    // Followers go to that page first and then run the same script, for flag 1 here as for flag 2
    // in OnCopyClicked.
    SyncWithFlag(1);
    runScript(kNewSlide);
}

void H5CWView::OnCopyClicked()
{
    SyncWithFlag(2);
    runScript(kCopySlide);
}

void H5CWView::OnUrlRequest(QString type, H5CWParameters param_map)
{
    qInfo().noquote() << "H5CWView::OnUrlRequest, Receive url request:" << type << describe(param_map);
    const bool init = type == QLatin1String("SEND_PLAYER_INIT");
    if (!init && type != QLatin1String("SEND_PLAYER_PAGE"))
        return;
    bool applied = false;
    if (init) {
        // Read before applyPendingState, which empties m_pending.
        applied = m_pending != nullptr;
        applyPendingState();
    }
    const int total = readPage(param_map, "totalPage");
    const int current = readPage(param_map, "activePage");
    const QString slide = param_map.value(QStringLiteral("slideId"));
    // Compared after a waiting state was applied, since that may just have set m_askedPage. Say
    // the room is on 5 and the page starts on 1: goto 5 is sent, 1 is stored without a write, and
    // the later report of 5 clears the mark and is synced.
    if (current == m_askedPage)
        m_askedPage = -1;
    if (applied) {
        // The page is on its way to the room's page and reports it when there: writing the
        // page it started on would turn the others back meanwhile.
        m_totalPages = total;
        m_currentPage = current;
        m_slideId = slide;
        m_pageBar->setTotalPage(total);
        m_pageBar->setCurrentPage(current);
        return;
    }
    OnStateChange(total, current, slide);
}

// Called on the page's init report and on load finish; the first call opens the way for direct
// handling of later states, even when none was waiting.
void H5CWView::applyPendingState()
{
    m_initialised = true;
    if (!m_pending)
        return;
    m_applying = true;
    if (auto state = cmdCast<H5CWSyncCommand>(m_pending))
        HandleH5CWSyncCmd(state.get());
    m_applying = false;
    m_pending.reset();
}

void H5CWView::OnLoadFinished()
{
    applyPendingState();
}

void H5CWView::OnStateChange(int total_pages, int curr_page, QString slide_uuid)
{
    m_totalPages = total_pages;
    m_currentPage = curr_page;
    m_slideId = slide_uuid;
    // The bar's setters emit no signals, so showing the new numbers starts no further goto.
    m_pageBar->setTotalPage(total_pages);
    m_pageBar->setCurrentPage(curr_page);
    Sync();
}

// Brings the page to the room's page, then repeats the slide actions in flag. The goto comes first
// so that a new or copied slide starts from the sender's page.
void H5CWView::HandleH5CWSyncCmd(H5CWSyncCommand *h5cw_sync_cmd)
{
    if (!h5cw_sync_cmd)
        return;
    // Against the page a goto still on its way asked for: reports of earlier moves may arrive
    // after later states, and the page must end at the room's last page.
    const int known = m_askedPage >= 0 ? m_askedPage : m_currentPage;
    if (h5cw_sync_cmd->curr_page != known) {
        runScript(kGoto.arg(h5cw_sync_cmd->curr_page));
        m_askedPage = h5cw_sync_cmd->curr_page;
    }
    // The flags are separate bits: 0 runs neither script and 3 runs both, the new slide first.
    if (h5cw_sync_cmd->flag & 1)
        runScript(kNewSlide);
    if (h5cw_sync_cmd->flag & 2)
        runScript(kCopySlide);
}

bool H5CWView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_contentFrame && event->type() == QEvent::Resize)
        layoutContent();
    // Acts on releases over the cover and only in an operable window. The event is not consumed;
    // the base class still sees it.
    if (watched == m_cover && Info().operable) {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton)
                runScript(kNext);
            else if (mouse->button() == Qt::RightButton)
                runScript(kPrev);
        } else if (event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Right || key == Qt::Key_Down || key == Qt::Key_Return)
                runScript(kNext);
            else if (key == Qt::Key_Left || key == Qt::Key_Up)
                runScript(kPrev);
        }
    }
    return CoursewareBaseWidget::eventFilter(watched, event);
}

} // namespace OV
