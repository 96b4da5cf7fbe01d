/*
 * Shows a board text as a child text item that does the editing, drawing and key handling, while
 * the surrounding object decides what an edit means for the board. A press or a double click opens
 * editing; losing the focus or pressing Escape comes back from the item as a signal, and the
 * object then commits, restores or drops the text. The last committed text tells a new text from
 * one that already exists, and a settling flag keeps the focus loss caused by closing the editor
 * from being handled again. Each document change passes through the byte limit, whether typed,
 * pasted or received.
 */
#include "orvane/classroomwindow/board/boardtextobject.h"

#include "orvane/classroomwindow/board/boardboundingbox.h"
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardlayer.h"

#include <QClipboard>
#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QStyleOptionGraphicsItem>
#include <QTextCursor>
#include <QTextDocument>

namespace OV {

namespace {

const QString kTextFamily = QStringLiteral("Source Han Sans CN Normal");
// Where the first is not installed: the CJK face Debian ships.
const QString kTextFallbackFamily = QStringLiteral("Noto Sans CJK SC");

int utf8Bytes(const QString &s)
{
    return s.toUtf8().size();
}

// The length (1 or 2 UTF-16 units) of the character that ends at end.
int charBefore(const QString &s, int end)
{
    if (end >= 2 && s.at(end - 1).isLowSurrogate() && s.at(end - 2).isHighSurrogate())
        return 2;
    return 1;
}

// Removes characters ending at end until at least wanted bytes went; returns where the cut
// begins.
int cutBackwards(QString &s, int end, int wanted)
{
    int from = end;
    int removed = 0;
    while (from > 0 && removed < wanted) {
        const int n = charBefore(s, from);
        removed += utf8Bytes(s.mid(from - n, n));
        from -= n;
    }
    s.remove(from, end - from);
    return from;
}

// A missing parent, or one that is no board object, falls back to the default context. The text
// item calls this from its constructor, while its parent object is still being constructed but its
// base classes are complete.
BoardGlobalData *settingsOf(QGraphicsItem *parent)
{
    const BoardObject *object = parent ? qobject_cast<BoardObject *>(parent->toGraphicsObject())
                                       : nullptr;
    return (object ? object->boardContext() : BoardContext::defaultContext())->globalData();
}

void resetInputMethod()
{
    if (QInputMethod *im = QGuiApplication::inputMethod())
        im->reset();
}

} // namespace

// With 250 one-byte characters allowed and 251 present, cursor at 101, the excess is 1: the
// character before the cursor goes and the cursor becomes 100. Newly typed characters are
// therefore the ones that give way. A null cursor means cutting from the end.
QString fitBoardText(const QString &text, int maxBytes, int *cursor)
{
    QString t = text;
    int c = qBound(0, cursor ? *cursor : t.size(), t.size());
    // Every round removes at least one character, so this ends.
    while (!t.isEmpty()) {
        // Measured afresh each round, because removed blanks at the edges don't shorten the
        // trimmed form and there may be too few characters before the cursor.
        const int excess = utf8Bytes(t.trimmed()) - maxBytes;
        if (excess <= 0)
            break;
        if (c > 0) {
            c = cutBackwards(t, c, excess);
        } else {
            // Blanks at the end don't count towards the limit, so the cut starts before them.
            int end = t.size();
            while (end > 0 && t.at(end - 1).isSpace())
                --end;
            if (end == 0)
                break;
            cutBackwards(t, end, excess);
        }
    }
    if (cursor)
        *cursor = qMin(c, t.size());
    return t;
}

// --- text item -----------------------------------------------------------------------------

BoardTextItem::BoardTextItem(QGraphicsItem *parent)
    : QGraphicsTextItem(parent)
{
    const BoardGlobalData *settings = settingsOf(parent);
    m_font.setFamily(kTextFamily);
    m_font.setFamilies({kTextFamily, kTextFallbackFamily});
    m_font.setPixelSize(qMax(1, settings->textSize()));
    m_font.setHintingPreference(QFont::PreferNoHinting);
    setFont(m_font);
    setDefaultTextColor(settings->textColor());
    document()->setDocumentMargin(kBoardTextMargin);
    setTextInteractionFlags(Qt::NoTextInteraction);
    connect(document(), &QTextDocument::contentsChanged, this,
            &BoardTextItem::onDocumentContentsChanged);
}

void BoardTextItem::setEditing(bool editing)
{
    // The flags come first, since an item without text interaction can't take the focus. The
    // cursor then moves to the end so typing continues the text.
    if (editing) {
        setTextInteractionFlags(Qt::TextEditorInteraction);
        setFocus(Qt::OtherFocusReason);
        setCursor(Qt::IBeamCursor);
        QTextCursor c = textCursor();
        c.movePosition(QTextCursor::End);
        setTextCursor(c);
    } else {
        // Without interaction the item is no longer focusable, so this line can run focusOutEvent
        // before it returns. BoardTextObject guards against that with m_settling.
        setTextInteractionFlags(Qt::NoTextInteraction);
        unsetCursor();
        QTextCursor c = textCursor();
        c.clearSelection();
        setTextCursor(c);
    }
}

bool BoardTextItem::isEditing() const
{
    // The interaction flags are the only record of the editing state; there is no separate field
    // to keep in step.
    return textInteractionFlags() == Qt::TextEditorInteraction;
}

void BoardTextItem::setText(const QString &text)
{
    // The comparison uses the untrimmed argument. Replacing the text fires contentsChanged, so the
    // byte limit applies here too.
    if (text != toPlainText())
        setPlainText(text.trimmed());
}

QString BoardTextItem::trimmedText() const
{
    return toPlainText().trimmed();
}

void BoardTextItem::setTextColor(const QColor &color)
{
    if (color != defaultTextColor())
        setDefaultTextColor(color);
}

void BoardTextItem::setPixelSize(int size)
{
    m_font.setPixelSize(size);
    m_font.setHintingPreference(QFont::PreferNoHinting);
    setFont(m_font);
}

void BoardTextItem::onDocumentContentsChanged()
{
    // The replacement below changes the document and would enter this slot again.
    if (m_fitting)
        return;
    const QString plain = toPlainText();
    if (utf8Bytes(plain.trimmed()) <= kBoardTextMaxBytes)
        return;
    QTextCursor c = textCursor();
    c.clearSelection();
    int position = c.position();
    const QString fitted = fitBoardText(plain, kBoardTextMaxBytes, &position);
    m_fitting = true;
    // Replacing through a cursor keeps the undo history, which setPlainText would clear.
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.insertText(fitted);
    QTextCursor at(document());
    // characterCount includes the closing paragraph separator, so the last valid position is one
    // less: 0 in an empty document.
    at.setPosition(qBound(0, position, document()->characterCount() - 1));
    setTextCursor(at);
    m_fitting = false;
}

void BoardTextItem::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        emit canceled();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        event->accept();
        const QClipboard *clipboard = QGuiApplication::clipboard();
        // Rich text from the clipboard arrives as its plain text.
        const QString text = clipboard ? clipboard->text() : QString();
        // The insertion replaces a selection. A clipboard without text changes nothing, yet the
        // key is still consumed.
        if (!text.isEmpty()) {
            QTextCursor c = textCursor();
            c.insertText(text);
            setTextCursor(c);
        }
        return;
    }
    QGraphicsTextItem::keyPressEvent(event);
}

