#pragma once

#include "orvane/classroomwindow/board/boardmediaobject.h"
#include "orvane/classroomwindow/board/boardmediawidget.h"

#include <QObject>
#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace OV {

namespace Media {
class GraphicsItemRenderer;
}

// The video item of a player: the engine draws into it; it keeps the video's aspect inside
// the player's size, at the player's top-left corner.
class BoardPlayerRenderer final : public QObject
{
    Q_OBJECT

public:
    // The parent is the player; the video item becomes its child item.
    explicit BoardPlayerRenderer(BoardMediaObject *player);
    ~BoardPlayerRenderer() override;

    // An invalid aspect is ignored.
    void setAspect(const QSize &aspect) { m_aspect = aspect; }
    QSize aspect() const { return m_aspect; }
    void resize(const QSizeF &size);
    void setZValue(qreal z);
    Media::GraphicsItemRenderer *videoItem() const { return m_videoItem; }

private:
    QSize m_aspect;
    Media::GraphicsItemRenderer *m_videoItem = nullptr;
};

// The controls of a player. The full layout (for whoever may edit the player) has the time,
// slider, play, close, maximize and replay controls; the viewer layout only a play button
// and the end notice.
class BoardPlayerMediaWidget final : public BoardMediaWidget
{
    Q_OBJECT

public:
    explicit BoardPlayerMediaWidget(QGraphicsItem *parent = nullptr);
    ~BoardPlayerMediaWidget() override;

    void buildLayout(bool full);
    bool isFullLayout() const { return m_full; }
    void setMaxState(bool maximized);

    void setPlayPosition(int seconds) override;
    void setDuration(int seconds) override;
    void setLoop(bool) override {}
    void setPlaying(bool playing) override;
    void setName(const QString &name) override;
    void setEnded(bool ended) override;

    int position() const { return m_time.position(); }
    int duration() const { return m_time.duration(); }
    // Null where the current layout has no such control.
    QFrame *frame() const { return m_frame; }
    QFrame *replayFrame() const { return m_replayFrame; }
    QFrame *finishFrame() const { return m_finishFrame; }
    QFrame *bottomFrame() const { return m_bottomFrame; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *timeLabel() const { return m_time.label(); }
    QLabel *replayLabel() const { return m_replayLabel; }
    QLabel *finishLabel() const { return m_finishLabel; }
    QSlider *slider() const { return m_time.slider(); }
    QPushButton *playButton() const { return m_playButton; }
    QPushButton *closeButton() const { return m_closeButton; }
    QPushButton *replayButton() const { return m_replayButton; }
    QPushButton *enterMaxButton() const { return m_enterMaxButton; }
    QPushButton *leaveMaxButton() const { return m_leaveMaxButton; }
    bool isReplayShown() const;

    // A click (press and release less than 5 units apart) on the video plays or pauses.
    static constexpr double kClickDistance = 5.0;

signals:
    void closeButtonClicked();
    void replyButtonClicked();
    void enterMaxButtonClicked();
    void leaveMaxButtonClicked();

public slots:
    void onTimeSliderMoved();
    void onTimeSliderReleased();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool sceneEventFilter(QGraphicsItem *watched, QEvent *event) override;
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    void clearControls();
    void layoutControls(int w, int h);

    BoardMediaTimeBar m_time;
    bool m_full = false;
    QFrame *m_frame = nullptr;
    QFrame *m_topFrame = nullptr;
    QFrame *m_bottomFrame = nullptr;
    QFrame *m_replayFrame = nullptr;
    QFrame *m_finishFrame = nullptr;
    QLabel *m_finishLabel = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_replayLabel = nullptr;
    QPushButton *m_playButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QPushButton *m_replayButton = nullptr;
    QPushButton *m_enterMaxButton = nullptr;
    QPushButton *m_leaveMaxButton = nullptr;
};

// The large player of a video on the board: 1632 × 918, maximizable to 1920 × 1080, bound
// to its card by the card's media id (both share one engine).
class BoardPlayerMediaObject final : public BoardMediaObject
{
    Q_OBJECT

public:
    enum { Type = BoardItemMediaPlayerObject };
    static constexpr double kNormalWidth = 1632;
    static constexpr double kNormalHeight = 918;
    static constexpr double kMaxWidth = 1920;
    static constexpr double kMaxHeight = 1080;
    static constexpr double kMinimumEdge = 324;

    explicit BoardPlayerMediaObject(BoardLayer *layer);
    ~BoardPlayerMediaObject() override;
    int type() const override { return Type; }

    quint16 mediaId() const override { return m_boundMediaId; }
    void setBoundMediaId(quint16 id) { m_boundMediaId = id; }
    bool isMaximized() const { return m_maximized; }
    // Received: flags and frame follow, the size comes with setPlayerSize.
    void setMaximized(bool maximized);
    void setPlayerSize(const QSizeF &size, bool inLayerUnits);
    void resetSize();
    QSizeF size() const { return m_size; }
    QSizeF sceneSize() const;
    QRectF normalRect() const { return m_normalRect; }
    BoardPlayerRenderer *renderer() const { return m_renderer; }
    BoardPlayerMediaWidget *playerWidget() const { return m_playerWidget; }

    bool isSelectable() const override { return isEditable(); }
    QRectF boardBoundingRect() const override;
    void boardPaint(QPainter *) override {}
    BoardBoundingBox *createBoundingBox() override;
    void setSelectedState(bool editable) override;

public slots:
    void onBoundingBoxResized();
    void onBoundingBoxResizing();
    void onCloseButtonClicked();
    void onReplayButtonClicked();
    void onEnterMaxButtonClicked();
    void onLeaveMaxButtonClicked();

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;

private:
    void applySize(const QSizeF &size);
    void setMaximizedFlags(bool maximized);

    bool m_maximized = false;
    quint16 m_boundMediaId = 0;
    QSizeF m_size;
    QRectF m_normalRect;
    BoardPlayerRenderer *m_renderer = nullptr;
    BoardPlayerMediaWidget *m_playerWidget = nullptr;
};

} // namespace OV
