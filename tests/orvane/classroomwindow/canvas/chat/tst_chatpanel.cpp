// The chat panel alone: a refused send, the hidden game with fixed draws, its two sizes and
// the standalone drag, the mute states, the emoticon pop-up's loop and bad chat input.
#define QTEST_QPA_MOUSE_HANDLING
#include "chattestsupport.h"

#include "orvane/classroomwindow/canvas/chat/chatemotionview.h"
#include "orvane/classroomwindow/canvas/chat/chatinputview.h"
#include "orvane/classroomwindow/canvas/chat/chattoolbarview.h"
#include "orvane/classroomwindow/canvas/chat/publicchatview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/sensityword/sensitywordutility.h"
#include "tests/support/logcapture.h"
#include "tests/support/roomharness.h"

#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

constexpr uint kTeacher = 1000;

// Presses at `from`, moves the pointer by `by` and releases it there, in screen terms: the
// widget may move under the pointer meanwhile.
void drag(QWidget &widget, const QPoint &from, const QPoint &by)
{
    // Taken before the press, so the target stays a fixed point on the screen even if the widget
    // moves.
    const QPoint start = widget.mapToGlobal(from);
    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&widget, widget.mapFromGlobal(start + by));
    // Mapped afresh, because a widget that followed the pointer has new local coordinates. A panel
    // at (100, 100) pressed at (150, 10) and dragged by (50, 40) is released at local (200, 50) if
    // it stayed put, but at (150, 10) if it moved along.
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, widget.mapFromGlobal(start + by));
}

// Room-state reports as the classroom window passes them on: prohibit, force.
using Reports = QVector<QPair<bool, bool>>;

} // namespace

// Needed to keep Reports in a test table's QVariant; it has to stand outside the anonymous
// namespace.
Q_DECLARE_METATYPE(Reports)

class TestChatPanel final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void refusedSendShowsOnlyTheNotice();
    void hiddenGame_data();
    void hiddenGame();
    void standaloneAndDocked();

    void globalProhibit_data();
    void globalProhibit();
    void individualMuteShowsNoLine();
    void controllerKnownAfterMuteIsUnlocked();

    void emoticonChosenGoesIntoTheInput_data();
    void emoticonChosenGoesIntoTheInput();
    void panelDeletedWhileThePopupIsOpen();

    void unreadableChatDropped_data();
    void unreadableChatDropped();

private:
    // Set up once in initTestCase and shared by the tests, so a test that adds a participant
    // should remove it again.
    RoomHarness *m_room = nullptr;
    // Obtained from m_room and not deleted here; the panels use its wrapper, so it is needed as
    // long as they are.
    RoomParticipant *m_teacher = nullptr;
};

void TestChatPanel::initTestCase()
{
    loadChatStrings();
    QFile skin(QStringLiteral(":/skin.css"));
    QVERIFY(skin.open(QIODevice::ReadOnly));
    // The skin applies to the whole application and is set before any panel is built, so sizes and
    // the saved picture reflect it.
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    SensityWordUtility::setDefaultWordListUrl(QString());
    m_room = new RoomHarness(7302, this);
    m_teacher = m_room->joinTeacher(kTeacher, QStringLiteral("Teacher"));
    QVERIFY(m_teacher);
}

void TestChatPanel::cleanupTestCase()
{
    delete m_room;
    // The URL is static, so it is put back after the last panel test.
    SensityWordUtility::resetDefaultWordListUrl();
}

void TestChatPanel::refusedSendShowsOnlyTheNotice()
{
    // A participant outside every room: the room refuses the message.
    RoomParticipant *outside = m_room->addStudent(2999, QStringLiteral("Outside"));
    QVERIFY(outside);
    PublicChatView panel(nullptr, outside->wrapper.get());
    QTest::keyClicks(panel.inputView(), "hello");
    QTest::keyClick(panel.inputView(), Qt::Key_Return);
    // The single line is the failure notice: the refused "hello" must not appear as if it had been
    // said.
    QCOMPARE(lines(*panel.displayView()), QStringList({systemLine("IDS_SEND_FAILED")}));
    // The box is emptied even so, since it hands the text over before the room's answer is known.
    QCOMPARE(panel.inputView()->toPlainText(), QString());
    m_room->remove(outside);
}

