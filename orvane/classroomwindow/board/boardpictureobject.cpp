/*
 * Shows a picture file on the board, holding only a decoded copy of about the size shown. A source
 * goes through BoardPictureLoader to onLoadedPictureOk, which reads the file's size, fits a
 * picture that has none yet and asks for a decode. requestDecode runs one decode at a time on the
 * thread pool and parks the newest other size; onDecoded stores the result and starts the parked
 * one. A generation counter, raised on reload and suspend, marks running results as stale. The
 * angle of the held pixels is tracked apart from the picture's angle, so a difference can be
 * turned later.
 */
#include "orvane/classroomwindow/board/boardpictureobject.h"

#include "base/locale.h"
#include "base/player/avtypes.h"
#include "orvane/classroomwindow/board/boardboundingbox.h"
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardpictureloader.h"
#include "orvane/classroomwindow/board/boardview.h"

#include "base/crashhandler.h"

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>
#include <QtConcurrent>

#include <atomic>

namespace OV {

namespace {
Q_LOGGING_CATEGORY(lcPicture, "ov.board.picture")

std::atomic<qint64> g_decodedPixels{0};

// The area is multiplied in 64 bits: 50000 × 50000 is 2,500,000,000, more than a 32-bit int holds.
bool isBeyondLimits(const QSize &size)
{
    return size.width() > kBoardPictureMaxSide || size.height() > kBoardPictureMaxSide
           || qint64(size.width()) * size.height() > kBoardPictureMaxPixels;
}

// A null `image` reads the declared size only (into *declaredOut).
bool readAs(const QString &path, const QByteArray &format, QImage *image, QString *error,
            const QSize &scaled, QSize *declaredOut)
{
    QImageReader reader(path, format);
    // Formats are tried in turn: a reader that guessed wrong must not pass as the file's own.
    reader.setDecideFormatFromContent(format.isEmpty());
    if (!reader.canRead())
        return false;
    const QSize declared = reader.size();
    // Checked on the declared size, before any pixels are decoded, so an oversized picture is
    // refused without allocating its memory.
    if (declared.isValid() && isBeyondLimits(declared)) {
        // readFile looks for the word "limit" in this text to stop trying other formats, so the
        // wording must keep it.
        if (error)
            *error = QStringLiteral("%1 × %2 pixels exceeds the limit")
                         .arg(declared.width())
                         .arg(declared.height());
        return false;
    }
    if (declaredOut && !image && declared.isValid() && !declared.isEmpty()) {
        *declaredOut = declared;
        return true;
    }
    // Only ever smaller: a larger copy than the file would only cost memory.
    if (scaled.isValid() && !scaled.isEmpty() && declared.isValid()
        && (scaled.width() < declared.width() || scaled.height() < declared.height()))
        reader.setScaledSize(scaled.boundedTo(declared));
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull()) {
        if (error)
            *error = reader.errorString();
        return false;
    }
    // Atomic because decodes of several pictures can finish on different pool threads at once. A
    // size taken from the header returns above and is not counted.
    g_decodedPixels += qint64(decoded.width()) * decoded.height();
    // A format that declares no size is decoded to learn it.
    if (declaredOut && !image) {
        *declaredOut = decoded.size();
        return true;
    }
    *image = std::move(decoded);
    return true;
}

bool readFile(const QString &path, QImage *image, QString *error, const QSize &scaled, QSize *declared)
{
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no file");
        return false;
    }
    QString why;
    // The empty format lets the reader detect the type from the content; after that the jpg and
    // png decoders are forced by name. The first one that succeeds ends the loop, and otherwise
    // the last reported reason is kept.
    for (const QByteArray &format : {QByteArray(), QByteArrayLiteral("jpg"), QByteArrayLiteral("png")}) {
        if (readAs(path, format, image, &why, scaled, declared))
            return true;
        // A refused size is final: another decoder would read the same dimensions.
        if (why.contains(QLatin1String("limit")))
            break;
    }
    // A reader that cannot read the file at all gives no reason, so the text stays empty if that
    // happens for each format.
    if (error)
        *error = why.isEmpty() ? QStringLiteral("no decoder reads it") : why;
    return false;
}

} // namespace

