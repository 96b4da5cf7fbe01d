#pragma once

#include <QByteArray>
#include <QHash>
#include <QMultiMap>
#include <QObject>
#include <QPointer>

#include <array>
#include <deque>

namespace OV {

class BoardContext;
class BoardView;

// How many records of boards without a ready view are kept, per board and for all boards;
// past a bound the oldest record goes (logged once until the board's records are replayed).
struct BoardPendingLimits
{
    int inkPerBoard = 1000000;
    int inkTotal = 2000000;
    int erasePerBoard = 200000;
    int eraseTotal = 400000;
};

// The registry of one participant's board views by board id. Every graph record goes to the
// ready view of its board; ink and erase records of a board whose view is missing or not
// ready wait and are replayed, without the erased strokes, when the view says it is ready.
// It also holds the tool mode every view gets. GUI thread only.
class BoardViewManager final : public QObject
{
    Q_OBJECT

public:
    // The program's manager, over the default board context (which it is set on).
    static BoardViewManager *instance();

    // A participant's manager; the context (not owned) must outlive it. Not set on the
    // context: the caller does that.
    explicit BoardViewManager(BoardContext *context, QObject *parent = nullptr);
    ~BoardViewManager() override;

    BoardContext *boardContext() const { return m_context; }

    // The view gets the tool mode and is stored under its board id (replacing the view held
    // there); its ready() replays the board's waiting records.
    void registerView(BoardView *view);
    // Removes the view's own entry only: a newer view of the same board stays registered.
    void unregisterView(BoardView *view);
    BoardView *view(quint16 boardId) const;
    QList<BoardView *> views() const;

    int toolMode() const { return m_toolMode; }
    void setToolMode(int mode);
    // Forgets every view and waiting record; the tool mode stays.
    void clear();

    // A live record in its in-memory form (ink widened to 34 bytes) and the room's sender
    // uid. An erase counts only from the stroke's writer or a teacher.
    void dispatchGraphEvent(const QByteArray &record, uint senderUid);
    // The room's graph data as it arrived: ink widened with the sender as writer, then
    // dispatched. Malformed records are logged and dropped.
    void receiveGraphData(uint senderUid, const QByteArray &bytes);
    // The join snapshot: the room's kept records by writer uid. Erased strokes are left out,
    // the local stroke serial continues after the local user's highest.
    void applyGraphSnapshot(const QMultiMap<qint32, QByteArray> &snapshot);

    void setPendingLimits(const BoardPendingLimits &limits) { m_limits = limits; }
    const BoardPendingLimits &pendingLimits() const { return m_limits; }
    int pendingInkCount(quint16 boardId) const;
    int pendingEraseCount(quint16 boardId) const;
    int pendingInkTotal() const { return m_inkTotal; }
    int pendingEraseTotal() const { return m_eraseTotal; }

public slots:
    // The sender must be a registered view; its board's waiting records are replayed once.
    void processPendingGraphEvents();

signals:
    // After a view was stored under its board id (whoever keeps board events for the board
    // can hand them over once it is ready).
    void viewRegistered(OV::BoardView *view);

private:
    struct PendingInk
    {
        quint64 sequence;
        std::array<char, 34> bytes;
    };
    struct PendingErase
    {
        quint64 sequence;
        quint64 uniqueId;
    };
    struct PendingBoard
    {
        std::deque<PendingInk> ink;
        std::deque<PendingErase> erase;
        bool inkDropLogged = false;
        bool eraseDropLogged = false;
    };

    BoardView *readyView(quint16 boardId) const;
    void keepInk(quint16 boardId, const char *wide);
    void keepErase(quint16 boardId, quint64 uniqueId);
    void dropOldestInk();
    void dropOldestErase();
    bool senderMayErase(uint senderUid, quint64 uniqueId) const;

    BoardContext *m_context;
    int m_toolMode = 0;
    QHash<quint16, QPointer<BoardView>> m_views;
    QHash<quint16, PendingBoard> m_pending;
    BoardPendingLimits m_limits;
    int m_inkTotal = 0;
    int m_eraseTotal = 0;
    quint64 m_sequence = 0;
    bool m_totalInkDropLogged = false;
    bool m_totalEraseDropLogged = false;
};

} // namespace OV
