#pragma once

#include "orvane/classroomwindow/classroomreplay.h"
#include "orvane/classroomwindow/replay/replaypanels.h"
#include "orvane/http/courseinfo.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace OV {

class ClassroomWindow;
class DownloadHelper;
class MMMaskLayer;
class ReplayRecord;

// A replay window's handling of its recording: the local file (checked against the course's
// MD5 on a worker thread, downloaded anew otherwise), the loading and failure panels, the play
// mask, the position store, and the player's events. Everything it makes is a child of the
// window. GUI thread only.
class ClassroomReplayMode final : public QObject, public ClassroomReplay
{
    Q_OBJECT
    Q_DISABLE_COPY(ClassroomReplayMode)

public:
    // The viewer a replay joins as.
    static constexpr unsigned kViewerUid = 88888888;
    static constexpr int kOpenedStatisticEvent = 10019;

    explicit ClassroomReplayMode(ClassroomWindow &window);
    ~ClassroomReplayMode() override;

    void start(const CourseInfo &course) override;
    void onReadNotify(uint replayMs, qint64 replayStartTs) override;
    void onReading(uint process) override;
    void onPlaying(uint currentMs) override;
    void onSeekNotify(uint result) override;
    void onFinished() override;
    void onDownloadProgress(const QString &path, qint64 sent, qint64 total) override;
    void onDownloadSucceed(const QString &path) override;
    void onDownloadNetError(const QString &path, int code, const QString &msg) override;
    void onReload() override;
    void onMaskPosChanged(int pos) override;
    void togglePlay() override;
    void savePosition() override;

    // Letters, digits, "-" and "_" only: the id names the file in the replay folder.
    static bool isPlainCourseId(const QString &courseId);
    // The replay folder + the id + ".rec"; empty for an id that is not plain or without a user.
    static QString replayFilePathFor(const QString &courseId);

    MMMaskLayer *mask() const { return m_mask; }
    ReplayRecord *record() const { return m_record; }
    ReplayDownloadPanel *downloadPanel() const { return m_downloadPanel; }
    ReplayDownloadFailPanel *failPanel() const { return m_failPanel; }
    bool isSeeking() const { return m_seeking; }
    bool isFinished() const { return m_finished; }
    bool isHashing() const { return m_hash != nullptr; }
    // Seconds.
    int position() const { return m_position; }

private:
    void downloadReplay(const QString &url);
    void openReplayFile(const QString &path);
    void finishReplayLoading();
    // Hashes `path` on a worker while the panel says it is loading; `done` gets whether it
    // matches the course's MD5.
    void checkFile(const QString &path, std::function<void(bool matches)> done);
    void refuseEntry();
    ReplayDownloadPanel *ensureDownloadPanel();
    void dropPanels();
    int maskStateOfPlayer() const;

    ClassroomWindow &m_window;
    CourseInfo m_course;
    QString m_filePath;
    bool m_seeking = false;
    bool m_finished = false;
    bool m_opened = false;
    int m_position = 0;
    DownloadHelper *m_downloader = nullptr;
    QPointer<ReplayDownloadPanel> m_downloadPanel;
    QPointer<ReplayDownloadFailPanel> m_failPanel;
    MMMaskLayer *m_mask = nullptr;
    ReplayRecord *m_record = nullptr;
    QFutureWatcher<QString> *m_hash = nullptr;
};

} // namespace OV
