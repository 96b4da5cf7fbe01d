/*
 * Plays one audio or video item and keeps its playback in step with the room. A source arrives
 * through OpenFileOnDownloadSucceed or OnCacheMiss, both ending in playSource; the player's
 * signals then drive the mask and the fail panel. Local actions change the player and write a
 * state with Sync, while states from the room enter through HandleMediaSyncCmd and change the
 * player. A restored state that comes before the player has started waits in m_pending until
 * OnPlayerStarted applies it. The mask counts in whole seconds, the player and the written states
 * in milliseconds.
 */
#include "orvane/classroomwindow/canvas/mm/mmvideoplayerqtavview.h"

#include "base/player/videooutput.h"
#include "orvane/classroomwindow/canvas/base/coursewarecontext.h"
#include "orvane/classroomwindow/canvas/base/loadfailpanel.h"
#include "orvane/classroomwindow/canvas/mm/mmmasklayer.h"
#include "base/locale.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/room/zoneframewrapper.h"

#include "orvane/classroomwindow/canvas/base/coursewarefactory.h"
#include "orvane/common/protocol/vocabulary.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

namespace OV {

MMVideoPlayerQtAVView::MMVideoPlayerQtAVView(ClassMode mode, const CoursewareInfo &info, QWidget *parent)
    : MMVideoPlayerQtAVView(nullptr, mode, info, parent)
{
}

MMVideoPlayerQtAVView::MMVideoPlayerQtAVView(CoursewareContext *context, ClassMode mode, const CoursewareInfo &info,
                                             QWidget *parent)
    : CoursewareBaseWidget(context, mode, info, parent)
{
    m_lastState.cw_id = info.id;
    m_player = new Media::AVPlayer(this);
    m_output = new Media::VideoOutput(this);
    m_player->setRenderer(m_output);
    SetContentWidget(m_output->widget());

    m_mask = new MMMaskLayer(MMToolbarView::WithLoopButtons, this);
    m_mask->setControlsEnabled(info.operable);
    m_mask->setTitle(Locale::instance().GetStringFromID(QStringLiteral("IDS_VIDEO_END_TIP")));
    m_mask->setState(MMMaskLayer::Loading);
    // A replay shows no controls, but the hidden mask still gets every position and state, because
    // SyncImpl reads the current second back from its slider.
    if (mode == kClassModeReplay)
        m_mask->hide();

    m_failPanel = new LoadFailPanel(this);
    m_failPanel->hide();

    connect(m_mask, &MMMaskLayer::signal_play, this, &MMVideoPlayerQtAVView::PlayOrPause);
    connect(m_mask, &MMMaskLayer::signal_pause, this, &MMVideoPlayerQtAVView::PlayOrPause);
    connect(m_mask, &MMMaskLayer::signal_posChanged, this, &MMVideoPlayerQtAVView::OnSliderPositionChanged);
    connect(m_mask, &MMMaskLayer::signal_loopClicked, this, [this] { onLoopClicked(false, "signal_loopClicked"); });
    connect(m_mask, &MMMaskLayer::signal_notLoopClicked, this,
            [this] { onLoopClicked(true, "signal_notLoopClicked"); });
    connect(m_failPanel, &LoadFailPanel::signal_reload, this, &MMVideoPlayerQtAVView::onReload);

    connect(m_player, &Media::AVPlayer::positionChanged, this, &MMVideoPlayerQtAVView::OnPlayerPosChanged);
    connect(m_player, &Media::AVPlayer::started, this, &MMVideoPlayerQtAVView::OnPlayerStarted);
    connect(m_player, &Media::AVPlayer::notifyIntervalChanged, this, &MMVideoPlayerQtAVView::OnPlayerIntervalChanged);
    connect(m_player, &Media::AVPlayer::stateChanged, this, &MMVideoPlayerQtAVView::OnPlayerStateChanged);
    connect(m_player, &Media::AVPlayer::error, this, &MMVideoPlayerQtAVView::OnPlayerError);

    // Last, so that a source delivered at once finds the player, the mask, the panel and the
    // connections in place.
    StartLoad();
}

MMVideoPlayerQtAVView::~MMVideoPlayerQtAVView()
{
    m_pending.reset();
    // The player's last reports must not reach a half-destroyed window.
    m_player->disconnect(this);
}

// Guards the writes that no user action triggers: the report each second, the end of the medium,
// Pause and Resume. Without a room the answer is false, so none of these are written.
bool MMVideoPlayerQtAVView::isTeacher() const
{
    ZoneFrameWrapper *room = Context()->room();
    return room && room->isLocalTeacher();
}

// --- loading ---------------------------------------------------------------------------------

void MMVideoPlayerQtAVView::playSource(const QString &source)
{
    if (source.isEmpty()) {
        qWarning() << "MMVideoPlayerQtAVView: no file or URL to play, nothing started, id:" << Id();
        return;
    }
    m_source = source;
    // Cleared before play(), because OnPlayerStateChanged shows no end of the medium while this is
    // set.
    m_failed = false;
    m_failPanel->hide();
    m_mask->setState(MMMaskLayer::Loading);
    m_player->play(source);
}

void MMVideoPlayerQtAVView::OpenFileOnDownloadSucceed(const QString &file_path)
{
    playSource(file_path);
}

void MMVideoPlayerQtAVView::OnCacheMiss()
{
    playSource(Info().originUrl);
}

void MMVideoPlayerQtAVView::onReload()
{
    qInfo() << "MMVideoPlayerQtAVView: reload, id:" << Id();
    m_failPanel->hide();
    // Until the new start, a restored state is parked in m_pending again instead of being applied
    // to a player that is still loading.
    m_started = false;
    m_lastReportedSecond = 0;
    m_mask->setState(MMMaskLayer::Loading);
    Reload();
}

void MMVideoPlayerQtAVView::OnPlayerError(const Media::AVError &avError)
{
    qWarning().noquote() << QStringLiteral("AVPlayer On Error ") + avError.string()
                                + QStringLiteral(" code: ") + QString::number(int(avError.error()));
    // The player closes the medium on any error: without the panel it would look like an
    // endless load.
    m_failed = true;
    // Makes a state restored after the failure wait for the next successful start.
    m_started = false;
    m_failPanel->setGeometry(rect());
    m_failPanel->show();
    m_failPanel->raise();
}

// --- states from the room --------------------------------------------------------------------

void MMVideoPlayerQtAVView::HandleMediaSyncCmd(const MediaSyncCommand *media_sync_cmd, bool init_cmd)
{
    if (!media_sync_cmd)
        return;
    const MediaSyncCommand &c = *media_sync_cmd;
    qDebug().noquote() << QStringLiteral("recv video sync cmd, state: ") + QString::number(c.flag)
                              + QStringLiteral(" ,pos:") + QString::number(c.pos);
    // Position reports written with necessary = false must not disturb a player that is already
    // running, so they end here and leave m_lastState alone. A restore passes init_cmd and uses
    // them, which is how a late window finds the current second.
    if (!init_cmd && !c.necessary)
        return;
    m_lastState = c;
    // Bits this window does not know are ignored; a position outside the medium is clamped.
    const int flag = c.flag & MediaStateKnown;
    m_lastState.flag = flag;
    // With a duration of 60000, a position of 75000 becomes 60000 and -5 becomes 0. While the
    // duration is still unknown only the lower bound applies.
    qint64 pos = qMax<qint64>(0, c.pos);
    if (m_player->duration() > 0)
        pos = qMin(pos, m_player->duration());
    m_lastState.pos = qint32(pos);
    m_playOnResume = -1;

    // A restored state carries its position even without the Seek bit, for instance when it came
    // from a plain position report.
    if (init_cmd)
        m_player->seek(pos);
    // The bits are tested one by one, not as alternatives, since a state may combine them: flag 9
    // is Play and Seek, so a paused player is resumed first and then moved.
    if (flag & MediaStatePlay) {
        if (m_player->state() == Media::AVPlayer::StoppedState) {
            m_mask->setPosition(0);
            m_player->play();
        } else if (m_player->state() == Media::AVPlayer::PausedState) {
            m_player->pause(false);
        }
    }
    if (flag & MediaStatePause)
        m_player->pause(true);
    if (flag & MediaStateStop)
        m_player->stop();
    // After the Play branch, so that the seek reaches a player which that branch has already
    // restarted or resumed.
    if (flag & MediaStateSeek)
        m_player->seek(pos);
    // The loop mode is replaced by every applied state: one without the Loop bit switches looping
    // off.
    m_loop = (flag & MediaStateLoop) != 0;
    m_mask->setLoop(m_loop);
}

void MMVideoPlayerQtAVView::HandleStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd)
{
    if (const auto media = cmdCast<MediaSyncCommand>(cmd))
        HandleMediaSyncCmd(media.get(), false);
    else
        qWarning() << "MMVideoPlayerQtAVView: not a media state, dropped, id:" << Id()
                   << "type:" << (cmd ? cmd->type : -1);
    // The base class gets the command whether or not it was a media state.
    CoursewareBaseWidget::HandleStateSyncCmd(cmd);
}