bool readBoardPicture(const QString &path, QImage *image, QString *error, const QSize &scaled)
{
    // readAs takes a null image to mean that only the size is wanted, so a null must not get
    // through from here.
    if (!image) {
        if (error)
            *error = QStringLiteral("no image");
        return false;
    }
    return readFile(path, image, error, scaled, nullptr);
}

// The caller's size is written only on success and keeps its value otherwise.
bool readBoardPictureSize(const QString &path, QSize *size, QString *error)
{
    QSize declared;
    if (!size || !readFile(path, nullptr, error, QSize(), &declared))
        return false;
    *size = declared;
    return true;
}

qint64 boardPictureDecodedPixels()
{
    return g_decodedPixels.load();
}

// --- image holder --------------------------------------------------------------------------

bool BoardPictureImage::setPath(const QString &path)
{
    // Only the size is read here. The old pixels are dropped at once, and new ones arrive later
    // through setImage. The path is kept even when the size cannot be read.
    m_path = path;
    m_fileSize = QSize();
    m_image = QImage();
    QString error;
    if (!readBoardPictureSize(path, &m_fileSize, &error)) {
        m_fileSize = QSize();
        qCWarning(lcPicture) << "[Board] picture" << path << "not loaded:" << error;
        return false;
    }
    return true;
}

// --- clipboard -----------------------------------------------------------------------------

QStringList BoardPictureMimeData::formats() const
{
    return {QStringLiteral("application/x-qt-image"), QStringLiteral("image/png")};
}

bool BoardPictureMimeData::hasFormat(const QString &mimeType) const
{
    return formats().contains(mimeType);
}

// The file is decoded at full size on each request, not when the data object is made, so it must
// still exist when the paste happens.
QVariant BoardPictureMimeData::retrieveData(const QString &mimeType, QVariant::Type type) const
{
    if (!hasFormat(mimeType))
        return QVariant();
    QImage image;
    QString error;
    if (!readBoardPicture(m_path, &image, &error)) {
        qCWarning(lcPicture) << "[Board] picture" << m_path << "not pasted:" << error;
        return QVariant();
    }
    // Bytes are encoded as PNG whatever format the file has. A request for the type
    // QVariant::Image, or for Qt's own image format, gets the QImage itself.
    if (mimeType == QLatin1String("image/png") && type != QVariant::Image) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return png;
    }
    return image;
}

// Shrinks but does not enlarge, keeping the proportions. A 2000 × 1000 picture in an 800 × 600
// view has the factors 0.4 and 0.6 and becomes 800 × 400. An empty picture or view returns the
// input, which also keeps the divisions away from zero.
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

BoardPictureObject::~BoardPictureObject()
{
    // A decode still running finishes on the pool and is dropped with its watcher.
    if (m_decoding)
        m_decoding->disconnect(this);
}

QSizeF BoardPictureObject::sceneSize() const
{
    if (m_size.isEmpty())
        return QSizeF(0, 0);
    return layerToScene(m_size);
}

void BoardPictureObject::startLoader(const QString &source)
{
    // Assigned before the cache check, because onLoadedPictureOk reads the file path through
    // m_loader. For a cached picture that call completes within this one, and no signal is
    // connected.
    m_loader = new BoardPictureLoader(source, this, boardContext()->coursewareCacheDir());
    if (m_loader->isCached()) {
        onLoadedPictureOk();
        return;
    }
    // Connected before download, which can emit loadedError straight away when there is no cache
    // folder.
    connect(m_loader, &BoardPictureLoader::loadedOk, this,
            &BoardPictureObject::onLoadedPictureOk);
    connect(m_loader, &BoardPictureLoader::loadedError, this,
            &BoardPictureObject::onLoadedPictureError);
    connect(m_loader, &BoardPictureLoader::loadedProgress, this,
            &BoardPictureObject::onLoadedPictureProgress);
    m_loader->download();
}

// The loader is started at most once per picture. Unlike applyUrl, this takes any source and emits
// created.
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
    // The loader treats a source that does not start with "http" as a local path, so without this
    // check a received string could name a file on this computer.
    if (!isBoardWebSource(url)) {
        qCWarning(lcPicture) << "[Board] received picture address refused, not a web address:"
                             << Media::displaySource(url);
        return;
    }
    m_url = url;
    if (!m_loader)
        startLoader(url);
}

