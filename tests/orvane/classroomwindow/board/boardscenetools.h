#pragma once

// Drawing on a board scene as a pointer would, and reading back what it holds: its strokes
// and its content as drawn.

#include "orvane/classroomwindow/board/boardindicators.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardmultimedialayer.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardwritinglayer.h"
#include "orvane/classroomwindow/board/boardwritingunit.h"

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QSet>
#include <QVector>

namespace OV {
namespace Test {

// Press at the first point, move through the others, release at the last.
inline void drag(BoardScene *scene, const QVector<QPointF> &path)
{
    scene->inputPress(path.first());
    for (int i = 1; i < path.size(); ++i)
        scene->inputMove(path[i]);
    scene->inputRelease(path.last());
}

// n steps from `from`.
inline QVector<QPointF> line(QPointF from, QPointF step, int n)
{
    QVector<QPointF> out;
    for (int i = 0; i <= n; ++i)
        out.append(from + step * i);
    return out;
}

inline QSet<quint64> strokeIds(BoardScene *scene)
{
    QSet<quint64> ids;
    for (BoardAbstractWritingUnit *u : scene->writingLayer()->units())
        ids.insert(u->uniqueId());
    return ids;
}

// The board's content alone: objects and strokes, without indicators, frames or pointer.
inline QImage renderBoardContent(BoardScene *scene, const QSize &size)
{
    const QList<BoardLayer *> hidden = {scene->indicatorLayer(), scene->boundingLayer(),
                                        scene->multimediaLayer()};
    for (BoardLayer *l : hidden)
        l->setVisible(false);
    scene->clearSelection();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(0, 0), size);
    scene->render(&painter, area, area);
    painter.end();
    for (BoardLayer *l : hidden)
        l->setVisible(true);
    return image;
}

} // namespace Test
} // namespace OV
