#pragma once

#include "orvane/classroomwindow/canvas/base/cache/coursewareinfo.h"
#include "orvane/common/protocol/commands.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVector>

#include <functional>
#include <memory>

namespace OV {

class BoardViewManager;
class CoursewareBaseWidget;
class CoursewareContext;
class ZoneFrameWrapper;

// The courseware windows of one participant and the routing of the room's courseware entries
// to them: a meta entry updates its window or has the factory make one (the counters follow,
// and a newer z-order comes to the front), a state goes to its window (a newer z-order brings
// it to the front), a board event to the window's board, and the deletion of a state key, of
// one courseware's board object or of a board object reaches the windows it names. The canvas
// feeds it; a participant without a canvas lets it follow its room (followRoom).
class CoursewareRoomRouter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(CoursewareRoomRouter)

public:
    // Makes the window of a meta entry the participant has no window of; null: none.
    using Factory = std::function<CoursewareBaseWidget *(const CoursewareInfo &info)>;
    // A state key was deleted for an open window. Without one the window is hidden and forgotten.
    using CloseHandler = std::function<void(ushort id)>;
    // A board event for no open window (an answer sheet's board); true when it was taken.
    using OrphanBoardEventHandler = std::function<bool(const std::shared_ptr<BaseCmd> &cmd)>;

    enum class Ownership { Owned, NotOwned };

    explicit CoursewareRoomRouter(CoursewareContext *context, QObject *parent = nullptr);
    ~CoursewareRoomRouter() override;

    // Listens to the participant's store changes and graph data from now on (neither owned).
    void followRoom(ZoneFrameWrapper *room, BoardViewManager *manager);

    void setFactory(Factory factory) { m_factory = std::move(factory); }
    void setCloseHandler(CloseHandler handler) { m_closeHandler = std::move(handler); }
    void setOrphanBoardEventHandler(OrphanBoardEventHandler handler) { m_orphanHandler = std::move(handler); }

    // The rights given to every window and to every description built from a meta entry.
    void setRights(bool operable, bool writable);
    bool operable() const { return m_operable; }
    bool writable() const { return m_writable; }

    // Routes the window's entries to it from now on; an owned window is deleted with the
    // router. A window with the same id is replaced (and deleted when it was owned).
    void addWindow(CoursewareBaseWidget *window, Ownership ownership = Ownership::NotOwned);
    // Forgets the window; the caller owns it from now on.
    CoursewareBaseWidget *takeWindow(ushort id);
    CoursewareBaseWidget *window(ushort id) const { return m_windows.value(id).data(); }
    // By id.
    QList<CoursewareBaseWidget *> windows() const;
    int windowCount() const { return windows().size(); }
    // The window with the highest z-order; between equal ones the lower id.
    CoursewareBaseWidget *topWindow() const;
    CoursewareBaseWidget *front() const { return m_front.data(); }
    void bringToFront(CoursewareBaseWidget *window);
    void clearFront() { m_front = nullptr; }

    // The entries, parsed.
    void handleCommand(const std::shared_ptr<BaseCmd> &cmd);
    void handleMeta(const CWMetaSyncCmd &meta);
    void handleState(const std::shared_ptr<BaseCmd> &cmd);
    // True when the key names courseware entries (state, board object of one courseware,
    // board object), whether or not a window was affected.
    bool handleDelete(uint key);
    void handleStoreChange(uint operation, uint key, const QByteArray &value);

    // What reached the windows, for the tests' checks.
    int statesRouted() const { return m_statesRouted; }
    int echoesDropped() const { return m_echoesDropped; }

signals:
    void frontChanged(OV::CoursewareBaseWidget *window);

private:
    CoursewareContext *m_context;
    Factory m_factory;
    CloseHandler m_closeHandler;
    OrphanBoardEventHandler m_orphanHandler;
    bool m_operable = false;
    bool m_writable = false;
    QMap<ushort, QPointer<CoursewareBaseWidget>> m_windows;
    QVector<QPointer<CoursewareBaseWidget>> m_owned;
    QPointer<CoursewareBaseWidget> m_front;
    int m_statesRouted = 0;
    int m_echoesDropped = 0;
};

} // namespace OV
