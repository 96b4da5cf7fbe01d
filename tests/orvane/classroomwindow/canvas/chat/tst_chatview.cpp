// The chat's visible pieces, rendered offscreen: the message list (escaping, emoticons,
// names, bubbles, the new-message button), the emoticon pop-up, the tool bar and the badge.
// Mouse events go through the window, as the pointer's would, so a mouse grab is honoured.
#define QTEST_QPA_MOUSE_HANDLING
#include "chattestsupport.h"

#include "orvane/classroomwindow/canvas/chat/chatcountview.h"
#include "orvane/classroomwindow/canvas/chat/chatemotionview.h"
#include "orvane/classroomwindow/canvas/chat/chattoolbarview.h"
#include "tests/support/roomharness.h"

#include <QPushButton>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTextDocument>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

constexpr uint kTeacher = 1000;
constexpr uint kStudent = 2001;
constexpr uint kAssistant = 3001;

const QColor kOwnBubble(0x18, 0x8f, 0xdc);
const QColor kEmotionFace(0xff, 0xcc, 0x33);

// Compares the channels separately, with the slack inclusive: for a red of 0x18 (24) and slack 6,
// values from 18 to 30 match. Alpha is compared too, so a translucent bubble needs its own alpha
// passed in.
bool near(QRgb pixel, const QColor &colour, int alpha = 255, int slack = 6)
{
    return qAbs(qRed(pixel) - colour.red()) <= slack && qAbs(qGreen(pixel) - colour.green()) <= slack
           && qAbs(qBlue(pixel) - colour.blue()) <= slack && qAbs(qAlpha(pixel) - alpha) <= slack;
}

// The bounding box of every pixel that matches.
QRect pixelsLike(const QImage &image, const std::function<bool(QRgb)> &match, int *count = nullptr)
{
    QRect box;
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (match(image.pixel(x, y))) {
                // Uniting with a null rectangle gives the other one, so the first match starts the
                // box. With no match the box stays QRect(), which badgeCountsToNinetyNine() relies
                // on.
                box |= QRect(x, y, 1, 1);
                ++n;
            }
        }
    }
    if (count)
        *count = n;
    return box;
}

// Visible items of that name in the scene's item tree (delegates are not QObject children).
void collectItems(QQuickItem *item, const QString &name, QList<QQuickItem *> &out)
{
    // A hidden item ends the search for its whole subtree. That is why an empty result can stand
    // for "not shown" in the tests of the badge and the new-message button.
    if (!item || !item->isVisible())
        return;
    if (item->objectName() == name)
        out << item;
    // Matching items are searched further as well, so nested items of the same name are all
    // collected, parents first.
    for (QQuickItem *child : item->childItems())
        collectItems(child, name, out);
}

QList<QQuickItem *> itemsNamed(QmlWidget &view, const QString &name)
{
    QList<QQuickItem *> out;
    collectItems(view.rootObject(), name, out);
    return out;
}

QImage renderWidget(QWidget &widget)
{
    // In a premultiplied image a channel of 0xff at alpha 0xe6 is stored as about 0xe6, 25 lower.
    // The slack of 40 in the badge test leaves room for that.
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents; without the fill, pixels the widget leaves alone could
    // hold anything.
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the window's background out, so what the
    // widget does not paint stays transparent.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

class TestChatView final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void messageHtml_data();
    void messageHtml();
    void senders_data();
    void senders();
    void bubblesOwnRightPeerLeft();
    void emoticonsDrawnOnlyForTheirTokens();
    void injectedAttributeStaysOneLine();
    void peerLineWhileReadingShowsNewMessageButton();
    void listKeepsTheNewest500Lines();

    void popupReportsChoiceAndOutsidePress();

    void prohibitButtonOnlyOnceAndFollowsTheRoom();
    void lockDisablesToolsOnly();

    void badgeCountsToNinetyNine();

private:
    // A list docked in a shown host, so it sizes itself to the scene.
    struct Docked
    {
        // Owns the list through Qt parentage: destroying Docked destroys the host and with it the
        // view, so the view must not be deleted separately.
        QWidget host;
        ChatDisplayView *view = nullptr;
    };
    std::unique_ptr<Docked> dockedList();
    QImage grab(Docked &docked);

    // Has the test object as parent but is deleted by hand in cleanupTestCase(). Deleting a child
    // takes it off its parent's list, so it is not deleted twice.
    RoomHarness *m_room = nullptr;
    RoomParticipant *m_teacher = nullptr;
};

