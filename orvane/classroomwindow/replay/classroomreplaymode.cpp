/*
 * Runs the replay of a recorded class inside a classroom window: it gets the file, opens it in the
 * player and keeps the control mask in step with it. start() takes a stored file whose checksum
 * matches or downloads it, openReplayFile() hands it to the room frame, and the reading callbacks
 * lead to finishReplayLoading(), which shows the mask and seeks to the stored position. From then
 * on m_seeking lets one seek run at a time and mutes position reports until onSeekNotify().
 * m_opened, m_finished and m_position decide what savePosition() stores, so that the next viewing
 * can go on from there.
 */
#include "orvane/classroomwindow/replay/classroomreplaymode.h"

#include "base/fileutility.h"
#include "base/widgets/custommsgbox.h"
#include "orvane/classroomwindow/canvas/mm/mmmasklayer.h"
#include "orvane/classroomwindow/camera/peerviewmanager.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/classroomwindow/replay/replaypanels.h"
#include "orvane/classroomwindow/replay/replayrecord.h"
#include "orvane/classroomwindow/replay/replaystrings.h"
#include "orvane/common/currentusersession.h"
#include "orvane/http/downloadhelper.h"
#include "orvane/http/statistic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent>
#include <QtDebug>

namespace OV {

ClassroomReplayMode::ClassroomReplayMode(ClassroomWindow &window)
    : m_window(window)
{
    // The mask is a child of the window and reports to the window's slots, not to this object. It
    // stays hidden until finishReplayLoading(), as there is nothing to control before the file has
    // been read.
    m_mask = new MMMaskLayer(MMToolbarView::WithoutLoopButtons, &window);
    m_mask->setTitle(replayText("IDS_CLASS_REPLAY_OVER"));
    connect(m_mask, &MMMaskLayer::signal_play, &window, &ClassroomWindow::OnReplayMaskPlayClicked);
    connect(m_mask, &MMMaskLayer::signal_pause, &window, &ClassroomWindow::OnReplayMaskPauseClicked);
    connect(m_mask, &MMMaskLayer::signal_posChanged, &window, &ClassroomWindow::OnReplayMaskPosChanged);
    m_mask->hide();
    window.setOverlay(ClassroomWindow::Overlay::ReplayMask, m_mask);

    m_record = new ReplayRecord(&window);
    m_record->Init();
}

ClassroomReplayMode::~ClassroomReplayMode() = default;

// The id becomes a file name, so it may hold no separator or dot: "math_12-b" passes, while
// "../x", "a.b" and an empty id fail.
bool ClassroomReplayMode::isPlainCourseId(const QString &courseId)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return plain.match(courseId).hasMatch();
}

// An empty result means no file may be used: the id is not plain, nobody is logged in, or the user
// has no replay folder. Otherwise id "c42" gives "c42.rec" inside that folder.
QString ClassroomReplayMode::replayFilePathFor(const QString &courseId)
{
    const CurrentUserSession *user = CurrentUserSession::instance();
    if (!isPlainCourseId(courseId) || !user || user->replayDir().isEmpty())
        return QString();
    return user->replayDir() + QDir::separator() + courseId + QStringLiteral(".rec");
}

void ClassroomReplayMode::start(const CourseInfo &course)
{
    m_course = course;
    m_filePath = replayFilePathFor(course.course_id);
    if (m_filePath.isEmpty()) {
        // The id would name a file outside the replay folder: nothing is read, written or deleted.
        qWarning().noquote() << "Replay refused, course id is no plain name:" << course.course_id;
        refuseEntry();
        return;
    }
    QHash<QString, ReplayRecord::Record> stored;
    // Preset with the stored position, so that closing the window before the first onPlaying()
    // saves the old place again. A refused seek falls back on it too.
    if (m_record->records(stored))
        m_position = stored.value(course.course_id).pos;

    // A file from an earlier viewing is used only if there is a checksum to hold it against;
    // without one it is downloaded anew.
    if (!course.record_md5.isEmpty() && QFileInfo::exists(m_filePath)) {
        checkFile(m_filePath, [this](bool matches) {
            if (matches)
                openReplayFile(m_filePath);
            else
                downloadReplay(m_course.record_url);
        });
        return;
    }
    downloadReplay(course.record_url);
}

void ClassroomReplayMode::refuseEntry()
{
    // The message box may call back after the window has gone, hence the guarded pointer.
    QPointer<ClassroomWindow> window = &m_window;
    CustomMsgBox::showMessage(&m_window, replayText("IDS_TIP"), replayText("IDS_ENTER_CLASSROOM_FAILED"), [window] {
        if (window)
            window->close();
    });
}

