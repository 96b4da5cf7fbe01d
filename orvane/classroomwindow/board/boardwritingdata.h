#pragma once

#include <QColor>
#include <QMetaType>
#include <QPointF>

// One stroke segment as the writing layer reports it and as received ink records carry it.
struct BoardWritingData
{
    // 1 pen stroke, 2 hover sample (no ink), 4 smooth (mouse) stroke.
    int flags = 0;
    // Layer units.
    double width = 0.0;
    QColor color;
    // The stroke's unique id is serial × 2^32 + uid; hover samples have serial 0.
    int serial = 0;
    int uid = 0;
    // Scene coordinates.
    QPointF previousPoint;
    QPointF currentPoint;
};

Q_DECLARE_METATYPE(BoardWritingData)
