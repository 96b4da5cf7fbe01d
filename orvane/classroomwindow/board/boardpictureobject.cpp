#include "orvane/classroomwindow/board/boardpictureobject.h"

#include "base/locale.h"
#include "base/player/avtypes.h"
#include "orvane/classroomwindow/board/boardboundingbox.h"
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardpictureloader.h"
#include "orvane/classroomwindow/board/boardview.h"

#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>

namespace OV {

namespace {
Q_LOGGING_CATEGORY(lcPicture, "ov.board.picture")

bool readAs(const QString &path, const QByteArray &format, QImage *image, QString *error)
{
    QImageReader reader(path, format);
    // Formats are tried in turn: a reader that guessed wrong must not pass as the file's own.
    reader.setDecideFormatFromContent(format.isEmpty());
    if (!reader.canRead())
        return false;
    const QSize declared = reader.size();
    if (declared.isValid()
        && (declared.width() > kBoardPictureMaxSide || declared.height() > kBoardPictureMaxSide
            || qint64(declared.width()) * declared.height() > kBoardPictureMaxPixels)) {
        if (error)
            *error = QStringLiteral("%1 × %2 pixels exceeds the limit")
                         .arg(declared.width())
                         .arg(declared.height());
        return false;
    }
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull()) {
        if (error)
            *error = reader.errorString();
        return false;
    }
    *image = std::move(decoded);
    return true;
}

} // namespace

bool readBoardPicture(const QString &path, QImage *image, QString *error)
{
    if (path.isEmpty() || !image) {
        if (error)
            *error = QStringLiteral("no file");
        return false;
    }
    QString why;
    for (const QByteArray &format : {QByteArray(), QByteArrayLiteral("jpg"), QByteArrayLiteral("png")}) {
        if (readAs(path, format, image, &why))
            return true;
        // A refused size is final: another decoder would read the same dimensions.
        if (why.contains(QLatin1String("limit")))
            break;
    }
    if (error)
        *error = why.isEmpty() ? QStringLiteral("no decoder reads it") : why;
    return false;
}

// --- image holder --------------------------------------------------------------------------

bool BoardPictureImage::loadFile()
{
    if (!m_image || m_path.isEmpty())
        return false;
    QString error;
    if (!readBoardPicture(m_path, m_image.get(), &error)) {
        qCWarning(lcPicture) << "[Board] picture" << m_path << "not loaded:" << error;
        return false;
    }
    return true;
}

void BoardPictureImage::load()
{
    if (m_image)
        return;
    m_image = std::make_unique<QImage>();
    if (!m_path.isEmpty() && loadFile() && !m_matrix.isIdentity())
        *m_image = m_image->transformed(m_matrix, Qt::SmoothTransformation);
}

bool BoardPictureImage::setPath(const QString &path)
{
    m_path = path;
    return m_image ? loadFile() : false;
}

void BoardPictureImage::setMatrix(const QTransform &matrix)
{
    m_matrix = matrix;
    if (!isNull())
        *m_image = m_image->transformed(matrix, Qt::SmoothTransformation);
}

void BoardPictureImage::turn(const QTransform &step, const QTransform &whole)
{
    m_matrix = whole;
    if (!isNull() && !step.isIdentity())
        *m_image = m_image->transformed(step, Qt::SmoothTransformation);
}

void BoardPictureImage::release()
{
    m_image.reset();
}

QSizeF boardPictureFitSize(const QSizeF &image, const QSizeF &visible)
{
    const double w = image.width();
    const double h = image.height();
    const double W = visible.width();
    const double H = visible.height();
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0)
        return image;
    if (w <= W && h <= H)
        return image;
    // The smaller factor makes it fit both ways; the larger would leave one side outside.
    const double scale = qMin(W / w, H / h);
    return QSizeF(w * scale, h * scale);
}

// --- picture -------------------------------------------------------------------------------

BoardPictureObject::BoardPictureObject(BoardLayer *layer)
    : BoardStandardObject(true, layer)
{
}

BoardPictureObject::~BoardPictureObject() = default;

QSizeF BoardPictureObject::sceneSize() const
{
    if (m_size.isEmpty())
        return QSizeF(0, 0);
    return layerToScene(m_size);
}

void BoardPictureObject::startLoader(const QString &source)
{
    m_loader = new BoardPictureLoader(source, this, boardContext()->coursewareCacheDir());
    if (m_loader->isCached()) {
        onLoadedPictureOk();
        return;
    }
    connect(m_loader, &BoardPictureLoader::loadedOk, this,
            &BoardPictureObject::onLoadedPictureOk);
    connect(m_loader, &BoardPictureLoader::loadedError, this,
            &BoardPictureObject::onLoadedPictureError);
    connect(m_loader, &BoardPictureLoader::loadedProgress, this,
            &BoardPictureObject::onLoadedPictureProgress);
    m_loader->download();
}

void BoardPictureObject::setUrl(const QString &url)
{
    m_url = url;
    if (!m_loader)
        startLoader(url);
    if (!url.isEmpty())
        emit created();
}

void BoardPictureObject::applyUrl(const QString &url)
{
    if (!isBoardWebSource(url)) {
        qCWarning(lcPicture) << "[Board] received picture address refused, not a web address:"
                             << Media::displaySource(url);
        return;
    }
    m_url = url;
    if (!m_loader)
        startLoader(url);
}