// One panel serves checking, downloading and reading. It is built on first use, and again if
// needed after dropPanels() has let go of the old one.
ReplayDownloadPanel *ClassroomReplayMode::ensureDownloadPanel()
{
    if (!m_downloadPanel) {
        m_downloadPanel = new ReplayDownloadPanel(&m_window);
        m_window.setOverlay(ClassroomWindow::Overlay::ReplayDownloadPanel, m_downloadPanel);
    }
    return m_downloadPanel;
}

// Hashes the file on a pool thread, so that a large recording does not freeze the window; `done`
// is called later, back on this object's thread.
void ClassroomReplayMode::checkFile(const QString &path, std::function<void(bool)> done)
{
    ReplayDownloadPanel *panel = ensureDownloadPanel();
    panel->setTipText(replayText("IDS_REPLAY_LOADING"));
    panel->show();
    panel->raise();
    m_window.layoutOverlays();

    // A new check replaces one still running: without its watcher the older result is not
    // delivered and its `done` is not called.
    delete m_hash;
    m_hash = new QFutureWatcher<QString>(this);
    const QString expected = m_course.record_md5;
    connect(m_hash, &QFutureWatcher<QString>::finished, this, [this, done, expected] {
        const QString md5 = m_hash->result();
        // The watcher is still emitting finished() here, so it may not be deleted directly. The
        // member is cleared before `done`, because `done` could start another check, whose `delete
        // m_hash` would hit this very object.
        m_hash->deleteLater();
        m_hash = nullptr;
        // An empty hash counts as a mismatch. The comparison is case-sensitive, so both sides must
        // use the same letter case.
        done(!md5.isEmpty() && md5 == expected);
    });
    // Set after the connection, so that a hash finished very quickly is not missed. The job gets a
    // copy of the path and does not touch this object, which may be gone before it ends.
    m_hash->setFuture(QtConcurrent::run([path] { return FileUtility::GetFileMd5(path); }));
}

void ClassroomReplayMode::downloadReplay(const QString &url)
{
    ReplayDownloadPanel *panel = ensureDownloadPanel();
    // The downloader is kept for later attempts: connecting it again on a reload would deliver
    // each signal twice.
    if (!m_downloader) {
        m_downloader = new DownloadHelper(&m_window);
        connect(m_downloader, &DownloadHelper::signal_downloadFileProgress, &m_window,
                &ClassroomWindow::OnDownloadReplayFileProgress);
        connect(m_downloader, &DownloadHelper::signal_downloadFileSucceed, &m_window,
                &ClassroomWindow::OnDownloadReplayFileSucceed);
        connect(m_downloader, &DownloadHelper::signal_downloadFileNetError, &m_window,
                &ClassroomWindow::OnDownloadReplayFileNetError);
    }
    // Clears away what lies at the path, such as a file that failed its check, before the new
    // download starts.
    if (QFile::exists(m_filePath))
        QFile::remove(m_filePath);
    m_downloader->DownloadFile(url, m_filePath);
    panel->setTipText(replayText("IDS_REPLAY_DOWNLOADING"));
    panel->show();
    panel->raise();
    m_window.layoutOverlays();
}

void ClassroomReplayMode::onDownloadProgress(const QString &, qint64 sent, qint64 total)
{
    // A total of 0 means the size is not known and would divide by zero. 512 of 2048 bytes give
    // 25; the product is taken in 64 bits, so large files do not overflow it.
    if (total != 0 && m_downloadPanel)
        m_downloadPanel->setProgress(int(sent * 100 / total));
}

// With no checksum in the course the file is opened at once, otherwise only after it matches.
void ClassroomReplayMode::onDownloadSucceed(const QString &path)
{
    if (m_course.record_md5.isEmpty()) {
        openReplayFile(path);
        if (m_downloadPanel)
            m_downloadPanel->hide();
        return;
    }
    checkFile(path, [this, path](bool matches) {
        if (!matches) {
            // A damaged file takes the same way as a failed transfer, so the user gets the panel
            // with the reload button.
            onDownloadNetError(path, -1, QStringLiteral("md5 not right"));
            return;
        }
        openReplayFile(path);
        if (m_downloadPanel)
            m_downloadPanel->hide();
    });
}

