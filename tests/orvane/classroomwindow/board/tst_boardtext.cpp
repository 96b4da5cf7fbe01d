// Text objects: creation with the text tool, typing, the byte limit, confirming and
// cancelling with what they announce, pasting, received texts, and editing again.

#include "orvane/classroomwindow/board/boardboundingbox.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardtextobject.h"
#include "tests/orvane/classroomwindow/board/boardtestobjects.h"

#include <QClipboard>
#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// Drives board texts with synthetic clicks and keys, then checks their content, their place on the
// scene and the signals they cause. A press in text mode creates an object and announces it with
// elementAdded, keys edit it, and clean() or a press elsewhere confirms it, which is when created,
// modified or elementRemoved can fire. Tests attach their spies before the step they measure, so
// signals from the setup are not counted. Texts as received from others, and the byte limit
// itself, are checked by calling setters and fitBoardText directly, without any input events.
void sendKey(BoardScene *scene, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             const QString &text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(scene, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(scene, &release);
}

// Sends one press and release per UTF-16 unit. Letters all carry Key_A, because the inserted
// character comes from the event's text and not from its key code; spaces get their real key.
// Without modifiers, Key_A cannot be taken for the select-all shortcut.
void typeText(BoardScene *scene, const QString &text)
{
    for (const QChar c : text)
        sendKey(scene, c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_A, Qt::NoModifier, QString(c));
}

void click(BoardScene *scene, const QPointF &at)
{
    scene->inputPress(at);
    scene->inputRelease(at);
}

// Follows the order of a real double click: press, release, double-click event, release. The first
// click goes through the scene's input methods, so the current tool reacts to it before the double
// click arrives.
void doubleClick(BoardScene *scene, const QPointF &at)
{
    click(scene, at);
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseDoubleClick);
    event.setScenePos(at);
    event.setButton(Qt::LeftButton);
    event.setButtons(Qt::LeftButton);
    event.setButtonDownScenePos(Qt::LeftButton, at);
    // Events are constructed as accepted, so the flag is cleared to let delivery start from an
    // unhandled event.
    event.setAccepted(false);
    QCoreApplication::sendEvent(scene, &event);
    scene->inputRelease(at);
}

// Looks at direct children of the object layer only, in stacking order, so with equal z-values the
// newest text comes last. Objects of other kinds fail the cast and are skipped.
QList<BoardTextObject *> textsOn(BoardScene *scene)
{
    QList<BoardTextObject *> out;
    const QList<QGraphicsItem *> children = scene->objectLayer()->childItems();
    for (QGraphicsItem *item : children) {
        if (auto *text = qgraphicsitem_cast<BoardTextObject *>(item))
            out.append(text);
    }
    return out;
}

// A board in text mode with one confirmed text.
struct TextBoard
{
    // The board member is already constructed when this body runs, so its scene can be switched to
    // the text tool here.
    TextBoard()
    {
        board.scene()->setToolMode(BoardToolText);
    }
    // Needs text mode and no open edit: a press during an edit would confirm that edit and create
    // nothing, and the lookup would then return an older text. The returned object belongs to the
    // board's scene, so the pointer must not outlive this fixture.
    BoardTextObject *write(const QPointF &at, const QString &text)
    {
        click(board.scene(), at);
        BoardTextObject *object = textsOn(board.scene()).value(textsOn(board.scene()).size() - 1);
        typeText(board.scene(), text);
        // Confirms the edit, so callers get a text whose committed content is set and whose
        // created signal has already fired.
        board.scene()->clean();
        return object;
    }
    Board board;
};

} // namespace

