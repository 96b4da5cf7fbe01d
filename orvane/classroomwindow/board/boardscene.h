#pragma once

#include <QEvent>
#include <QGraphicsScene>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QPointF>

#include "orvane/classroomwindow/board/boardwritingdata.h"

namespace OV {

class BoardBoundingLayer;
class BoardContext;
class BoardIndicatorLayer;
class BoardLayer;
class BoardLayerObject;
class BoardMouseIndicator;
class BoardPenIndicator;
class BoardWritingIndicator;
class PenEvent;
struct BoardEraseRecord;
struct BoardInkRecord;
class BoardMultimediaLayer;
class BoardObjectLayer;
class BoardStandardObject;
class BoardView;
class BoardWritingLayer;
class IBoardMouseEventHandler;
class IBoardUploadNotifier;

// Board tool modes, one set for every board.
enum BoardToolMode : int {
    BoardToolNone = 0,
    BoardToolSelect = 1,
    BoardToolAreaErase = 2,
    BoardToolPointer = 3,
    BoardToolText = 11,
    BoardToolShape = 12,
    BoardToolPen = 13,
};

enum class BoardInputDevice { Mouse, Tablet };

// One step of input from any device, in scene coordinates.
struct BoardInputPoint
{
    BoardInputPoint(QPointF pos, qreal pressure_ = 1.0,
                    BoardInputDevice device_ = BoardInputDevice::Mouse)
        : scenePos(pos)
        , pressure(pressure_)
        , device(device_)
    {
    }
    QPointF scenePos;
    // 0..1.
    qreal pressure = 1.0;
    BoardInputDevice device = BoardInputDevice::Mouse;
    Qt::MouseButton button = Qt::LeftButton;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// The graphics scene of one board: the five layers, the routing of the left button to what
// the current tool makes of it, the objects that are held while in view, and the signals the
// board's room traffic is made from. Its context comes from its view.
class BoardScene final : public QGraphicsScene
{
    Q_OBJECT

public:
    static constexpr double kObjectLayerZ = 101;
    static constexpr double kWritingLayerZ = 102;
    static constexpr double kIndicatorLayerZ = 103;
    static constexpr double kMultimediaLayerZ = 104;
    static constexpr double kBoundingLayerZ = 200;

    // The scene of a view, with the view's context.
    explicit BoardScene(BoardView *view);
    // A scene without a view (the program's default context when none is given).
    explicit BoardScene(BoardContext *context, QObject *parent = nullptr);
    ~BoardScene() override;

    BoardContext *boardContext() const { return m_context; }
    BoardView *boardView() const;

    int toolMode() const { return m_toolMode; }
    void setToolMode(int mode);
    void setOperable(bool on);
    void setWritable(bool on);
    void suspend();
    void resume();

    BoardObjectLayer *objectLayer() const { return m_objectLayer; }
    BoardWritingLayer *writingLayer() const { return m_writingLayer; }
    BoardBoundingLayer *boundingLayer() const { return m_boundingLayer; }
    BoardIndicatorLayer *indicatorLayer() const { return m_indicatorLayer; }
    BoardMultimediaLayer *multimediaLayer() const { return m_multimediaLayer; }
    // object, writing, indicator, multimedia, bounding
    const QList<BoardLayer *> &layers() const { return m_layers; }
    // object, writing, multimedia, bounding
    const QList<BoardLayer *> &scaledLayers() const { return m_scaledLayers; }

    // The union of (position, bounding size) of the selected items; empty without selection.
    QRectF selectionRect() const;
    // The receiver of the gesture in progress; null between gestures.
    IBoardMouseEventHandler *mouseHandler() const;

    // Gives a new object of the local user the next id of the local range and the local
    // creator, and announces it (elementAdded). False, and nothing set, without a free id: an
    // object without an id must not be shared.
    bool adoptLocalObject(BoardStandardObject *object);
    void emitElementAdded(BoardStandardObject *object);
    void discardObject(BoardStandardObject *object);
    // A lazy object asks for this each time it becomes visible.
    void registerLazyObject(BoardLayerObject *object);
    bool isHeldInView(const BoardLayerObject *object) const;

