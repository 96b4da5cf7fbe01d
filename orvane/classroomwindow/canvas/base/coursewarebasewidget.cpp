/*
 * Gives courseware windows their common behaviour: loading a file, exchanging state and board
 * events with the room, and arranging board, panels and bottom bar. StartLoad asks the cache
 * solver, whose answers arrive as signals; a finished download, from the solver or a direct one,
 * ends in OpenFileOnDownloadSucceed. Board events that come before the board view is ready wait in
 * one list, restored ones ahead of live ones. The description in m_info is the shared state:
 * rights, z-order and URLs are kept there, and the commands sent to the room are filled from it.
 */
#include "orvane/classroomwindow/canvas/base/coursewarebasewidget.h"

#include "base/fileutility.h"
#include "orvane/classroomwindow/board/boardpenevent.h"
#include "orvane/classroomwindow/board/boardview.h"
#include "orvane/classroomwindow/canvas/base/cache/coursewarecachesolver.h"
#include "orvane/classroomwindow/canvas/base/cache/loggableurl.h"
#include "orvane/classroomwindow/canvas/base/convertingpanel.h"
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"
#include "orvane/classroomwindow/canvas/base/coursewarefilestatuslistener.h"
#include "orvane/classroomwindow/canvas/base/downloadstatusview.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/http/downloadhelper.h"

#include <QCursor>
#include <QDebug>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace OV {
namespace {

CoursewareBaseWidget::SnapshotUploadHandler &snapshotUploadHandler()
{
    // One handler serves all windows. It is created empty at the first use, and the upload slot
    // tests for that.
    static CoursewareBaseWidget::SnapshotUploadHandler handler;
    return handler;
}

bool isFinitePoint(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

} // namespace

CoursewareBaseWidget::CoursewareBaseWidget(ClassMode mode, const CoursewareInfo &info, QWidget *parent)
    : CoursewareBaseWidget(nullptr, mode, info, parent)
{
}

CoursewareBaseWidget::CoursewareBaseWidget(CoursewareContext *context, ClassMode mode, const CoursewareInfo &info,
                                           QWidget *parent)
    : QFrame(parent)
    , m_context(CoursewareContext::orDefault(context))
    , m_mode(mode)
    , m_info(info)
    , m_fileName(info.name)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_downloadPanel = new DownloadStatusView(this);
    m_downloader = new DownloadHelper(this);
    if (ZoneFrameWrapper *room = m_context->room())
        m_zoneFrame = room->zoneFrame();
    m_mouseDetectTimer = new QTimer(this);
    m_hideTimer = new QTimer(this);

    // Done on the member copy before the solver gets its address, so the solver finds the package
    // URL filled in.
    completePackageUrl(&m_info);
    m_cacheSolver = new CoursewareCacheSolver(&m_info, this);

    m_downloadPanel->setFileName(m_fileName);
    m_downloadPanel->hide();
    m_mouseDetectTimer->setInterval(kMouseDetectIntervalMs);
    m_hideTimer->setInterval(kBottomBarHideDelayMs);
    // The hide delay fires once per start, while the mouse detection timer repeats.
    m_hideTimer->setSingleShot(true);

    connect(m_hideTimer, &QTimer::timeout, this, &CoursewareBaseWidget::OnBottombarHideTimer);
    connect(m_mouseDetectTimer, &QTimer::timeout, this, &CoursewareBaseWidget::OnMouseDetectTimer);
    connect(m_downloadPanel, &DownloadStatusView::signal_retryClicked, this,
            &CoursewareBaseWidget::OnRetryDownloadClicked);
    connect(m_downloader, &DownloadHelper::signal_downloadFileProgress, this,
            &CoursewareBaseWidget::OnDownloadProgress);
    connect(m_downloader, &DownloadHelper::signal_downloadFileNetError, this,
            [this](const QString &, int code, const QString &msg) { OnDownloadNetError(code, msg); });
    connect(m_downloader, &DownloadHelper::signal_downloadFileSucceed, this, &CoursewareBaseWidget::OnDownloadSucceed);
    // The solver feeds the same slots as the downloader, so the panel behaves alike whichever of
    // them fetches the file.
    connect(m_cacheSolver, &CoursewareCacheSolver::downloadProgressChanged, this,
            &CoursewareBaseWidget::OnDownloadProgress);
    connect(m_cacheSolver, &CoursewareCacheSolver::cacheDownloadFinished, this,
            &CoursewareBaseWidget::OnDownloadSucceed);
    connect(m_cacheSolver, &CoursewareCacheSolver::downloadStart, this, &CoursewareBaseWidget::showDownloadPanel);
    connect(m_cacheSolver, &CoursewareCacheSolver::cacheMiss, this, &CoursewareBaseWidget::OnCacheMiss);