// Qt Test runs the private slots in declaration order and calls a slot ending in _data first to
// supply the rows for its namesake. Tests that use a board build a fresh one, so they can be
// reordered; the clipboard is shared by the whole process, so the paste tests fill it themselves
// before pasting.
class TestBoardText : public QObject
{
    Q_OBJECT

private slots:
    void fitText_data();
    void fitText();
    void typedTextIsShared();
    void spacesOnlyAreDropped();
    void pressCentresTheText();
    void pressWhileEditingOnlyEndsIt();
    void pasteKeepsTheByteLimit_data();
    void pasteKeepsTheByteLimit();
    void richTextPastesPlain();
    void escapeRestoresTheCommittedText();
    void escapeDropsANewText();
    void unchangedConfirmEmitsNothing();
    void changedConfirmEmitsModified();
    void clearedTextIsRemovedForEveryone();
    void backspaceWhileTypingKeepsTheObject();
    void doubleClickEditsOnlyInSelectMode_data();
    void doubleClickEditsOnlyInSelectMode();
    void receivedText_data();
    void receivedText();
    void receivedFontSize_data();
    void receivedFontSize();
    void positionIsInsideTheMargin();
    void selectableOnlyByEditors();
};

// Limits are in UTF-8 bytes of the trimmed text, while cursors are positions in UTF-16 units. The
// rows fix where the excess is taken from: first just before the cursor, where typed or pasted
// text has just landed, then from the end.
void TestBoardText::fitText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedCursor");

    QTest::newRow("fits") << "hello" << 5 << 10 << "hello" << 5;
    QTest::newRow("cut before the cursor at the end") << "abcdefghij" << 10 << 6 << "abcdef" << 6;
    // Four bytes are too many, so the four letters before position 5, "bcde", go. "a" and "fghij"
    // remain and the cursor moves back to 1.
    QTest::newRow("cut before the cursor in the middle") << "abcdefghij" << 5 << 6 << "afghij" << 1;
    QTest::newRow("cursor at the start: cut at the end") << "abcdefghij" << 0 << 6 << "abcdef" << 0;
    // Only "ab" stands before the cursor, which frees two of the four excess bytes. The other two
    // come off the end as "ij", and the cursor stops at 0.
    QTest::newRow("not enough before the cursor") << "abcdefghij" << 2 << 6 << "cdefgh" << 0;
    QTest::newRow("outer spaces do not count") << "  abc  " << 7 << 3 << "  abc  " << 7;
    // Removing the three trailing spaces frees nothing, since they are not counted, so the cut
    // goes on through "f" and "e" until four bytes are left.
    QTest::newRow("cursor in trailing spaces") << "abcdef   " << 9 << 4 << "abcd" << 4;
    // Ten characters take 30 bytes. Three take 9 and a fourth would make 12, so the result stays
    // one byte below the limit instead of splitting a character.
    QTest::newRow("three-byte characters") << QString(10, QChar(0x4E2D)) << 10 << 10
                                           << QString(3, QChar(0x4E2D)) << 3;
    // Three four-byte characters take 12 bytes. Cutting to 9 has to drop a whole pair, which
    // leaves 8 bytes; half a pair would not be valid text.
    QTest::newRow("surrogate pairs stay whole")
        << QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80") << 0 << 9
        << QString::fromUtf8("\xF0\x9F\x98\x80\xF0\x9F\x98\x80") << 0;
    // A cursor of 99 is treated as the end of the text, position 8, and the cut then runs
    // backwards from there to 4.
    QTest::newRow("cursor past the end") << "abcdefgh" << 99 << 4 << "abcd" << 4;
    QTest::newRow("empty") << QString() << 0 << 0 << QString() << 0;
}

void TestBoardText::fitText()
{
    QFETCH(QString, text);
    QFETCH(int, cursor);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    QFETCH(int, expectedCursor);

    // The cursor is passed by pointer and rewritten to match the shortened text.
    int c = cursor;
    const QString fitted = fitBoardText(text, limit, &c);
    QCOMPARE(fitted, expected);
    QCOMPARE(c, expectedCursor);
    // Measured after trimming, as the limit is; the untrimmed result may be longer, as in the row
    // with outer spaces.
    QVERIFY(fitted.trimmed().toUtf8().size() <= limit);
}