// Besides network failures this handles a checksum mismatch, reported with code -1. The failure
// panel is built once and shown again on later failures.
void ClassroomReplayMode::onDownloadNetError(const QString &, int code, const QString &msg)
{
    qWarning().noquote() << "Replay file not loaded, code:" << code << msg;
    if (!m_failPanel) {
        m_failPanel = new ReplayDownloadFailPanel(&m_window);
        connect(m_failPanel, &ReplayDownloadFailPanel::signal_reload, &m_window,
                &ClassroomWindow::OnReDownloadReplayFile);
        m_window.setOverlay(ClassroomWindow::Overlay::ReplayDownloadFailPanel, m_failPanel);
    }
    if (m_downloadPanel)
        m_downloadPanel->hide();
    m_failPanel->show();
    m_failPanel->raise();
    m_window.layoutOverlays();
}

void ClassroomReplayMode::onReload()
{
    ensureDownloadPanel()->setProgress(0);
    downloadReplay(m_course.record_url);
    if (m_failPanel)
        m_failPanel->hide();
    // Needs no null test: ensureDownloadPanel() above has just made sure of the panel.
    m_downloadPanel->show();
}

// Joins the room frame as a replay, without a ticket. With no frame or no player the entry is
// refused and m_opened stays false, which keeps savePosition() from touching the stored position.
void ClassroomReplayMode::openReplayFile(const QString &path)
{
    RoomWire::JoinInfo join;
    m_window.buildJoinInfo(m_course, QString(), join);
    // Set after buildJoinInfo(), which fills the same structure and could overwrite them.
    join.uid = kViewerUid;
    join.replay = 1;
    // The player takes a byte string, so the path goes through Qt's file name encoding; a
    // non-ASCII user folder depends on it.
    join.replay_file = QFile::encodeName(path).toStdString();
    RoomWire::IZoneFrame *frame = m_window.roomFrame();
    RoomWire::IReplayPlayer *player = frame ? frame->openReplay(&join) : nullptr;
    m_window.setReplayPlayer(player);
    m_opened = player != nullptr;
    if (!player) {
        if (frame)
            frame->leaveRoom();
        refuseEntry();
    }
    Statistic::EventData event;
    event.EventID = kOpenedStatisticEvent;
    const CurrentUserSession *user = CurrentUserSession::instance();
    event.UID = user ? user->uid() : 0;
    Statistic::instance()->PostEvent(event);
}

void ClassroomReplayMode::onReading(uint process)
{
    qDebug().noquote() << "ReplayReading: " + QString::number(process);
    ReplayDownloadPanel *panel = ensureDownloadPanel();
    // The reading progress counts to 1000, the panel to 100: 470 shows as 47.
    panel->setProgress(int(process / 10));
    panel->setTipText(replayText("IDS_REPLAY_LOADING"));
    panel->show();
    panel->raise();
    m_window.layoutOverlays();
}

void ClassroomReplayMode::onReadNotify(uint replayMs, qint64 replayStartTs)
{
    // The mask counts in whole seconds: 125500 ms become 125.
    m_mask->setDuration(int(replayMs / 1000));
    // The mark is the distance in seconds from the start of the recording to the planned start of
    // the class: a course time of 1000 and a recording begun at 940 put it at 60. It is set before
    // the label is made from it.
    m_mask->setKeyTimeMark(int(qint32(m_course.course_time) - qint32(replayStartTs)));
    m_mask->createKeyTimeLabel();
    finishReplayLoading();
}

void ClassroomReplayMode::dropPanels()
{
    for (QWidget *panel : {static_cast<QWidget *>(m_downloadPanel.data()), static_cast<QWidget *>(m_failPanel.data())}) {
        if (!panel)
            continue;
        panel->hide();
        panel->deleteLater();
    }
    // The window must forget the panels too, or layoutOverlays() could still work on widgets
    // waiting for deletion.
    m_window.setOverlay(ClassroomWindow::Overlay::ReplayDownloadPanel, nullptr);
    m_window.setOverlay(ClassroomWindow::Overlay::ReplayDownloadFailPanel, nullptr);
    // Cleared by hand because deleteLater() leaves the objects alive for now:
    // ensureDownloadPanel() would otherwise hand out a panel about to vanish.
    m_downloadPanel.clear();
    m_failPanel.clear();
}