void TestChatView::initTestCase()
{
    loadChatStrings();
    m_room = new RoomHarness(7301, this);
    m_teacher = m_room->joinTeacher(kTeacher, QStringLiteral("Teacher"));
    QVERIFY(m_teacher);
    // The stray spaces are deliberate: senders() expects this student to appear as "Li Lei".
    QVERIFY(m_room->joinStudent(kStudent, QStringLiteral("  Li   Lei ")));
    QVERIFY(m_room->joinAssistant(kAssistant, QStringLiteral("Helper")));
}

void TestChatView::cleanupTestCase()
{
    delete m_room;
}

// Each call makes a fresh host and list, so lines from one test cannot show up in the next.
std::unique_ptr<TestChatView::Docked> TestChatView::dockedList()
{
    auto docked = std::make_unique<Docked>();
    docked->host.resize(300, 300);
    docked->view = new ChatDisplayView(&docked->host, m_teacher->wrapper.get());
    docked->host.show();
    // Only a warning, because QVERIFY returns without a value and cannot be used in a function
    // that returns one. The caller's own checks then decide.
    if (!QTest::qWaitForWindowExposed(&docked->host))
        qWarning("list not shown");
    return docked;
}

// Waits for the lines to finish growing, asks for one more frame and returns that frame. A missing
// scene gives a null image, in which pixelsLike() finds nothing.
QImage TestChatView::grab(Docked &docked)
{
    // Every line has grown to its full size.
    QQuickItem *root = docked.view->rootObject();
    if (!root)
        return QImage();
    const auto grown = [root] {
        QList<QQuickItem *> lines;
        collectItems(root, QStringLiteral("chatLine"), lines);
        for (QQuickItem *line : lines) {
            // A line still scaling or fading would give a smaller bubble and blended colours, and
            // so fail the pixel checks.
            if (line->scale() < 1 || line->opacity() < 1)
                return false;
        }
        return true;
    };
    if (!QTest::qWaitFor(grown, 5000))
        qWarning("lines still growing");
    // A frame rendered after the growth ended.
    QSignalSpy swapped(docked.view->quickWindow(), &QQuickWindow::afterRendering);
    // The spy above is connected before this request, so the frame cannot go by unseen between
    // asking and waiting.
    docked.view->quickWindow()->update();
    if (!swapped.wait(5000))
        qWarning("no frame rendered");
    // Converted from whatever format the framebuffer has to plain ARGB32, so that near() can
    // compare colour and alpha as they are written in the tests.
    return docked.view->grabFramebuffer().convertToFormat(QImage::Format_ARGB32);
}

void TestChatView::messageHtml_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("shown");
    const QString img3 = QStringLiteral("<img src='../../../../../Emotion/3.png'>");
    QTest::newRow("a<b") << "a<b" << "a&lt;b" << "a<b";
    QTest::newRow("quotes and ampersand") << "\"q\" & 'a'" << "&quot;q&quot; &amp; &#39;a&#39;"
                                          << "\"q\" & 'a'";
    // The text engine stands one object replacement character in for a picture, so toPlainText()
    // shows whether the token became an image.
    QTest::newRow("[:3:]") << "[:3:]" << img3 << QString(QChar::ObjectReplacementCharacter);
    QTest::newRow("[:48:]") << "[:48:]" << "<img src='../../../../../Emotion/48.png'>"
                            << QString(QChar::ObjectReplacementCharacter);
    // Row 48 above still becomes a picture, 49 and 0 do not. The next rows show that a leading
    // zero or a letter also leaves the token as typed text.
    QTest::newRow("[:49:]") << "[:49:]" << "[:49:]" << "[:49:]";
    QTest::newRow("[:0:]") << "[:0:]" << "[:0:]" << "[:0:]";
    QTest::newRow("[:03:]") << "[:03:]" << "[:03:]" << "[:03:]";
    QTest::newRow("[:x:]") << "[:x:]" << "[:x:]" << "[:x:]";
    // The src attribute is written in single quotes. If the quote typed after the token were not
    // escaped, the rest of the message could become an attribute of the picture; here it stays
    // text.
    QTest::newRow("[:3:]' width='2000") << "[:3:]' width='2000" << img3 + "&#39; width=&#39;2000"
                                        << QString(QChar::ObjectReplacementCharacter) + "' width='2000";
    // The newline travels as a br tag and comes back as a newline from the document, so both
    // directions are covered.
    QTest::newRow("line breaks") << "a\nb" << "a<br>b" << "a\nb";
    QTest::newRow("markup") << "<img src=x onerror=y>" << "&lt;img src=x onerror=y&gt;"
                            << "<img src=x onerror=y>";
}