    qInfo().noquote() << QStringLiteral("Create cw, type: ") + QString::number(m_info.type)
                             + QStringLiteral(" id:") + QString::number(m_info.id)
                             + QStringLiteral(" file_name: ") + m_info.name
                             + QStringLiteral(" original_file_url: ") + loggableUrl(m_info.originUrl)
                             + QStringLiteral(" converted_file_url: ") + loggableUrl(m_info.convertedUrl);
}

CoursewareBaseWidget::~CoursewareBaseWidget()
{
    m_mouseDetectTimer->stop();
    m_hideTimer->stop();
    if (!m_pendingBoardCommands.isEmpty()) {
        qWarning().noquote() << m_info.name + QStringLiteral(": pending board sync event not processed!!");
        m_pendingBoardCommands.clear();
    }
}

// --- rights, state and board events ----------------------------------------------------------

void CoursewareBaseWidget::SetOperable(bool operable)
{
    // Kept in the description as well, because SetBoardView hands the right to a board view that
    // is attached later.
    m_info.operable = operable;
    if (m_boardView)
        m_boardView->setOperable(operable);
}

void CoursewareBaseWidget::SetWritable(bool writable)
{
    m_info.writable = writable;
    if (m_boardView)
        m_boardView->setWritable(writable);
}

void CoursewareBaseWidget::RestoreStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd)
{
    applyZOrderOf(cmd);
}

void CoursewareBaseWidget::RestoreBoardSyncEvents(const QVector<std::shared_ptr<BaseCmd>> &events)
{
    // Restored events describe a board that already existed, so they are marked as not live;
    // HandleBoardSyncEvent marks the ones it applies as live.
    for (const std::shared_ptr<BaseCmd> &cmd : events) {
        if (auto event = cmdCast<BoardSyncEvent>(cmd))
            event->live = false;
    }
    // The snapshot replaces an earlier one but keeps the live events that wait: they came
    // after the board the snapshot describes, so they follow it, in the order they came.
    QVector<std::shared_ptr<BaseCmd>> pending = events;
    pending += m_pendingBoardCommands.mid(m_restoredBoardCommands);
    m_pendingBoardCommands = pending;
    // With 2 restored and 3 live events waiting, a new snapshot of 5 leaves 8: its own 5, then the
    // 3 live ones. The count becomes 5, so the next snapshot replaces just those.
    m_restoredBoardCommands = events.size();
    if (m_boardView && m_boardView->isReady())
        processPendingBoardCommands();
}

void CoursewareBaseWidget::HandleStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd)
{
    applyZOrderOf(cmd);
}

bool CoursewareBaseWidget::ReceiveStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd)
{
    if (!cmd) {
        qWarning() << "CoursewareBaseWidget::ReceiveStateSyncCmd, empty state dropped, id:" << m_info.id;
        return false;
    }
    // WriteStateSyncCmd records the text of its successful writes. A state that serializes to a
    // recorded text is this window's own and is not applied again.
    if (m_echoes.takeEcho(serializeCmd(cmd.get())))
        return false;
    HandleStateSyncCmd(cmd);
    return true;
}

int CoursewareBaseWidget::WriteStateSyncCmd(CWStateSyncCmd *cmd)
{
    if (!cmd)
        return -1;
    // The id and z-order are filled in here from the description, so whatever the caller put there
    // is overwritten.
    cmd->cw_id = m_info.id;
    cmd->cw_zorder = m_info.zOrder;
    ZoneFrameWrapper *room = m_context->room();
    if (!room)
        return -1;
    // Serialized once, so that the text sent and the text remembered for the echo are the same.
    const QByteArray text = serializeCmd(cmd);
    const int result = room->KVSet(coursewareStateKey(m_info.id), text);
    // A failed write brings no echo. Recording it could later swallow an equal state that another
    // participant really sent.
    if (result == 0)
        m_echoes.written(text);
    return result;
}

