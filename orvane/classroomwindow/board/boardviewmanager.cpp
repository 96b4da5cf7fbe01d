/*
 * Routes graph records to the board views that draw them and holds ink and erases for boards that
 * can't draw yet. Live bytes enter through receiveGraphData, which widens ink and passes on to
 * dispatchGraphEvent; the join snapshot has its own path through applyGraphSnapshot. Ink goes to a
 * ready view or into m_pending, and processPendingGraphEvents empties a board's queues on its
 * view's ready signal. The queues and the two totals must change together, because the limits are
 * checked against the totals.
 */
#include "orvane/classroomwindow/board/boardviewmanager.h"

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardgraphrecords.h"
#include "orvane/classroomwindow/board/boardview.h"

#include <QLoggingCategory>
#include <QSet>

#include <cstring>
#include <limits>
#include <vector>

namespace OV {

namespace {

Q_LOGGING_CATEGORY(lcManager, "ov.board.views")

quint16 recordBoardId(const QByteArray &record)
{
    // The id is stored low byte first: 0x34 then 0x12 gives 0x1234. The record must have at least
    // four bytes, so its size is checked before this is called.
    return quint16(quint8(record.at(2)) | (quint8(record.at(3)) << 8));
}

} // namespace

BoardViewManager *BoardViewManager::instance()
{
    static BoardViewManager manager(BoardContext::defaultContext());
    static const bool installed = [] {
        BoardContext::defaultContext()->setViewManager(&manager);
        return true;
    }();
    Q_UNUSED(installed)
    return &manager;
}

BoardViewManager::BoardViewManager(BoardContext *context, QObject *parent)
    : QObject(parent)
    , m_context(context ? context : BoardContext::defaultContext())
{
}

BoardViewManager::~BoardViewManager() = default;

// --- views ---------------------------------------------------------------------------------

void BoardViewManager::registerView(BoardView *view)
{
    if (!view)
        return;
    view->setToolMode(m_toolMode);
    // The key is the view's id at this moment, so the id must be set before registering. The
    // QPointer turns null when the view is destroyed, hence the null tests wherever the entries
    // are read.
    m_views.insert(view->viewId(), QPointer<BoardView>(view));
    // Registering a view again must not make one ready signal run the replay twice.
    connect(view, &BoardView::ready, this, &BoardViewManager::processPendingGraphEvents,
            Qt::UniqueConnection);
    emit viewRegistered(view);
}

void BoardViewManager::unregisterView(BoardView *view)
{
    if (!view || m_views.isEmpty())
        return;
    disconnect(view, &BoardView::ready, this, &BoardViewManager::processPendingGraphEvents);
    // The search goes by pointer and not by viewId(), so it also finds the view under an id it had
    // earlier, and it leaves alone another view that took over its id.
    for (auto it = m_views.begin(); it != m_views.end();) {
        // A view freed without unregistering leaves a null entry behind: it goes too.
        if (it.value().data() == view || it.value().isNull())
            it = m_views.erase(it);
        else
            ++it;
    }
}

BoardView *BoardViewManager::view(quint16 boardId) const
{
    return m_views.value(boardId).data();
}

QList<BoardView *> BoardViewManager::views() const
{
    QList<BoardView *> out;
    for (const QPointer<BoardView> &v : m_views) {
        if (v)
            out.append(v.data());
    }
    return out;
}

BoardView *BoardViewManager::readyView(quint16 boardId) const
{
    BoardView *v = view(boardId);
    return v && v->isReady() ? v : nullptr;
}

void BoardViewManager::setToolMode(int mode)
{
    m_toolMode = mode;
    for (const QPointer<BoardView> &v : qAsConst(m_views)) {
        if (v)
            v->setToolMode(mode);
    }
}

void BoardViewManager::clear()
{
    for (const QPointer<BoardView> &v : qAsConst(m_views)) {
        if (v)
            disconnect(v.data(), &BoardView::ready, this,
                       &BoardViewManager::processPendingGraphEvents);
    }
    m_views.clear();
    m_pending.clear();
    // The totals restart with the emptied queues. m_sequence runs on, since only the order of its
    // numbers matters.
    m_inkTotal = 0;
    m_eraseTotal = 0;
    m_totalInkDropLogged = false;
    m_totalEraseDropLogged = false;
}

// --- live records --------------------------------------------------------------------------

void BoardViewManager::receiveGraphData(uint senderUid, const QByteArray &bytes)
{
    if (boardRecordKind(bytes) != BoardRecordInk) {
        dispatchGraphEvent(bytes, senderUid);
        return;
    }
    // The writer put into the widened record is the uid the room reports as the sender. An empty
    // result means the record couldn't be widened, and it ends here.
    const QByteArray wide = widenBoardInkRecord(bytes, qint32(senderUid));
    if (!wide.isEmpty())
        dispatchGraphEvent(wide, senderUid);
}

bool BoardViewManager::senderMayErase(uint senderUid, quint64 uniqueId) const
{
    // The low 32 bits of a stroke id are compared with the sender: uid 7 may erase stroke
    // 0x0000000500000007, whatever the high half holds.
    if (quint32(uniqueId) == senderUid)
        return true;
    const BoardGlobalData *data = m_context->globalData();
    if (int(senderUid) == data->localUid())
        return data->isTeacher(-1);
    // -1 asks about the local user: no remote uid may pass for it.
    return int(senderUid) != -1 && data->isTeacher(int(senderUid));
}

void BoardViewManager::dispatchGraphEvent(const QByteArray &record, uint senderUid)
{
    if (record.size() < kBoardRecordHeaderSize) {
        qCWarning(lcManager) << "dropped a graph record of" << record.size() << "bytes";
        return;
    }
    const quint8 kind = boardRecordKind(record);
    const quint16 boardId = recordBoardId(record);
    if (kind == BoardRecordErase) {
        BoardEraseRecord erase;
        if (!BoardEraseRecord::decode(record, &erase)) {
            qCWarning(lcManager) << "dropped an erase record of" << record.size() << "bytes";
            return;
        }
        // Checked before choosing between showing and keeping, so a waiting erase has already
        // passed; PendingErase holds no sender to check at replay.
        if (!senderMayErase(senderUid, erase.uniqueId)) {
            qCWarning(lcManager) << "dropped an erase of stroke" << erase.uniqueId << "from"
                                 << senderUid << "who neither wrote it nor teaches";
            return;
        }
        if (BoardView *v = readyView(boardId))
            v->handleGraphRecord(record);
        else
            keepErase(boardId, erase.uniqueId);
        return;
    }
    if (kind == BoardRecordInk) {
        // keepInk copies a fixed 34 bytes from this buffer, so a shorter record has to stop here.
        if (record.size() < kBoardInkRecordWideSize) {
            qCWarning(lcManager) << "dropped an ink record of" << record.size() << "bytes";
            return;
        }
        if (BoardView *v = readyView(boardId))
            v->handleGraphRecord(record);
        else
            keepInk(boardId, record.constData());
        return;
    }
    if (kind == BoardRecordPointer) {
        // A pointer is only worth showing now.
        if (BoardView *v = readyView(boardId))
            v->handleGraphRecord(record);
        return;
    }
    qCWarning(lcManager) << "dropped a graph record of unknown kind" << kind << "for board"
                         << boardId;
}

// --- waiting records -----------------------------------------------------------------------

void BoardViewManager::keepInk(quint16 boardId, const char *wide)
{
    PendingBoard &board = m_pending[boardId];
    // Records arrive one at a time, so dropping one makes room: with inkPerBoard 3 and three
    // waiting, the oldest goes and the new one makes three again. An empty queue already at its
    // limit means a limit of zero or less, and nothing is kept.
    if (int(board.ink.size()) >= m_limits.inkPerBoard) {
        if (board.ink.empty())
            return;
        if (!board.inkDropLogged) {
            qCWarning(lcManager) << "board" << boardId << "holds" << board.ink.size()
                                 << "waiting ink records: the oldest are dropped";
            board.inkDropLogged = true;
        }
        board.ink.pop_front();
        // Lowered at once, so the check of the total below sees the freed place and doesn't drop a
        // second record needlessly.
        --m_inkTotal;
    }
    if (m_inkTotal >= m_limits.inkTotal) {
        if (!m_totalInkDropLogged) {
            qCWarning(lcManager) << "boards hold" << m_inkTotal
                                 << "waiting ink records: the oldest are dropped";
            m_totalInkDropLogged = true;
        }
        // The oldest record may belong to another board. The total can still be at its limit
        // afterwards, if the limit is zero or was lowered below what is held; then the new record
        // is left out instead.
        dropOldestInk();
        if (m_inkTotal >= m_limits.inkTotal)
            return;
    }
    PendingInk entry;
    // One counter serves all boards, which gives the fronts of their separate queues an order that
    // dropOldestInk can compare.
    entry.sequence = ++m_sequence;
    std::memcpy(entry.bytes.data(), wide, entry.bytes.size());
    m_pending[boardId].ink.push_back(entry);
    ++m_inkTotal;
}

void BoardViewManager::keepErase(quint16 boardId, quint64 uniqueId)
{
    PendingBoard &board = m_pending[boardId];
    if (int(board.erase.size()) >= m_limits.erasePerBoard) {
        if (board.erase.empty())
            return;
        if (!board.eraseDropLogged) {
            qCWarning(lcManager) << "board" << boardId << "holds" << board.erase.size()
                                 << "waiting erase records: the oldest are dropped";
            board.eraseDropLogged = true;
        }
        board.erase.pop_front();
        --m_eraseTotal;
    }
    if (m_eraseTotal >= m_limits.eraseTotal) {
        if (!m_totalEraseDropLogged) {
            qCWarning(lcManager) << "boards hold" << m_eraseTotal
                                 << "waiting erase records: the oldest are dropped";
            m_totalEraseDropLogged = true;
        }
        dropOldestErase();
        if (m_eraseTotal >= m_limits.eraseTotal)
            return;
    }
    m_pending[boardId].erase.push_back(PendingErase{++m_sequence, uniqueId});
    ++m_eraseTotal;
}

// Each queue is in order of arrival, so its front is its oldest and comparing the fronts is
// enough: of fronts 12, 5 and 9, the one with 5 goes. With no ink waiting, nothing changes.
void BoardViewManager::dropOldestInk()
{
    PendingBoard *oldest = nullptr;
    quint64 first = std::numeric_limits<quint64>::max();
    for (PendingBoard &board : m_pending) {
        if (!board.ink.empty() && board.ink.front().sequence < first) {
            first = board.ink.front().sequence;
            oldest = &board;
        }
    }
    if (oldest) {
        oldest->ink.pop_front();
        --m_inkTotal;
    }
}

void BoardViewManager::dropOldestErase()
{
    PendingBoard *oldest = nullptr;
    quint64 first = std::numeric_limits<quint64>::max();
    for (PendingBoard &board : m_pending) {
        if (!board.erase.empty() && board.erase.front().sequence < first) {
            first = board.erase.front().sequence;
            oldest = &board;
        }
    }
    if (oldest) {
        oldest->erase.pop_front();
        --m_eraseTotal;
    }
}

int BoardViewManager::pendingInkCount(quint16 boardId) const
{
    const auto it = m_pending.constFind(boardId);
    return it == m_pending.constEnd() ? 0 : int(it->ink.size());
}

int BoardViewManager::pendingEraseCount(quint16 boardId) const
{
    const auto it = m_pending.constFind(boardId);
    return it == m_pending.constEnd() ? 0 : int(it->erase.size());
}

void BoardViewManager::processPendingGraphEvents()
{
    // sender() is set only while a signal is being delivered, so a plain call from elsewhere ends
    // here.
    auto *v = qobject_cast<BoardView *>(sender());
    if (!v)
        return;
    const quint16 boardId = v->viewId();
    // Records wait for the board's registered view, not for one it replaced.
    if (view(boardId) != v)
        return;
    const auto it = m_pending.find(boardId);
    if (it == m_pending.end())
        return;
    // Taken out first: a replay that reaches the manager again finds nothing twice.
    PendingBoard board = std::move(it.value());
    m_pending.erase(it);
    // The whole board leaves the totals here, so strokes skipped below need no counting of their
    // own.
    m_inkTotal -= int(board.ink.size());
    m_eraseTotal -= int(board.erase.size());
    if (board.ink.empty())
        return;
    // The replay tests ids and ignores sequence numbers, so an erase removes its stroke's segments
    // whether they were queued before it or after it.
    QSet<quint64> erased;
    erased.reserve(int(board.erase.size()));
    for (const PendingErase &e : board.erase)
        erased.insert(e.uniqueId);
    BoardInkRecord record;
    for (const PendingInk &ink : board.ink) {
        if (!BoardInkRecord::readWide(ink.bytes.data(), int(ink.bytes.size()), &record))
            continue;
        if (erased.contains(record.uniqueId()))
            continue;
        v->replayInkRecord(record);
    }
}

// --- join snapshot -------------------------------------------------------------------------

void BoardViewManager::applyGraphSnapshot(const QMultiMap<qint32, QByteArray> &snapshot)
{
    const int localUid = m_context->globalData()->localUid();
    qint32 maxSerial = 0;
    // Ink is collected first and drawn later, because an erase can follow its ink in the map and
    // the set of erased ids must be complete before drawing.
    std::vector<std::array<char, 34>> ink;
    ink.reserve(size_t(snapshot.size()));
    QSet<quint64> erased;
    int dropped = 0;
    for (auto it = snapshot.constBegin(); it != snapshot.constEnd(); ++it) {
        const QByteArray &stored = it.value();
        switch (boardRecordKind(stored)) {
        case BoardRecordInk: {
            std::array<char, 34> wide;
            if (!widenBoardInkRecord(stored.constData(), stored.size(), it.key(), wide.data())) {
                ++dropped;
                break;
            }
            // This runs before erased strokes are filtered out, so they count towards the highest
            // serial too. Own serials 3, 8 and 5 give 8; without own ink it stays 0.
            if (it.key() == localUid) {
                BoardInkRecord r;
                if (BoardInkRecord::readWide(wide.data(), int(wide.size()), &r)
                    && r.serial > maxSerial) {
                    maxSerial = r.serial;
                }
            }
            ink.push_back(wide);
            break;
        }
        case BoardRecordErase: {
            BoardEraseRecord erase;
            if (BoardEraseRecord::decode(stored, &erase))
                erased.insert(erase.uniqueId);
            else
                ++dropped;
            break;
        }
        default:
            ++dropped;
            break;
        }
    }
    if (dropped > 0)
        qCWarning(lcManager) << "dropped" << dropped << "malformed records of the join snapshot";
    m_context->globalData()->setStrokeSerial(maxSerial);

    // Writers in descending uid order, each writer's records in the order the room kept them.
    BoardInkRecord record;
    // QMultiMap walks keys upward but, under one key, from the newest insertion to the oldest;
    // going backwards reverses both. Uid 4 with A then B, and uid 9 with C, are collected as B, A,
    // C and drawn as C, A, B.
    for (auto it = ink.rbegin(); it != ink.rend(); ++it) {
        if (!BoardInkRecord::readWide(it->data(), int(it->size()), &record))
            continue;
        if (erased.contains(record.uniqueId()))
            continue;
        const quint16 boardId = quint16(record.boardId);
        if (BoardView *v = readyView(boardId))
            v->replayInkRecord(record);
        else
            keepInk(boardId, it->data());
    }
}

} // namespace OV