void TestChatView::messageHtml()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    QFETCH(QString, shown);
    // Checked twice: the exact markup first, then what a rich-text document reads back from it,
    // since markup can look right and still be parsed otherwise.
    const QString made = ChatDisplayView::messageHtml(text);
    QCOMPARE(made, html);
    // What the rich-text engine makes of it.
    QTextDocument document;
    document.setHtml(made);
    QCOMPARE(document.toPlainText(), shown);
}

void TestChatView::senders_data()
{
    QTest::addColumn<int>("sender");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("identity");
    // QFETCH needs the type the column was declared with, so the uint uids and the enum values are
    // cast to int.
    QTest::newRow("teacher") << int(kTeacher) << "Teacher" << int(ChatDisplayView::TeacherIdentity);
    QTest::newRow("student, spaces simplified") << int(kStudent) << "Li Lei" << int(ChatDisplayView::StudentIdentity);
    QTest::newRow("assistant") << int(kAssistant) << "Helper" << int(ChatDisplayView::AssistantIdentity);
    // A uid that is not in the room gets a name made from its number and counts as a student.
    QTest::newRow("unknown uid") << 4242 << "UID:4242" << int(ChatDisplayView::StudentIdentity);
    QTest::newRow("system") << -1 << "" << int(ChatDisplayView::StudentIdentity);
}

void TestChatView::senders()
{
    QFETCH(int, sender);
    QFETCH(QString, name);
    QFETCH(int, identity);
    auto docked = dockedList();
    docked->view->insertMessage(sender, sender == -1 ? ChatDisplayView::SystemChatMessage
                                                     : ChatDisplayView::PeerChatMessage, "x");
    QCOMPARE(lineCount(*docked->view), 1);
    const QVariantMap line = lineAt(*docked->view, 0);
    QCOMPARE(line.value("name").toString(), name);
    QCOMPARE(line.value("identity").toInt(), identity);
    QCOMPARE(line.value("id").toInt(), sender);
    // Hidden badges are not collected, so a student counts 0, a teacher or an assistant 1. The
    // system line is left out.
    if (sender != -1)
        QCOMPARE(itemsNamed(*docked->view, "roleBadge").size(),
                 identity == ChatDisplayView::StudentIdentity ? 0 : 1);
}

void TestChatView::bubblesOwnRightPeerLeft()
{
    auto docked = dockedList();
    docked->view->insertMessage(kTeacher, ChatDisplayView::MyChatMessage, "mine");
    docked->view->insertMessage(kStudent, ChatDisplayView::PeerChatMessage, "theirs");
    const QImage image = grab(*docked);
    // Written to the working directory for a look by eye; the result of save() is not checked.
    image.save(QStringLiteral(OV_TEST_NAME "-bubbles.png"));
    // The host is 300 by 300, so this size is the list's own and not the host's. The x positions
    // below depend on the width of 270.
    QCOMPARE(docked->view->size(), QSize(270, 281));

    int ownCount = 0;
    const QRect own = pixelsLike(image, [](QRgb p) { return near(p, kOwnBubble); }, &ownCount);
    QVERIFY2(ownCount > 100, qPrintable(QString::number(ownCount)));
    // The list's lines span x 10 .. 259; an own bubble ends at the right edge.
    QVERIFY2(qAbs(own.right() - 259) <= 1, qPrintable(QString::number(own.right())));
    // 135 is half of the list's 270 pixels, so the own bubble lies wholly in the right half and
    // the peer's wholly in the left.
    QVERIFY(own.left() > 135);

    int peerCount = 0;
    // The peer's bubble is translucent black: alpha 0xb2 is 178, and with the slack of 6 values
    // from 172 to 184 match.
    const QRect peer = pixelsLike(image, [](QRgb p) { return near(p, Qt::black, 0xb2); }, &peerCount);
    QVERIFY2(peerCount > 100, qPrintable(QString::number(peerCount)));
    QVERIFY2(qAbs(peer.left() - 10) <= 1, qPrintable(QString::number(peer.left())));
    QVERIFY(peer.right() < 135);
    // Inserted second, so it must stand lower; this also rules out that both searches found the
    // same bubble.
    QVERIFY(peer.top() > own.bottom());
}