void MMVideoPlayerQtAVView::RestoreStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd)
{
    if (const auto media = cmdCast<MediaSyncCommand>(cmd)) {
        // A seek or pause needs an opened medium, so before the start only the newest restored
        // state is kept; a later one replaces it.
        if (m_started)
            HandleMediaSyncCmd(media.get(), true);
        else
            m_pending = cmd;
    } else {
        qWarning() << "MMVideoPlayerQtAVView: restored state is not a media state, dropped, id:" << Id()
                   << "type:" << (cmd ? cmd->type : -1);
    }
    CoursewareBaseWidget::RestoreStateSyncCmd(cmd);
}

// --- writing the state -----------------------------------------------------------------------

void MMVideoPlayerQtAVView::Sync(int state, int pos, bool forceSync)
{
    MediaSyncCommand cmd;
    // The loop bit is added here for all callers, who pass only the play, pause, stop and seek
    // bits. Sync(1, 42) while looping writes flag 17 and position 42000.
    cmd.flag = state | (m_loop ? MediaStateLoop : 0);
    cmd.pos = pos * m_msPerSecond;
    cmd.necessary = forceSync;
    WriteStateSyncCmd(&cmd);
    // What this window wrote counts as the last state too: a Resume follows it.
    m_lastState = cmd;
    m_playOnResume = -1;
    qDebug().noquote() << QStringLiteral("send video sync cmd, state: ") + QString::number(cmd.flag)
                              + QStringLiteral(", pos") + QString::number(pos);
}

