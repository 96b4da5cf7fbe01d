#pragma once

#include "orvane/classroomwindow/board/boardviewmanager.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSize>

namespace OV {

class BoardGlobalData;
class ZoneFrameWrapper;

// Everything a board knows of its participant, handed from the view to its scene and from the
// scene to its items: the participant's room wrapper (users, store writes, id and z requests,
// graph records), its board settings (its uid among them), its view manager, and the canvas
// size that logical units are measured against. Board code reaches none of these in any other
// way, so several participants' boards can live in one process.
//
// defaultContext() is the program's: ZoneFrameWrapper::instance(), BoardGlobalData::instance()
// and the canvas size of the classroom vocabulary (OV::setCanvasSize).
class BoardContext final : public QObject
{
    Q_OBJECT

public:
    static BoardContext *defaultContext();

    // A participant's context: its wrapper (not owned) and uid; the context makes and owns
    // the participant's settings. The canvas size starts at 0 × 0 (conversions unchanged).
    BoardContext(ZoneFrameWrapper *room, int localUid, QObject *parent = nullptr);
    ~BoardContext() override;

    ZoneFrameWrapper *room() const;
    BoardGlobalData *globalData() const { return m_data; }
    int localUid() const;

    // Not owned; null until a manager is set.
    BoardViewManager *viewManager() const { return m_viewManager.data(); }
    void setViewManager(BoardViewManager *manager) { m_viewManager = manager; }

    // The canvas in pixels; an axis of 0 leaves that axis of every conversion unchanged.
    void setCanvasSize(const QSize &size);
    QSize canvasSize() const;

    // The only two conversions between page points (pixels from the top-left of a page) and
    // the logical canvas of 19200 × 10800 units, x by width / 19200 and y by height / 10800.
    // A received pair of negative values is a marker and is returned as it is.
    QPointF logicalToPagePoint(const QPointF &logical) const;
    QPointF pagePointToLogical(const QPointF &pagePoint) const;

    // The folder (with a trailing separator) that files downloaded for this participant's
    // boards are cached in: the one set, else the logged-in user's courseware cache; empty
    // without either.
    QString coursewareCacheDir() const;
    void setCoursewareCacheDir(const QString &folder);

    // What the classroom window does with the room's atomic-id notices: type 0 writes the
    // id-range tag under the board-object key of its base and makes (base, limit) the local
    // range; any other type gives base as a z value to the oldest waiting object.
    void handleAtomicIdNotice(uint type, uint base, uint limit);

private:
    BoardContext();
    Q_DISABLE_COPY(BoardContext)

    bool m_processWide = false;
    QPointer<ZoneFrameWrapper> m_room;
    BoardGlobalData *m_data = nullptr;
    // Guarded: views unregister in their destructors, which may run after the manager went.
    QPointer<BoardViewManager> m_viewManager;
    QSize m_canvasSize;
    QString m_cacheDir;
};

} // namespace OV
