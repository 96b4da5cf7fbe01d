#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardmediaupload.h"
#include "orvane/classroomwindow/board/boardstandardobject.h"

#include <QImage>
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
// why.
bool readBoardPicture(const QString &path, QImage *image, QString *error = nullptr);

// The decoded image of a picture, turned by a transform. Without decoded image (before the
// first load and while suspended) it holds only the path and the transform.
class BoardPictureImage
{
public:
    // Decodes the file unless an image is held already, turned by the transform.
    void load();
    // Decodes the file into the held image (unturned); false without held image.
    bool loadFile();
    // The new path is decoded only while an image is held.
    bool setPath(const QString &path);
    // Turns the held image (not the file) by the transform.
    void setMatrix(const QTransform &matrix);
    // Turns the held image by `step` and keeps `whole` as the transform a later load applies
    // to the file.
    void turn(const QTransform &step, const QTransform &whole);
    void release();

    QString path() const { return m_path; }
    QTransform matrix() const { return m_matrix; }
    bool isHeld() const { return m_image != nullptr; }
    bool isNull() const { return !m_image || m_image->isNull(); }
    QImage image() const { return m_image ? *m_image : QImage(); }
    QRect rect() const { return m_image ? m_image->rect() : QRect(); }
    QSize size() const { return m_image ? m_image->size() : QSize(); }
    int width() const { return m_image ? m_image->width() : 0; }
    int height() const { return m_image ? m_image->height() : 0; }

private:
    QString m_path;
    QTransform m_matrix;
    std::unique_ptr<QImage> m_image;
};

// The first size of a w × h image in a visible area W × H: unchanged when it fits, else
// scaled down to fit both ways, keeping its proportions.
QSizeF boardPictureFitSize(const QSizeF &image, const QSizeF &visible);

// A picture on the object layer: one image file from a web address or from disk, scaled to
// its size and turned in steps of 90 degrees. A local file is shared with the others only
// once its upload URL is known.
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
    bool hasImage() const { return !m_image.isNull(); }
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
    void startLoader(const QString &source);
    bool reloadImage();
    void fitToView();
    bool applyRotation();
    static QTransform rotationFor(int angle);

    QString m_url;
    QString m_localPath;
    QSizeF m_size;
    int m_angle = 0;
    QTransform m_matrix;
    // The angle the held image is turned by from the file.
    int m_imageAngle = 0;
    BoardPictureImage m_image;
    BoardPictureLoader *m_loader = nullptr;
};

} // namespace OV
