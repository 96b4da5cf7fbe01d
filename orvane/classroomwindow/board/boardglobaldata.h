#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QString>
#include <QStringList>

class QGraphicsSceneMouseEvent;

namespace OV {

class ZoneFrameWrapper;

// The whiteboard settings of one participant: what new texts and strokes look like, the serial
// of the next stroke, the participant's share of the room's object ids, the objects waiting for
// a z value from the room, the sample labels of "AI.txt", and the questions board code asks
// about room users. The program has one (instance(), over the process's room wrapper and the
// logged-in user); a test makes one per participant. GUI thread only.
class BoardGlobalData final : public QObject
{
    Q_OBJECT

public:
    static BoardGlobalData *instance();

    // A participant's settings: its room wrapper (not owned; may be null) and its uid.
    BoardGlobalData(ZoneFrameWrapper *room, int localUid, QObject *parent = nullptr);
    ~BoardGlobalData() override;

    ZoneFrameWrapper *room() const;

    int textSize() const { return m_textSize; }
    void setTextSize(int size) { m_textSize = size; }
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    int writingWidth() const { return m_writingWidth; }
    void setWritingWidth(int width);
    QColor writingColor() const { return m_writingColor; }
    void setWritingColor(const QColor &color);

    // The first stroke after start or a reset gets 1.
    int nextStrokeSerial() { return ++m_strokeSerial; }
    void setStrokeSerial(int serial) { m_strokeSerial = serial; }

    // Ids base + 1 .. limit belong to the local participant.
    void setObjectIdRange(int base, int limit);
    bool hasObjectIdRange() const { return m_objectIdCurrent != -1 && m_objectIdLimit != -1; }
    // The next id of the local range; 0 means no id, and no shared object may be made with it.
    // A used-up range (or one reaching past the 16-bit ids) gives 0 and asks the room once for
    // a new range.
    int nextObjectId();
    int objectIdCurrent() const { return m_objectIdCurrent; }
    int objectIdLimit() const { return m_objectIdLimit; }

    // Queues the object for the next z value of the room; oldest first. The entries are
    // guarded: an object that is removed or freed while it waits is skipped.
    void requestZValue(QObject *object);
    // Gives z to the oldest live waiting object and makes it emit modified().
    void applyZOrder(int z);
    int zWaitingCount() const;

    // Reads "AI.txt" when no labels are held yet.
    QStringList aiItems();
    bool hasAiItems() const { return !m_aiItems.isEmpty(); }
    QString currentAiItem() const { return m_currentAiItem; }
    void setCurrentAiItem(const QString &item) { m_currentAiItem = item; }
    // Where the labels are read from: "AI.txt" in the program folder unless set.
    void setAiItemsFile(const QString &path) { m_aiItemsFile = path; }
    QString aiItemsFile() const;

    int localUid() const;
    bool isSelf(int uid) const { return uid == localUid(); }
    // Remote users only; empty for the local user, an unknown uid or a failed room call.
    QString userName(int uid) const;
    // -1 and the local uid ask about the local user. False for unknown users and failed calls.
    bool isTeacher(int uid) const;
    bool isBoardAuthorised(int uid) const;
    // The local user is a teacher or made the objects.
    bool canEditObjectsOf(int uid) const;

    void reset();
    void resetForTheme(bool first);

signals:
    void textColorChanged();
    void writingWidthChanged();
    void writingColorChanged();

private:
    BoardGlobalData();
    Q_DISABLE_COPY(BoardGlobalData)

    struct UserRecord {
        uint state = 0;
        uint identity = 0;
    };
    UserRecord userRecord(int uid) const;
    void removeWaiting(QObject *object);
    void loadAiItems();

    int m_textSize = 50;
    int m_writingWidth = 4;
    QColor m_textColor;
    QColor m_writingColor;
    int m_strokeSerial = 0;
    int m_objectIdCurrent = -1;
    int m_objectIdLimit = -1;
    bool m_rangeRequested = false;
    QList<QPointer<QObject>> m_zWaitingList;
    QString m_currentAiItem;
    QStringList m_aiItems;
    QString m_aiItemsFile;

    // The process settings follow ZoneFrameWrapper::instance() and the logged-in user.
    bool m_processWide = false;
    QPointer<ZoneFrameWrapper> m_room;
    int m_localUid = 0;
};

// The board palette: one-byte indexes 0..5 name six opaque colours.
constexpr int kBoardPaletteSize = 6;
// The colour of an index; "#000000" outside 0..5.
QColor boardColor(int index);
// The index whose colour has exactly this RGBA value; 0 when none has.
int boardColorIndex(const QColor &color);

// Pen-width levels 1..4 stand for 2, 4, 8 and 14 pixels; other values give 0.
int boardPenWidthForLevel(int level);
int boardPenLevelForWidth(int pixels);

// The fine one-byte width of stroke records: 0.08 pixels a step (250 is 20 pixels).
double boardWidthFromByte(quint8 b);
// w × 12.5 truncated; widths that do not fit a byte give 0 (below, not finite) or 255.
int boardWidthToByte(double w);

// A logical point of a received record in pixels of the page, through the process's board
// context (BoardContext::logicalToPagePoint): each axis by its own factor; a pair of negative
// values is a marker and stays as it is.
QPointF boardPointFromLogical(int x, int y);

// Clamps the event's scene and last scene position into the visible part of its view, less
// 10 pixels on every side. An event without a view is left as it is.
QGraphicsSceneMouseEvent *clampSceneMouseEvent(QGraphicsSceneMouseEvent *e);

} // namespace OV
