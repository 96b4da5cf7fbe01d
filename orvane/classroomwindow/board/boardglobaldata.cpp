/*
 * Holds the current text and pen settings, deals out object ids from a range it is given, and
 * pairs queued objects with z values in order of arrival. Ids and z values follow the same
 * pattern: a request or a queue entry is made first, and a later setObjectIdRange() or
 * applyZOrder() completes it. Questions about users go through room() to its zone frame and come
 * back empty when either is null. The free functions at the end convert colours, pen widths,
 * points and mouse positions.
 */
#include "orvane/classroomwindow/board/boardglobaldata.h"

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardstandardobject.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QCoreApplication>
#include <QFile>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QHash>
#include <QScrollBar>

#include <cmath>
#include <map>

namespace OV {

namespace {

constexpr int kDefaultTextSize = 50;
constexpr int kDefaultWritingWidth = 4;
// Indexes kPalette, so new texts and strokes start in "#3381FF"; resetForTheme(true) takes index
// 1, "#EC3450", instead.
constexpr int kDefaultColorIndex = 2;
constexpr int kFirstThemeColorIndex = 1;
// Caps nextObjectId() even when a range's limit is higher, so an id handed out fits 16 unsigned
// bits.
constexpr int kLargestObjectId = 0xFFFF;
// "AI.txt" is a short list of labels for a combo box; a huge or binary file yields at most
// this much.
constexpr qint64 kAiFileMaxBytes = 1 << 20;
// Blank lines count towards this as well, because loadAiItems() keeps them as empty labels.
constexpr int kAiMaxLabels = 1000;
constexpr qint64 kAiLabelMaxBytes = 1024;
constexpr int kClampMarginPx = 10;

const char *const kPalette[kBoardPaletteSize] = {
    "#000000", "#EC3450", "#3381FF", "#1D1E20", "#48BD32", "#A429CA",
};

// Both directions of kPalette, filled in one loop so that they can't disagree. The six colours are
// distinct; a repeated one would make byRgba keep only its last index.
struct PaletteTables {
    QHash<int, QColor> byIndex;
    QHash<QRgb, int> byRgba;
    PaletteTables()
    {
        for (int i = 0; i < kBoardPaletteSize; ++i) {
            const QColor c(QLatin1String(kPalette[i]));
            byIndex.insert(i, c);
            byRgba.insert(c.rgba(), i);
        }
    }
};

const PaletteTables &palette()
{
    static const PaletteTables tables;
    return tables;
}

const int kLevelWidths[] = {2, 4, 8, 14};

} // namespace

// --- settings object -----------------------------------------------------------------------

BoardGlobalData *BoardGlobalData::instance()
{
    static BoardGlobalData data;
    return &data;
}

// m_room and m_localUid keep their defaults here and are not read, since room() and localUid()
// branch on m_processWide first.
BoardGlobalData::BoardGlobalData()
    : QObject(nullptr)
    , m_textColor(boardColor(kDefaultColorIndex))
    , m_writingColor(boardColor(kDefaultColorIndex))
    , m_processWide(true)
{
}

// The room sits in a QPointer, so when it is destroyed before these settings room() gives null
// instead of a dangling pointer.
BoardGlobalData::BoardGlobalData(ZoneFrameWrapper *room, int localUid, QObject *parent)
    : QObject(parent)
    , m_textColor(boardColor(kDefaultColorIndex))
    , m_writingColor(boardColor(kDefaultColorIndex))
    , m_room(room)
    , m_localUid(localUid)
{
}

BoardGlobalData::~BoardGlobalData() = default;

ZoneFrameWrapper *BoardGlobalData::room() const
{
    return m_processWide ? ZoneFrameWrapper::instance() : m_room.data();
}

void BoardGlobalData::setTextColor(const QColor &color)
{
    // An equal colour emits nothing, so a slot that sets the same colour again can't loop.
    if (color == m_textColor)
        return;
    m_textColor = color;
    emit textColorChanged();
}

void BoardGlobalData::setWritingWidth(int width)
{
    if (width == m_writingWidth)
        return;
    m_writingWidth = width;
    emit writingWidthChanged();
}

void BoardGlobalData::setWritingColor(const QColor &color)
{
    if (color == m_writingColor)
        return;
    m_writingColor = color;
    emit writingColorChanged();
}

void BoardGlobalData::setObjectIdRange(int base, int limit)
{
    // base counts as already used: a range of 100 and 102 yields 101, then 102, then 0. Clearing
    // the flag lets the next used-up range be reported again.
    m_objectIdCurrent = base;
    m_objectIdLimit = limit;
    m_rangeRequested = false;
}

int BoardGlobalData::nextObjectId()
{
    if (!hasObjectIdRange())
        return 0;
    // Ids past the limit belong to other participants' ranges; handing them out would make
    // two objects share one store entry.
    const qint64 next = qint64(m_objectIdCurrent) + 1;
    // The sum is made in 64 bits, so a current id of 2147483647 can't overflow before it is
    // compared. The lower bound matters because 0 already means no id.
    if (next < 1 || next > m_objectIdLimit || next > kLargestObjectId) {
        if (!m_rangeRequested) {
            // Set before the call: if the room answered at once, setObjectIdRange() would clear
            // the flag, and setting it afterwards would block the next request.
            m_rangeRequested = true;
            if (ZoneFrameWrapper *r = room())
                r->requestObjectIdRange();
        }
        return 0;
    }
    m_objectIdCurrent = int(next);
    return m_objectIdCurrent;
}

void BoardGlobalData::requestZValue(QObject *object)
{
    if (!object)
        return;
    // This only queues; no request goes to the room from here. An object queued twice holds two
    // entries and receives two z values.
    m_zWaitingList.append(QPointer<QObject>(object));
    // An object removed from its board no longer wants a z value, though it is freed later.
    if (auto *boardObject = qobject_cast<BoardObject *>(object)) {
        // The lambda only compares the captured pointer with the entries and never dereferences
        // it. With this as the context object, the connection ends when these settings are
        // destroyed.
        connect(boardObject, &BoardObject::destroyed, this,
                [this, object] { removeWaiting(object); });
    }
}

// Takes out the first match only. Each requestZValue() for a BoardObject makes its own connection,
// so an object queued twice is cleared by two calls.
void BoardGlobalData::removeWaiting(QObject *object)
{
    for (int i = 0; i < m_zWaitingList.size(); ++i) {
        if (m_zWaitingList.at(i).data() == object) {
            m_zWaitingList.removeAt(i);
            return;
        }
    }
}

// Uses up one z value per live object. With a freed entry, A and B waiting, applyZOrder(7) drops
// the freed entry, gives 7 to A and leaves B for the next call. With nothing waiting, z is
// discarded.
void BoardGlobalData::applyZOrder(int z)
{
    while (!m_zWaitingList.isEmpty()) {
        const QPointer<QObject> entry = m_zWaitingList.takeFirst();
        // Freed with its layer or its scene: no destroyed() of its own was emitted.
        auto *object = qobject_cast<BoardStandardObject *>(entry.data());
        if (!object)
            continue;
        // The entry has left the queue and the z value is in place before modified() goes out, so
        // a listener reads the new value and may queue the object again.
        object->setZOrder(z);
        emit object->modified();
        return;
    }
}

int BoardGlobalData::zWaitingCount() const
{
    // Freed entries stay in the list until applyZOrder() reaches them, so the list's size can
    // exceed this count.
    int count = 0;
    for (const QPointer<QObject> &entry : m_zWaitingList) {
        if (entry)
            ++count;
    }
    return count;
}

QString BoardGlobalData::aiItemsFile() const
{
    if (!m_aiItemsFile.isEmpty())
        return m_aiItemsFile;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/AI.txt");
}

QStringList BoardGlobalData::aiItems()
{
    // A missing file or one without lines leaves the list empty, so the next call tries to read it
    // again.
    if (m_aiItems.isEmpty())
        loadAiItems();
    return m_aiItems;
}

void BoardGlobalData::loadAiItems()
{
    QFile file(aiItemsFile());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    qint64 total = 0;
    while (m_aiItems.size() < kAiMaxLabels && total < kAiFileMaxBytes) {
        QByteArray line = file.readLine(kAiLabelMaxBytes);
        // Only the end of the file yields an empty read; a blank line still holds its "\n".
        if (line.isEmpty())
            break;
        total += line.size();
        // The last line of a file may also lack its "\n"; atEnd() then ends the skipping at once.
        // A 3000-byte line gives one label of at most 1024 bytes, and the bytes skipped still
        // count towards the file limit.
        if (!line.endsWith('\n')) {
            // The rest of an over-long line is not a label of its own.
            while (!file.atEnd() && total < kAiFileMaxBytes) {
                const QByteArray rest = file.readLine(kAiLabelMaxBytes);
                total += rest.size();
                if (rest.isEmpty() || rest.endsWith('\n'))
                    break;
            }
        }
        m_aiItems.append(QString::fromLocal8Bit(line).trimmed());
    }
    file.close();
    // Loading replaces a label chosen earlier through setCurrentAiItem().
    if (!m_aiItems.isEmpty())
        m_currentAiItem = m_aiItems.first();
}

// --- users ---------------------------------------------------------------------------------

int BoardGlobalData::localUid() const
{
    if (!m_processWide)
        return m_localUid;
    const CurrentUserSession *session = CurrentUserSession::instance();
    return session ? session->uid() : 0;
}

// A failure gives a zeroed record instead of an error, so callers that test state bits read it as
// no permission.
BoardGlobalData::UserRecord BoardGlobalData::userRecord(int uid) const
{
    UserRecord record;
    ZoneFrameWrapper *r = room();
    RoomWire::IZoneFrame *frame = r ? r->zoneFrame() : nullptr;
    if (!frame)
        return record;
    RoomWire::UserInfo info;
    // -1 has to be caught before the cast below, which would turn it into uid 4294967295. The
    // frame's calls return 0 on success.
    if (uid == -1 || uid == localUid()) {
        if (frame->localUser(info) != 0)
            return record;
    } else if (frame->findUser(unsigned(uid), info) != 0) {
        return record;
    }
    record.state = info.state;
    record.identity = info.identity;
    return record;
}

QString BoardGlobalData::userName(int uid) const
{
    ZoneFrameWrapper *r = room();
    RoomWire::IZoneFrame *frame = r ? r->zoneFrame() : nullptr;
    if (!frame)
        return QString();
    RoomWire::UserInfo info;
    // Unlike in userRecord(), -1 is no alias for the local user here.
    if (uid == localUid() || frame->findUser(unsigned(uid), info) != 0)
        return QString();
    return QString::fromStdString(info.name);
}

bool BoardGlobalData::isTeacher(int uid) const
{
    return userRecord(uid).identity == RoomWire::kIdentityTeacher;
}

bool BoardGlobalData::isBoardAuthorised(int uid) const
{
    return (userRecord(uid).state & RoomWire::kStateBoard) != 0;
}

bool BoardGlobalData::canEditObjectsOf(int uid) const
{
    // -1 asks about the local user, not about uid: a teacher may edit everyone's objects, others
    // only their own.
    return isTeacher(-1) || uid == localUid();
}

void BoardGlobalData::reset()
{
    // The members are assigned directly, so no change signal goes out. Dropping the labels makes
    // the next aiItems() read the file afresh; the path from setAiItemsFile() is kept.
    m_textSize = kDefaultTextSize;
    m_writingWidth = kDefaultWritingWidth;
    m_textColor = boardColor(kDefaultColorIndex);
    m_writingColor = boardColor(kDefaultColorIndex);
    m_strokeSerial = 0;
    m_objectIdCurrent = -1;
    m_objectIdLimit = -1;
    m_rangeRequested = false;
    m_zWaitingList.clear();
    m_currentAiItem.clear();
    m_aiItems.clear();
}

void BoardGlobalData::resetForTheme(bool first)
{
    // Resets looks only; the stroke serial, the id range and the z queue carry on.
    m_textSize = kDefaultTextSize;
    m_writingWidth = kDefaultWritingWidth;
    const QColor c = boardColor(first ? kFirstThemeColorIndex : kDefaultColorIndex);
    m_textColor = c;
    m_writingColor = c;
}

// --- value tables --------------------------------------------------------------------------

QColor boardColor(int index)
{
    return palette().byIndex.value(index, QColor(QLatin1String(kPalette[0])));
}

int boardColorIndex(const QColor &color)
{
    // Alpha takes part in the match, so a half-transparent "#3381FF" gives 0. A result of 0 can
    // therefore mean black or no match.
    return palette().byRgba.value(color.rgba(), 0);
}

int boardPenWidthForLevel(int level)
{
    if (level < 1 || level > 4)
        return 0;
    return kLevelWidths[level - 1];
}

int boardPenLevelForWidth(int pixels)
{
    for (int i = 0; i < 4; ++i) {
        if (kLevelWidths[i] == pixels)
            return i + 1;
    }
    return 0;
}

double boardWidthFromByte(quint8 b)
{
    return double(b) / 250.0 * 4.0 * 5.0;
}

int boardWidthToByte(double w)
{
    // Undoes boardWidthFromByte() apart from the truncation: 2.0 gives 25, which reads back as
    // 2.0, while 2.05 gives 25.625 and is also cut to 25.
    const double b = w * 0.25 / 5.0 * 250.0;
    // The range is settled before the cast, because converting an out-of-range double to int is
    // undefined.
    if (!std::isfinite(b) || b <= 0.0)
        return 0;
    if (b >= 255.0)
        return 255;
    return int(b);
}

QPointF boardPointFromLogical(int x, int y)
{
    return BoardContext::defaultContext()->logicalToPagePoint(QPointF(x, y));
}

QGraphicsSceneMouseEvent *clampSceneMouseEvent(QGraphicsSceneMouseEvent *e)
{
    if (!e)
        return e;
    // For an event from a view, widget() is the viewport, so the view is its parent.
    QWidget *widget = e->widget();
    auto *view = widget ? qobject_cast<QGraphicsView *>(widget->parentWidget()) : nullptr;
    if (!view)
        return e;
    const QScrollBar *h = view->horizontalScrollBar();
    const QScrollBar *v = view->verticalScrollBar();
    // Scroll values serve as scene coordinates, which assumes a view without a scaling transform.
    // An 800 by 600 view scrolled to (0, 300) gives x 10 to 790 and y 310 to 890, so (805, 295)
    // becomes (790, 310).
    const QRectF visible = QRectF(h ? h->value() : 0, v ? v->value() : 0, view->width(),
                                  view->height())
                               .adjusted(kClampMarginPx, kClampMarginPx, -kClampMarginPx,
                                         -kClampMarginPx);
    const auto clamp = [&visible](QPointF p) {
        if (p.y() < visible.top())
            p.setY(visible.top());
        if (p.x() < visible.left())
            p.setX(visible.left());
        if (p.x() > visible.right())
            p.setX(visible.right());
        if (p.y() > visible.bottom())
            p.setY(visible.bottom());
        return p;
    };
    // The event is changed in place and the same pointer returned. Clamping both positions keeps
    // the movement between them inside the visible area too.
    e->setScenePos(clamp(e->scenePos()));
    e->setLastScenePos(clamp(e->lastScenePos()));
    return e;
}

} // namespace OV
