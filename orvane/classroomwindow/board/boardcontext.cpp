/*
 * Supplies board code with its room, local uid, canvas size, object id range and courseware
 * folder. The default context works on process-wide state, while a context made for a room keeps
 * its own data and canvas size, and m_processWide picks between the two. Point conversions read
 * the canvas size at each call, so a new size applies from the next conversion on.
 */
#include "orvane/classroomwindow/board/boardcontext.h"

#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/protocol/commands.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QDir>

namespace OV {

namespace {

// One axis: v × to / from, or v itself while the canvas axis is 0.
double scaleAxis(double v, int to, int from)
{
    if (to <= 0 || from <= 0)
        return v;
    // With to 800 and from 1000, 500 becomes 400.
    return v * to / from;
}

} // namespace

BoardContext *BoardContext::defaultContext()
{
    static BoardContext context;
    return &context;
}

BoardContext::BoardContext()
    : QObject(nullptr)
    , m_processWide(true)
    , m_data(BoardGlobalData::instance())
{
}

BoardContext::BoardContext(ZoneFrameWrapper *room, int localUid, QObject *parent)
    : QObject(parent)
    , m_room(room)
    , m_data(new BoardGlobalData(room, localUid, this))
{
}

BoardContext::~BoardContext() = default;

ZoneFrameWrapper *BoardContext::room() const
{
    return m_processWide ? ZoneFrameWrapper::instance() : m_room.data();
}

int BoardContext::localUid() const
{
    return m_data->localUid();
}

void BoardContext::setCanvasSize(const QSize &size)
{
    if (m_processWide)
        OV::setCanvasSize(size.width(), size.height());
    else
        m_canvasSize = size;
}

QSize BoardContext::canvasSize() const
{
    return m_processWide ? QSize(canvasWidth(), canvasHeight()) : m_canvasSize;
}

QPointF BoardContext::logicalToPagePoint(const QPointF &logical) const
{
    // A point negative on both axes, such as (-1, -1), passes through unscaled; with one negative
    // axis it is scaled like any other.
    if (logical.x() < 0 && logical.y() < 0)
        return logical;
    const QSize canvas = canvasSize();
    return QPointF(scaleAxis(logical.x(), canvas.width(), kLogicalCanvasWidth),
                   scaleAxis(logical.y(), canvas.height(), kLogicalCanvasHeight));
}

QPointF BoardContext::pagePointToLogical(const QPointF &pagePoint) const
{
    const QSize canvas = canvasSize();
    return QPointF(scaleAxis(pagePoint.x(), kLogicalCanvasWidth, canvas.width()),
                   scaleAxis(pagePoint.y(), kLogicalCanvasHeight, canvas.height()));
}

void BoardContext::handleAtomicIdNotice(uint type, uint base, uint limit)
{
    // The type decides what base means: for 0 it opens an id range that ends at limit, otherwise
    // it is a z-order value and limit goes unused.
    if (type != 0) {
        m_data->applyZOrder(int(base));
        return;
    }
    // The tag tells every participant whose range this is; the first id handed out is
    // base + 1, so no object shares the tag's key.
    BoardTagSyncEvent tag;
    tag.object_id = qint16(base);
    tag.creator_id = qint32(localUid());
    tag.base = qint32(base);
    tag.limit = qint32(limit);
    tag.cw_id = 0;
    // Without a room no tag is written, but the range is still taken over.
    if (ZoneFrameWrapper *r = room())
        r->KVSet(boardObjectKey(int(base)), &tag);
    m_data->setObjectIdRange(int(base), int(limit));
}

QString BoardContext::coursewareCacheDir() const
{
    // A folder set here wins over the session's; with neither the result is empty.
    if (!m_cacheDir.isEmpty())
        return m_cacheDir;
    const CurrentUserSession *session = CurrentUserSession::instance();
    return session ? session->coursewareCacheDir() : QString();
}

void BoardContext::setCoursewareCacheDir(const QString &folder)
{
    m_cacheDir = folder;
    // The folder gets a closing separator, so "/tmp/cw" becomes "/tmp/cw/". An empty one stays
    // empty, as that is what makes coursewareCacheDir fall back to the session.
    if (!m_cacheDir.isEmpty() && !m_cacheDir.endsWith(QLatin1Char('/'))
        && !m_cacheDir.endsWith(QDir::separator()))
        m_cacheDir += QLatin1Char('/');
}

} // namespace OV