void CoursewareBaseWidget::applyZOrderOf(const std::shared_ptr<BaseCmd> &cmd)
{
    const auto state = cmdCast<CWStateSyncCmd>(cmd);
    if (!state) {
        qWarning() << "CoursewareBaseWidget: not a courseware state, dropped, id:" << m_info.id
                   << "type:" << (cmd ? cmd->type : -1);
        return;
    }
    // The description holds 16 bits: 70000 would turn into 4464 in the cast below and put the
    // window at a wrong depth.
    if (state->cw_zorder < 0 || state->cw_zorder > 0xFFFF) {
        qWarning() << "CoursewareBaseWidget: z-order out of range, kept" << m_info.zOrder << "id:" << m_info.id
                   << "received:" << state->cw_zorder;
        return;
    }
    m_info.zOrder = ushort(state->cw_zorder);
}

void CoursewareBaseWidget::HandleBoardSyncEvent(const std::shared_ptr<BaseCmd> &cmd)
{
    if (!cmd) {
        qWarning() << "CoursewareBaseWidget::HandleBoardSyncEvent, empty event dropped, id:" << m_info.id;
        return;
    }
    if (!m_boardView || !m_boardView->isReady()) {
        // Kept in order of arrival behind the restored events; a later call applies them once the
        // board view is ready.
        m_pendingBoardCommands.append(cmd);
        return;
    }
    // Whatever still waits came first.
    processPendingBoardCommands();
    const auto event = cmdCast<BoardSyncEvent>(cmd);
    if (!event) {
        qWarning() << "CoursewareBaseWidget::HandleBoardSyncEvent, not a board event, dropped, id:" << m_info.id
                   << "type:" << cmd->type;
        return;
    }
    event->live = true;
    m_boardView->applyBoardSyncEvent(BoardSyncAddOrUpdate, quint16(event->object_id), event.get());
}

void CoursewareBaseWidget::processPendingBoardCommands()
{
    if (m_pendingBoardCommands.isEmpty())
        return;
    // The list is copied and emptied before anything is applied. Should applying an event lead
    // back here, the nested call finds nothing and no event is applied twice. The restored count
    // goes to 0 with it, since it counts entries of that list.
    const QVector<std::shared_ptr<BaseCmd>> pending = m_pendingBoardCommands;
    m_pendingBoardCommands.clear();
    m_restoredBoardCommands = 0;
    if (!m_boardView)
        return;
    for (const std::shared_ptr<BaseCmd> &cmd : pending) {
        if (auto event = cmdCast<BoardSyncEvent>(cmd))
            m_boardView->applyBoardSyncEvent(BoardSyncAddOrUpdate, quint16(event->object_id), event.get());
    }
}

void CoursewareBaseWidget::Sync()
{
}

// --- loading -----------------------------------------------------------------------------------

void CoursewareBaseWidget::OnFileConverted(const QString &convertedUrl)
{
    // Stored before the panel is hidden, so the description already has the URL for whatever the
    // window does next.
    m_info.convertedUrl = convertedUrl;
    if (m_convertingPanel)
        m_convertingPanel->hide();
}

void CoursewareBaseWidget::OnDownloadSucceed(const QString &path)
{
    // The panel gets state 0 when a download begins, 1 when it has succeeded and 2 after a network
    // error.
    m_downloadPanel->setState(1);
    m_downloadPanel->hide();
    OpenFileOnDownloadSucceed(path);
}

void CoursewareBaseWidget::OnCacheMiss()
{
}

void CoursewareBaseWidget::OpenFileOnDownloadSucceed(const QString &)
{
}

CWMetaSyncCmd CoursewareBaseWidget::CreateMetaSyncCmd() const
{
    return coursewareMetaCmd(m_info, false);
}

void CoursewareBaseWidget::Reload()
{
    StartLoad();
}

void CoursewareBaseWidget::StartLoad()
{
    // The result does not come back from this call but through the solver's signals connected in
    // the constructor: a finished file, a started download or a cache miss.
    m_cacheSolver->solve();
}

void CoursewareBaseWidget::showDownloadPanel()
{
    m_downloadPanel->setGeometry(rect());
    m_downloadPanel->setFileName(m_fileName);
    // Clears the numbers of an earlier attempt, so a retry does not begin with the old progress.
    m_downloadPanel->setProgress(0, 0);
    m_downloadPanel->setState(0);
    m_downloadPanel->show();
    // The board view and the content are children of the same window and could otherwise cover the
    // panel.
    m_downloadPanel->raise();
}

void CoursewareBaseWidget::OnDownloadProgress(const QString &, qint64 bytes_sent, qint64 bytes_total)
{
    m_downloadPanel->setProgress(bytes_sent, bytes_total);
}

