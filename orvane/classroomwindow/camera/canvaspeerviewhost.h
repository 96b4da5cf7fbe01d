#pragma once

#include "orvane/classroomwindow/camera/praiserankingwidget.h"
#include "orvane/common/protocol/commands.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <memory>
#include <vector>

namespace OV {

class CameraContext;
class CameraView;
class PeerView;
class PraiseRankingWidget;
class ZoneFrameWrapper;

// What the classroom canvas does with camera tiles and the praise ranking: it adopts tiles
// that land on it, publishes the teacher's camera layout under room key 0x05000000, applies
// a received layout on every other client, scales its tiles when it is resized, and opens and
// closes the ranking for the room (key 0x07000000). The canvas is any widget; this object
// watches its resizes and lives as its child.
class CanvasPeerViewHost final : public QObject
{
    Q_OBJECT

public:
    static constexpr uint kCameraLayoutKey = 0x05000000;
    static constexpr uint kPraiseRankingKey = 0x07000000;
    // A class has a few dozen tiles at most; a layout beyond this is cut.
    static constexpr int kMaxLayoutEntries = 256;

    // The canvas of a participant's context (the program's when null), whose room must
    // outlive the host.
    explicit CanvasPeerViewHost(QWidget *canvas, CameraContext *context = nullptr);
    ~CanvasPeerViewHost() override;

    QWidget *canvas() const { return m_canvas; }
    CameraContext *context() const { return m_context; }
    // Connects the strip's hand-overs and the tile manager's registrations.
    void attachCameraView(CameraView *strip);
    // Only the tile manager's registrations, for a canvas whose window hands the strip's
    // tiles over itself.
    void followPeerViewManager();
    // The canvas hands the store's entries over itself from now on.
    void stopFollowingRoom();

    void reservePeerView(OV::PeerView *tile, bool inSync);
    void placePeerViewOnCanvas(OV::PeerView *tile, const QRect &geometry);
    void publishPeerViewStates(bool withState);
    UserCameraStateCmd buildUserCameraStateCmd(bool withState) const;
    void HandlePeerViewSyncCmd(std::shared_ptr<UserCameraStateCmd> cmd);
    void onNewPeerViewAdded(uint32_t uid, OV::PeerView *tile);
    void onRealTeacherAdded(uint32_t uid);
    // Room key/value notices (operation 1 set, 2 delete) and the join snapshot.
    void handleKeyValue(uint operation, uint key, const QByteArray &data);
    void handleKeyValueSnapshot(const QMap<uint, QByteArray> &entries);
    void HandleKVDelete(uint key);

    // The praise ranking: opened by the teacher's tool bar (fromRoom false) or by the key.
    void showPraiseRanking(bool fromRoom = false);
    void onPraiseRankingWidgetClosed();
    void closePraiseRanking();
    PraiseRankingWidget *praiseRanking() const { return m_ranking.data(); }
    void setReplayMode(bool replay) { m_replay = replay; }

    QList<uint> canvasUids() const { return m_tiles.keys(); }
    PeerView *canvasTile(uint uid) const { return m_tiles.value(uid).data(); }
    std::shared_ptr<UserCameraStateCmd> lastLayout() const { return m_lastLayout; }
    std::shared_ptr<UserCameraStateCmd> publishedLayout() const { return m_published; }
    bool isApplyingLayout() const { return m_applying; }

    // The rectangle of a layout entry on this canvas, kept inside it.
    QRect entryRect(const UserCameraState &entry) const;
    int pixelToLogicalX(int x) const;
    int pixelToLogicalY(int y) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void forget(PeerView *tile);
    void postTileLeft(PeerView *tile, const char *how);
    void onTileMoved(PeerView *tile);
    void canvasResized(const QSize &newSize, const QSize &oldSize);
    void raiseAll();
    std::shared_ptr<UserCameraStateCmd> bounded(const UserCameraStateCmd &cmd) const;
    const std::vector<unsigned> &roomUids() const;

    CameraContext *const m_context;
    QPointer<QWidget> m_canvas;
    ZoneFrameWrapper *m_room;
    QMap<uint, QPointer<PeerView>> m_tiles;
    std::shared_ptr<UserCameraStateCmd> m_lastLayout;
    std::shared_ptr<UserCameraStateCmd> m_published;
    QPointer<PraiseRankingWidget> m_ranking;
    QSize m_size;
    bool m_applying = false;
    bool m_replay = false;
    // The room's uids, sorted; read again after anyone joins or leaves.
    mutable std::vector<unsigned> m_roomUids;
    mutable bool m_roomUidsRead = false;

    Q_DISABLE_COPY(CanvasPeerViewHost)
};

} // namespace OV