void TestChatPanel::hiddenGame_data()
{
    // draws are the values handed to the panel in order, and drawsUsed is how many it must ask
    // for, so a row also fixes when chance comes into play.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QVector<quint32>>("draws");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("drawsUsed");
    // r1 = (v * 4) >> 32 and r2 = (v * 80) >> 32.
    const quint32 r1is0 = 0;
    // 2^30 times 4 is 2^32, which shifted right by 32 gives 1, the smallest value that does.
    const quint32 r1is1 = 1u << 30;
    const quint32 r2is9 = quint32((quint64(9) << 32) / 80);
    // 10 * 2^32 / 80 is exactly 536870912, and multiplying back by 80 and shifting gives 10.
    const quint32 r2is10 = quint32((quint64(10) << 32) / 80);
    // The phrase opens the game without asking for a draw.
    QTest::newRow("relax") << ids("IDS_HAVE_A_RELAX") << QVector<quint32>() << true << 0;
    // A first draw of 0 is enough for this message, so no second one is made. In the next row r1
    // is 1, a second draw follows and the game stays shut.
    QTest::newRow("6666 at r1 0") << "6666" << QVector<quint32>{r1is0} << true << 1;
    QTest::newRow("6666 at r1 1") << "6666" << QVector<quint32>{r1is1, r1is0} << false << 2;
    // Even with both draws at 0, the most favourable value in this table, two 6s do not open the
    // game.
    QTest::newRow("66 never") << "66" << QVector<quint32>{r1is0, r1is0} << false << 2;
    // 6666666666 is above 4294967295, the largest 32-bit unsigned value. It is handled like
    // ordinary text, without a single draw.
    QTest::newRow("ten 6s beyond 32 bits") << "6666666666" << QVector<quint32>() << false << 0;
    QTest::newRow("111 at r2 9") << "111" << QVector<quint32>{r1is0, r2is9} << true << 2;
    QTest::newRow("111 at r2 10") << "111" << QVector<quint32>{r1is0, r2is10} << false << 2;
    // The space keeps this from counting as a number, so no draw is made.
    QTest::newRow("1 1") << "1 1" << QVector<quint32>() << false << 0;
    QTest::newRow("text") << "hello" << QVector<quint32>() << false << 0;
}

void TestChatPanel::hiddenGame()
{
    QFETCH(QString, message);
    QFETCH(QVector<quint32>, draws);
    QFETCH(bool, opens);
    QFETCH(int, drawsUsed);
    PublicChatView panel(nullptr, m_teacher->wrapper.get());
    int used = 0;
    // Past the end of the list it returns 0 but still counts, so a draw too many fails the
    // comparison of used with drawsUsed instead of reading outside the vector.
    panel.setRandomSource([&] { return used < draws.size() ? draws.at(used++) : (++used, 0u); });
    int opened = 0;
    // Stands in for the real game, so opening it only raises a counter.
    panel.setGameOpener([&opened] { ++opened; });
    panel.showPanel();
    // Called directly, which leaves the edit box with its interval and word check out of this
    // test.
    panel.onInputSent(message);
    QCOMPARE(opened, opens ? 1 : 0);
    QCOMPARE(used, drawsUsed);
    // Opening the game hides the panel; otherwise it stays as showPanel left it.
    QCOMPARE(panel.isVisible(), !opens);
    // Shown as the user's own line in any case.
    QCOMPARE(lines(*panel.displayView()),
             QStringList({QStringLiteral("1|%1|Teacher|").arg(kTeacher) + ChatDisplayView::messageHtml(message)}));
}