void TestBoardText::typedTextIsShared()
{
    TextBoard t;
    QSignalSpy added(t.board.scene(), &BoardScene::elementAdded);
    click(t.board.scene(), QPointF(400, 300));
    QCOMPARE(added.count(), 1);
    // The signal carries the base type, so the cast also proves that the text tool made a text
    // object and not another kind.
    auto *text = qobject_cast<BoardTextObject *>(added.at(0).at(0).value<BoardStandardObject *>());
    QVERIFY(text);
    QVERIFY(text->id() != 0);
    QCOMPARE(text->creatorUid(), t.board.context.localUid());
    QVERIFY(text->textItem()->isEditing());
    // The scene hands key events to its focus item, so without focus the typing below would not
    // reach the text.
    QVERIFY(text->textItem()->hasFocus());
    QVERIFY(text->isBoundingBoxShown());
    QVERIFY(text->isSelected());
    QSignalSpy created(text, &BoardStandardObject::created);
    QSignalSpy modified(text, &BoardStandardObject::modified);
    typeText(t.board.scene(), QStringLiteral("Hi there"));
    // Typing alone must not announce the text. The created signal waits for the confirmation and
    // then fires once, with no modified signal beside it.
    QCOMPARE(created.count(), 0);
    t.board.scene()->clean();
    QCOMPARE(created.count(), 1);
    QCOMPARE(modified.count(), 0);
    QCOMPARE(text->text(), QStringLiteral("Hi there"));
    QCOMPARE(text->committedText(), QStringLiteral("Hi there"));
    QVERIFY(!text->textItem()->isEditing());
    QCOMPARE(text->fontPixelSize(), t.board.context.globalData()->textSize());
    QCOMPARE(text->textColor(), t.board.context.globalData()->textColor());
}

// A text that trims to nothing and was never confirmed vanishes silently: neither created nor
// elementRemoved fires, unlike a confirmed text that is cleared later.
void TestBoardText::spacesOnlyAreDropped()
{
    TextBoard t;
    QSignalSpy added(t.board.scene(), &BoardScene::elementAdded);
    QSignalSpy removed(t.board.scene(), &BoardScene::elementRemoved);
    click(t.board.scene(), QPointF(400, 300));
    // A guarded pointer, because the object is destroyed during this test and a plain pointer
    // could not show that.
    QPointer<BoardTextObject> text = textsOn(t.board.scene()).value(0);
    QVERIFY(text);
    QSignalSpy created(text.data(), &BoardStandardObject::created);
    QSignalSpy modified(text.data(), &BoardStandardObject::modified);
    typeText(t.board.scene(), QStringLiteral("    "));
    t.board.scene()->clean();
    QVERIFY(textsOn(t.board.scene()).isEmpty());
    QCOMPARE(created.count(), 0);
    QCOMPARE(modified.count(), 0);
    QCOMPARE(removed.count(), 0);
    // The text leaves the layer at once but may be destroyed later, so this keeps the event loop
    // running until the guarded pointer turns null.
    QTRY_VERIFY(!text);
}

void TestBoardText::pressCentresTheText()
{
    TextBoard t;
    const QPointF at(500, 400);
    click(t.board.scene(), at);
    BoardTextObject *text = textsOn(t.board.scene()).value(0);
    QVERIFY(text);
    const QRectF onScene = text->textItem()->sceneBoundingRect();
    // The item's centre is expected one unit to the right of the press. The tolerance only absorbs
    // floating-point rounding.
    QVERIFY(qAbs(onScene.center().x() - (at.x() + 1)) < 1e-6);
    QVERIFY(qAbs(onScene.center().y() - at.y()) < 1e-6);
}

