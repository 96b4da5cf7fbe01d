/*
 * Shows the title bar, line edit, edit box, checkable button and calendar as real widgets and
 * checks their geometry, signals and state. The tests share nothing but the resources loaded once
 * at the start; each builds its own widgets. Signal counts and arguments are read from QSignalSpy,
 * and the order of different signals from a string list filled by lambdas. Tests that depend on
 * keyboard focus first wait for their window to become active, because focus events are not
 * delivered in an inactive one.
 */
#include "base/widgets/commontitlebar.h"
#include "base/widgets/customeditbox.h"
#include "base/widgets/customlineedit.h"
#include "base/widgets/smallwidgets.h"
#include "widgettesthelpers.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace OV;

class TstTextInputs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void titleBarCentresItsLabel();
    void lineEditSignalsComeFirst();
    void lineEditInputMethod_data();
    void lineEditInputMethod();
    void editBoxLayout();
    void editBoxWithoutDelayReportsEachKey();
    void editBoxDelayReportsOnceAfterBurst();
    void clearButtonBypassesDelay();
    void setTextShowsClearButtonSilently();
    void returnKey_data();
    void returnKey();
    void focusState();
    void hideButtonsRenamesEdit();
    void regExpValidator();
    void checkableButton();
    void calendar();
};

void TstTextInputs::initTestCase()
{
    TestHelpers::loadKitResources();
}

void TstTextInputs::titleBarCentresItsLabel()
{
    CommonTitleBar bar;
    bar.resize(400, 50);
    bar.setTitle(QStringLiteral("标题"));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    // The requested height of 50 is not taken: the bar keeps its height at 36.
    QCOMPARE(bar.height(), 36);
    QCOMPARE(bar.objectName(), QStringLiteral("CommonTitleBar"));
    QLabel *label = bar.titleLabel();
    QCOMPARE(label->objectName(), QStringLiteral("CommonTitleBarLabel"));
    // The centre of a 400 by 36 bar is (200, 18). A label 40 wide and 20 high would sit at (180,
    // 8).
    QCOMPARE(label->pos(), QPoint(200 - label->width() / 2, 18 - label->height() / 2));

    // A new title resizes the label in place; the next resize centres it again.
    const QPoint before = label->pos();
    bar.setTitle(QStringLiteral("一个长得多的标题文字"));
    // The label has grown to the right from its old corner, so it is off centre until the bar is
    // resized.
    QCOMPARE(label->pos(), before);
    QCOMPARE(label->size(), label->sizeHint());
    bar.resize(501, 36);
    // Half of 501 is 250 in integer division. The check is retried because the resize may be
    // handled later.
    QTRY_COMPARE(label->pos(), QPoint(250 - label->width() / 2, 18 - label->height() / 2));
}

