#pragma once

#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardlayer.h"
#include "orvane/classroomwindow/board/boardpenevent.h"
#include "orvane/classroomwindow/board/boardwritingdata.h"

#include <QColor>
#include <QHash>
#include <QPainterPath>
#include <QPointer>
#include <QSet>
#include <QVector>

#include <functional>
#include <memory>

class QTimer;

namespace OV {

class BoardAbstractWritingUnit;
class BoardObjectLayer;
class BoardPlainWritingUnit;
class BoardSmoothWritingUnit;
class BoardStandardObject;
class BoardWritingCanvas;
class BoardWritingRaster;
class ShapeRecognizer;

// What a recognised stroke is to become.
struct BoardRecognizedShape
{
    int code = -1;
    // In the writing layer's coordinates, as the recognizer gave them.
    QVector<QPointF> vertices;
    // The stroke path's bounding rectangle.
    QRectF strokeRect;
    double width = 0.0;
    QColor color;
};

// Makes the board object of a recognition code in the object layer, or null for a code it has
// no object for. The built-in one is createRecognizedBoardObject; null restores it.
using BoardRecognizedObjectFactory =
    std::function<BoardStandardObject *(const BoardRecognizedShape &, BoardObjectLayer *)>;
void setBoardRecognizedObjectFactory(BoardRecognizedObjectFactory factory);

// The layer of free-hand strokes: local pen and mouse strokes (reported segment by segment),
// received segments and erasures, and, while the pen or button is held still at the end of a
// stroke, its replacement by a recognised shape.
class BoardWritingLayer final : public BoardLayer,
                                public IBoardPenEventHandler,
                                public IBoardMouseEventHandler
{
    Q_OBJECT

public:
    enum { Type = BoardItemWritingLayer };
    static constexpr int kIdleInterval = 300;
    static constexpr int kSampleIdleInterval = 1000;
    // A pen move must be longer than this to restart the idle timer.
    static constexpr double kIdleMoveLength = 1.0;
    static constexpr double kDefaultRemoteWidth = 2.0;
    static constexpr double kPenDownWidth = 2.0;
    // A received stroke without a segment for this long is finished (a writer's next stroke
    // or the end of a local one finishes it at once).
    static constexpr int kFinishIdleMs = 600;
    static constexpr int kFinishSweepMs = 250;

    explicit BoardWritingLayer(QGraphicsScene *scene);
    ~BoardWritingLayer() override;
    int type() const override { return Type; }

    void handlePenEvent(PenEvent *event) override;
    void onMousePress(QGraphicsSceneMouseEvent *event) override;
    void onMouseMove(QGraphicsSceneMouseEvent *event) override;
    void onMouseRelease(QGraphicsSceneMouseEvent *event) override;

    void applyRemoteSegment(const BoardWritingData &data);
    // Removes the stroke without reporting it; later segments of it are ignored.
    bool removeWriting(quint64 uniqueId);
    // Removes it and reports it (erased).
    void erase(quint64 uniqueId);

    void showCanvas();
    void hideCanvas();

    void updateTransform() override;
    void setOperable(bool on) override;

    BoardWritingCanvas *canvas() const { return m_canvas; }
    BoardAbstractWritingUnit *unit(quint64 uniqueId) const;
    QList<BoardAbstractWritingUnit *> units() const;
    BoardAbstractWritingUnit *penStroke() const;
    BoardAbstractWritingUnit *mouseStroke() const;
    bool isErased(quint64 uniqueId) const { return m_erased.contains(uniqueId); }
    // Present only while recognition is set up.
    QTimer *idleTimer() const { return m_idleTimer.get(); }
    ShapeRecognizer *recognizer() const { return m_recognizer.get(); }
    // The file the last stroke sample was saved to.
    QString lastSampleFile() const { return m_lastSampleFile; }

    // Finished strokes are kept as pixels (on by default); off, every stroke is an item that
    // the scene strokes again for each repaint.
    void setRasterCacheEnabled(bool on);
    bool isRasterCacheEnabled() const { return m_rasterEnabled; }
    BoardWritingRaster *raster() const { return m_raster; }
    // Every stroke not being written by the local pen or mouse counts as finished now.
    void finishStrokes();

    // From the units: the path or pen changed; selection, opacity or visibility changed; the
    // unit left the scene.
    void strokeChanged(BoardAbstractWritingUnit *unit);
    void strokeLookChanged(BoardAbstractWritingUnit *unit);
    void strokeRemoved(BoardAbstractWritingUnit *unit);

    // A sample label as a folder name: no separators, never "." or "..".
    static QString sampleFolderName(const QString &label);

public slots:
    void createCanvas();
    void createRecognizedObject();
    void buildSmoothWritingUnit(QPainterPath path);

signals:
    void erased(quint64 uniqueId);
    void writed(BoardWritingData data);

private:
    void setUpRecognition();
    void tearDownRecognition();
    void saveStrokeSample(BoardAbstractWritingUnit *unit);
    QPainterPath currentStrokePath(BoardAbstractWritingUnit **unit) const;
    void restartIdleTimer();
    void stopIdleTimer();
    void finishStroke(BoardAbstractWritingUnit *unit);
    // Whether the stroke itself may be drawn from the tiles (not the order).
    bool isBakeable(const BoardAbstractWritingUnit *unit) const;
    // Bakes the waiting strokes that no older stroke drawn as an item meets.
    void bakeWaiting();
    void sweepFinished();

    QSet<quint64> m_erased;
    std::unique_ptr<QTimer> m_idleTimer;
    std::unique_ptr<ShapeRecognizer> m_recognizer;
    BoardWritingCanvas *m_canvas = nullptr;
    QPointer<BoardPlainWritingUnit> m_penStroke;
    QPointer<BoardSmoothWritingUnit> m_mouseStroke;
    QHash<quint64, QPointer<BoardAbstractWritingUnit>> m_units;
    QString m_lastSampleFile;
    BoardWritingRaster *m_raster = nullptr;
    bool m_rasterEnabled = true;
    // Strokes drawn as items (ids), and those of them finished but waiting to be baked.
    QSet<quint64> m_drawn;
    QVector<QPointer<BoardAbstractWritingUnit>> m_waiting;
    // Each remote writer's stroke in progress.
    QHash<int, quint64> m_writerStroke;
    QTimer *m_finishTimer = nullptr;
    // Bakes what was finished once control is back in the event loop (a snapshot finishes
    // thousands of strokes in one go).
    QTimer *m_bakeTimer = nullptr;
};

} // namespace OV