void TestBoardText::pressWhileEditingOnlyEndsIt()
{
    TextBoard t;
    QSignalSpy added(t.board.scene(), &BoardScene::elementAdded);
    click(t.board.scene(), QPointF(400, 300));
    BoardTextObject *first = textsOn(t.board.scene()).value(0);
    QSignalSpy created(first, &BoardStandardObject::created);
    typeText(t.board.scene(), QStringLiteral("one"));
    click(t.board.scene(), QPointF(900, 600));
    // The second press was used up by confirming "one", so elementAdded still stands at one while
    // created has fired.
    QCOMPARE(added.count(), 1);
    QCOMPARE(created.count(), 1);
    QVERIFY(!first->textItem()->isEditing());
    // The next press makes the next text.
    click(t.board.scene(), QPointF(900, 600));
    QCOMPARE(added.count(), 2);
    QCOMPARE(textsOn(t.board.scene()).size(), 2);
}

// Expected lengths are in whole characters under a limit of 250 bytes: 250 ASCII characters, 83 of
// three bytes (249) or 62 of four bytes (248).
void TestBoardText::pasteKeepsTheByteLimit_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("cursorAtStart");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<int>("expectedChars");
    QTest::addColumn<QString>("endsWith");

    QTest::newRow("400 ASCII") << QString() << false << QString(400, QLatin1Char('x')) << 250
                               << QString();
    QTest::newRow("400 three-byte") << QString() << false << QString(400, QChar(0x6C49)) << 83
                                    << QString();
    QTest::newRow("200 four-byte")
        << QString() << false << QString::fromUtf8("\xF0\x9F\x8C\xB8").repeated(200) << 62
        << QString();
    // After the paste the cursor stands at 400 in a text of 405 bytes. The 155 excess bytes are
    // taken from before the cursor, which leaves 245 "x" followed by the untouched "hello".
    QTest::newRow("pasted before typed text") << QStringLiteral("hello") << true
                                              << QString(400, QLatin1Char('x')) << 250
                                              << QStringLiteral("xhello");
}

void TestBoardText::pasteKeepsTheByteLimit()
{
    QFETCH(QString, before);
    QFETCH(bool, cursorAtStart);
    QFETCH(QString, pasted);
    QFETCH(int, expectedChars);
    QFETCH(QString, endsWith);

    TextBoard t;
    click(t.board.scene(), QPointF(400, 300));
    BoardTextObject *text = textsOn(t.board.scene()).value(0);
    typeText(t.board.scene(), before);
    if (cursorAtStart)
        sendKey(t.board.scene(), Qt::Key_Home);
    QGuiApplication::clipboard()->setText(pasted);
    sendKey(t.board.scene(), Qt::Key_V, Qt::ControlModifier);
    const QString now = text->textItem()->toPlainText();
    QVERIFY(now.toUtf8().size() <= kBoardTextMaxBytes);
    // QString counts UTF-16 units, so a four-byte character counts twice: 62 of them give a size
    // of 124.
    QCOMPARE(now.size(), expectedChars * (pasted.at(0).isHighSurrogate() ? 2 : 1));
    QVERIFY(now.endsWith(endsWith));
    // Half a surrogate pair would turn into a replacement character in UTF-8, so an unchanged
    // round trip shows that no pair was split.
    QCOMPARE(QString::fromUtf8(now.toUtf8()), now);
    // Typing on adds nothing.
    typeText(t.board.scene(), QStringLiteral("zz"));
    QVERIFY(text->textItem()->toPlainText().toUtf8().size() <= kBoardTextMaxBytes);
}

