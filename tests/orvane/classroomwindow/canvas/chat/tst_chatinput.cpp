// The chat's edit box: send interval by the injected clock, byte limits, the plain form,
// who may paste, the forbidden-word refusal and the muted state.
#include "chattestsupport.h"

#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/canvas/chat/chatinputview.h"
#include "orvane/common/sensityword/sensitywordutility.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// One step of building the box's content.
struct Step
{
    // Type uses only text, Emotion uses only number, and NewParagraph uses neither.
    enum Kind { Type, Emotion, NewParagraph } kind;
    QString text;
    int number = 0;
};
using Steps = QVector<Step>;

Step typed(const QString &text) { return {Step::Type, text, 0}; }
Step emotion(int number) { return {Step::Emotion, QString(), number}; }
Step paragraph() { return {Step::NewParagraph, QString(), 0}; }

// Types one character at a time as a keyboard would, also characters QTest has no key for.
void typeText(QWidget *widget, const QString &text)
{
    // Each character gets its own press and release, so the box handles its limits and role rules
    // one keystroke at a time, not on a finished string.
    for (const QChar c : text) {
        // For ASCII the key code is the upper-case character, which is how Qt numbers its letter
        // keys: 'a' is sent as 0x41 with the text "a". Anything from 128 up goes out with key 0,
        // so only the event's text carries the character.
        QKeyEvent press(QEvent::KeyPress, c.unicode() < 128 ? QChar(c).toUpper().unicode() : 0,
                        Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

void apply(ChatInputView &box, const Steps &steps)
{
    for (const Step &step : steps) {
        switch (step.kind) {
        case Step::Type: typeText(&box, step.text); break;
        case Step::Emotion: box.insertEmotion(step.number); break;
        // Return alone sends the message, so a new paragraph is asked for with Ctrl held. Whether
        // the box obeys depends on the role set before the steps run.
        case Step::NewParagraph: QTest::keyClick(&box, Qt::Key_Return, Qt::ControlModifier); break;
        }
    }
}

void setClipboard(const QString &plain, const QString &html = QString())
{
    // The clipboard takes ownership in setMimeData, so the object is neither deleted here nor put
    // on the stack.
    auto *data = new QMimeData;
    data->setText(plain);
    // With no markup given, the HTML format is left out altogether, so a paste finds only plain
    // text.
    if (!html.isEmpty())
        data->setHtml(html);
    QApplication::clipboard()->setMimeData(data);
}

} // namespace

// Lets a test table store Steps in a QVariant for addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Steps)

class TestChatInput final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test runs a slot ending in _data first and then calls the slot of the same name once for
    // each row.
    void sendInterval_data();
    void sendInterval();
    void emptyBoxChangesNothing();
    void blankStudentTextStillCountsAsSent();

    void plainForm_data();
    void plainForm();
    void byteLimit_data();
    void byteLimit();
    void typingInsideAFullBoxChangesNothing();
    void hugePasteCutBackToTheLimit();

    void studentNeverPastes();
    void controllerPaste_data();
    void controllerPaste();

    void forbiddenWordRefused_data();
    void forbiddenWordRefused();
    void lockedBoxShowsMutedLabel();
};

void TestChatInput::initTestCase()
{
    // The strings must be loaded before the tests that compare labels and toasts with ids().
    loadChatStrings();
    // The built-in list, without a download.
    SensityWordUtility::setDefaultWordListUrl(QString());
}

void TestChatInput::cleanupTestCase()
{
    // The URL is a static setting that outlives each box, so it is put back once the tests are
    // done.
    SensityWordUtility::resetDefaultWordListUrl();
}

void TestChatInput::sendInterval_data()
{
    QTest::addColumn<bool>("controller");
    QTest::addColumn<qint64>("firstMs");
    QTest::addColumn<qint64>("secondMs");
    QTest::addColumn<bool>("passes");
    // The rows fit a count in whole seconds: 100900 ms is second 100 and 105000 ms is second 105,
    // a gap of 5, although only 4100 ms have passed. In the next row 104900 ms is still second
    // 104, so the gap of 4 is refused.
    QTest::newRow("student 105.0 after 100.9") << false << qint64(100900) << qint64(105000) << true;
    QTest::newRow("student 104.9 after 100.9") << false << qint64(100900) << qint64(104900) << false;
    // 999 ms within second 100 is refused for a controller, while in the next row a single
    // millisecond that crosses into second 101 is enough.
    QTest::newRow("controller same second") << true << qint64(100000) << qint64(100999) << false;
    QTest::newRow("controller next second") << true << qint64(100999) << qint64(101000) << true;
    // A time earlier than the last send must pass, or a user whose clock was set back would be
    // blocked until it caught up.
    QTest::newRow("clock set back") << false << qint64(100900) << qint64(50000) << true;
}

void TestChatInput::sendInterval()
{
    QFETCH(bool, controller);
    QFETCH(qint64, firstMs);
    QFETCH(qint64, secondMs);
    QFETCH(bool, passes);
    ChatInputView box;
    box.setController(controller);
    qint64 now = firstMs;
    // The lambda refers to now, so assigning now later moves the box's clock without any real
    // waiting.
    box.setClock([&now] { return now; });
    QSignalSpy sent(&box, &ChatInputView::inputSent);
    QSignalSpy fast(&box, &ChatInputView::inputFast);

    QTest::keyClicks(&box, "one");
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(sent.count(), 1);
    QCOMPARE(box.toPlainText(), QString());

    now = secondMs;
    QTest::keyClicks(&box, "two");
    // The second send uses the keypad Enter with Shift held, so this key must send just as Return
    // does.
    QTest::keyClick(&box, Qt::Key_Enter, Qt::ShiftModifier);
    QCOMPARE(sent.count(), passes ? 2 : 1);
    QCOMPARE(fast.count(), passes ? 0 : 1);
    // A refused send leaves the text in the box for another try; an accepted one empties it.
    QCOMPARE(box.toPlainText(), passes ? QString() : QStringLiteral("two"));
    if (passes)
        QCOMPARE(sent.last().at(0).toString(), QStringLiteral("two"));
}

void TestChatInput::emptyBoxChangesNothing()
{
    ChatInputView box;
    qint64 now = 100000;
    box.setClock([&now] { return now; });
    QSignalSpy sent(&box, &ChatInputView::inputSent);
    QSignalSpy fast(&box, &ChatInputView::inputFast);
    // Return on an empty box emits neither signal, as the totals at the end include this key
    // press.
    QTest::keyClick(&box, Qt::Key_Return);
    // Had the empty box counted as a send, this one would come too soon.
    now = 101000;
    QTest::keyClicks(&box, "hi");
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(sent.count(), 1);
    QCOMPARE(fast.count(), 0);
}

void TestChatInput::blankStudentTextStillCountsAsSent()
{
    ChatInputView box;
    qint64 now = 100000;
    box.setClock([&now] { return now; });
    QSignalSpy sent(&box, &ChatInputView::inputSent);
    QSignalSpy fast(&box, &ChatInputView::inputFast);
    // Spaces alone come to nothing once trimmed, so no message goes out, yet the box is emptied
    // and the send time is taken.
    QTest::keyClicks(&box, "   ");
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(sent.count(), 0);
    QCOMPARE(box.toPlainText(), QString());
    now = 102000;
    QTest::keyClicks(&box, "hi");
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(sent.count(), 0);
    // "hi" comes 2 seconds after the blank send, inside the student interval, so it is reported as
    // too fast.
    QCOMPARE(fast.count(), 1);
}

void TestChatInput::plainForm_data()
{
    QTest::addColumn<bool>("controller");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QString>("plain");
    QTest::newRow("[:3:][:17:]hi") << false << Steps{emotion(3), emotion(17), typed("hi")}
                                   << "[:3:][:17:]hi";
    // For a student a run of spaces shrinks to one, and the next row shows both ends trimmed as
    // well. A controller's text is trimmed at the ends but keeps its inner runs.
    QTest::newRow("student a    b") << false << Steps{typed("a    b")} << "a b";
    QTest::newRow("student padded") << false << Steps{typed("  x  y ")} << "x y";
    QTest::newRow("controller two paragraphs") << true << Steps{typed("a"), paragraph(), typed("b")}
                                               << "a\nb";
    QTest::newRow("controller keeps inner spaces") << true << Steps{typed(" a    b ")} << "a    b";
    // Ctrl+Return from a student neither splits the text nor sends it, so the two letters end up
    // side by side.
    QTest::newRow("student new paragraph ignored") << false << Steps{typed("a"), paragraph(), typed("b")}
                                                   << "ab";
    // 49 and 0 name no emoticon; inserting them must leave no token and no gap.
    QTest::newRow("unknown emoticon inserts nothing") << false << Steps{emotion(49), emotion(0), typed("x")}
                                                      << "x";
    // Typed characters that look like a token or like markup come out exactly as typed, with no
    // conversion or escaping.
    QTest::newRow("typed token stays text") << false << Steps{typed("[:3:]")} << "[:3:]";
    QTest::newRow("markup stays text") << false << Steps{typed("<b>&amp;</b>")} << "<b>&amp;</b>";
}

void TestChatInput::plainForm()
{
    QFETCH(bool, controller);
    QFETCH(Steps, steps);
    QFETCH(QString, plain);
    ChatInputView box;
    // The role is set before the steps are applied, because it decides whether a new paragraph is
    // accepted while typing.
    box.setController(controller);
    apply(box, steps);
    QCOMPARE(box.toPlainMessage(), plain);
}

void TestChatInput::byteLimit_data()
{
    QTest::addColumn<bool>("controller");
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QString>("plain");
    // This character takes three bytes in UTF-8, so a limit counted in bytes and one counted in
    // characters give different results.
    const QString zhong = QString::fromUtf8("中");
    QTest::newRow("student 61 letters") << false << Steps{typed(QString(61, 'a'))} << QString(60, 'a');
    QTest::newRow("student 21 three-byte") << false << Steps{typed(zhong.repeated(21))} << zhong.repeated(20);
    // One letter and 19 characters make 1 + 57 = 58 bytes. The twentieth would make 61, so it is
    // dropped whole and the box stops at 58, not 60.
    QTest::newRow("student three-byte crossing 60") << false << Steps{typed("a" + zhong.repeated(20))}
                                                    << "a" + zhong.repeated(19);
    // Tokens count by their written length: 5 + 6 + 2 = 13 bytes up to "hi", then seven more of 6
    // bytes reach 55. An eighth would make 61, so the last two of the nine are left out whole.
    QTest::newRow("student emoticons count whole")
        << false << Steps{emotion(3), emotion(17), typed("hi"), emotion(17), emotion(17), emotion(17),
                          emotion(17), emotion(17), emotion(17), emotion(17), emotion(17), emotion(17)}
        << "[:3:][:17:]hi" + QStringLiteral("[:17:]").repeated(7);
    QTest::newRow("controller 151 letters") << true << Steps{typed(QString(151, 'b'))} << QString(150, 'b');
    // A controller has 150 bytes: 50 characters of three bytes fill it exactly, and the 51st is
    // dropped.
    QTest::newRow("controller 51 three-byte") << true << Steps{typed(zhong.repeated(51))} << zhong.repeated(50);
}

void TestChatInput::byteLimit()
{
    QFETCH(bool, controller);
    QFETCH(Steps, steps);
    QFETCH(QString, plain);
    ChatInputView box;
    box.setController(controller);
    apply(box, steps);
    QCOMPARE(box.toPlainMessage(), plain);
}

void TestChatInput::typingInsideAFullBoxChangesNothing()
{
    ChatInputView box;
    // 30 + 30 letters fill the student's 60 bytes exactly, so any further letter is over the
    // limit.
    QTest::keyClicks(&box, QString(30, 'a') + QString(30, 'c'));
    QTextCursor cursor = box.textCursor();
    // The cursor goes between the two halves. A box that accepted the letter and then cut the end
    // would lose a 'c', which the comparison below would show.
    cursor.setPosition(30);
    box.setTextCursor(cursor);
    QTest::keyClicks(&box, "bb");
    QCOMPARE(box.toPlainMessage(), QString(30, 'a') + QString(30, 'c'));
    QCOMPARE(box.textCursor().position(), 30);
}

void TestChatInput::hugePasteCutBackToTheLimit()
{
    ChatInputView box;
    box.setController(true);
    QTest::keyClicks(&box, "start ");
    setClipboard(QString(1000 * 1000, 'z'));
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    // The generous bound catches a cut-back whose cost grows badly with the pasted length, such as
    // removing one character at a time.
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // "start " already holds 6 of the 150 bytes, which leaves room for 144 letters of the paste.
    QCOMPARE(box.toPlainMessage(), QStringLiteral("start ") + QString(144, 'z'));
}

void TestChatInput::studentNeverPastes()
{
    ChatInputView box;
    setClipboard(QStringLiteral("pasted"), QStringLiteral("<p>pasted</p>"));
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    // Shift+Insert is the other common paste shortcut and must be refused as well.
    QTest::keyClick(&box, Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(box.toPlainText(), QString());
    // The same box and clipboard now accept the paste, which shows that the role stopped it before
    // and not an empty clipboard.
    box.setController(true);
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box.toPlainMessage(), QStringLiteral("pasted"));
}

void TestChatInput::controllerPaste_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("result");
    // The plain text "ignored" differs from the markup on purpose: if it turned up in the result,
    // the box would have taken the wrong format.
    QTest::newRow("link text only") << "ignored" << "<html><body><p>see <a href=\"http://x\">this</a>!</p></body></html>"
                                    << "see this!";
    QTest::newRow("emoticon picture") << "ignored" << "<p>a<img src=\"emotion://5\"/>b</p>" << "a[:5:]b";
    // A picture with a foreign source vanishes and the text around it closes up, whereas an
    // emotion source with a known number becomes a token.
    QTest::newRow("foreign picture") << "ignored" << "<p>a<img src=\"http://x/y.png\"/>b</p>" << "ab";
    QTest::newRow("unknown emoticon") << "ignored" << "<p>a<img src=\"emotion://77\"/></p>" << "a";
    QTest::newRow("paragraphs joined") << "ignored" << "<div><p>one</p><p>two</p></div>" << "onetwo";
    // Markup that is not well-formed, or that has no paragraph as in the next row, is dropped as a
    // whole and the plain text is used in its place.
    QTest::newRow("not well-formed") << "plain text" << "<p>broken<b></p>" << "plain text";
    QTest::newRow("no paragraph") << "plain text" << "<div>x</div>" << "plain text";
    QTest::newRow("plain only") << "just text" << "" << "just text";
}