void TestChatView::emoticonsDrawnOnlyForTheirTokens()
{
    auto withPicture = dockedList();
    withPicture->view->insertMessage(kTeacher, ChatDisplayView::MyChatMessage, "[:3:]");
    int faces = 0;
    const QRect face = pixelsLike(grab(*withPicture), [](QRgb p) { return near(p, kEmotionFace); }, &faces);
    QVERIFY2(faces > 50, qPrintable(QString::number(faces)));
    // The box around the matching pixels must fit into 24 by 24, so the picture is drawn at text
    // size.
    QVERIFY(face.width() <= 24 && face.height() <= 24);

    // The counterpart: a fresh list with a token that stays text. The same search must now find no
    // pixel, which shows that the count above came from the picture.
    auto withText = dockedList();
    withText->view->insertMessage(kTeacher, ChatDisplayView::MyChatMessage, "[:49:]");
    pixelsLike(grab(*withText), [](QRgb p) { return near(p, kEmotionFace); }, &faces);
    QCOMPARE(faces, 0);
}

void TestChatView::injectedAttributeStaysOneLine()
{
    auto docked = dockedList();
    docked->view->insertMessage(kStudent, ChatDisplayView::PeerChatMessage, "[:3:]' width='2000");
    // Called for its waiting; the image is not used. The text's size is read only after the line
    // has finished growing.
    grab(*docked);
    const QList<QQuickItem *> texts = itemsNamed(*docked->view, "messageText");
    QCOMPARE(texts.size(), 1);
    QCOMPARE(texts.first()->property("lineCount").toInt(), 1);
    QVERIFY2(texts.first()->height() < 30, qPrintable(QString::number(texts.first()->height())));
    // A picture that took the injected width would be 2000 pixels wide; the text stays within 240.
    QVERIFY(texts.first()->width() <= 240);
}

void TestChatView::peerLineWhileReadingShowsNewMessageButton()
{
    auto docked = dockedList();
    QObject *list = docked->view->messageList();
    QVERIFY(list);
    // Thirty lines are enough to overflow the list, so there is something to scroll back to below.
    // Until then the view must follow the newest line.
    for (int i = 0; i < 30; ++i)
        docked->view->insertMessage(kStudent, ChatDisplayView::PeerChatMessage, QString::number(i));
    QVERIFY(list->property("atYEnd").toBool());
    QVERIFY(!list->property("newMessage").toBool());

    QMetaObject::invokeMethod(list, "positionViewAtBeginning");
    QVERIFY(!list->property("atYEnd").toBool());
    // Kept to show that a peer's line does not move the view while someone is reading further up.
    const qreal readingAt = list->property("contentY").toReal();
    docked->view->insertMessage(kStudent, ChatDisplayView::PeerChatMessage, "new");
    QCOMPARE(list->property("contentY").toReal(), readingAt);
    QVERIFY(list->property("newMessage").toBool());
    // Polled, unlike the property above, because the item may become visible only once the scene
    // has updated.
    QTRY_VERIFY(itemsNamed(*docked->view, "newMessageButton").size() == 1);

    docked->view->insertMessage(ChatDisplayView::kSystemSender, ChatDisplayView::SystemChatMessage, "notice");
    // A system line behaves differently from a peer's: it takes the reader to the end, and that
    // withdraws the button.
    QVERIFY(list->property("atYEnd").toBool());
    QVERIFY(!list->property("newMessage").toBool());
    QTRY_VERIFY(itemsNamed(*docked->view, "newMessageButton").isEmpty());
}

