#pragma once

#include <QColor>
#include <QGraphicsView>
#include <QPointF>
#include <QRect>
#include <QSize>

namespace OV {

class BoardContext;
class BoardEventHandler;
class BoardEventSender;
class BoardScene;
class PenEvent;
struct BoardInkRecord;
struct BoardSyncEvent;

// What a received board sync event asks of a board.
enum BoardSyncKind : int {
    BoardSyncClear = 1,
    BoardSyncDelete = 2,
    BoardSyncAddOrUpdate = 3,
};

// A point on a page: the page number (from 0) and the point in scene pixels relative to the
// top of that page.
struct BoardPagePoint
{
    int page = 0;
    QPointF point;
};

// The widget that shows one board. It owns the board's scene, carries the board id and the
// participant's context, and is the entry for tool changes and rights. Subclasses define how
// the board is paged.
class BoardView : public QGraphicsView
{
    Q_OBJECT

public:
    // The page ratio used when none is given.
    static constexpr double kDefaultAspectRatio = 16.0 / 9.0;

    // Over the program's default context.
    BoardView(bool transparentWhenIdle, const QColor &background, QWidget *parent = nullptr);
    // Over a participant's context (not owned; it must outlive the view).
    BoardView(BoardContext *context, bool transparentWhenIdle, const QColor &background,
              QWidget *parent = nullptr);
    ~BoardView() override;

    BoardContext *boardContext() const { return m_context; }
    BoardScene *boardScene() const { return m_scene; }

    quint16 viewId() const { return m_viewId; }
    // Sets the board id of everything the board sends and registers the view with the
    // context's view manager under it.
    void setViewId(quint16 id);
    BoardEventSender *eventSender() const;
    BoardEventHandler *eventHandler() const { return m_eventHandler; }
    // A received object event of this board: clear, delete (objectId) or add/update (event).
    void applyBoardSyncEvent(int kind, quint16 objectId, const BoardSyncEvent *event);
    // A stroke segment the view manager kept for this board: drawn without the writer's
    // marker.
    void replayInkRecord(const BoardInkRecord &record);
    // A pen event in pixels of the visible board: moved by the scroll position.
    void dispatchPenEvent(PenEvent *event);
    // A received graph record of this board (ink records in their 34-byte form).
    void handleGraphRecord(const QByteArray &record);

    // The vertical scroll position; a negative offset is ignored.
    int yOffset() const;
    void setYOffset(int offset);
    // At the scroll position, the view's size.
    QRect visibleRect() const;
    QSize viewSize() const { return size(); }
    // The scene's rectangle for a view of this size; a paged view keeps all its pages.
    virtual void setSceneSize(const QSize &size);

    // The pages the layers are scaled for; a ratio of magnitude at most 1e-12 becomes 16/9.
    void setAspect(int pageCount, double ratio);
    int aspectPageCount() const { return m_aspectPageCount; }
    double aspectRatio() const { return m_aspectRatio; }

    int toolMode() const;
    void setToolMode(int mode);
    bool isOperable() const { return m_operable; }
    virtual void setOperable(bool on);
    bool isWritable() const { return m_writable; }
    virtual void setWritable(bool on);
    virtual bool isReady() const { return true; }
    virtual QPointF pagePointToScene(const BoardPagePoint &point) const = 0;
    virtual BoardPagePoint sceneToPagePoint(const QPointF &point, int page = -1) const = 0;

    void suspend();
    void resume();

    // A picture from a web address (0) or a local file (its upload id; the image also goes
    // to the clipboard); -1 without a scene.
    int insertPicture(const QString &pathOrUrl);
    void insertMedia(int kind, const QString &url, const QString &name);
    // The URL of a file uploaded under the id that insertPicture or snapshotToBeUploaded gave.
    void notifyUploadFinished(int uploadId, const QString &url);

public slots:
    void activateMultimedia();

signals:
    void ready();
    void yOffsetChanged(int offset);
    // A video card's snapshot waits for its upload; report its URL with notifyUploadFinished.
    void snapshotToBeUploaded(int id, QString icon);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyToolCursor(int mode);

    quint16 m_viewId = 0;
    int m_aspectPageCount = 0;
    double m_aspectRatio = 0.0;
    bool m_operable = true;
    bool m_writable = true;
    const bool m_transparentWhenIdle;
    BoardContext *m_context = nullptr;
    BoardScene *m_scene = nullptr;
    BoardEventHandler *m_eventHandler = nullptr;
};

} // namespace OV
