#pragma once

#include "base/player/avplayer.h"
#include "orvane/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "orvane/common/protocol/commands.h"

#include <memory>

namespace OV {

namespace Media {
class VideoOutput;
}

class LoadFailPanel;
class MMMaskLayer;

// Bits of a media state's "flag".
enum MediaStateFlag {
    MediaStatePlay = 0x01,
    MediaStatePause = 0x02,
    MediaStateStop = 0x04,
    MediaStateSeek = 0x08,
    MediaStateLoop = 0x10,
    MediaStateKnown = 0x1F,
};

// The courseware window of an audio (type 5) or video (type 6) file: plays it under the
// control overlay and keeps every participant's player in the state the controlling user
// writes under the courseware's key. A cached file plays from the cache, otherwise the
// origin URL is streamed; nothing is downloaded first.
class MMVideoPlayerQtAVView final : public CoursewareBaseWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(MMVideoPlayerQtAVView)

public:
    MMVideoPlayerQtAVView(ClassMode mode, const CoursewareInfo &info, QWidget *parent = nullptr);
    // Over a participant's context (not owned; null is the program's).
    MMVideoPlayerQtAVView(CoursewareContext *context, ClassMode mode, const CoursewareInfo &info,
                          QWidget *parent = nullptr);
    ~MMVideoPlayerQtAVView() override;

    void SetOperable(bool operable) override;
    void RestoreStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd) override;
    void Sync() override;
    void Pause() override;
    void Resume() override;
    bool LocksBoardTools() const override { return true; }
    void OnCacheMiss() override;
    void OpenFileOnDownloadSucceed(const QString &file_path) override;

    Media::AVPlayer *player() const { return m_player; }
    Media::VideoOutput *output() const { return m_output; }
    MMMaskLayer *mask() const { return m_mask; }
    LoadFailPanel *loadFailPanel() const { return m_failPanel; }
    bool isLoop() const { return m_loop; }
    bool hasPendingCommand() const { return m_pending != nullptr; }
    const MediaSyncCommand &lastReceivedState() const { return m_lastState; }

public slots:
    void PlayOrPause();
    void SetLoopMode(bool loop);
    void OnSliderPositionChanged(int pos);
    void OnPlayerPosChanged(qint64 pos);
    void OnPlayerStarted();
    void OnPlayerIntervalChanged() {}
    void OnPlayerStateChanged(OV::Media::AVPlayer::State state);
    void HandleMediaSyncCmd(const OV::MediaSyncCommand *media_sync_cmd, bool init_cmd = false);
    void Sync(int state, int pos, bool forceSync = true);
    void SyncUnnecessary();
    void SyncImpl(bool forceSync);
    void OnPlayerError(const OV::Media::AVError &avError);

protected:
    void HandleStateSyncCmd(const std::shared_ptr<BaseCmd> &cmd) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void playSource(const QString &source);
    void onLoopClicked(bool loop, const char *log);
    void onReload();
    bool isTeacher() const;

    Media::AVPlayer *m_player = nullptr;
    Media::VideoOutput *m_output = nullptr;
    MMMaskLayer *m_mask = nullptr;
    LoadFailPanel *m_failPanel = nullptr;
    QString m_source;
    Media::AVPlayer::State m_playerState = Media::AVPlayer::StoppedState;
    int m_lastReportedSecond = 0;
    const int m_msPerSecond = 1000;
    bool m_started = false;
    bool m_applying = false;
    // The player failed: its stop is no end of the medium.
    bool m_failed = false;
    std::shared_ptr<BaseCmd> m_pending;
    bool m_loop = false;
    // Applied states and this window's own writes, the newest last.
    MediaSyncCommand m_lastState;
    // Set by Pause (1: it was playing), cleared by any newer state; -1: the last state decides.
    int m_playOnResume = -1;
};

// Registers audio and video (types 5 and 6) with the courseware factory.
void registerMediaCourseware();

} // namespace OV