void MMVideoPlayerQtAVView::SyncImpl(bool forceSync)
{
    // While OnPlayerStarted applies a restored state, the player's own reports can lead here with
    // the mask and m_playerState only half updated. The restored state is written back instead of
    // that mixture.
    if (m_applying) {
        const auto pending = cmdCast<MediaSyncCommand>(m_pending);
        if (!pending)
            return;
        qInfo() << "Sync pending_sync_cmd_:" << Id() << pending->pos << pending->flag;
        // The loop bit is taken out because Sync adds it from m_loop. The division drops the part
        // below a second: 12500 is written back as 12000.
        Sync(pending->flag & ~MediaStateLoop, pending->pos / m_msPerSecond, forceSync);
        return;
    }
    // Stop is the default; only a reported playing or paused state replaces it.
    int state = 4;
    if (m_playerState == Media::AVPlayer::PlayingState)
        state = 1;
    else if (m_playerState == Media::AVPlayer::PausedState)
        state = 2;
    qInfo() << "MMVideoPlayerQtAVView::Sync: " << m_playerState;
    Sync(state, m_mask->sliderValue(), forceSync);
}

void MMVideoPlayerQtAVView::Sync()
{
    SyncImpl(true);
}

void MMVideoPlayerQtAVView::SyncUnnecessary()
{
    SyncImpl(false);
}

