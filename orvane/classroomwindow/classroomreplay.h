#pragma once

#include "orvane/http/courseinfo.h"

#include <QString>
#include <QtGlobal>

namespace OV {

// What a replay window does with its recording: getting the file, the panels over the canvas,
// the play mask and the stored positions. Made by the window's content for a replay window;
// the window hands it the room's replay events and the user's wishes.
class ClassroomReplay
{
public:
    virtual ~ClassroomReplay() = default;

    // From entering: gets the course's recording and opens it.
    virtual void start(const CourseInfo &course) = 0;

    virtual void onReadNotify(uint replayMs, qint64 replayStartTs) = 0;
    virtual void onReading(uint process) = 0;
    virtual void onPlaying(uint currentMs) = 0;
    virtual void onSeekNotify(uint result) = 0;
    virtual void onFinished() = 0;

    virtual void onDownloadProgress(const QString &path, qint64 sent, qint64 total) = 0;
    virtual void onDownloadSucceed(const QString &path) = 0;
    virtual void onDownloadNetError(const QString &path, int code, const QString &msg) = 0;
    virtual void onReload() = 0;
    // Seconds.
    virtual void onMaskPosChanged(int pos) = 0;
    virtual void togglePlay() = 0;
    // From closing the window.
    virtual void savePosition() = 0;
};

} // namespace OV