void BoardTextItem::focusOutEvent(QFocusEvent *event)
{
    // Sent for every focus loss, also when no editing is open; onTextItemConfirmed sorts those
    // out.
    emit confirmed();
    QGraphicsTextItem::focusOutEvent(event);
}

void BoardTextItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                          QWidget *widget)
{
    QStyleOptionGraphicsItem plain(*option);
    const QStyle::State framed = QStyle::State_Active | QStyle::State_Editing
                                 | QStyle::State_HasFocus | QStyle::State_Selected;
    // No focus or selection frame, ever.
    if (plain.state & framed)
        plain.state = QStyle::State_None;
    QGraphicsTextItem::paint(painter, &plain, widget);
}

// --- text object ---------------------------------------------------------------------------

BoardTextObject::BoardTextObject(BoardLayer *layer)
    : BoardStandardObject(false, layer)
    , m_item(new BoardTextItem(this))
{
    // The child item draws the text, which is why boardPaint is empty.
    setFlag(ItemHasNoContents, true);
    connect(m_item, &BoardTextItem::canceled, this, &BoardTextObject::onTextItemCanceled);
    connect(m_item, &BoardTextItem::confirmed, this, &BoardTextObject::onTextItemConfirmed);
}

BoardTextObject::~BoardTextObject()
{
    // The item goes with its parent; nothing may reach this half-freed object meanwhile.
    if (m_item)
        m_item->disconnect(this);
}

QString BoardTextObject::text() const
{
    return m_item ? m_item->trimmedText() : QString();
}

QColor BoardTextObject::textColor() const
{
    return m_item ? m_item->defaultTextColor() : QColor();
}

int BoardTextObject::fontPixelSize() const
{
    return m_item ? m_item->font().pixelSize() : 0;
}

void BoardTextObject::setTextColor(const QColor &color)
{
    if (m_item && color.isValid())
        m_item->setTextColor(color);
}