void TstTextInputs::lineEditSignalsComeFirst()
{
    QWidget window;
    auto *edit = new CustomLineEdit(&window);
    auto *other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Puts the focus elsewhere first, so that focusing the edit below is a real change and
    // produces an event.
    other->setFocus();
    QStringList order;
    connect(edit, &CustomLineEdit::signal_focusInEvent, this,
            [&] { order << (edit->hasFocus() ? "in-after" : "in-before"); });
    connect(edit, &CustomLineEdit::signal_focusOutEvent, this, [&] { order << "out"; });
    connect(edit, &CustomLineEdit::signal_mouseReleaseEvent, this, [&] { order << "release"; });
    edit->setFocus();
    other->setFocus();
    QTest::mouseRelease(edit, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    // The entry "in-after" means a handler of the focus-in signal can rely on hasFocus() being
    // true.
    QCOMPARE(order, (QStringList{"in-after", "out", "release"}));
    QVERIFY(!edit->testAttribute(Qt::WA_MacShowFocusRect));
}

void TstTextInputs::lineEditInputMethod_data()
{
    QTest::addColumn<bool>("disabled");
    QTest::newRow("allowed") << false;
    QTest::newRow("disabled") << true;
}

void TstTextInputs::lineEditInputMethod()
{
    QFETCH(bool, disabled);
    CustomLineEdit edit(disabled, nullptr);
    // Asked the way the platform asks: through the query event.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QApplication::sendEvent(&edit, &query);
    QCOMPARE(query.value(Qt::ImEnabled).toBool(), !disabled);
    edit.setText(QStringLiteral("abc"));
    // Turning the input method off must affect the enabled query alone; the surrounding text is
    // still answered.
    QCOMPARE(edit.inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("abc"));
}

void TstTextInputs::editBoxLayout()
{
    CustomEditBox box;
    box.resize(200, 30);
    box.show();
    QCOMPARE(box.objectName(), QStringLiteral("CustomEditBox"));
    QCOMPARE(box.lineEdit()->objectName(), QStringLiteral("CustomEditBoxLineEdit"));
    QCOMPARE(box.lineEdit()->placeholderText(), QStringLiteral("搜索姓名"));
    QCOMPARE(box.searchButton()->size(), QSize(12, 12));
    QCOMPARE(box.clearButton()->size(), QSize(18, 18));
    QVERIFY(box.clearButton()->isHidden());
    // Both buttons are 7 px from their edge and vertically centred in a height of 30: (30 - 12) /
    // 2 = 9 for the search button, (30 - 18) / 2 = 6 for the clear button.
    QCOMPARE(box.searchButton()->pos(), QPoint(7, 9));
    QCOMPARE(box.clearButton()->pos(), QPoint(200 - 18 - 7, 6));
    // The property does not exist until the focus first changes, so neither "active" nor "normal"
    // applies yet.
    QVERIFY(!box.lineEdit()->property("state").isValid());
}

void TstTextInputs::editBoxWithoutDelayReportsEachKey()
{
    CustomEditBox box;
    box.show();
    QSignalSpy edited(&box, &CustomEditBox::signal_textEdited);
    QTest::keyClicks(box.lineEdit(), QStringLiteral("ab"));
    QCOMPARE(edited.count(), 2);
    QCOMPARE(edited.at(0).at(0).toString(), QStringLiteral("a"));
    QCOMPARE(edited.at(1).at(0).toString(), QStringLiteral("ab"));
    QVERIFY(box.clearButton()->isVisible());
    QTest::keyClick(box.lineEdit(), Qt::Key_Backspace);
    QTest::keyClick(box.lineEdit(), Qt::Key_Backspace);
    QVERIFY(box.clearButton()->isHidden());
    // Deleting counts as editing: two typed characters and two backspaces make four reports, the
    // last with an empty text.
    QCOMPARE(edited.count(), 4);
}

void TstTextInputs::editBoxDelayReportsOnceAfterBurst()
{
    CustomEditBox box;
    box.setEditDelay(300);
    box.show();
    QSignalSpy edited(&box, &CustomEditBox::signal_textEdited);
    QElapsedTimer sinceLastKey;
    QTest::keyClicks(box.lineEdit(), QStringLiteral("abc"));
    // Started after the last key, so it may read slightly less than the full delay. That is why
    // the check below accepts 290 ms for a delay of 300.
    sinceLastKey.start();
    // Nothing may be reported during the burst itself; each key puts the single report off again.
    QCOMPARE(edited.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(edited.count(), 1, 2000);
    QVERIFY2(sinceLastKey.elapsed() >= 290, qPrintable(QString::number(sinceLastKey.elapsed())));
    QCOMPARE(edited.at(0).at(0).toString(), QStringLiteral("abc"));
    // Nothing further without typing.
    QTest::qWait(400);
    // The wait of 400 ms is longer than the delay, so a second pending report would have arrived
    // by now.
    QCOMPARE(edited.count(), 1);
}

void TstTextInputs::clearButtonBypassesDelay()
{
    CustomEditBox box;
    box.setEditDelay(300);
    box.resize(200, 30);
    box.show();
    QVERIFY(QTest::qWaitForWindowActive(&box));
    box.setEditFocus();
    QTRY_VERIFY(box.lineEdit()->hasFocus());
    QSignalSpy edited(&box, &CustomEditBox::signal_textEdited);
    QSignalSpy focusOut(&box, &CustomEditBox::focusOut);
    QTest::keyClicks(box.lineEdit(), QStringLiteral("abc"));
    QVERIFY(box.clearButton()->isVisible());
    QTest::mouseClick(box.clearButton(), Qt::LeftButton);
    // Checked with no waiting in between: clearing reports the empty text during the click,
    // despite the 300 ms delay still running for the typed text.
    QCOMPARE(edited.count(), 1);
    QCOMPARE(edited.at(0).at(0).toString(), QString());
    QVERIFY(box.text().isEmpty());
    QVERIFY(box.clearButton()->isHidden());
    // Clicking the clear button leaves the focus in the edit, so the user can go on typing and no
    // focusOut is sent.
    QCOMPARE(box.lineEdit()->property("state").toString(), QStringLiteral("active"));
    QCOMPARE(focusOut.count(), 0);
    // The typing before the click is not reported afterwards.
    QTest::qWait(400);
    QCOMPARE(edited.count(), 1);
}

void TstTextInputs::setTextShowsClearButtonSilently()
{
    CustomEditBox box;
    box.show();
    QSignalSpy edited(&box, &CustomEditBox::signal_textEdited);
    box.setText(QStringLiteral("张"));
    QVERIFY(box.clearButton()->isVisible());
    box.clear();
    QVERIFY(box.clearButton()->isHidden());
    // Setting and clearing the text from code updates the clear button but does not count as an
    // edit.
    QCOMPARE(edited.count(), 0);
}

void TstTextInputs::returnKey_data()
{
    QTest::addColumn<bool>("enterEnabled");
    QTest::newRow("enter enabled") << true;
    QTest::newRow("enter disabled") << false;
}

void TstTextInputs::returnKey()
{
    QFETCH(bool, enterEnabled);
    QDialog dialog;
    auto *layout = new QVBoxLayout(&dialog);
    auto *box = new CustomEditBox(&dialog);
    auto *button = new QPushButton(&dialog);
    // The default button is clicked by a Return that reaches the dialog, so it shows whether the
    // edit box let the key through.
    button->setDefault(true);
    layout->addWidget(box);
    layout->addWidget(button);
    box->setEnterKeyEnabled(enterEnabled);
    dialog.show();
    QStringList order;
    connect(box, &CustomEditBox::signal_search, this, [&] { order << "search"; });
    connect(box, &CustomEditBox::enterKeyPressed, this, [&] { order << "enter"; });
    connect(button, &QPushButton::clicked, this, [&] { order << "default"; });
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    // Searching happens in both modes. Disabling the enter key suppresses enterKeyPressed and also
    // keeps the key from the dialog.
    if (enterEnabled)
        QCOMPARE(order, (QStringList{"search", "enter", "default"}));
    else
        QCOMPARE(order, QStringList{"search"});
}

void TstTextInputs::focusState()
{
    QWidget window;
    auto *box = new CustomEditBox(&window);
    auto *other = new QLineEdit(&window);
    other->move(0, 50);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The box must start without focus, otherwise setEditFocus() would change nothing and focusIn
    // would not be counted.
    other->setFocus();
    QSignalSpy focusIn(box, &CustomEditBox::focusIn);
    QSignalSpy focusOut(box, &CustomEditBox::focusOut);
    box->setEditFocus();
    QCOMPARE(box->lineEdit()->property("state").toString(), QStringLiteral("active"));
    QCOMPARE(focusIn.count(), 1);
    other->setFocus();
    QCOMPARE(box->lineEdit()->property("state").toString(), QStringLiteral("normal"));
    QCOMPARE(focusOut.count(), 1);

    // A box closed with the focus in it reports nothing from its own destruction.
    auto *closing = new CustomEditBox;
    closing->show();
    QVERIFY(QTest::qWaitForWindowActive(closing));
    closing->setEditFocus();
    int lateFocusOut = 0;
    connect(closing, &CustomEditBox::focusOut, this, [&lateFocusOut] { ++lateFocusOut; });
    // Destroying a focused widget takes the focus from it. No focusOut may come out of that, since
    // a receiver would be handed a half-destroyed box.
    delete closing;
    QCOMPARE(lateFocusOut, 0);
}

void TstTextInputs::hideButtonsRenamesEdit()
{
    CustomEditBox box;
    box.show();
    // Text makes the clear button visible first; without it, finding the button hidden afterwards
    // would prove nothing.
    box.setText(QStringLiteral("x"));
    box.hideButtons();
    QVERIFY(box.searchButton()->isHidden());
    QVERIFY(box.clearButton()->isHidden());
    // The new object name lets a style sheet select different padding once the search button is
    // gone.
    QCOMPARE(box.lineEdit()->objectName(), QStringLiteral("CustomEditBoxLineEditNoPaddingLeft"));
}

void TstTextInputs::regExpValidator()
{
    CustomEditBox box;
    box.setRegExpValidator(QStringLiteral("[0-9]{0,4}"));
    box.show();
    // The letter is refused, 3 and 4 fill the four allowed digits, and 5 no longer fits, which
    // leaves "1234".
    QTest::keyClicks(box.lineEdit(), QStringLiteral("12a345"));
    QCOMPARE(box.text(), QStringLiteral("1234"));
}

void TstTextInputs::checkableButton()
{
    CustomCheckableBtn button;
    button.show();
    QVERIFY(button.isCheckable());
    QTest::mouseClick(&button, Qt::LeftButton);
    QVERIFY(button.isChecked());
    button.setClickTogglesEnabled(false);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    // The click is still reported, but the button stays checked where an ordinary checkable button
    // would have been unchecked. The owner decides the state.
    QCOMPARE(clicked.count(), 1);
    QVERIFY(button.isChecked());
}

void TstTextInputs::calendar()
{
    CustomCalendarWidget calendar;
    QCOMPARE(calendar.objectName(), QStringLiteral("CustomCalendarWidget"));
    QCOMPARE(calendar.minimumDate(), QDate::currentDate());
    // Comparing the masked type is exact. testFlag(Qt::Popup) would also accept Qt::Tool, whose
    // value contains all the bits of Popup.
    QCOMPARE(calendar.windowFlags() & Qt::WindowType_Mask, Qt::Popup);
    QVERIFY(calendar.windowFlags().testFlag(Qt::NoDropShadowWindowHint));
}

QTEST_MAIN(TstTextInputs)
#include "tst_textinputs.moc"
