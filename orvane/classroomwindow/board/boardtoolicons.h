#pragma once

#include <QCursor>
#include <QHash>
#include <QPixmap>
#include <QPoint>
#include <QSize>
#include <QString>

namespace OV {

// Icon ids of the board tools; pens 10..14 belong to palette indexes 1..5.
enum BoardToolIcon : int {
    BoardIconEraser = 1,
    BoardIconPointer = 2,
    BoardIconSelect = 3,
    BoardIconPenRed = 10,
    BoardIconPenBlue = 11,
    BoardIconPenBlack = 12,
    BoardIconPenGreen = 13,
    BoardIconPenPurple = 14,
};

// The pen icon of a palette index 1..5; 0 for any other index.
int boardPenIconForColorIndex(int index);

// The program's cache of tool icons (at half their resource size) and tool cursors (32 × 32).
// GUI thread only.
class BoardToolIconCache final
{
public:
    BoardToolIconCache() = default;
    Q_DISABLE_COPY(BoardToolIconCache)

    // The resource image of an icon id; empty for an unknown id.
    static QString resourcePath(int iconId);

    // The cached half-size image, scaled to size when size is valid; null when the image
    // does not load.
    QPixmap pixmap(int iconId, const QSize &size = QSize());
    // The first call for an id fixes its hot spot.
    QCursor cursor(int iconId, QPoint hotSpot);

private:
    QHash<int, QPixmap> m_pixmaps;
    QHash<int, QCursor> m_cursors;
};

BoardToolIconCache *boardToolIcons();

} // namespace OV