// The mask appears once the panels are gone. With no stored position, or 0, there is nothing to
// seek and the replay runs from its beginning.
void ClassroomReplayMode::finishReplayLoading()
{
    dropPanels();
    m_mask->show();
    m_mask->raise();
    m_window.layoutOverlays();
    QHash<QString, ReplayRecord::Record> stored;
    if (!m_record->records(stored))
        return;
    const auto found = stored.constFind(m_course.course_id);
    if (found == stored.constEnd() || found->pos == 0)
        return;
    m_mask->setState(MMMaskLayer::Loading);
    RoomWire::IReplayPlayer *player = m_window.replayPlayer();
    if (!m_seeking && player) {
        m_seeking = true;
        // Positions are stored in seconds and the player seeks in milliseconds: 95 becomes 95000.
        player->seek(uint32_t(found->pos) * 1000u);
    }
}

void ClassroomReplayMode::onPlaying(uint currentMs)
{
    // Reports during a seek may still tell the old place and would make the slider jump back.
    if (m_seeking)
        return;
    m_position = int(currentMs / 1000);
    m_mask->setPosition(m_position);
}

// No player counts as stopped. A stopped player shows as Ended only after onFinished(), otherwise
// as Paused.
int ClassroomReplayMode::maskStateOfPlayer() const
{
    RoomWire::IReplayPlayer *player = m_window.replayPlayer();
    const int state = player ? player->state() : RoomWire::IReplayPlayer::kStopped;
    if (state == RoomWire::IReplayPlayer::kPlaying)
        return MMMaskLayer::Playing;
    if (state == RoomWire::IReplayPlayer::kPaused)
        return MMMaskLayer::Paused;
    return m_finished ? MMMaskLayer::Ended : MMMaskLayer::Paused;
}

void ClassroomReplayMode::onSeekNotify(uint result)
{
    if (result != 0) {
        // The player stays where it was: the window follows it again instead of waiting for
        // a seek that will not come.
        qWarning().noquote() << "Replay seek refused, result:" << result;
        m_seeking = false;
        m_mask->setControlsEnabled(true);
        m_mask->setState(maskStateOfPlayer());
        m_mask->setPosition(m_position);
        return;
    }
    m_seeking = false;
    // A seek after the end makes the replay unfinished again, so savePosition() stores a place
    // instead of deleting the record.
    m_finished = false;
    // What the room shows belongs to the old place in the recording, so the peer views are dropped
    // before the camera view is rebuilt, and the canvas is reset.
    PeerViewManager::destroyInstance();
    m_window.rebuildCameraView();
    if (QWidget *canvas = m_window.canvas())
        m_window.content()->resetCanvas(canvas);
    m_mask->setControlsEnabled(true);
    m_mask->setState(MMMaskLayer::Playing);
}

void ClassroomReplayMode::onFinished()
{
    m_mask->setState(MMMaskLayer::Ended);
    // Makes savePosition() delete the stored place, and maskStateOfPlayer() answer Ended for a
    // stopped player.
    m_finished = true;
}

void ClassroomReplayMode::onMaskPosChanged(int pos)
{
    RoomWire::IReplayPlayer *player = m_window.replayPlayer();
    if (!player)
        return;
    m_mask->setState(MMMaskLayer::Loading);
    m_mask->setControlsEnabled(false);
    // A seek is already running: the new position is not sent, and the mask stays locked until
    // onSeekNotify() answers the first one.
    if (m_seeking)
        return;
    m_seeking = true;
    // A negative position is raised to 0 first, as the unsigned cast would turn -1 into a huge
    // one.
    player->seek(uint32_t(qMax(0, pos)) * 1000u);
}

// Goes by the state of the player, not of the mask, and halts or resumes the canvas along with it.
// A player in any other state, such as stopped, is left alone.
void ClassroomReplayMode::togglePlay()
{
    RoomWire::IReplayPlayer *player = m_window.replayPlayer();
    if (!player)
        return;
    const int state = player->state();
    if (state == RoomWire::IReplayPlayer::kPlaying) {
        player->pause();
        m_window.content()->pauseCanvas(m_window.canvas());
        m_mask->setState(MMMaskLayer::Paused);
    } else if (state == RoomWire::IReplayPlayer::kPaused) {
        player->resume();
        m_window.content()->resumeCanvas(m_window.canvas());
        m_mask->setState(MMMaskLayer::Playing);
    }
}

void ClassroomReplayMode::savePosition()
{
    if (!m_record->isOpen() || !isPlainCourseId(m_course.course_id))
        return;
    // A replay watched to its end loses its record, so the next viewing starts from the beginning.
    if (m_finished) {
        m_record->DeleteRecord(m_course.course_id);
        return;
    }
    // A replay that never played keeps the position stored before.
    if (!m_opened)
        return;
    m_record->SaveRecord({m_course.course_id, m_position});
}

} // namespace OV