void TestChatPanel::standaloneAndDocked()
{
    PublicChatView panel(nullptr, m_teacher->wrapper.get());
    QCOMPARE(panel.size(), QSize(272, 412));
    QVERIFY(panel.isWindow());
    QVERIFY(panel.windowFlags() & Qt::FramelessWindowHint);
    // The three child positions here are each (9, 10) less than when docked, for example (1, 31)
    // against (10, 41), so they shift together with the frame.
    QCOMPARE(panel.displayView()->pos(), QPoint(1, 31));
    QCOMPARE(panel.toolbarView()->pos(), QPoint(1, 312));
    QCOMPARE(panel.inputView()->pos(), QPoint(14, 352));
    QVERIFY(panel.styleSheet().contains("PublicChatStandaloneFrame2x.png"));

    panel.move(100, 100);
    panel.showPanel();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Dragged by the top strip only.
    drag(panel, QPoint(150, 10), QPoint(50, 40));
    // The panel started at (100, 100) and follows the pointer by (50, 40).
    QCOMPARE(panel.pos(), QPoint(150, 140));
    // A press at y = 100 falls on the message area, which starts at y = 31, so the panel must stay
    // where it is.
    drag(panel, QPoint(150, 100), QPoint(50, 40));
    QCOMPARE(panel.pos(), QPoint(150, 140));

    // Declared after the panel and so destroyed before it. A widget deletes its children, and the
    // panel lives on the stack, so it has to be taken out of the host again before this function
    // ends.
    QWidget host;
    host.resize(800, 600);
    panel.setHostWidget(&host);
    QCOMPARE(panel.parentWidget(), &host);
    QVERIFY(!panel.isWindow());
    QCOMPARE(panel.size(), QSize(290, 442));
    QCOMPARE(panel.displayView()->pos(), QPoint(10, 41));
    QCOMPARE(panel.toolbarView()->pos(), QPoint(10, 322));
    QCOMPARE(panel.inputView()->pos(), QPoint(23, 362));
    QVERIFY(panel.styleSheet().contains("PublicChatFrame2x.png"));
    host.show();
    panel.showPanel();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    panel.setController(true);
    panel.addSystemMessage(int(kTeacher), QStringLiteral("a line [:3:] with an emoticon"));
    // The position is noted first because, once docked, even a drag on the top strip must not move
    // the panel.
    const QPoint docked = panel.pos();
    drag(panel, QPoint(150, 10), QPoint(50, 40));
    QCOMPARE(panel.pos(), docked);
    // OV_TEST_NAME has to be a string literal, as it is joined with the suffix at compile time.
    // The picture is for looking at; nothing compares it.
    panel.grab().save(QStringLiteral(OV_TEST_NAME "-docked.png"));

    // Gives the panel back its own window and smaller size, and ends the host's ownership before
    // the host is destroyed.
    panel.setHostWidget(nullptr);
    QVERIFY(panel.isWindow());
    QCOMPARE(panel.size(), QSize(272, 412));
}

void TestChatPanel::globalProhibit_data()
{
    QTest::addColumn<bool>("controller");
    QTest::addColumn<Reports>("reports");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<bool>("locked");
    using R = Reports;
    // Each pair is prohibit, then force. A first report that the class is muted does add a notice,
    // while a first report of an open class, in the next row, adds none.
    QTest::newRow("join a muted class") << false << R{{true, true}} << QStringList{"IDS_PROHIBIT_ON"} << true;
    QTest::newRow("join an open class") << false << R{{false, true}} << QStringList() << false;
    // A second report of the same state adds no second notice.
    QTest::newRow("same state twice") << false << R{{true, true}, {true, false}}
                                      << QStringList{"IDS_PROHIBIT_ON"} << true;
    QTest::newRow("muted then opened") << false << R{{false, true}, {true, false}, {false, false}}
                                       << QStringList{"IDS_PROHIBIT_ON", "IDS_PROHIBIT_OFF"} << false;
    // A controller sees the notice like the others but can go on typing.
    QTest::newRow("controller joins a muted class") << true << R{{true, true}}
                                                    << QStringList{"IDS_PROHIBIT_ON"} << false;
}