void BoardTextObject::setFontPixelSize(int size)
{
    if (!m_item || size < kBoardTextMinPixelSize || size > kBoardTextMaxPixelSize)
        return;
    // The object's bounding rectangle is that of the item, so the scene must be told before the
    // font changes it.
    prepareGeometryChange();
    m_item->setPixelSize(size);
}

void BoardTextObject::setText(const QString &text)
{
    if (text.trimmed().isEmpty()) {
        discard();
        return;
    }
    if (!m_item)
        return;
    prepareGeometryChange();
    m_item->setText(text);
    // Read back from the item, after trimming and the byte limit. Storing the argument instead
    // would make an untouched but shortened text look modified at the next confirmation.
    m_committed = m_item->trimmedText();
    buildBoundingBox();
}

// Inverse of setPosition: with a margin of 10, an item at (90, 40) reports (100, 50), and setting
// (100, 50) puts it back at (90, 40).
QPointF BoardTextObject::position()
{
    return pos() + QPointF(kBoardTextMargin, kBoardTextMargin);
}

void BoardTextObject::setPosition(QPointF position)
{
    setPos(position - QPointF(kBoardTextMargin, kBoardTextMargin));
}

bool BoardTextObject::isBoundingBoxShown()
{
    return m_item && m_item->isEditing();
}

bool BoardTextObject::isSelectable() const
{
    return flags() & ItemIsSelectable;
}

BoardBoundingBox *BoardTextObject::createBoundingBox()
{
    // An existing frame is handed back, so repeated calls don't create a second one.
    if (BoardBoundingBox *frame = boundingBox())
        return frame;
    return new BoardStaticBoundingBox(this);
}

QRectF BoardTextObject::boardBoundingRect() const
{
    return m_item ? m_item->boundingRect() : QRectF();
}

void BoardTextObject::boardPaint(QPainter *) {}

// Callers make sure that m_item exists. m_committed stays untouched, so a cancel can return to it.
void BoardTextObject::startEditing()
{
    m_item->setEditing(true);
    if (BoardBoundingBox *frame = boundingBox())
        frame->setCursor(Qt::IBeamCursor);
}

void BoardTextObject::endEditing()
{
    m_item->setEditing(false);
    if (BoardBoundingBox *frame = boundingBox())
        frame->unsetCursor();
    resetInputMethod();
}

void BoardTextObject::onMousePress(QGraphicsSceneMouseEvent *event)
{
    if (!m_item)
        return;
    const QSizeF size = layerToScene(m_item->boundingRect().size());
    const QPointF at = event->scenePos();
    // Centres the empty text on the press, one unit to the right: a press at (200, 100) with a box
    // of 30 × 40 scene units gives the corner (186, 80).
    setPos(sceneToLayer(QPointF(at.x() - size.width() / 2 + 1, at.y() - size.height() / 2)));
    // Comes before startEditing, which sets the cursor only on a frame that already exists.
    buildBoundingBox();
    startEditing();
    setSelected(true);
}

void BoardTextObject::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    event->accept();
    if (m_item)
        startEditing();
}

void BoardTextObject::onTextItemConfirmed()
{
    // Only an editing that is still open ends here: a cancelled one, or the focus that goes
    // while the object leaves its scene, confirms nothing.
    if (m_settling || !m_item->isEditing() || !scene())
        return;
    // Ending the editing takes the focus away again, which must not confirm twice.
    const QScopedValueRollback<bool> settling(m_settling, true);
    const QString t = m_item->trimmedText();
    // The text is trimmed, so one of blanks alone counts as cleared.
    if (t.isEmpty()) {
        const bool shared = !m_committed.isEmpty();
        m_item->setEditing(false);
        resetInputMethod();
        // A shared text that was cleared is deleted for everyone, as the Delete key does;
        // a new one was never shared and just goes.
        if (shared)
            detachFromLayer();
        else
            discard();
        return;
    }
    if (m_committed.isEmpty())
        emit created();
    else if (m_committed != t)
        emit modified();
    // Set after the signals, so a directly connected slot still gets the previous text from
    // committedText() and the new one from text().
    m_committed = t;
    endEditing();
    // Takes blanks typed around the text out of the document as well.
    m_item->setText(t);
}

void BoardTextObject::onTextItemCanceled()
{
    // Ending the editing takes the focus, which would confirm what is being cancelled.
    const QScopedValueRollback<bool> settling(m_settling, true);
    endEditing();
    // Nothing was ever committed, so there is no text to go back to.
    if (m_committed.isEmpty()) {
        discard();
        return;
    }
    prepareGeometryChange();
    m_item->setText(m_committed);
    // The next press with the text tool starts a new text.
    m_item->clearFocus();
}

} // namespace OV