// --- the user's actions ----------------------------------------------------------------------

void MMVideoPlayerQtAVView::PlayOrPause()
{
    qInfo() << "MMVideoPlayerQtAVView::PlayOrPause";
    if (!Info().operable)
        return;
    // The branches name the new state themselves instead of calling SyncImpl, which relies on
    // m_playerState, and that changes only once the player has reported.
    switch (m_player->state()) {
    case Media::AVPlayer::PausedState:
        m_player->pause(false);
        Sync(1, m_mask->sliderValue(), true);
        break;
    case Media::AVPlayer::PlayingState:
        m_player->pause(true);
        Sync(2, m_mask->sliderValue(), true);
        break;
    case Media::AVPlayer::StoppedState:
        m_mask->setPosition(0);
        m_player->play();
        Sync(1, 0, true);
        break;
    }
}

void MMVideoPlayerQtAVView::OnSliderPositionChanged(int pos)
{
    qInfo() << "MMVideoPlayerQtAVView::OnSliderPositionChanged";
    if (!Info().operable)
        return;
    switch (m_player->state()) {
    case Media::AVPlayer::PlayingState:
        m_player->seek(qint64(pos) * m_msPerSecond);
        break;
    // Moving the slider of a paused medium also resumes it, which matches the Play bit written
    // below.
    case Media::AVPlayer::PausedState:
        m_player->pause(false);
        m_player->seek(qint64(pos) * m_msPerSecond);
        break;
    // A stopped medium starts from its beginning: the chosen position is discarded, and the others
    // are sent to 0 as well.
    case Media::AVPlayer::StoppedState:
        m_player->play();
        pos = 0;
        break;
    }
    // Play goes along with Seek so that receivers who are paused or stopped start too. Position 42
    // is written as flag 9 at 42000 ms, plus 16 when looping.
    Sync(MediaStatePlay | MediaStateSeek, pos, true);
}

void MMVideoPlayerQtAVView::onLoopClicked(bool loop, const char *log)
{
    if (!Info().operable)
        return;
    m_loop = loop;
    m_mask->setLoop(loop);
    qInfo() << "Sync on" << log;
    // Writes the whole current state, since the loop mode travels only as a bit of it.
    Sync();
}

// Changes the loop mode in this window only; unlike onLoopClicked it writes nothing to the room.
void MMVideoPlayerQtAVView::SetLoopMode(bool loop)
{
    m_loop = loop;
    m_mask->setLoop(loop);
}

// --- the player's reports --------------------------------------------------------------------

void MMVideoPlayerQtAVView::OnPlayerStarted()
{
    m_mask->setDuration(int(m_player->duration() / m_msPerSecond));
    m_started = true;
    if (m_pending) {
        // Tells SyncImpl to write the pending state for as long as it is being applied, so
        // m_pending may be dropped only afterwards.
        m_applying = true;
        // Holds the command alive through the call even if m_pending is replaced meanwhile.
        const std::shared_ptr<BaseCmd> pending = m_pending;
        if (const auto media = cmdCast<MediaSyncCommand>(pending))
            HandleMediaSyncCmd(media.get(), true);
        m_pending.reset();
        m_applying = false;
    }
}

void MMVideoPlayerQtAVView::OnPlayerPosChanged(qint64 pos)
{
    const int s = int(pos / m_msPerSecond);
    m_mask->setPosition(s);
    // After a jump back the count restarts from the new place. Going from second 90 to 10, the
    // next report is due at 11; with the old mark kept it would wait until 91.
    if (s < m_lastReportedSecond)
        m_lastReportedSecond = s;
    if (s - m_lastReportedSecond >= 1 && isTeacher()) {
        m_lastReportedSecond = s;
        SyncImpl(false);
    }
}