void CoursewareBaseWidget::OnDownloadNetError(int code, const QString &msg)
{
    qWarning().noquote() << QStringLiteral("CoursewareBaseWidget::OnDownloadNetError, id:") + QString::number(m_info.id)
                                + QStringLiteral(" code:") + QString::number(code) + QStringLiteral(" msg:") + msg;
    // The panel is left visible in this state, because its retry click is what starts the next
    // attempt.
    m_downloadPanel->setState(2);
}

void CoursewareBaseWidget::DownloadDirectly(const QString &url)
{
    const CurrentUserSession *session = CurrentUserSession::instance();
    if (!session)
        return;
    // Remembered before the download starts, so that a retry after a failure asks for the same
    // URL.
    m_retryUrl = url;
    // Named by the whole URL: two documents called alike never share a file, and nothing of
    // the URL but a short suffix reaches the disk.
    const QString folder = session->coursewareCacheDir();
    FileUtility::MakePath(folder);
    const QString target = folder + FileUtility::CacheFileNameForUrl(url);
    qInfo().noquote() << QStringLiteral("CoursewareBaseWidget::DownloadDirectly, id:") + QString::number(m_info.id)
                             + QStringLiteral(" url: ") + loggableUrl(url) + QStringLiteral(" path: ") + target;
    // Shown first, so that progress or an error reported right away meets a panel that is already
    // reset.
    showDownloadPanel();
    m_downloader->DownloadFile(url, target);
}

void CoursewareBaseWidget::OnRetryDownloadClicked()
{
    DownloadDirectly(m_retryUrl);
}

void CoursewareBaseWidget::UpdateInfo(const CoursewareInfo &info)
{
    // Read before the description is replaced. OnFileConverted runs just on the change from an
    // empty to a filled converted URL, so a repeated description does not report the conversion
    // again.
    const bool wasConverted = !m_info.convertedUrl.isEmpty();
    m_info = info;
    if (!wasConverted && !m_info.convertedUrl.isEmpty())
        OnFileConverted(m_info.convertedUrl);
}

void CoursewareBaseWidget::WaitForConversion()
{
    // Panel and listener are made at the first wait and reused. A later wait puts the panel back
    // from the failed to the converting look.
    if (!m_convertingPanel)
        m_convertingPanel = new ConvertingPanel(this);
    m_convertingPanel->setState(0);
    m_convertingPanel->setGeometry(rect());
    m_convertingPanel->show();
    m_convertingPanel->raise();
    if (!m_listener) {
        // The listener gets a function instead of a copy, so each call of it returns the
        // description as it is at that moment.
        m_listener = new CoursewareFileStatusListener(this, [this] { return m_info; });
        connect(m_listener, &CoursewareFileStatusListener::fileTransSucceed, this,
                &CoursewareBaseWidget::OnFileTransSucceed);
        connect(m_listener, &CoursewareFileStatusListener::fileTransFailed, this, [this] {
            if (m_convertingPanel)
                m_convertingPanel->setState(2);
        });
    }
    // The local teacher's window asks for the status itself; the others, and a window without a
    // room, listen for it.
    ZoneFrameWrapper *room = m_context->room();
    if (room && room->isLocalTeacher())
        m_listener->attemptFetchFileStatus();
    else
        m_listener->startListening(true);
}

void CoursewareBaseWidget::OnFileTransSucceed(const FileStatusInfo &info)
{
    // A status for another file is ignored; the net path tells which file it is about.
    if (info.filepath != m_info.netPath)
        return;
    // Both URLs are set before OnFileConverted and CreateMetaSyncCmd run, as both work from the
    // description.
    m_info.convertedUrl = info.trans_url;
    m_info.packageUrl = info.trans_zip_url;
    if (m_convertingPanel)
        m_convertingPanel->hide();
    OnFileConverted(m_info.convertedUrl);
    // Every participant then opens the converted file through the meta command.
    const CWMetaSyncCmd meta = CreateMetaSyncCmd();
    if (ZoneFrameWrapper *room = m_context->room())
        room->KVSet(coursewareMetaKey(m_info.id), &meta);
}

// --- front and back ------------------------------------------------------------------------------

void CoursewareBaseWidget::Pause()
{
}

void CoursewareBaseWidget::Resume()
{
}

void CoursewareBaseWidget::OnBringToForeground()
{
    if (!m_boardView)
        return;
    m_boardView->resume();
    // A window can come to the front many times. Without the unique connection each time would add
    // another one, and a single snapshot would be uploaded repeatedly. Qt can recognize the
    // duplicate because the slot is a member function and not a lambda.
    connect(m_boardView.data(), &OV::BoardView::snapshotToBeUploaded, this,
            &CoursewareBaseWidget::onBoardViewSnapshotToBeUploaded, Qt::UniqueConnection);
}