// Shows the local file at once, without a download. created is not emitted here: it waits for
// onFileUploaded, when there is an address.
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
    // From here on reloadImage reads the cache file instead of the local one, since m_url is no
    // longer empty. created follows only if the copy into the cache worked.
    m_url = url;
    if (m_loader && m_loader->setUploadedUrl(url))
        emit created();
}

// The received size is taken as that of the already turned picture, so width and height are not
// swapped here as they are in rotate.
void BoardPictureObject::applySync(const QPointF &position, const QSizeF &sceneSize, int angle)
{
    setPos(position);
    prepareGeometryChange();
    m_size = sceneToLayer(sceneSize);
    // Only 0, 90, 180 and 270 pass. With 45, -90 or 360 the current angle stays, while position
    // and size are still applied.
    if (angle % 90 != 0 || angle < 0 || angle >= 360) {
        qCWarning(lcPicture) << "[Board] received picture angle" << angle << "ignored";
        angle = m_angle;
    }
    if (angle != m_angle) {
        m_angle = angle;
        applyRotation();
    }
    if (BoardBoundingBox *frame = boundingBox())
        frame->refresh();
    if (!m_suspended)
        requestDecode(wantedPixels());
}

bool BoardPictureObject::reloadImage()
{
    if (!m_loader)
        return false;
    const QString file = m_url.isEmpty() ? m_localPath : m_loader->cachePath();
    // Raised before the path changes, so a decode still running for the previous file is dropped
    // in onDecoded.
    ++m_generation;
    if (!m_image.setPath(file))
        return false;
    // setPath has dropped the old pixels, so no turn is left over from them.
    m_imageAngle = 0;
    return true;
}

void BoardPictureObject::onLoadedPictureOk()
{
    // Read before fitToView gives the picture a size. A picture that already got its size from
    // applySync is neither fitted nor selected here.
    const bool firstLoad = m_size.isEmpty();
    prepareGeometryChange();
    if (reloadImage() && firstLoad)
        fitToView();
    buildBoundingBox();
    if (firstLoad) {
        setFocus(Qt::OtherFocusReason);
        setSelected(true);
        ensureToolBar();
        updateToolBarPosition();
    }
    if (!m_suspended)
        requestDecode(wantedPixels());
    update();
}

void BoardPictureObject::onLoadedPictureError() {}

void BoardPictureObject::onLoadedPictureProgress(int) {}