    // The one entry for input from every device: the event Qt would build (its widget the
    // view's viewport) goes through the same mouse path as the view's own. A point that is
    // not finite is ignored.
    void inputPress(const BoardInputPoint &input);
    void inputMove(const BoardInputPoint &input);
    void inputRelease(const BoardInputPoint &input);
    // The pressure of the last input step.
    qreal inputPressure() const { return m_inputPressure; }

    // Smart-pen events, in scene coordinates: to the writing layer, samples also to the pen
    // indicator.
    void handlePenEvent(PenEvent *event);
    BoardPenIndicator *penIndicator() const { return m_penIndicator; }

    // What the other participants draw.
    void showRemotePointer();
    void hideRemotePointer();
    void moveRemotePointer(const QPointF &scenePoint);
    BoardMouseIndicator *remotePointer() const { return m_remotePointer; }
    // A received ink record: its segment (unless a hover sample) and, with showWriter, the
    // writer's marker at its end point.
    void applyInkRecord(const BoardInkRecord &record, bool showWriter);
    void applyEraseRecord(const BoardEraseRecord &record);
    BoardWritingIndicator *writingIndicator(int uid) const { return m_writingIndicators.value(uid); }

    // A picture of the local user at the view's scroll position: 0 for a web address, else
    // the upload id under which the caller reports the file's URL (0 without a free id).
    int insertPicture(const QString &pathOrUrl);
    // Kind 1 an audio card, 2 a video card, centred and selected; other kinds nothing.
    void insertMedia(int kind, const QString &url, const QString &name);

    // Uploads waiting for their URL, program-wide (ids from 1, whatever board they are on).
    // A notifier whose object is gone is never called.
    static int registerUpload(IBoardUploadNotifier *notifier);
    static void notifyUploaded(int uploadId, const QString &url);
    static void forgetUploads(IBoardUploadNotifier *notifier);
    static bool isUploadPending(int uploadId);

public slots:
    void fit();
    void clean();
    void activate();
    // From a video card's snapshotted(): registers its upload and has the view announce it.
    void prepareUploadingSnapshot(QString icon);

signals:
    void elementAdded(OV::BoardStandardObject *element);
    // Removed by the local user: its store entry goes.
    void elementRemoved(OV::BoardStandardObject *element);
    void pointerShow();
    void pointerHide();
    void pointerMove(QPointF point);
    void writingErased(qlonglong uniqueId);
    void writingWrited(BoardWritingData data);

protected:
    void helpEvent(QGraphicsSceneHelpEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
    void wheelEvent(QGraphicsSceneWheelEvent *event) override;

private slots:
    void onViewportChanged();

private:
    void build(BoardView *view);
    void setMouseHandler(IBoardMouseEventHandler *handler);
    bool pressHitsObject(const QList<QGraphicsItem *> &items, const QPointF &scenePos) const;
    static bool pressHitsMedia(const QList<QGraphicsItem *> &items);
    void pressWithTextTool(QGraphicsSceneMouseEvent *event);
    // A new shape of the tool's kind for the local user; null when none can be made.
    IBoardMouseEventHandler *startShape();
    void sendInput(QEvent::Type type, const BoardInputPoint &input);
    QRectF visibleSceneRect() const;

    BoardContext *m_context = nullptr;
    int m_toolMode = BoardToolNone;
    IBoardMouseEventHandler *m_mouseHandler = nullptr;
    // Handlers are board items; a handler freed in the middle of a gesture is dropped.
    QPointer<QObject> m_mouseHandlerGuard;

    BoardObjectLayer *m_objectLayer = nullptr;
    BoardWritingLayer *m_writingLayer = nullptr;
    BoardBoundingLayer *m_boundingLayer = nullptr;
    BoardIndicatorLayer *m_indicatorLayer = nullptr;
    BoardMultimediaLayer *m_multimediaLayer = nullptr;
    QList<BoardLayer *> m_layers;
    QList<BoardLayer *> m_scaledLayers;
    QHash<const BoardLayerObject *, QPointer<BoardLayerObject>> m_inViewObjects;
    BoardPenIndicator *m_penIndicator = nullptr;
    BoardMouseIndicator *m_remotePointer = nullptr;
    QHash<int, BoardWritingIndicator *> m_writingIndicators;

    Qt::MouseButtons m_inputButtons = Qt::NoButton;
    QHash<int, QPointF> m_inputDownPos;
    QPointF m_inputLastPos;
    qreal m_inputPressure = 1.0;
};

} // namespace OV