void CoursewareBaseWidget::OnBringToBackground()
{
    // Pausing is limited to live classes, while the board view is suspended in every mode.
    if (m_mode == kClassModeLive) {
        qInfo() << "CoursewareBaseWidget::OnBringToBackground Pause";
        Pause();
    }
    if (m_boardView)
        m_boardView->suspend();
}

void CoursewareBaseWidget::Unload()
{
}

bool CoursewareBaseWidget::LocksBoardTools() const
{
    return false;
}

void CoursewareBaseWidget::setSnapshotUploadHandler(SnapshotUploadHandler handler)
{
    snapshotUploadHandler() = std::move(handler);
}

void CoursewareBaseWidget::onBoardViewSnapshotToBeUploaded(int uploadId, const QString &iconPath)
{
    ClassroomWindow *window = m_context->classroomWindow();
    QWidget *canvas = window ? window->canvas() : nullptr;
    const SnapshotUploadHandler &handler = snapshotUploadHandler();
    // Without a classroom window, a canvas or a handler the snapshot is not passed on.
    if (canvas && handler)
        handler(canvas, uploadId, m_info.id, iconPath);
}

// --- the board and its objects -------------------------------------------------------------------

OV::BoardView *CoursewareBaseWidget::BoardView() const
{
    return m_boardView.data();
}

void CoursewareBaseWidget::SetBoardView(OV::BoardView *view)
{
    m_boardView = view;
    if (!view)
        return;
    // Rights set before the view existed are handed over here; SetOperable and SetWritable cover
    // later changes.
    view->setOperable(m_info.operable);
    view->setWritable(m_info.writable);
}

void CoursewareBaseWidget::RemoveSyncData()
{
    // Both keys of the courseware go, its state and its meta command. Without a room there is
    // nothing shared to delete, and the local board is still cleared.
    if (ZoneFrameWrapper *room = m_context->room()) {
        room->KVDelete(coursewareStateKey(m_info.id));
        room->KVDelete(coursewareMetaKey(m_info.id));
    }
    if (m_boardView)
        m_boardView->applyBoardSyncEvent(BoardSyncClear, 0, nullptr);
}

void CoursewareBaseWidget::RemoveBoardObject(ushort objectId)
{
    if (m_boardView)
        m_boardView->applyBoardSyncEvent(BoardSyncDelete, objectId, nullptr);
}

void CoursewareBaseWidget::InsertPicture(const QString &pathOrUrl)
{
    if (m_boardView)
        m_boardView->insertPicture(pathOrUrl);
}

int CoursewareBaseWidget::InsertScreenshot(const QString &path)
{
    // Without a board view the answer is -1; otherwise it is whatever the board view returns for
    // the picture.
    return m_boardView ? m_boardView->insertPicture(path) : -1;
}

void CoursewareBaseWidget::InsertMedia(int kind, const QString &url, const QString &name)
{
    if (m_boardView)
        m_boardView->insertMedia(kind, url, name);
}

bool CoursewareBaseWidget::AcceptsBoardObjects() const
{
    // Works by exclusion: a type not named here accepts objects, an unrecognized one included.
    return m_info.type != CoursewareAudio && m_info.type != CoursewareVideo && m_info.type != CoursewareH5;
}

void CoursewareBaseWidget::NotifyUploadFinished(int uploadId, const QString &url)
{
    if (m_boardView)
        m_boardView->notifyUploadFinished(uploadId, url);
}

void CoursewareBaseWidget::DispatchPenEvent(const PenEvent *event)
{
    if (!m_boardView || !event)
        return;
    // Events without points need no conversion. They are passed on as a copy, since the caller's
    // event is const and the board view takes a pointer it may write through.
    if (!event->isPointKind()) {
        PenEvent copy(*event);
        m_boardView->dispatchPenEvent(&copy);
        return;
    }
    // Scaling would not remove a NaN or an infinity, so such a point is stopped before the
    // conversion.
    if (!isFinitePoint(event->previousPoint()) || !isFinitePoint(event->currentPoint())) {
        qWarning() << "CoursewareBaseWidget::DispatchPenEvent, point not finite, dropped, id:" << m_info.id;
        return;
    }
    CoursewareContext *context = m_context;
    // Events arrive in logical coordinates and the board view gets pixels. The two axes have
    // separate conversions, as their scales may differ.
    PenEvent pixels = event->transformed([context](double x) { return context->logicalToPixelXF(x); },
                                         [context](double y) { return context->logicalToPixelYF(y); });
    m_boardView->dispatchPenEvent(&pixels);
}