void TestBoardText::richTextPastesPlain()
{
    TextBoard t;
    click(t.board.scene(), QPointF(400, 300));
    BoardTextObject *text = textsOn(t.board.scene()).value(0);
    // Offers the same words as HTML and as plain text, so the paste has a real choice of format.
    // The clipboard takes ownership of the object.
    auto *mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b>bold</b> <span style=\"color:#ff0000\">red</span>"));
    mime->setText(QStringLiteral("bold red"));
    QGuiApplication::clipboard()->setMimeData(mime);
    sendKey(t.board.scene(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(text->textItem()->toPlainText(), QStringLiteral("bold red"));
    QTextCursor c(text->textItem()->document());
    // charFormat() describes the character before the cursor, so position 2 reads the "o" of the
    // word that is bold in the HTML.
    c.setPosition(2);
    QVERIFY(c.charFormat().fontWeight() != QFont::Bold);
    QVERIFY(!c.charFormat().hasProperty(QTextFormat::ForegroundBrush));
}

// Covers cancelling an edit of a confirmed text. text() follows the typing live, while
// committedText() keeps the last confirmed state that Escape returns to.
void TestBoardText::escapeRestoresTheCommittedText()
{
    TextBoard t;
    BoardTextObject *text = t.write(QPointF(400, 300), QStringLiteral("hello"));
    t.board.scene()->setToolMode(BoardToolSelect);
    doubleClick(t.board.scene(), text->textItem()->sceneBoundingRect().center());
    QSignalSpy modified(text, &BoardStandardObject::modified);
    QSignalSpy removed(t.board.scene(), &BoardScene::elementRemoved);
    QVERIFY(text->textItem()->isEditing());
    typeText(t.board.scene(), QStringLiteral(" world"));
    QCOMPARE(text->text(), QStringLiteral("hello world"));
    sendKey(t.board.scene(), Qt::Key_Escape);
    QCOMPARE(text->text(), QStringLiteral("hello"));
    QVERIFY(!text->textItem()->isEditing());
    // Confirming after the cancel must find nothing to do; a leftover edit state would show up
    // here as a modified or elementRemoved signal.
    t.board.scene()->clean();
    QCOMPARE(modified.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(textsOn(t.board.scene()).size(), 1);
}

// With no committed text to return to, Escape removes the object altogether. It also ends the
// edit, so the next press creates a text at once instead of being used up by a confirmation.
void TestBoardText::escapeDropsANewText()
{
    TextBoard t;
    click(t.board.scene(), QPointF(400, 300));
    QPointer<BoardTextObject> text = textsOn(t.board.scene()).value(0);
    QSignalSpy created(text.data(), &BoardStandardObject::created);
    typeText(t.board.scene(), QStringLiteral("draft"));
    sendKey(t.board.scene(), Qt::Key_Escape);
    QVERIFY(textsOn(t.board.scene()).isEmpty());
    QCOMPARE(created.count(), 0);
    // The next press makes a new text.
    click(t.board.scene(), QPointF(600, 300));
    QCOMPARE(textsOn(t.board.scene()).size(), 1);
    QTRY_VERIFY(!text);
}

void TestBoardText::unchangedConfirmEmitsNothing()
{
    TextBoard t;
    BoardTextObject *text = t.write(QPointF(400, 300), QStringLiteral("same"));
    t.board.scene()->setToolMode(BoardToolSelect);
    doubleClick(t.board.scene(), text->textItem()->sceneBoundingRect().center());
    QSignalSpy created(text, &BoardStandardObject::created);
    QSignalSpy modified(text, &BoardStandardObject::modified);
    QVERIFY(text->textItem()->isEditing());
    // The added spaces are trimmed on confirming, so the result equals the committed "same" and
    // nothing is announced.
    typeText(t.board.scene(), QStringLiteral("  "));
    t.board.scene()->clean();
    QCOMPARE(created.count(), 0);
    QCOMPARE(modified.count(), 0);
    QCOMPARE(text->text(), QStringLiteral("same"));
}

void TestBoardText::changedConfirmEmitsModified()
{
    TextBoard t;
    BoardTextObject *text = t.write(QPointF(400, 300), QStringLiteral("one"));
    t.board.scene()->setToolMode(BoardToolSelect);
    doubleClick(t.board.scene(), text->textItem()->sceneBoundingRect().center());
    QSignalSpy created(text, &BoardStandardObject::created);
    QSignalSpy modified(text, &BoardStandardObject::modified);
    typeText(t.board.scene(), QStringLiteral(" two"));
    t.board.scene()->clean();
    // The text was announced when write() confirmed it, so a later change is reported as modified
    // and never as a second created.
    QCOMPARE(created.count(), 0);
    QCOMPARE(modified.count(), 1);
    QCOMPARE(text->committedText(), QStringLiteral("one two"));
}

void TestBoardText::clearedTextIsRemovedForEveryone()
{
    TextBoard t;
    QPointer<BoardTextObject> text = t.write(QPointF(400, 300), QStringLiteral("bye"));
    t.board.scene()->setToolMode(BoardToolSelect);
    doubleClick(t.board.scene(), text->textItem()->sceneBoundingRect().center());
    QSignalSpy modified(text.data(), &BoardStandardObject::modified);
    QSignalSpy removed(t.board.scene(), &BoardScene::elementRemoved);
    // Selects the whole text inside the editor, so that the single Backspace empties it.
    sendKey(t.board.scene(), Qt::Key_A, Qt::ControlModifier);
    sendKey(t.board.scene(), Qt::Key_Backspace);
    QCOMPARE(text->textItem()->toPlainText(), QString());
    t.board.scene()->clean();
    // Announced as a removal, so the store entry goes; never an empty text event.
    QCOMPARE(modified.count(), 0);
    QCOMPARE(removed.count(), 1);
    // Compares the address while the object still exists; the wait at the end lets it be destroyed
    // and the guarded pointer become null.
    QCOMPARE(removed.at(0).at(0).value<BoardStandardObject *>(), text.data());
    QVERIFY(textsOn(t.board.scene()).isEmpty());
    QTRY_VERIFY(!text);
}

void TestBoardText::backspaceWhileTypingKeepsTheObject()
{
    TextBoard t;
    click(t.board.scene(), QPointF(400, 300));
    BoardTextObject *text = textsOn(t.board.scene()).value(0);
    QSignalSpy removed(t.board.scene(), &BoardScene::elementRemoved);
    typeText(t.board.scene(), QStringLiteral("abc"));
    // The object is selected on the board while it is being edited, so Backspace and Delete could
    // also be read as removing the object. During an edit they must go to the text.
    QVERIFY(text->isSelected());
    sendKey(t.board.scene(), Qt::Key_Backspace);
    sendKey(t.board.scene(), Qt::Key_Delete);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(textsOn(t.board.scene()).size(), 1);
    // Backspace takes the "c"; Delete finds nothing after the cursor and changes nothing.
    QCOMPARE(text->textItem()->toPlainText(), QStringLiteral("ab"));
}

void TestBoardText::doubleClickEditsOnlyInSelectMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("edits");

    QTest::newRow("select") << int(BoardToolSelect) << true;
    QTest::newRow("none") << int(BoardToolNone) << false;
    QTest::newRow("area erase") << int(BoardToolAreaErase) << false;
    QTest::newRow("shape") << int(BoardToolShape) << false;
    QTest::newRow("pen") << int(BoardToolPen) << false;
}

void TestBoardText::doubleClickEditsOnlyInSelectMode()
{
    QFETCH(int, mode);
    QFETCH(bool, edits);

    TextBoard t;
    BoardTextObject *text = t.write(QPointF(400, 300), QStringLiteral("text"));
    t.board.scene()->setToolMode(mode);
    // Sent without the preceding click of doubleClick(), so tools such as the pen or area erase
    // get no press that could change the board before the check.
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseDoubleClick);
    event.setScenePos(text->textItem()->sceneBoundingRect().center());
    event.setButton(Qt::LeftButton);
    event.setButtons(Qt::LeftButton);
    QCoreApplication::sendEvent(t.board.scene(), &event);
    QCOMPARE(text->textItem()->isEditing(), edits);
}

