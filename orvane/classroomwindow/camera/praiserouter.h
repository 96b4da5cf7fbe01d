#pragma once

#include <QHash>
#include <QObject>

namespace OV {

class CameraContext;
class ZoneFrameWrapper;

// Carries the room's praises to the tiles until the classroom window does: received praise
// commands go to the wrapper with their room-reported sender, and every praise the wrapper
// reports (the local one included) counts against the lesson and plays on the praised tile.
class PraiseRouter final : public QObject
{
    Q_OBJECT

public:
    // The praised tiles are those of the context's registry (the program's when null).
    explicit PraiseRouter(ZoneFrameWrapper *room, QObject *parent = nullptr, CameraContext *context = nullptr);
    ~PraiseRouter() override;

    // Praises counted per uid since the router started.
    int praisesOf(uint uid) const;

signals:
    void userPraised(uint uid, int count);

private:
    void onCtrlMessage(uint sender, const QByteArray &text);
    void onUserPraised(uint uid);

    ZoneFrameWrapper *m_room;
    CameraContext *m_context;
    QHash<uint, int> m_counts;

    Q_DISABLE_COPY(PraiseRouter)
};

} // namespace OV
