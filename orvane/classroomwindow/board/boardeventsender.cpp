/*
 * Moves one board's traffic to and from the room. Strokes, erasures and pointer moves signalled by
 * the scene become binary records that sendGraphData() stamps with the board id. Received records
 * pass through receivedRecord(), which widens ink, before applyGraphRecord() decodes them by kind
 * and draws them on the scene. Object events go to the room's store as text, and each accepted
 * write is remembered until takeOwnEcho() recognises its copy. The board id starts at 0 and goes
 * into every record and event sent, so it has to be set before anything is.
 */
#include "orvane/classroomwindow/board/boardeventsender.h"

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardgeometry.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardgraphrecords.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/commands.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QLoggingCategory>

#include <cmath>

namespace OV {

namespace {

Q_LOGGING_CATEGORY(lcSender, "ov.board.sender")

constexpr int kMaxUnechoedWrites = 64;
// Over all objects: a room that never hands writes back would otherwise keep 64 for each.
constexpr int kMaxUnechoedTotal = 4096;

qint32 logicalValue(double v)
{
    return boardLogicalValue(v);
}

} // namespace

BoardEventSender::BoardEventSender(BoardView *view)
    : QObject(view)
    , m_view(view)
    , m_scene(view ? view->boardScene() : nullptr)
{
    // The scene is taken once, at construction; without it nothing is sent on its behalf and
    // received records draw nothing.
    if (!m_scene)
        return;
    connect(m_scene, &BoardScene::writingWrited, this, &BoardEventSender::sendInkRecord);
    connect(m_scene, &BoardScene::writingErased, this,
            [this](qlonglong id) { sendEraseRecord(quint64(id)); });
    connect(m_scene, &BoardScene::pointerShow, this,
            [this] { sendPointerRecord(0, QPointF(-1, -1)); });
    connect(m_scene, &BoardScene::pointerHide, this,
            [this] { sendPointerRecord(0, QPointF(-2, -2)); });
    connect(m_scene, &BoardScene::pointerMove, this, &BoardEventSender::onPointerMove);
}

BoardEventSender::~BoardEventSender() = default;

bool BoardEventSender::sendGraphData(QByteArray record, bool keep)
{
    // A record shorter than the header has no place for the board id. The record is passed by
    // value, so stamping it leaves the caller's bytes unchanged.
    if (record.size() < kBoardRecordHeaderSize)
        return false;
    setBoardRecordBoardId(&record, m_boardId);
    ZoneFrameWrapper *room = m_view ? m_view->boardContext()->room() : nullptr;
    RoomWire::IZoneFrame *frame = room ? room->zoneFrame() : nullptr;
    if (!frame)
        return false;
    return frame->sendGraphData(keep ? 1 : 0, record.constData(), unsigned(record.size())) == 0;
}

int BoardEventSender::sendObjectEvent(qint16 objectId, BoardSyncEvent *event)
{
    if (!event)
        return -1;
    // The id has to be in place before serialising: the copy is recognised by its exact text, so a
    // field changed afterwards would keep the two from matching.
    event->cw_id = m_boardId;
    ZoneFrameWrapper *room = m_view ? m_view->boardContext()->room() : nullptr;
    // Serialised once: the same text is kept to recognise the room's copy.
    const QByteArray json = serializeCmd(event);
    const int result = room ? room->KVSet(boardObjectKey(objectId), json) : -1;
    // A refused write never comes back, so remembering it would only leave a stale entry waiting.
    if (result == 0) {
        if (m_unechoedTotal >= kMaxUnechoedTotal) {
            qCWarning(lcSender) << "[Board]" << m_unechoedTotal
                                << "writes wait for the room's copy; they are forgotten";
            // Forgetting is the price of the limit: copies of these writes that arrive later are
            // applied like anyone else's changes.
            m_unechoed.clear();
            m_unechoedTotal = 0;
        }
        QList<QByteArray> &unechoed = m_unechoed[objectId];
        // A room that never hands writes back must not make the list grow.
        if (unechoed.size() >= kMaxUnechoedWrites) {
            // The 65th waiting write of an object pushes out its oldest. m_unechoedTotal has to
            // follow each change to the lists, as it is counted by hand.
            unechoed.removeFirst();
            --m_unechoedTotal;
        }
        unechoed.append(json);
        ++m_unechoedTotal;
    }
    return result;
}

bool BoardEventSender::takeOwnEcho(const BoardSyncEvent &event)
{
    const auto it = m_unechoed.find(event.object_id);
    if (it == m_unechoed.end())
        return false;
    // With writes A, B and C waiting, the return of B gives index 1: A and B are erased, the total
    // falls by 2, and C goes on waiting. Two equal texts match the older one first, so the newer
    // still has its own copy to come.
    const int at = it->indexOf(serializeCmd(&event));
    if (at < 0)
        return false;
    it->erase(it->begin(), it->begin() + at + 1);
    m_unechoedTotal -= at + 1;
    if (it->isEmpty())
        m_unechoed.erase(it);
    return true;
}

int BoardEventSender::deleteObjectEvent(qint16 objectId)
{
    ZoneFrameWrapper *room = m_view ? m_view->boardContext()->room() : nullptr;
    return room ? room->KVDelete(boardObjectKey(objectId)) : -1;
}

void BoardEventSender::sendInkRecord(const BoardWritingData &segment)
{
    if (!m_view)
        return;
    BoardContext *context = m_view->boardContext();
    const BoardPagePoint from = m_view->sceneToPagePoint(segment.previousPoint, -1);
    // The end point is measured on the start point's page, because the record has a single page
    // field for both points.
    const BoardPagePoint to = m_view->sceneToPagePoint(segment.currentPoint, from.page);
    const QPointF a = context->pagePointToLogical(from.point);
    const QPointF b = context->pagePointToLogical(to.point);
    BoardInkRecord record;
    record.flags = quint8(segment.flags & 0xFF);
    record.page = qint16(from.page);
    record.color = quint8(boardColorIndex(segment.color));
    record.serial = segment.serial;
    record.x1 = logicalValue(a.x());
    record.y1 = logicalValue(a.y());
    record.x2 = logicalValue(b.x());
    record.y2 = logicalValue(b.y());
    record.width = boardInkWidthCode(segment.flags, segment.width);
    sendGraphData(record.encode(), true);
}

void BoardEventSender::sendEraseRecord(quint64 uniqueId)
{
    BoardEraseRecord record;
    record.uniqueId = uniqueId;
    sendGraphData(record.encode(), true);
}

void BoardEventSender::sendPointerRecord(int page, const QPointF &logical)
{
    BoardPointerRecord record;
    record.page = qint16(page);
    record.x = logicalValue(logical.x());
    record.y = logicalValue(logical.y());
    // Pointer positions are not kept by the room, unlike ink and erasures: a late joiner needs the
    // drawing, not the path the pointer took.
    sendGraphData(record.encode(), false);
}

void BoardEventSender::onPointerMove(const QPointF &scenePoint)
{
    if (!m_view)
        return;
    // A point outside the page on one side only, such as (-5, 300), goes out unchanged, since a
    // marker has both values negative.
    const BoardPagePoint page = m_view->sceneToPagePoint(scenePoint, -1);
    QPointF logical = m_view->boardContext()->pagePointToLogical(page.point);
    // A real position never reads as a show or hide marker.
    if (logical.x() < 0 && logical.y() < 0)
        logical = QPointF(0, 0);
    sendPointerRecord(page.page, logical);
}

void BoardEventSender::applyGraphRecord(const QByteArray &record)
{
    // A record whose decoding fails is dropped inside its branch; the warning below is for other
    // kinds. Ink is decoded in its wide form, so it must have gone through receivedRecord() first.
    switch (boardRecordKind(record)) {
    case BoardRecordPointer: {
        BoardPointerRecord r;
        if (BoardPointerRecord::decode(record, &r))
            applyPointerRecord(r);
        break;
    }
    case BoardRecordInk: {
        BoardInkRecord r;
        if (BoardInkRecord::decodeWide(record, &r))
            applyInkRecord(r);
        break;
    }
    case BoardRecordErase: {
        BoardEraseRecord r;
        if (BoardEraseRecord::decode(record, &r))
            applyEraseRecord(r);
        break;
    }
    default:
        qCWarning(lcSender) << "dropped a graph record of kind" << boardRecordKind(record)
                            << "with" << record.size() << "bytes";
        break;
    }
}

void BoardEventSender::applyPointerRecord(const BoardPointerRecord &record)
{
    if (!m_scene || !m_view)
        return;
    // The markers are compared as received, before any conversion, and their page is ignored.
    if (record.x == -1 && record.y == -1) {
        m_scene->showRemotePointer();
        return;
    }
    if (record.x == -2 && record.y == -2) {
        m_scene->hideRemotePointer();
        return;
    }
    BoardPagePoint page;
    page.page = record.page;
    page.point = m_view->boardContext()->logicalToPagePoint(QPointF(record.x, record.y));
    // Shown before each move, because a participant who joined late may never have received the
    // show marker.
    m_scene->showRemotePointer();
    m_scene->moveRemotePointer(m_view->pagePointToScene(page));
}

void BoardEventSender::applyInkRecord(const BoardInkRecord &record)
{
    if (m_scene)
        m_scene->applyInkRecord(record, true);
}

void BoardEventSender::applyEraseRecord(const BoardEraseRecord &record)
{
    if (m_scene)
        m_scene->applyEraseRecord(record);
}

QByteArray BoardEventSender::receivedRecord(uint senderUid, const QByteArray &bytes)
{
    // Only ink gains the sender's uid, taken from the argument rather than the record. It must be
    // widened exactly once, before applyGraphRecord() sees it.
    if (boardRecordKind(bytes) == BoardRecordInk)
        return widenBoardInkRecord(bytes, qint32(senderUid));
    return bytes;
}

} // namespace OV
