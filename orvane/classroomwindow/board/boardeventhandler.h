#pragma once

#include "orvane/classroomwindow/board/boardeventsender.h"

#include <QHash>
#include <QPointer>
#include <QSizeF>

namespace OV {

class BoardLayerObject;
class BoardMediaObject;
class BoardStandardObject;
struct BoardMultimediaSyncEvent;
struct BoardSyncEvent;

// Whether audio, video and player events may be written: false at start, and while the
// classroom applies a room's store snapshot, so media rebuilt from it do not write their
// state back. Process-wide, GUI thread only.
void setBoardSyncSendEnabled(bool enabled);
bool isBoardSyncSendEnabled();

// What a received media event does to the play state: the position to seek to (-2 leaves it)
// and whether its playing flag is applied. A live change seeks only for a seek (key 1) and
// plays or pauses only for a change of state (key not 0); an event restored from the store
// does both.
struct BoardMediaApplyPlan
{
    int playPosition = -2;
    bool applyPlaying = false;
};
BoardMediaApplyPlan boardMediaApplyPlan(const BoardMultimediaSyncEvent &event);

// A logical place on a board: the page and the point in logical canvas units.
struct BoardLogicalPlace
{
    int page = 0;
    qint32 x = 0;
    qint32 y = 0;
};

// The board's bridge to the room for objects: every object the scene announces is connected
// to the sender of its kind and kept by id; received object events create or update the
// object of their id and type, received deletions discard it. The table holds guarded
// entries: an object that went by itself (a cancelled text, a closed player) is simply no
// longer held.
class BoardEventHandler final : public BoardEventSender
{
    Q_OBJECT

public:
    explicit BoardEventHandler(BoardView *view);
    ~BoardEventHandler() override;

    // Deletes the store entry of every held object; the objects go when the deletions return.
    void clearObjects();
    // A received deletion: the held object is discarded, unannounced. Nothing for an id not
    // held.
    void removeObject(qint16 objectId);
    // A received add or update (tags and unknown types are dropped).
    void applyObjectEvent(const BoardSyncEvent *event);

    // The live object held under the id; null when none is.
    BoardStandardObject *object(qint16 objectId) const;
    QList<qint16> objectIds() const;

    // Conversions the senders and the object kinds share.
    BoardLogicalPlace logicalPlaceOf(const BoardLayerObject *object, const QPointF &layerPoint) const;
    QPointF layerPointFor(const BoardLayerObject *object, int page, qint32 x, qint32 y) const;
    // Logical width and height of a size in scene pixels (truncated to whole pixels first).
    QSize logicalSizeOf(const QSizeF &sceneSize) const;
    QSizeF sceneSizeFor(int logicalWidth, int logicalHeight) const;

public slots:
    void requestZOrder();
    void sendTextSyncEvent();
    void sendPictureSyncEvent();
    void sendShapeSyncEvent();
    void sendStickerSyncEvent();
    // key: 0 any other change, 1 a seek, 2 a change of the playing state. Written only for the
    // local user's own media, and only while board sync sending is enabled.
    void sendAudioSyncEvent(int key, QObject *object);
    void sendVideoSyncEvent(int key, QObject *object);
    void sendPlayerSyncEvent(int key, QObject *object);

private:
    void attach(BoardStandardObject *object);
    void onElementRemoved(BoardStandardObject *object);
    void fillCommon(BoardSyncEvent *event, const BoardStandardObject *object) const;
    void fillMedia(BoardMultimediaSyncEvent *event, int key, BoardMediaObject *media) const;
    bool mayWriteMedia(const BoardMediaObject *media) const;

    QHash<qint16, QPointer<BoardStandardObject>> m_objects;
};

} // namespace OV