// A long class: the list holds the newest 500 lines, the oldest leave it; a reader further up
// keeps the line they read in view while older ones go.
void TestChatView::listKeepsTheNewest500Lines()
{
    auto docked = dockedList();
    QObject *list = docked->view->messageList();
    QVERIFY(list);
    QObject *model = docked->view->rootObject()->findChild<QObject *>(QStringLiteral("chatMessageModel"));
    QVERIFY(model);
    // Goes through the list's own entry() function, called by name. Arguments and result of such
    // QML functions are passed as QVariant.
    const auto messageAt = [list](int index) {
        QVariant entry;
        QMetaObject::invokeMethod(list, "entry", Q_RETURN_ARG(QVariant, entry), Q_ARG(QVariant, index));
        return entry.toMap().value(QStringLiteral("message")).toString();
    };
    for (int i = 0; i < 520; ++i)
        docked->view->insertMessage(kStudent, ChatDisplayView::PeerChatMessage, QString::number(i));
    QCOMPARE(model->property("count").toInt(), 500);
    QCOMPARE(messageAt(0), QStringLiteral("20"));
    QCOMPARE(messageAt(499), QStringLiteral("519"));
    QVERIFY(list->property("atYEnd").toBool());

    // Reading about line 300 when ten more arrive: ten older lines go, that line stays on top.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 280), Q_ARG(int, 1 /* ListView.Beginning */));
    QVERIFY(!list->property("atYEnd").toBool());
    // Reads the text of the line at the top edge. indexAt() takes content coordinates, so contentY
    // is added; the one pixel more lands inside the line and not on its border.
    const auto topLine = [list, &messageAt] {
        int index = -1;
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index),
                                  Q_ARG(qreal, 20), Q_ARG(qreal, list->property("contentY").toReal() + 1));
        return messageAt(index);
    };
    // Lines not yet made are placed by an estimate of their height, so the top may be near 300.
    const QString reading = topLine();
    QVERIFY2(qAbs(reading.toInt() - 300) <= 5, qPrintable(reading));
    // Ten more lines push out ten old ones, so the line being read moves from about index 280 to
    // 270. Comparing its text and not its index shows that the view moved along with it.
    for (int i = 520; i < 530; ++i)
        docked->view->insertMessage(kStudent, ChatDisplayView::PeerChatMessage, QString::number(i));
    QCOMPARE(model->property("count").toInt(), 500);
    QCOMPARE(messageAt(0), QStringLiteral("30"));
    // Polled because the list may settle its position after the removals.
    QTRY_COMPARE(topLine(), reading);
    QVERIFY(list->property("newMessage").toBool());
}

void TestChatView::popupReportsChoiceAndOutsidePress()
{
    auto docked = dockedList();
    auto *popup = new ChatEmotionView(docked->view);
    // With the size of 264 by 154 checked below, the pop-up ends at y 281 (127 + 154), the bottom
    // edge of the list. The list's upper part stays free for the press at (100, 20).
    popup->move(3, 127);
    QSignalSpy chosen(popup, &ChatEmotionView::emotionChosen);
    popup->playShow();
    QTRY_VERIFY(popup->isVisible());
    // The growth must be over before the size is read and a cell is clicked; while it runs,
    // positions are still changing.
    QTRY_COMPARE(popup->rootObject()->property("grown").toReal(), 1.0);
    QCOMPARE(popup->size(), QSize(264, 154));
    popup->grabFramebuffer().save(QStringLiteral(OV_TEST_NAME "-emoticons.png"));

    const QList<QQuickItem *> cells = itemsNamed(*popup, "emotionCell5");
    QCOMPARE(cells.size(), 1);
    QQuickItem *cell = cells.first();
    // The cell's position is read from the scene and not assumed, so the click follows the grid if
    // its layout changes.
    const QPoint at = cell->mapToScene(QPointF(15, 15)).toPoint();
    QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, at);
    QTRY_COMPARE(chosen.count(), 1);
    QCOMPARE(chosen.last().at(0).toInt(), 5);

    // The pop-up holds the mouse: a press on the list beside it closes it without a choice.
    QTest::mousePress(docked->view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
    // Checked without polling: the press has to be reported before mousePress() returns. -1 stands
    // for closing without a choice.
    QCOMPARE(chosen.count(), 2);
    QCOMPARE(chosen.last().at(0).toInt(), -1);
    QTest::mouseRelease(docked->view, Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));

    // The report alone does not hide the pop-up in this test; playHide() does. Afterwards no
    // widget may hold the mouse, or clicks elsewhere in the program would still go to the pop-up.
    popup->playHide();
    QTRY_VERIFY(!popup->isVisible());
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
}

