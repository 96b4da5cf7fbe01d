#pragma once

#include <QString>

class QObject;

namespace OV {

// Something on a board that waits for the URL of a file the program uploads for it (a
// picture inserted from disk, a video card's snapshot icon). The board scene hands out the
// upload id and calls onFileUploaded once the URL is known.
class IBoardUploadNotifier
{
public:
    virtual ~IBoardUploadNotifier();

    virtual void onFileUploaded(const QString &url) = 0;
    // The object whose lifetime guards the notifier in the upload table: a notifier whose
    // object is gone is never called.
    virtual QObject *uploadGuard() = 0;

    // -1 until the scene registered an upload for it.
    int uploadId() const { return m_uploadId; }
    void setUploadId(int id) { m_uploadId = id; }

private:
    int m_uploadId = -1;
};

// Sources from outside (a peer's event, a server) are used only when they are web
// addresses: a local path received from someone else must never be opened or uploaded.
bool isBoardWebSource(const QString &source);
// The file under which a file of this URL is kept in a courseware cache folder (the default
// board context's when none is given); empty without a folder or URL.
QString boardCoursewareCachePath(const QString &url, const QString &folder = QString());

} // namespace OV