void TestChatPanel::globalProhibit()
{
    QFETCH(bool, controller);
    QFETCH(Reports, reports);
    QFETCH(QStringList, notices);
    QFETCH(bool, locked);
    PublicChatView panel(nullptr, m_teacher->wrapper.get());
    panel.setController(controller);
    panel.setUserChatForbidden(false);
    for (const auto &report : reports)
        panel.setGlobalProhibit(report.first, report.second);
    QStringList expected;
    // The table holds string keys, which are turned into finished lines here. The temporary byte
    // array lives until the end of the statement, long enough for systemLine to read it.
    for (const QString &key : notices)
        expected << systemLine(key.toLatin1().constData());
    QCOMPARE(lines(*panel.displayView()), expected);
    QCOMPARE(panel.inputView()->isEnabled(), !locked);
    // The panel is never shown here, so isVisible() would be false in any case; isVisibleTo tells
    // whether the label would show along with the panel.
    QCOMPARE(panel.inputView()->mutedLabel()->isVisibleTo(&panel), locked);
    if (controller) {
        QVERIFY(panel.toolbarView()->prohibitButton());
        // The button follows the last reported state, also while the controller's own box stays
        // open. Other users have no such button, and the pointer is null.
        QCOMPARE(panel.toolbarView()->prohibitButton()->isChecked(), reports.last().first);
    } else {
        QVERIFY(!panel.toolbarView()->prohibitButton());
    }
}

void TestChatPanel::individualMuteShowsNoLine()
{
    PublicChatView panel(nullptr, m_teacher->wrapper.get());
    panel.setController(false);
    QTest::keyClicks(panel.inputView(), "draft");
    // A repeated report of the same state keeps what is being typed.
    panel.setUserChatForbidden(false);
    QCOMPARE(panel.inputView()->toPlainText(), QStringLiteral("draft"));
    // Here the state really changes, so the draft is dropped and the box locked, but no line about
    // it appears in the chat.
    panel.setUserChatForbidden(true);
    QCOMPARE(lines(*panel.displayView()), QStringList());
    QVERIFY(!panel.inputView()->isEnabled());
    QCOMPARE(panel.inputView()->toPlainText(), QString());
    QVERIFY(panel.inputView()->mutedLabel()->isVisibleTo(&panel));
    // The emoticon button is switched off with the box, since it is another way to put something
    // into it.
    QVERIFY(!panel.toolbarView()->toolButton(ChatToolbarView::EmotionTool)->isEnabled());
    panel.setUserChatForbidden(false);
    QVERIFY(panel.inputView()->isEnabled());
    QCOMPARE(panel.focusProxy(), panel.inputView());
}

void TestChatPanel::controllerKnownAfterMuteIsUnlocked()
{
    PublicChatView panel(nullptr, m_teacher->wrapper.get());
    // The mute arrives while the panel does not yet know its user is a controller, so the box is
    // locked at first.
    panel.setGlobalProhibit(true, true);
    QVERIFY(!panel.inputView()->isEnabled());
    panel.setController(true);
    QVERIFY(panel.inputView()->isEnabled());
    // Learning the role unlocks only the user's own box; the class is still muted, and the newly
    // made button must show that.
    QVERIFY(panel.toolbarView()->prohibitButton()->isChecked());
}

void TestChatPanel::emoticonChosenGoesIntoTheInput_data()
{
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("plain");
    QTest::newRow("emoticon 7") << 7 << "[:7:]";
    // -1 is not an emoticon number but tells the test to click outside the pop-up.
    QTest::newRow("closed outside") << -1 << "";
}

