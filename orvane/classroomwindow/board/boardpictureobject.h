#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardmediaupload.h"
#include "orvane/classroomwindow/board/boardstandardobject.h"

#include <QFutureWatcher>
#include <QImage>
#include <QMimeData>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <memory>

namespace OV {

class BoardPictureLoader;

// Limits of a picture file, checked on the dimensions the file declares before anything is
// decoded: a larger one is refused, so a small file cannot ask for gigabytes of pixels.
constexpr int kBoardPictureMaxSide = 16384;
constexpr qint64 kBoardPictureMaxPixels = 100LL * 1000 * 1000;

// Reads a picture file: the format the file shows, else as JPEG, else as PNG. False (and
// *image untouched) when no decoder reads it or its size is beyond the limits; *error says
// why. A valid `scaled` size (in the file's own orientation) decodes straight to that size
// (QImageReader::setScaledSize), so a large photo shown small never exists at full size.
bool readBoardPicture(const QString &path, QImage *image, QString *error = nullptr,
                      const QSize &scaled = QSize());
// The size a picture file declares, by the same formats and limits, without decoding it.
bool readBoardPictureSize(const QString &path, QSize *size, QString *error = nullptr);
// Pixels decoded by readBoardPicture in this process so far (for tests and benchmarks).
qint64 boardPictureDecodedPixels();

// The shown copy of a picture: decoded on the thread pool at the size it is shown at, turned
// by the picture's angle. Without a copy (before the first decode and while suspended) it
// holds only the path and the file's own size.
class BoardPictureImage
{
public:
    // Reads the size the file declares; false (and no size) when it is no readable picture.
    bool setPath(const QString &path);
    void setImage(const QImage &image) { m_image = image; }
    void release() { m_image = QImage(); }

    QString path() const { return m_path; }
    // The file's own size, before any turn; empty when unreadable.
    QSize fileSize() const { return m_fileSize; }
    bool isHeld() const { return !m_image.isNull(); }
    bool isNull() const { return m_image.isNull(); }
    QImage image() const { return m_image; }
    QRect rect() const { return m_image.rect(); }
    QSize size() const { return m_image.size(); }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }

private:
    QString m_path;
    QSize m_fileSize;
    QImage m_image;
};

// A picture file offered on the clipboard: decoded only when something pastes it.
class BoardPictureMimeData final : public QMimeData
{
public:
    explicit BoardPictureMimeData(const QString &path) : m_path(path) {}
    QString path() const { return m_path; }
    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QVariant::Type type) const override;

private:
    QString m_path;
};

// The first size of a w × h image in a visible area W × H: unchanged when it fits, else
// scaled down to fit both ways, keeping its proportions.
QSizeF boardPictureFitSize(const QSizeF &image, const QSizeF &visible);

// A picture on the object layer: one image file from a web address or from disk, scaled to
// its size and turned in steps of 90 degrees. A local file is shared with the others only
// once its upload URL is known. The file is decoded off the GUI thread at the size the view
// shows it (times the device pixel ratio), and that copy is painted without scaling; the
// first fit and the shared geometry use the size the file declares.
class BoardPictureObject final : public BoardStandardObject, public IBoardUploadNotifier
{
    Q_OBJECT

public:
    enum { Type = BoardItemPictureObject };

    explicit BoardPictureObject(BoardLayer *layer);
    ~BoardPictureObject() override;
    int type() const override { return Type; }

    // Local insertion of a web picture: created() follows at once.
    void setUrl(const QString &url);
    // Local insertion of a file from disk: created() waits for the upload.
    void setLocalPath(const QString &path);
    // A received address; anything but a web address is refused.
    void applyUrl(const QString &url);
    // Received geometry (scene units) and angle, applied before the URL so the picture keeps
    // the sender's size instead of fitting itself to the view.
    void applySync(const QPointF &position, const QSizeF &sceneSize, int angle);

    void onFileUploaded(const QString &url) override;
    QObject *uploadGuard() override { return this; }

    int angle() const { return m_angle; }
    QString url() const { return m_url; }
    QString localPath() const { return m_localPath; }
    QSizeF size() const { return m_size; }
    QSizeF sceneSize() const;
    // A shown copy is held (decoded); hasFile() once the file's size is known.
    bool hasImage() const { return !m_image.isNull(); }
    bool hasFile() const { return m_image.fileSize().isValid() && !m_image.fileSize().isEmpty(); }
    bool isDecoding() const { return m_decoding != nullptr; }
    // The device pixels the shown copy is to have: the picture's size in the view, turned,
    // no larger than the file.
    QSize wantedPixels() const;
    bool hasUrl() const { return !m_url.isEmpty(); }
    const BoardPictureImage &image() const { return m_image; }
    BoardPictureLoader *loader() const { return m_loader; }

    // The rotate button: +90 degrees around the centre.
    void rotate();

    bool isSelectable() const override { return isEditable(); }
    QRectF boardBoundingRect() const override;
    void boardPaint(QPainter *painter) override;
    BoardBoundingBox *createBoundingBox() override;
    void suspend() override;
    void resume() override;

public slots:
    void onLoadedPictureOk();
    void onLoadedPictureError();
    void onLoadedPictureProgress(int progress);
    void onBoundingBoxResized();
    void onBoundingBoxResizing();

private:
    struct Decoded
    {
        QImage image;
        QString error;
        int angle = 0;
        quint64 generation = 0;
    };

    void startLoader(const QString &source);
    bool reloadImage();
    void fitToView();
    bool applyRotation();
    static QTransform rotationFor(int angle);
    // The file's size turned by the angle.
    QSize turnedFileSize() const;
    QSize cappedPixels(QSizeF pixels) const;
    // Asks the pool for a copy at `pixels` unless one of that size is held or coming.
    void requestDecode(const QSize &pixels);
    void onDecoded();

    QString m_url;
    QString m_localPath;
    QSizeF m_size;
    int m_angle = 0;
    // The angle the held image is turned by from the file.
    int m_imageAngle = 0;
    BoardPictureImage m_image;
    // One decode at a time; a size asked for meanwhile is decoded after it.
    QFutureWatcher<Decoded> *m_decoding = nullptr;
    QSize m_decodingPixels;
    QSize m_nextPixels;
    // Bumped when the file changes or the copy is let go: older decodes are dropped.
    quint64 m_generation = 0;
    // Nothing is decoded until the scene first resumes the picture (it comes into view).
    bool m_suspended = true;
    BoardPictureLoader *m_loader = nullptr;
};

} // namespace OV
