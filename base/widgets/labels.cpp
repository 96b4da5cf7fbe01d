/*
 * Paints pictures clipped to a shape, reports left clicks and ties a movie to visibility. A
 * picture request tries QPixmapCache first; a miss starts a pool task whose result comes back to
 * the label's thread, where it is cached and painted. The key of the latest request links these
 * steps: it filters out late results and lets a border change repaint from the cache.
 */
#include "base/widgets/labels.h"

#include "base/widgets/imagescalingtask.h"

#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QThreadPool>

namespace OV {

ClickableLabel::ClickableLabel(QWidget *parent)
    : QLabel(parent)
{
}

ClickableLabel::~ClickableLabel() = default;

void ClickableLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}

RoundImgLabel::RoundImgLabel(QWidget *parent)
    : ClickableLabel(parent)
{
    setObjectName(QStringLiteral("RoundImgLabel"));
}

RoundImgLabel::~RoundImgLabel() = default;

void RoundImgLabel::setRadius(int x, int y)
{
    m_xRadius = x;
    m_yRadius = y;
}

void RoundImgLabel::setImage(const QString &path)
{
    if (path.isEmpty())
        return;
    // Must be the size startScalingTask uses, or the result's key would not match and the picture
    // would be dropped. A 40 x 40 label asks for 80 x 80.
    const QSize size = this->size() * 2;
    m_cacheKey = ImageScalingTask::cacheKey(path, size);
    QPixmap cached;
    if (QPixmapCache::find(m_cacheKey, &cached)) {
        applyPixmap(cached);
        return;
    }
    QThreadPool::globalInstance()->start(startScalingTask(path));
}

// Leaves m_cacheKey alone, so a caller that starts the task itself sees the picture only if its
// key is the current one.
ImageScalingTask *RoundImgLabel::startScalingTask(const QString &path)
{
    auto *task = new ImageScalingTask(path, size() * 2);
    // Queued, so the slot runs in the label's thread, where a QPixmap may be made. A deleted label
    // is disconnected and its result is dropped.
    connect(task, &ImageScalingTask::taskFinished, this, &RoundImgLabel::onScalingTaskFinished,
            Qt::QueuedConnection);
    return task;
}

void RoundImgLabel::setBorder(const QColor &color, int width)
{
    m_borderColor = color;
    m_borderWidth = width;
    QPixmap cached;
    // While the picture is still loading, only the fields change; the result is painted with the
    // new border when it arrives.
    if (!m_cacheKey.isEmpty() && QPixmapCache::find(m_cacheKey, &cached))
        applyPixmap(cached);
}

void RoundImgLabel::onScalingTaskFinished(QImage image, QString key)
{
    const QPixmap pixmap = QPixmap::fromImage(image);
    QPixmap present;
    if (!QPixmapCache::find(key, &present))
        QPixmapCache::insert(key, pixmap);
    // A late result of an earlier picture must not replace the one asked for since.
    if (key != m_cacheKey)
        return;
    applyPixmap(pixmap);
}

void RoundImgLabel::applyPixmap(const QPixmap &source)
{
    const QSize targetSize = size() * 2;
    if (targetSize.isEmpty())
        return;
    QPixmap target(targetSize);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);

    const QRectF rect(0, 0, targetSize.width(), targetSize.height());
    // The default radii of -1 choose the ellipse. Radii are doubled like the size, so 10 becomes
    // 20 target pixels.
    const bool ellipse = m_xRadius < 1 || m_yRadius < 1;
    const qreal rx = qMax(0, 2 * m_xRadius);
    const qreal ry = qMax(0, 2 * m_yRadius);
    QPainterPath clip;
    if (ellipse)
        clip.addEllipse(rect);
    else
        clip.addRoundedRect(rect, rx, ry, Qt::AbsoluteSize);
    painter.setClipPath(clip);

    painter.setPen(Qt::NoPen);
    // White shows through the transparent parts of the picture.
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(rect, rx, ry, Qt::AbsoluteSize);
    painter.drawPixmap(rect.toRect(), source);

    // The clip still applies and the pen is centred on the edge, so only its inner half shows: a
    // width of 4 leaves 2 target pixels, about 1 on the label.
    if (m_borderWidth > 0) {
        painter.setPen(QPen(m_borderColor, m_borderWidth));
        painter.setBrush(Qt::NoBrush);
        // An elliptic picture gets an elliptic border.
        if (ellipse)
            painter.drawEllipse(rect);
        else
            painter.drawRoundedRect(rect, rx, ry, Qt::AbsoluteSize);
    }
    painter.end();
    // The pixmap is twice the label's size and has to be shrunk to fit.
    setScaledContents(true);
    setPixmap(target);
}

// Uses only the size of rect, not its position. The radius of 6 is in doubled pixels, so it looks
// like 3 at the size of rect.
QPixmap RoundImgLabel::makeRoundedPixmap(const QPixmap &source, const QRect &rect)
{
    const QSize size = rect.size() * 2;
    if (size.isEmpty())
        return QPixmap();
    QPixmap target(size);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF bounds(0, 0, size.width(), size.height());
    QPainterPath clip;
    clip.addRoundedRect(bounds, 6, 6, Qt::AbsoluteSize);
    painter.setClipPath(clip);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(bounds, 6, 6, Qt::AbsoluteSize);
    painter.setPen(QPen());
    painter.setBrush(Qt::NoBrush);
    painter.drawPixmap(bounds.toRect(), source);
    painter.end();
    return target;
}

MovieLabel::MovieLabel(QWidget *parent)
    : QLabel(parent)
{
}

MovieLabel::~MovieLabel() = default;

void MovieLabel::startMovie()
{
    if (QMovie *m = movie())
        m->start();
}

void MovieLabel::showEvent(QShowEvent *event)
{
    if (movie() && m_autoPlay)
        movie()->start();
    QWidget::showEvent(event);
}

void MovieLabel::hideEvent(QHideEvent *event)
{
    // Stops a movie begun by startMovie too; with auto play off, it stays stopped on the next
    // show.
    if (movie())
        movie()->stop();
    QWidget::hideEvent(event);
}

} // namespace OV