void TestBoardText::receivedText_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "a note" << "a note";
    QTest::newRow("trimmed") << "  padded \n" << "padded";
    // If the value were parsed as markup, the tags would be missing from the plain text, so
    // equality shows that they are kept as literal characters.
    QTest::newRow("markup stays text") << "<b>x</b><img src=\"http://h/y.png\">"
                                       << "<b>x</b><img src=\"http://h/y.png\">";
    QTest::newRow("300 ASCII, cut to 250") << QString(300, QLatin1Char('k'))
                                           << QString(250, QLatin1Char('k'));
    // 83 characters of three bytes make 249 bytes; one more would make 252 and pass the limit of
    // 250.
    QTest::newRow("three-byte, cut to 249 bytes") << QString(100, QChar(0x5B57))
                                                  << QString(83, QChar(0x5B57));
}

void TestBoardText::receivedText()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);

    Board board;
    // Built directly on the object layer, which owns it as its parent item, so no tool, focus or
    // edit is involved.
    auto *text = new BoardTextObject(board.scene()->objectLayer());
    text->setCreatorUid(4242);
    QSignalSpy modified(text, &BoardStandardObject::modified);
    text->setText(value);
    QCOMPARE(text->text(), expected);
    // setText() trims, cuts and commits in one step. It emits no modified signal, so a received
    // text is not announced again as a local change.
    QCOMPARE(text->committedText(), expected);
    QVERIFY(text->boundingBox());
    QCOMPARE(text->textItem()->document()->toPlainText(), expected);
    QCOMPARE(modified.count(), 0);
}