void TestChatPanel::emoticonChosenGoesIntoTheInput()
{
    QFETCH(int, choice);
    QFETCH(QString, plain);
    PublicChatView panel(nullptr, m_teacher->wrapper.get());
    panel.showPanel();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    ChatEmotionView *popup = panel.emotionView();
    bool shown = false;
    // onToolButtonClicked below does not return until the pop-up is done, so the choice is queued
    // beforehand and runs inside the pop-up's own event loop.
    QTimer::singleShot(0, &panel, [&] {
        shown = QTest::qWaitFor([popup] { return popup->isVisible(); }, 5000);
        // The pop-up is closed by a press on the message area, outside it. This relies on the
        // define at the top of the file, which sends mouse events through Qt's window-system layer
        // instead of straight to the widget.
        if (choice == -1)
            QTest::mousePress(panel.displayView(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
        else
            emit popup->emotionChosen(choice);
    });
    panel.onToolButtonClicked(ChatToolbarView::EmotionTool);
    // Without this check the row that expects an empty box would pass even if the pop-up had never
    // opened.
    QVERIFY(shown);
    QCOMPARE(panel.inputView()->toPlainMessage(), plain);
    QTRY_VERIFY(!popup->isVisible());
}

void TestChatPanel::panelDeletedWhileThePopupIsOpen()
{
    // On the heap because the test deletes it midway; the QPointer turns null by itself at that
    // moment.
    QPointer<PublicChatView> panel = new PublicChatView(nullptr, m_teacher->wrapper.get());
    panel->showPanel();
    // No context object is given, and the QPointer is captured by reference. That is sound because
    // this function is still inside onToolButtonClicked when the timer fires.
    QTimer::singleShot(0, [&panel] {
        if (!QTest::qWaitFor([&panel] { return panel->emotionView()->isVisible(); }, 5000))
            qWarning("the pop-up did not open");
        // Runs whether or not the pop-up opened, so the waiting call can end either way. The panel
        // is destroyed while one of its own methods is still on the stack.
        delete panel.data();
    });
    // Returns once the panel is gone, without touching it.
    panel->onToolButtonClicked(ChatToolbarView::EmotionTool);
    QVERIFY(panel.isNull());
}

void TestChatPanel::unreadableChatDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("logged");
    QTest::newRow("not JSON") << QByteArray("hello there") << "parse chat json msg failed: hello there";
    // Text cut off in the middle of the JSON is logged whole, just like text that was never JSON.
    QTest::newRow("cut JSON") << QByteArray("{\"type\":1,\"data\":{\"msg\":\"x") << "parse chat json msg failed: {\"type\":1,\"data\":{\"msg\":\"x";
    // A well-formed command of another kind gets past the parser, so it must be turned away by its
    // type and logged with different words.
    HandupCmd handup;
    handup.uid = qint32(kTeacher);
    QTest::newRow("another command") << serializeCmd(&handup) << "not a chat line";
}

void TestChatPanel::unreadableChatDropped()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, logged);
    PublicChatView panel(nullptr, m_teacher->wrapper.get());
    LogCapture::install();
    LogCapture::clear();
    const bool shown = panel.receiveChatMessage(kTeacher, bytes);
    // The lines are copied and the capture removed before the checks, because a failing QVERIFY
    // returns at once and would leave the capture installed for later tests.
    const QStringList log = LogCapture::lines();
    LogCapture::uninstall();
    QVERIFY(!shown);
    QCOMPARE(lineCount(*panel.displayView()), 0);
    // Other lines may be logged as well, so one containing the expected text is enough; on failure
    // the whole log is printed.
    QVERIFY2(std::any_of(log.begin(), log.end(), [&](const QString &l) { return l.contains(logged); }),
             qPrintable(log.join('\n')));
}

QTEST_MAIN(TestChatPanel)
#include "tst_chatpanel.moc"