void BoardPictureObject::setLocalPath(const QString &path)
{
    m_localPath = path;
    if (m_loader)
        return;
    m_loader = new BoardPictureLoader(path, this, boardContext()->coursewareCacheDir());
    onLoadedPictureOk();
}

void BoardPictureObject::onFileUploaded(const QString &url)
{
    m_url = url;
    if (m_loader && m_loader->setUploadedUrl(url))
        emit created();
}

void BoardPictureObject::applySync(const QPointF &position, const QSizeF &sceneSize, int angle)
{
    setPos(position);
    prepareGeometryChange();
    m_size = sceneToLayer(sceneSize);
    if (angle % 90 != 0 || angle < 0 || angle >= 360) {
        qCWarning(lcPicture) << "[Board] received picture angle" << angle << "ignored";
        angle = m_angle;
    }
    if (angle != m_angle) {
        m_angle = angle;
        if (!m_image.isNull())
            applyRotation();
    }
    if (BoardBoundingBox *frame = boundingBox())
        frame->refresh();
}

bool BoardPictureObject::reloadImage()
{
    if (!m_loader)
        return false;
    const QString file = m_url.isEmpty() ? m_localPath : m_loader->cachePath();
    if (!m_image.setPath(file))
        return false;
    m_imageAngle = 0;
    return true;
}

void BoardPictureObject::onLoadedPictureOk()
{
    const bool firstLoad = m_size.isEmpty();
    prepareGeometryChange();
    if (reloadImage()) {
        if (firstLoad)
            fitToView();
        else
            applyRotation();
    }
    buildBoundingBox();
    if (firstLoad) {
        setFocus(Qt::OtherFocusReason);
        setSelected(true);
        ensureToolBar();
        updateToolBarPosition();
    }
    update();
}

void BoardPictureObject::onLoadedPictureError() {}

void BoardPictureObject::onLoadedPictureProgress(int) {}

void BoardPictureObject::fitToView()
{
    const BoardView *view = boardView();
    if (!view)
        return;
    const QRectF visible = sceneToLayer(QRectF(view->visibleRect()));
    if (!m_image.isNull()) {
        prepareGeometryChange();
        m_size = boardPictureFitSize(QSizeF(m_image.size()), visible.size());
    }
    centerInView();
    // A received picture that came without a size fits here only; its creator shares its own.
    if (isOwn())
        emit modified();
}

QTransform BoardPictureObject::rotationFor(int angle)
{
    QTransform t;
    if (angle != 0)
        t.rotate(angle);
    return t;
}

bool BoardPictureObject::applyRotation()
{
    if (m_image.isNull())
        return false;
    // Quarter turns move pixels without resampling, so turning the held image by the
    // difference gives exactly the file turned by the whole angle, without decoding it again.
    const int step = ((m_angle - m_imageAngle) % 360 + 360) % 360;
    m_matrix = rotationFor(m_angle);
    m_image.turn(rotationFor(step), m_matrix);
    m_imageAngle = m_angle;
    update();
    return true;
}

void BoardPictureObject::rotate()
{
    if (m_image.isNull() || !isSelected())
        return;
    const int old = m_angle;
    m_angle += 90;
    if (m_angle >= 360)
        m_angle = 0;
    if (!applyRotation()) {
        m_angle = old;
        return;
    }
    const QPointF centre = QRectF(pos(), m_size).center();
    prepareGeometryChange();
    m_size.transpose();
    setPos(centre - QPointF(m_size.width() / 2, m_size.height() / 2));
    if (BoardBoundingBox *frame = boundingBox())
        frame->refresh();
    updateToolBarPosition();
    emit modified();
}

QRectF BoardPictureObject::boardBoundingRect() const
{
    return QRectF(QPointF(0, 0), m_size);
}

void BoardPictureObject::boardPaint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(boardBoundingRect(), m_image.image());
}

BoardBoundingBox *BoardPictureObject::createBoundingBox()
{
    if (BoardBoundingBox *frame = boundingBox())
        return frame;
    auto *frame = new BoardRectangularBoundingBox(4, this);
    if (isEditable()) {
        frame->setFlag(ItemIsFocusable, true);
        frame->setFocusProxy(this);
        addToolAction({QStringLiteral("RotateButton"),
                       Locale::instance().GetStringFromID(QStringLiteral("IDS_ROTATE")),
                       [this] { rotate(); }});
    }
    connect(frame, &BoardBoundingBox::resized, this, &BoardPictureObject::onBoundingBoxResized);
    connect(frame, &BoardBoundingBox::resizing, this,
            &BoardPictureObject::onBoundingBoxResizing);
    return frame;
}

void BoardPictureObject::onBoundingBoxResized() {}

void BoardPictureObject::onBoundingBoxResizing()
{
    prepareGeometryChange();
    if (auto *frame = qgraphicsitem_cast<BoardRectangularBoundingBox *>(boundingBox()))
        m_size = frame->innerRect().size();
    updateToolBarPosition();
}

void BoardPictureObject::suspend()
{
    m_image.release();
    update();
}

void BoardPictureObject::resume()
{
    // Decoded turned by the current angle: an angle that arrived while out of view shows.
    if (m_image.isHeld())
        return;
    m_matrix = rotationFor(m_angle);
    m_image.setMatrix(m_matrix);
    m_image.load();
    m_imageAngle = m_angle;
    update();
}

} // namespace OV