// Sizes from 1 to 127 are taken. Values outside are ignored rather than clamped, so 128 leaves the
// default 50 and does not become 127.
void TestBoardText::receivedFontSize_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("taken");

    QTest::newRow("1") << 1 << true;
    QTest::newRow("80") << 80 << true;
    QTest::newRow("127") << 127 << true;
    QTest::newRow("0") << 0 << false;
    QTest::newRow("-20") << -20 << false;
    QTest::newRow("128") << 128 << false;
    QTest::newRow("300") << 300 << false;
}

void TestBoardText::receivedFontSize()
{
    QFETCH(int, size);
    QFETCH(bool, taken);

    Board board;
    // Declared after the board so that it is destroyed first and detaches from the layer; in the
    // other order the layer would delete an object that lives on the stack.
    BoardTextObject text(board.scene()->objectLayer());
    const int before = text.fontPixelSize();
    QCOMPARE(before, 50);
    text.setFontPixelSize(size);
    QCOMPARE(text.fontPixelSize(), taken ? size : before);
}

void TestBoardText::positionIsInsideTheMargin()
{
    Board board;
    BoardTextObject text(board.scene()->objectLayer());
    text.setPosition(QPointF(300, 200));
    // The position names the corner of the text itself, while the item starts one document margin
    // of 10 further up and left: 300 - 10 = 290 and 200 - 10 = 190. position() adds the margin
    // back.
    QCOMPARE(text.pos(), QPointF(290, 190));
    QCOMPARE(text.position(), QPointF(300, 200));
    QCOMPARE(text.textItem()->document()->documentMargin(), 10.0);
    QCOMPARE(text.textItem()->font().hintingPreference(), QFont::PreferNoHinting);
}

void TestBoardText::selectableOnlyByEditors()
{
    Board board;
    BoardTextObject own(board.scene()->objectLayer());
    // Selectability follows from the creator: the local user's own text can be selected, one with
    // another creator cannot on this default board.
    own.setCreatorUid(board.context.localUid());
    BoardTextObject other(board.scene()->objectLayer());
    other.setCreatorUid(4242);
    QVERIFY(own.isSelectable());
    QVERIFY(!other.isSelectable());
}

// Creates the application object before the tests run, which the clipboard and event delivery
// need. The moc output is included below because the test class is declared in this source file.
QTEST_MAIN(TestBoardText)
#include "tst_boardtext.moc"