void TestChatView::prohibitButtonOnlyOnceAndFollowsTheRoom()
{
    ChatToolbarView bar;
    bar.setController(false);
    QVERIFY(!bar.prohibitButton());
    bar.setController(true);
    bar.setController(true);
    bar.setController(false);
    // Two calls with true must not make two buttons, and the later false does not remove the one
    // that exists.
    QCOMPARE(bar.findChildren<QPushButton *>("ChatProhibitButton").size(), 1);
    QPushButton *prohibit = bar.prohibitButton();
    QVERIFY(prohibit);
    QCOMPARE(prohibit->toolTip(), ids("IDS_GLOBAL_PROHIBIT_ON"));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QVERIFY(prohibit->geometry().left() > bar.toolButton(ChatToolbarView::EmotionTool)->geometry().right());
    // QRect::right() is the last pixel inside, hence the extra 1. With a bar 270 wide, the button
    // ends at 256 and pixels 257 to 269 are the 13 of margin.
    QCOMPARE(prohibit->geometry().right(), bar.width() - 13 - 1);

    QSignalSpy asked(&bar, &ChatToolbarView::prohibitButtonClicked);
    QTest::mouseClick(prohibit, Qt::LeftButton);
    QCOMPARE(asked.count(), 1);
    // The signal carries the state asked for, not the present one: true while unchecked, false
    // while checked.
    QCOMPARE(asked.last().at(0).toBool(), true);
    // Unchecked until the room reports the prohibition.
    QVERIFY(!prohibit->isChecked());
    bar.setProhibitChecked(true);
    QVERIFY(prohibit->isChecked());
    QCOMPARE(prohibit->toolTip(), ids("IDS_GLOBAL_PROHIBIT_OFF"));
    QTest::mouseClick(prohibit, Qt::LeftButton);
    QCOMPARE(asked.last().at(0).toBool(), false);
    // The second click does not uncheck the button either; that has to wait for
    // setProhibitChecked(false).
    QVERIFY(prohibit->isChecked());
}

void TestChatView::lockDisablesToolsOnly()
{
    ChatToolbarView bar;
    bar.setController(true);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QSignalSpy tools(&bar, &ChatToolbarView::toolButtonClicked);
    bar.setLocked(true);
    QVERIFY(!bar.toolButton(ChatToolbarView::EmotionTool)->isEnabled());
    // The lock must spare this button, because a controller needs it to lift the prohibition.
    QVERIFY(bar.prohibitButton()->isEnabled());
    bar.setLocked(false);
    // The click after unlocking proves that the tool works again, beyond being enabled.
    QTest::mouseClick(bar.toolButton(ChatToolbarView::EmotionTool), Qt::LeftButton);
    QCOMPARE(tools.count(), 1);
    QCOMPARE(tools.first().at(0).toInt(), int(ChatToolbarView::EmotionTool));
}

void TestChatView::badgeCountsToNinetyNine()
{
    ChatCountView badge;
    QCOMPARE(badge.size(), QSize(26, 26));
    // With a count of zero nothing is painted. The same picture is used at the end to show that
    // reset() goes back to it.
    const QImage empty = renderWidget(badge);
    QCOMPARE(pixelsLike(empty, [](QRgb p) { return qAlpha(p) != 0; }), QRect());

    // The count passes 98, 99 and 150 (98 + 1 + 51). 98 and 99 must look different, and 150 must
    // look exactly like 99 although count() still says 150.
    for (int i = 0; i < 98; ++i)
        badge.increase();
    const QImage at98 = renderWidget(badge);
    badge.increase();
    const QImage at99 = renderWidget(badge);
    for (int i = 0; i < 51; ++i)
        badge.increase();
    QCOMPARE(badge.count(), 150);
    const QImage at150 = renderWidget(badge);
    QCOMPARE(at150, at99);
    QVERIFY(at98 != at99);
    // The disc: red where the number is not.
    QVERIFY(near(at150.pixel(13, 2), QColor(0xff, 0x4f, 0x4f), 0xe6, 40));
    // White pixels are those of the number; finding some shows that it is drawn on the disc.
    int white = 0;
    pixelsLike(at150, [](QRgb p) { return qRed(p) > 240 && qGreen(p) > 240 && qBlue(p) > 240; }, &white);
    QVERIFY(white > 5);

    badge.reset();
    QCOMPARE(renderWidget(badge), empty);
}

QTEST_MAIN(TestChatView)
#include "tst_chatview.moc"