// --- layout, z-order and the bottom bar -----------------------------------------------------------

void CoursewareBaseWidget::SetContentWidget(QWidget *widget)
{
    m_content = widget;
    // The layout makes this window the widget's parent and lets it fill the area. Board view, bar
    // and panels stay outside the layout and are placed in resizeEvent.
    if (widget)
        m_layout->addWidget(widget);
}

void CoursewareBaseWidget::SetBottomBar(QWidget *bar)
{
    m_bottomBar = bar;
    if (!bar)
        return;
    if (bar->parentWidget() != this)
        bar->setParent(this);
    // The timeout of the hide timer is what starts the mouse detection. Leaving it unstarted in
    // replay keeps the detection from bringing the bar back.
    if (m_mode == kClassModeReplay)
        bar->hide();
    else
        m_hideTimer->start();
}

void CoursewareBaseWidget::SetCanvasSize(const QSize &size)
{
    setGeometry(0, 0, size.width(), size.height());
    // The geometry set above resizes the board view through resizeEvent; the size of its scene has
    // to be given separately.
    if (m_boardView)
        m_boardView->setSceneSize(size);
}

void CoursewareBaseWidget::RaiseZOrder()
{
    // Only whoever may operate the courseware moves everyone's front window.
    if (!m_info.operable)
        return;
    // A window that is already in front takes no new number, so repeated clicks on it do not send
    // a state each time.
    if (m_info.zOrder >= m_context->currentZOrder())
        return;
    // Set before Sync, because WriteStateSyncCmd takes the z-order from the description.
    m_info.zOrder = m_context->nextZOrder();
    Sync();
}

void CoursewareBaseWidget::OnBottombarHideTimer()
{
    if (m_bottomBar)
        m_bottomBar->hide();
    // The one-time delay hands over to the repeating detection here, which from then on shows and
    // hides the bar.
    if (!m_mouseDetectTimer->isActive())
        m_mouseDetectTimer->start();
}

void CoursewareBaseWidget::OnMouseDetectTimer()
{
    // While the download panel is up the bar is left as it is, so it does not rise above the
    // panel.
    if (!m_bottomBar || !m_downloadPanel->isHidden())
        return;
    // The cursor is polled in global coordinates and mapped to this window, so the detection also
    // works where a child widget takes the mouse events.
    const QPoint cursor = m_cursorSource ? m_cursorSource() : QCursor::pos();
    const QPoint pos = mapFromGlobal(cursor);
    const int barHeight = m_bottomBar->height();
    // The strip is the bar's height plus a margin at the lower edge. With a height of 600, a bar
    // of 40 and a margin of, say, 10, it covers y from 550 to 599.
    const QRect strip(0, height() - barHeight - kBottomStripMargin, width(), barHeight + kBottomStripMargin);
    if (strip.contains(pos)) {
        // Raised and shown just on the change from hidden, not again at each tick while the cursor
        // stays in the strip.
        if (m_bottomBar->isHidden()) {
            m_bottomBar->raise();
            m_bottomBar->show();
        }
    } else if (!m_bottomBar->isHidden()) {
        m_bottomBar->hide();
    }
}

void CoursewareBaseWidget::mousePressEvent(QMouseEvent *event)
{
    setFocus();
    // A press brings the courseware to the front for everyone, provided the local user may operate
    // it.
    RaiseZOrder();
    QFrame::mousePressEvent(event);
}

void CoursewareBaseWidget::resizeEvent(QResizeEvent *event)
{
    m_downloadPanel->setGeometry(rect());
    if (m_boardView) {
        m_boardView->move(0, 0);
        m_boardView->resize(size());
    }
    if (m_bottomBar) {
        // Keeps the bar above the board view, which fills the whole window.
        m_bottomBar->raise();
        // Centred at the lower edge: a window 1000 wide with a bar of 400 puts it at x = 300.
        m_bottomBar->move((width() - m_bottomBar->width()) / 2, height() - m_bottomBar->height() - kBottomBarMargin);
    }
    // The converting panel exists once a conversion has been waited for, hence the test; the
    // download panel is made in the constructor and needs none.
    if (m_convertingPanel)
        m_convertingPanel->setGeometry(rect());
    QFrame::resizeEvent(event);
}

} // namespace OV
