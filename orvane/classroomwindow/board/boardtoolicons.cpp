/*
 * Turns tool icon ids into resource images and keeps the results for reuse, as half-size pixmaps
 * and as cursors. Images load on first request, and each of the two caches is filled separately
 * from the same path table.
 */
#include "orvane/classroomwindow/board/boardtoolicons.h"

#include <QImage>

namespace OV {

namespace {

constexpr int kCursorSide = 32;

} // namespace

int boardPenIconForColorIndex(int index)
{
    if (index < 1 || index > 5)
        return 0;
    // Relies on the pen ids being consecutive in palette order: index 3 gives 10 + 3 - 1 = 12, the
    // black pen.
    return BoardIconPenRed + index - 1;
}

QString BoardToolIconCache::resourcePath(int iconId)
{
    switch (iconId) {
    case BoardIconEraser:
        return QStringLiteral(":/Image/Pen/Eraser.png");
    case BoardIconPointer:
        return QStringLiteral(":/Image/Pen/Pointer.png");
    case BoardIconSelect:
        return QStringLiteral(":/Image/Pen/MouseSelect.png");
    case BoardIconPenRed:
        return QStringLiteral(":/Image/Pen/PenRed.png");
    case BoardIconPenBlue:
        return QStringLiteral(":/Image/Pen/PenBlue.png");
    case BoardIconPenBlack:
        return QStringLiteral(":/Image/Pen/PenBlack.png");
    case BoardIconPenGreen:
        return QStringLiteral(":/Image/Pen/PenGreen.png");
    case BoardIconPenPurple:
        return QStringLiteral(":/Image/Pen/PenPurple.png");
    default:
        return QString();
    }
}

QPixmap BoardToolIconCache::pixmap(int iconId, const QSize &size)
{
    auto it = m_pixmaps.find(iconId);
    if (it == m_pixmaps.end()) {
        const QString path = resourcePath(iconId);
        QPixmap loaded;
        // A failure is not cached, so the next call tries to load again.
        if (path.isEmpty() || !loaded.load(path))
            return QPixmap();
        // Odd sides round up: 33 pixels become 17.
        const QSize half(qRound(loaded.width() / 2.0), qRound(loaded.height() / 2.0));
        it = m_pixmaps.insert(iconId, loaded.scaled(half, Qt::IgnoreAspectRatio,
                                                    Qt::SmoothTransformation));
    }
    // The default size is invalid and returns the cached pixmap itself. A requested size is scaled
    // from the half-size image on each call and not stored.
    if (size.isValid())
        return it->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return *it;
}

QCursor BoardToolIconCache::cursor(int iconId, QPoint hotSpot)
{
    auto it = m_cursors.constFind(iconId);
    if (it != m_cursors.constEnd())
        return *it;
    QPixmap image;
    const QString path = resourcePath(iconId);
    if (!path.isEmpty())
        image.load(path);
    // The hot spot therefore counts in pixels of the 32 × 32 image, whatever the resource
    // measures.
    if (!image.isNull() && image.size() != QSize(kCursorSide, kCursorSide)) {
        image = image.scaled(kCursorSide, kCursorSide, Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    }
    // A missing image still gives a usable cursor.
    const QCursor cursor = image.isNull() ? QCursor(Qt::ArrowCursor)
                                          : QCursor(image, hotSpot.x(), hotSpot.y());
    // The arrow that stands in for a missing image is cached too, so unlike pixmap() this does not
    // retry.
    m_cursors.insert(iconId, cursor);
    return cursor;
}

BoardToolIconCache *boardToolIcons()
{
    // Created on the first call and owned here; callers must not delete it.
    static BoardToolIconCache cache;
    return &cache;
}

} // namespace OV