void TestChatInput::controllerPaste()
{
    QFETCH(QString, plain);
    QFETCH(QString, html);
    QFETCH(QString, result);
    ChatInputView box;
    box.setController(true);
    setClipboard(plain, html);
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box.toPlainMessage(), result);
}

void TestChatInput::forbiddenWordRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("listed") << QString::fromUtf8("你是笨蛋吗");
    QTest::newRow("broken up by punctuation") << QString::fromUtf8("笨.蛋");
    QTest::newRow("other case") << "what an IDIOT";
}

void TestChatInput::forbiddenWordRefused()
{
    QFETCH(QString, text);
    ChatInputView box;
    // The refusal depends on the word list, so nothing is typed until the filter reports it
    // loaded. QTRY_VERIFY keeps events running while it waits.
    QTRY_VERIFY(box.wordFilter()->isLoaded());
    qint64 now = 100000;
    box.setClock([&now] { return now; });
    QSignalSpy sent(&box, &ChatInputView::inputSent);
    typeText(&box, text);
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(sent.count(), 0);
    // The refused text stays in the box so that the user can change it.
    QCOMPARE(box.toPlainText(), text);
    const QList<ToastWidget *> toasts = box.findChildren<ToastWidget *>();
    QCOMPARE(toasts.size(), 1);
    QCOMPARE(toasts.first()->text(), ids("IDS_CHAT_HAS_SENSITY_WORD"));
    QCOMPARE(toasts.first()->displayTimeMs(), 3000);

    // The refusal did not count as a send.
    box.clear();
    // Only 500 ms after the refused attempt: had that one started the interval, "fine" would be
    // held back as too fast.
    now = 100500;
    QTest::keyClicks(&box, "fine");
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(sent.count(), 1);
}

void TestChatInput::lockedBoxShowsMutedLabel()
{
    ChatInputView box;
    // isVisible() is false for a child of a hidden widget, so the box must be shown before its
    // label can be checked.
    box.show();
    QTest::keyClicks(&box, "draft");
    box.setLocked(true);
    // Locking throws away the draft, and the empty placeholder below keeps the hint from showing
    // along with the muted label.
    QCOMPARE(box.toPlainText(), QString());
    QVERIFY(!box.isEnabled());
    QCOMPARE(box.placeholderText(), QString());
    QVERIFY(box.mutedLabel()->isVisible());
    QCOMPARE(box.mutedLabel()->text(), ids("IDS_CHAT_FORBIDDEN"));
    QCOMPARE(box.mutedLabel()->size(), box.size());
    box.setLocked(false);
    QVERIFY(box.isEnabled());
    QCOMPARE(box.placeholderText(), ids("IDS_CHAT_TIP"));
    QVERIFY(!box.mutedLabel()->isVisible());
}

// Supplies main() with a QApplication, which widgets need. The moc file included after it is
// required because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestChatInput)
#include "tst_chatinput.moc"