void BoardPictureObject::fitToView()
{
    const BoardView *view = boardView();
    if (!view)
        return;
    // m_size is in layer units, so the visible rectangle is converted before the two are compared.
    const QRectF visible = sceneToLayer(QRectF(view->visibleRect()));
    if (hasFile()) {
        prepareGeometryChange();
        m_size = boardPictureFitSize(QSizeF(turnedFileSize()), visible.size());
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

// The file's size as seen at the current angle: 400 × 300 counts as 300 × 400 at 90 or 270
// degrees.
QSize BoardPictureObject::turnedFileSize() const
{
    const QSize file = m_image.fileSize();
    return m_angle % 180 == 0 ? file : file.transposed();
}

// Rounds to whole pixels, at least 1 a side, and cuts each side to the file's own. For a 4000 ×
// 3000 file, 5000 × 3750 becomes 4000 × 3000. An invalid size means there is nothing to decode.
QSize BoardPictureObject::cappedPixels(QSizeF pixels) const
{
    const QSize file = turnedFileSize();
    if (!file.isValid() || file.isEmpty() || !pixels.isValid() || pixels.isEmpty())
        return QSize();
    const QSize wanted(qMax(1, qRound(pixels.width())), qMax(1, qRound(pixels.height())));
    return wanted.boundedTo(file);
}

QSize BoardPictureObject::wantedPixels() const
{
    const QRectF rect = boardBoundingRect();
    if (rect.isEmpty())
        return QSize();
    const BoardView *view = boardView();
    if (!view)
        return cappedPixels(rect.size());
    // Shown size in physical pixels: a 200 × 100 rectangle drawn at scale 1.5 on a display of
    // ratio 2 asks for 600 × 300, if the file has that many.
    const QRectF shown = deviceTransform(view->viewportTransform()).mapRect(rect);
    return cappedPixels(shown.size() * view->devicePixelRatioF());
}

// The size is meant for the picture as turned, not as stored in the file. Calling it again with
// the same size is cheap, which lets boardPaint do so on each paint.
void BoardPictureObject::requestDecode(const QSize &pixels)
{
    if (m_suspended || !hasFile() || !pixels.isValid() || pixels.isEmpty())
        return;
    // Within a pixel of the held copy: rounding, not a new size.
    const QSize held = m_image.size();
    const bool heldFits = m_image.isHeld() && m_imageAngle == m_angle
                          && qAbs(held.width() - pixels.width()) <= 1
                          && qAbs(held.height() - pixels.height()) <= 1;
    // While a decode runs, only the latest differing size is remembered; an earlier parked one is
    // overwritten. An invalid m_nextPixels means nothing is waiting.
    if (m_decoding) {
        m_nextPixels = (pixels == m_decodingPixels || heldFits) ? QSize() : pixels;
        return;
    }
    if (heldFits)
        return;
    m_decodingPixels = pixels;
    m_nextPixels = QSize();
    // Asked for in the file's own orientation, turned on the pool.
    const int angle = m_angle;
    // At 90 degrees a wanted 300 × 400 is read from the file as 400 × 300 and turned afterwards.
    const QSize scaled = angle % 180 == 0 ? pixels : pixels.transposed();
    const QString path = m_image.path();
    // The job gets copies of all it needs and does not touch the object, which may change or be
    // destroyed while it runs.
    const quint64 generation = m_generation;
    m_decoding = new QFutureWatcher<Decoded>(this);
    // Connected before setFuture, so that a decode that finishes quickly is not missed. The
    // watcher belongs to this object's thread, and onDecoded runs there.
    connect(m_decoding, &QFutureWatcher<Decoded>::finished, this, &BoardPictureObject::onDecoded);
    m_decoding->setFuture(QtConcurrent::run([path, scaled, angle, generation] {
        prepareThreadForCrashReports();
        Decoded out;
        out.angle = angle;
        out.generation = generation;
        QImage image;
        if (!readBoardPicture(path, &image, &out.error, scaled))
            return out;
        // Quarter turns move pixels without resampling.
        out.image = angle == 0 ? image : image.transformed(rotationFor(angle));
        return out;
    }));
}

void BoardPictureObject::onDecoded()
{
    QFutureWatcher<Decoded> *watcher = m_decoding;
    // Cleared first: while it is set, requestDecode would only park a size instead of starting a
    // decode.
    m_decoding = nullptr;
    if (!watcher)
        return;
    Decoded result = watcher->result();
    watcher->deleteLater();
    const QSize next = m_nextPixels;
    m_nextPixels = QSize();
    // The result belongs to an earlier file or to the time before a suspend. The parked size is
    // dropped too, because the size is worked out afresh.
    if (result.generation != m_generation || m_suspended) {
        if (!m_suspended)
            requestDecode(wantedPixels());
        return;
    }
    if (result.image.isNull()) {
        qCWarning(lcPicture) << "[Board] picture" << m_image.path() << "not decoded:" << result.error;
        return;
    }
    // The angle may have changed while it was decoded: turn the rest of the way.
    const int step = ((m_angle - result.angle) % 360 + 360) % 360;
    if (step != 0)
        result.image = result.image.transformed(rotationFor(step));
    m_image.setImage(result.image);
    m_imageAngle = m_angle;
    update();
    // Asked for after the new copy is stored, so requestDecode compares the size with that copy
    // and may find that it already fits.
    if (next.isValid())
        requestDecode(next);
}

bool BoardPictureObject::applyRotation()
{
    // Without held pixels there is nothing to turn, and the next decode uses the new angle. False
    // means that no file is known either, and rotate then restores the old angle.
    if (!m_image.isHeld())
        return hasFile();
    // Quarter turns move pixels without resampling: the small shown copy is turned by the
    // difference instead of being decoded again.
    const int step = ((m_angle - m_imageAngle) % 360 + 360) % 360;
    if (step != 0)
        m_image.setImage(m_image.image().transformed(rotationFor(step)));
    m_imageAngle = m_angle;
    update();
    return true;
}

void BoardPictureObject::rotate()
{
    if (!hasFile() || !isSelected())
        return;
    const int old = m_angle;
    m_angle += 90;
    if (m_angle >= 360)
        m_angle = 0;
    if (!applyRotation()) {
        m_angle = old;
        return;
    }
    // Taken before the sides are swapped, so the picture turns about its middle. At (0, 0) with
    // size 200 × 100 the centre is (100, 50); the new size 100 × 200 puts the corner at (50, -50).
    const QPointF centre = QRectF(pos(), m_size).center();
    prepareGeometryChange();
    m_size.transpose();
    setPos(centre - QPointF(m_size.width() / 2, m_size.height() / 2));
    if (BoardBoundingBox *frame = boundingBox())
        frame->refresh();
    updateToolBarPosition();
    emit modified();
}

// The item itself is not rotated: m_size has its sides swapped for a quarter turn and the pixels
// are turned, so the rectangle starts at the origin at any angle.
QRectF BoardPictureObject::boardBoundingRect() const
{
    return QRectF(QPointF(0, 0), m_size);
}

void BoardPictureObject::boardPaint(QPainter *painter)
{
    const QTransform toDevice = painter->worldTransform();
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Only under a plain, unmirrored scale does the mapped rectangle have the picture's own width
    // and height. Otherwise no decode is asked for here and the held copy is drawn through the
    // transform.
    const bool plainScale = toDevice.type() <= QTransform::TxScale && toDevice.m11() > 0
                            && toDevice.m22() > 0;
    const QRectF shown = toDevice.mapRect(boardBoundingRect());
    // This is where a changed zoom is noticed. Once the matching copy is held, requestDecode
    // returns early, so the repaint after a decode does not start another.
    if (plainScale && !m_suspended)
        requestDecode(cappedPixels(shown.size() * ratio));
    if (m_image.isNull())
        return;
    const QImage image = m_image.image();
    if (plainScale && qAbs(image.width() - shown.width() * ratio) <= 1
        && qAbs(image.height() - shown.height() * ratio) <= 1) {
        // The copy has the shown size: drawn pixel for pixel, no scaling.
        QImage atRatio = image;
        // Makes a copy 600 pixels wide cover 300 units at ratio 2, which is the width of the shown
        // rectangle once the transform is reset.
        atRatio.setDevicePixelRatio(ratio);
        painter->save();
        painter->resetTransform();
        painter->drawImage(shown.topLeft(), atRatio);
        painter->restore();
        return;
    }
    // Until the copy of the new size arrives (a zoom, a resize, a picture larger than its file).
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(boardBoundingRect(), image);
}

BoardBoundingBox *BoardPictureObject::createBoundingBox()
{
    // An existing frame is returned as it is, so the rotate action and the signal connections are
    // not added twice.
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

void BoardPictureObject::onBoundingBoxResized()
{
    // Only the pixels are asked for here; the size itself is taken over in onBoundingBoxResizing.
    requestDecode(wantedPixels());
}

void BoardPictureObject::onBoundingBoxResizing()
{
    prepareGeometryChange();
    // The cast gives null for a missing frame or one of another type, and the size then stays as
    // it is.
    if (auto *frame = qgraphicsitem_cast<BoardRectangularBoundingBox *>(boundingBox()))
        m_size = frame->innerRect().size();
    updateToolBarPosition();
}

void BoardPictureObject::suspend()
{
    // The flag blocks new decodes, and the raised generation makes onDecoded drop one that is
    // still running, so no pixels come back after the release.
    m_suspended = true;
    ++m_generation;
    m_image.release();
    update();
}

void BoardPictureObject::resume()
{
    // Decoded turned by the current angle: an angle that arrived while out of view shows.
    if (!m_suspended && m_image.isHeld())
        return;
    // Cleared before the request, which is ignored while suspended. If a decode from before the
    // suspend is still running, the size is parked, and onDecoded drops the stale result and asks
    // again.
    m_suspended = false;
    requestDecode(wantedPixels());
    update();
}

} // namespace OV