void MMVideoPlayerQtAVView::OnPlayerStateChanged(Media::AVPlayer::State state)
{
    m_playerState = state;
    switch (state) {
    case Media::AVPlayer::PlayingState:
        m_mask->setState(MMMaskLayer::Playing);
        break;
    case Media::AVPlayer::PausedState:
        m_mask->setState(MMMaskLayer::Paused);
        break;
    case Media::AVPlayer::StoppedState: {
        // A failure stops the player too; that is shown by the load-fail panel, not as an end.
        if (m_failed)
            break;
        // Only a medium that ran to its end loops; a stop on request is shown as an end even with
        // looping on.
        const bool atEnd = m_player->mediaStatus() == Media::EndOfMedia;
        if (m_loop && atEnd) {
            // Restarted from the event loop: the player is still inside its own stop.
            QPointer<MMVideoPlayerQtAVView> alive(this);
            QTimer::singleShot(0, this, [alive] {
                // Both conditions are tested again because looping may have been switched off, or
                // the player started, before this turn of the event loop.
                if (alive && alive->m_loop && alive->m_player->state() == Media::AVPlayer::StoppedState)
                    alive->m_player->play();
            });
            break;
        }
        m_mask->setState(MMMaskLayer::Ended);
        // Before Sync, which reads the slider: the stop is written with position 0.
        m_mask->setPosition(0);
        if (isTeacher())
            Sync();
        break;
    }
    }
}

// --- the window ------------------------------------------------------------------------------

void MMVideoPlayerQtAVView::SetOperable(bool operable)
{
    // Covers the mask's controls only; the action handlers test Info().operable themselves.
    m_mask->setControlsEnabled(operable);
    CoursewareBaseWidget::SetOperable(operable);
}

void MMVideoPlayerQtAVView::Pause()
{
    qInfo() << "MMVideoPlayerQtAVView::Pause";
    // Read before pause(), whose report may change m_playerState at once.
    const bool wasPlaying = m_playerState == Media::AVPlayer::PlayingState;
    m_player->pause(true);
    if (isTeacher())
        Sync(2, m_mask->sliderValue(), true);
    // Resume plays again only what was playing before this pause; the Pause just written
    // does not count.
    m_playOnResume = wasPlaying ? 1 : 0;
}

void MMVideoPlayerQtAVView::Resume()
{
    qInfo() << "MMVideoPlayerQtAVView::Resume";
    // After a local Pause, 1 resumes and 0 leaves a medium paused that was paused already. If a
    // newer state has reset this to -1, the Play bit of that state decides.
    const bool play = m_playOnResume >= 0 ? m_playOnResume == 1 : (m_lastState.flag & MediaStatePlay) != 0;
    m_playOnResume = -1;
    // Only a paused player is continued; one that has stopped is not started over.
    if (!play || m_player->state() != Media::AVPlayer::PausedState)
        return;
    m_player->pause(false);
    if (isTeacher())
        Sync(1, m_mask->sliderValue(), true);
}

void MMVideoPlayerQtAVView::resizeEvent(QResizeEvent *event)
{
    CoursewareBaseWidget::resizeEvent(event);
    m_mask->setGeometry(rect());
    m_mask->raise();
    m_failPanel->setGeometry(rect());
    // Raised after the mask, so a visible fail panel stays on top and its reload button can be
    // reached.
    if (!m_failPanel->isHidden())
        m_failPanel->raise();
}

void registerMediaCourseware()
{
    // Audio uses the same window as video, video output included; the factory's caller gets a new
    // widget parented to the given one.
    const auto make = [](CoursewareContext *context, ClassMode mode, const CoursewareInfo &info,
                         QWidget *parent) -> CoursewareBaseWidget * { return new MMVideoPlayerQtAVView(context, mode, info, parent); };
    CoursewareFactory::registerType(CoursewareAudio, make);
    CoursewareFactory::registerType(CoursewareVideo, make);
}

} // namespace OV
