// The login pages' widgets: what the fields take, the password's eye, the login button's
// state, Return, and the SMS code button's countdown against the sandbox's code requests.

#include "orvane/loginwindow/loginwidgets.h"

#include "orvane/http/loginhttphelper.h"
#include "tests/orvane/loginwindow/logintestsupport.h"

#include <QtTest>

#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {

// A page built as the login window builds it, shown so that key events reach its edits.
template <typename Page>
std::unique_ptr<Page> makePage()
{
    // The page has no parent, so the returned pointer is its sole owner and deletes it when the
    // test function ends, also when a failed check returns early.
    auto page = std::make_unique<Page>();
    page->initUi();
    page->show();
    return page;
}

// The label expected on the fetch button while it counts: the resource text followed by the
// seconds in brackets, so 59 gives "重新获取(59)".
QString refetchText(int seconds)
{
    return ids("IDS_REFETCH") + QStringLiteral("(%1)").arg(seconds);
}

} // namespace

// One sandbox service runs for the whole class. The tests compare exact numbers of recorded
// requests, so they depend on init() resetting it before each of them.
class TestLoginWidgets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void accountField_data();
    void accountField();
    void codeFieldTakesFourDigits_data();
    void codeFieldTakesFourDigits();
    void noInputMethodComposes();
    void returnStartsLogin_data();
    void returnStartsLogin();
    void eyeShowsPasswordWhileChecked();
    void loginButtonNeedsBothFields_data();
    void loginButtonNeedsBothFields();
    void fieldsAndTabsAsBuilt();

    void countdownAfterFetch();
    void shortNumberSendsNothing();
    void answerEndsCountdownAtOnce_data();
    void answerEndsCountdownAtOnce();
    void networkFailureKeepsCounting();
    void clearedAccountKeepsButtonDisabled();

private:
    // Clicks the fetch button and waits for the service's answer to reach the page.
    void fetchFor(LoginVerifyWidget &page, const QString &phone);

    LoginSandbox m_sandbox;
};

void TestLoginWidgets::initTestCase()
{
    applyProgramLooks();
    QString error;
    // A failure here makes QtTest skip the tests altogether, and the sandbox's own error text
    // becomes the message.
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
}

void TestLoginWidgets::cleanupTestCase()
{
    m_sandbox.stop();
}

// QtTest calls this before each data row, not only before each function, so a fault set for one
// row has to be set again by the next row that wants it.
void TestLoginWidgets::init()
{
    QVERIFY(m_sandbox->reset());
}

// Runs after a failed row as well, so a window left open by an early return does not reach the
// next test.
void TestLoginWidgets::cleanup()
{
    closeAllWindows();
}

void TestLoginWidgets::accountField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("account");
    QTest::newRow("digits") << "13800000001" << "13800000001" << "13800000001";
    // Each character is judged on its own: 1, 3, 8, 0 and 0 stay, a and b are dropped, and the
    // typing goes on after a refused key.
    QTest::newRow("letters refused") << "138a0b0" << "13800" << "13800";
    // The blanks stay visible in the field and only account() leaves them out, so the text of the
    // edit and the account are two different values.
    QTest::newRow("blanks around kept, removed from the account")
        << "  13800000001 " << "  13800000001 " << "13800000001";
    QTest::newRow("only letters") << "abc" << "" << "";
    // Nineteen digits are typed; the field stops at the fifteenth and ignores the other four.
    QTest::newRow("fifteen digits at most") << "1234567890123456789" << "123456789012345" << "123456789012345";
}

void TestLoginWidgets::accountField()
{
    QFETCH(QString, typed);
    // Both pages must treat the account alike, so each row runs once on the password page and once
    // on the SMS page, through the base class they share.
    for (bool smsPage : {false, true}) {
        std::unique_ptr<LoginBodyWidget> page;
        if (smsPage)
            page = makePage<LoginVerifyWidget>();
        else
            page = makePage<LoginBodyWidget>();
        // Typed key by key rather than set as text, because setText() would go round the key
        // handling that refuses letters.
        QTest::keyClicks(page->accountField()->edit(), typed);
        QTEST(page->accountField()->edit()->text(), "shown");
        QTEST(page->account(), "account");
    }
    // Text put in by the window (the other page's account, the remembered one) is read the same.
    LoginBodyWidget page;
    page.initUi();
    // Blanks inside the number and a trailing tab are dropped too, not just the ones at the ends.
    // The page is never shown, as nothing here needs key events.
    page.setAccount(QStringLiteral(" 138 0000 0001\t"));
    QCOMPARE(page.account(), QStringLiteral("13800000001"));
}

void TestLoginWidgets::codeFieldTakesFourDigits_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("six digits") << "135790" << "1357";
    QTest::newRow("letters refused") << "1a2b3" << "123";
    // The code field refuses a blank that the account field would keep. Were it accepted, it would
    // use up one of the four places and leave "12 3".
    QTest::newRow("blank refused") << "12 34" << "1234";
}

void TestLoginWidgets::codeFieldTakesFourDigits()
{
    auto page = makePage<LoginVerifyWidget>();
    QFETCH(QString, typed);
    QTest::keyClicks(page->secondField()->edit(), typed);
    // password() reads the second field whichever page it is, so on the SMS page it returns the
    // code.
    QTEST(page->password(), "shown");
}

// Text composed by an input method arrives in a line edit as input method events, not as key
// presses, so the key filter alone would not stop it. Both the widget attribute and the answer to
// the input method's query have to say no.
void TestLoginWidgets::noInputMethodComposes()
{
    auto sms = makePage<LoginVerifyWidget>();
    auto password = makePage<LoginBodyWidget>();
    const QList<LoginEdit *> edits = sms->findChildren<LoginEdit *>() + password->findChildren<LoginEdit *>();
    // Two edits on each of the two pages. Without this count the loop below would pass on an empty
    // list.
    QCOMPARE(edits.size(), 4);
    for (LoginEdit *edit : edits) {
        QVERIFY(!edit->testAttribute(Qt::WA_InputMethodEnabled));
        QCOMPARE(edit->inputMethodQuery(Qt::ImEnabled).toBool(), false);
    }
}

void TestLoginWidgets::returnStartsLogin_data()
{
    QTest::addColumn<bool>("smsPage");
    QTest::addColumn<bool>("secondField");
    QTest::addColumn<int>("key");
    // Return and the keypad's Enter are different key codes in Qt, so the rows spread both over
    // the two pages and their two fields.
    QTest::newRow("password page, account, Return") << false << false << int(Qt::Key_Return);
    QTest::newRow("password page, password, Enter") << false << true << int(Qt::Key_Enter);
    QTest::newRow("SMS page, account, Enter") << true << false << int(Qt::Key_Enter);
    QTest::newRow("SMS page, code, Return") << true << true << int(Qt::Key_Return);
}

void TestLoginWidgets::returnStartsLogin()
{
    QFETCH(bool, smsPage);
    QFETCH(bool, secondField);
    QFETCH(int, key);
    std::unique_ptr<LoginBodyWidget> page;
    if (smsPage)
        page = makePage<LoginVerifyWidget>();
    else
        page = makePage<LoginBodyWidget>();
    LoginEdit *edit = (secondField ? page->secondField() : page->accountField())->edit();
    // Only one of the two fields is filled, which leaves the login button disabled. The signal
    // must come all the same: the page reports the key, and whoever receives the signal decides
    // whether a login may start.
    QTest::keyClicks(edit, QStringLiteral("12"));
    // The spy is created after the typing, so its count covers the Return key and the keys that
    // follow it.
    QSignalSpy started(page.get(), &LoginBodyWidget::loginStart);
    QTest::keyClick(edit, Qt::Key(key));
    QCOMPARE(started.count(), 1);
    // Reported, not typed: the field keeps its text.
    QCOMPARE(edit->text(), QStringLiteral("12"));
    // Other keys still type.
    QTest::keyClick(edit, Qt::Key_3);
    QCOMPARE(started.count(), 1);
    QCOMPARE(edit->text(), QStringLiteral("123"));
}

// Follows the eye through one full turn: hidden text at first, plain text while the button is
// checked, hidden again after the second click.
void TestLoginWidgets::eyeShowsPasswordWhileChecked()
{
    auto page = makePage<LoginBodyWidget>();
    LoginEdit *edit = page->secondField()->edit();
    QPushButton *eye = page->secondField()->sideButton();
    QCOMPARE(eye->objectName(), QStringLiteral("LoginEditWidget_visible"));
    QVERIFY(eye->isCheckable());
    // isVisible() is true only when the parents are shown too, which makePage() has seen to.
    QVERIFY(eye->isVisible());
    QCOMPARE(eye->toolTip(), QStringLiteral("显示密码"));
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QCOMPARE(edit->contextMenuPolicy(), Qt::NoContextMenu);
    QCOMPARE(edit->maxLength(), 20);
    QTest::mouseClick(eye, Qt::LeftButton);
    QVERIFY(eye->isChecked());
    QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(eye, Qt::LeftButton);
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    // The account field has no side button.
    QVERIFY(!page->accountField()->sideButton()->isVisible());
}

void TestLoginWidgets::loginButtonNeedsBothFields_data()
{
    QTest::addColumn<QStringList>("steps"); // "a:<text>" types into the account, "s:<text>" into the second field, "a-"/"s-" clears
    // One entry for each step, in the same order: enabled.at(i) is the state expected after step
    // i, so both lists must have the same length.
    QTest::addColumn<QList<bool>>("enabled");
    QTest::newRow("account only") << QStringList{"a:138"} << QList<bool>{false};
    QTest::newRow("second only") << QStringList{"s:12"} << QList<bool>{false};
    QTest::newRow("both") << QStringList{"a:138", "s:1"} << QList<bool>{false, true};
    QTest::newRow("account cleared") << QStringList{"a:138", "s:1", "a-"} << QList<bool>{false, true, false};
    // The button follows each change in both directions: off with only the second field, on with
    // both, off when the second is cleared, on again when it is refilled.
    QTest::newRow("second cleared, typed again")
        << QStringList{"s:1", "a:1", "s-", "s:2"} << QList<bool>{false, true, false, true};
}

void TestLoginWidgets::loginButtonNeedsBothFields()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, enabled);
    for (bool smsPage : {false, true}) {
        std::unique_ptr<LoginBodyWidget> page;
        if (smsPage)
            page = makePage<LoginVerifyWidget>();
        else
            page = makePage<LoginBodyWidget>();
        // A fresh page is checked before any step, since the lists only describe what follows a
        // change.
        QVERIFY(!page->loginButton()->isEnabled());
        for (int i = 0; i < steps.size(); ++i) {
            const QString &step = steps.at(i);
            // The first letter picks the field, and the text starts at the third character:
            // "a:138" types 138 into the account. A step ending in a minus sign clears, so no
            // typed text may end in one.
            LoginEdit *edit = (step.startsWith('a') ? page->accountField() : page->secondField())->edit();
            if (step.endsWith('-'))
                edit->clear();
            else
                QTest::keyClicks(edit, step.mid(2));
            QVERIFY2(page->loginButton()->isEnabled() == enabled.at(i), qPrintable(step));
        }
    }
}

void TestLoginWidgets::fieldsAndTabsAsBuilt()
{
    auto page = makePage<LoginVerifyWidget>();
    for (LoginEditWidget *field : {page->accountField(), page->secondField()}) {
        QCOMPARE(field->objectName(), QStringLiteral("LoginEditWidget"));
        QCOMPARE(field->size(), QSize(222, 40));
        QCOMPARE(field->edit()->objectName(), QStringLiteral("LoginEditWidget_edit"));
        QCOMPARE(field->edit()->height(), 30);
    }
    QCOMPARE(page->accountField()->edit()->placeholderText(), QStringLiteral("请输入手机号"));
    QCOMPARE(page->secondField()->edit()->placeholderText(), QStringLiteral("请输入短信验证码"));
    QPushButton *fetch = page->codeField()->sideButton();
    QCOMPARE(fetch->objectName(), QStringLiteral("LoginEditWidget_verify"));
    QCOMPARE(fetch->text(), QStringLiteral("获取验证码"));
    // Usable on a fresh page although the account is still empty. Only later changes of the
    // account switch it, as clearedAccountKeepsButtonDisabled() shows.
    QVERIFY(fetch->isEnabled());
    QVERIFY(page->findChild<QLabel *>(QStringLiteral("LoginVerifyEditWidget_splitter")));
    QCOMPARE(page->loginButton()->objectName(), QStringLiteral("CommonBtn1"));
    QCOMPARE(page->loginButton()->size(), QSize(222, 36));
    QCOMPARE(page->loginButton()->text(), QStringLiteral("登录"));

    // Busy disables the whole page, fields included, and changes the button's label; idle has to
    // undo both, or the user could not try again after a refusal.
    page->setBusy();
    QCOMPARE(page->loginButton()->text(), QStringLiteral("正在登录"));
    QVERIFY(!page->isEnabled());
    page->setIdle();
    QCOMPARE(page->loginButton()->text(), QStringLiteral("登录"));
    QVERIFY(page->isEnabled());

    // The numbers are those of the pages in the login window: 0 is the SMS code, 1 the password.
    LoginTabButton sms(0);
    LoginTabButton password(1);
    QCOMPARE(sms.objectName(), QStringLiteral("LoginTabButton_verify"));
    QCOMPARE(password.objectName(), QStringLiteral("LoginTabButton_simple"));
    QCOMPARE(sms.size(), QSize(56, 24));
    QTest::mouseClick(&sms, Qt::LeftButton);
    QVERIFY(sms.isChecked());
    // Checking a tab widens it from 56 to 96 pixels at the same height, and the click alone must
    // do this, without a window around the tab.
    QCOMPARE(sms.size(), QSize(96, 24));
}

// Returns right after the click, before the answer is in; the callers wait with QTRY_COMPARE. The
// number is set as text, so a test can put in blanks that no key filter has seen.
void TestLoginWidgets::fetchFor(LoginVerifyWidget &page, const QString &phone)
{
    page.accountField()->edit()->setText(phone);
    QTest::mouseClick(page.codeField()->sideButton(), Qt::LeftButton);
}

void TestLoginWidgets::countdownAfterFetch()
{
    auto page = makePage<LoginVerifyWidget>();
    LoginVerifyEditWidget *field = page->codeField();
    QPushButton *button = field->sideButton();
    // The interval the page comes with, read before the test replaces it.
    QCOMPARE(field->countdownIntervalMs(), 1000);
    // Only the test ticks: the countdown's own timer would need an hour.
    field->setCountdownIntervalMs(3600 * 1000);
    // Created before the click, so an answer cannot slip by before the spy listens.
    QSignalSpy succeeded(page.get(), &LoginVerifyWidget::fetchMsgCodeSucceed);

    fetchFor(*page, QStringLiteral(" 138 0000 0001"));
    QVERIFY(field->isCounting());
    QVERIFY(!button->isEnabled());
    // The count starts at 59, not 60: the click itself already takes the first second off.
    QCOMPARE(button->text(), refetchText(59));
    // The focus moves to the code field, so the user can type the code as soon as it arrives.
    QCOMPARE(page->focusWidget(), static_cast<QWidget *>(field->edit()));
    QTRY_COMPARE(succeeded.count(), 1);
    const QList<QJsonObject> sent = m_sandbox.bodies(kMsgCodePath);
    QCOMPARE(sent.size(), 1);
    // The number went in with blanks and reaches the service without them.
    QCOMPARE(sent.at(0).value("phone").toString(), kTeacher);

    // Fifty-nine ticks bring the label from 58 down to 0. The answer has already arrived by now,
    // so a success does not cut the count short, and at 0 the button is still disabled.
    for (int left = 58; left >= 0; --left) {
        field->onTimeout();
        QCOMPARE(button->text(), refetchText(left));
        QVERIFY(!button->isEnabled());
    }
    // The sixtieth tick ends it.
    field->onTimeout();
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("获取验证码"));
    QVERIFY(!field->isCounting());
    // The counter is back at its full value, ready for the next fetch.
    QCOMPARE(field->countdown(), 60);
    QCOMPARE(toastsOn(page.get()), QStringList());
}

void TestLoginWidgets::shortNumberSendsNothing()
{
    auto page = makePage<LoginVerifyWidget>();
    QSignalSpy succeeded(page.get(), &LoginVerifyWidget::fetchMsgCodeSucceed);
    // Ten digits, one short of a mobile number: the page answers with a toast and starts no count.
    fetchFor(*page, QStringLiteral("1380000000"));
    QCOMPARE(toastsOn(page.get()), QStringList{QStringLiteral("请输入正确的手机号/3000")});
    QVERIFY(!page->codeField()->isCounting());
    QVERIFY(page->codeField()->sideButton()->isEnabled());
    QCOMPARE(page->codeField()->sideButton()->text(), QStringLiteral("获取验证码"));

    // A request made after it is the only one the service saw.
    fetchFor(*page, kTeacher);
    // Waiting for the second request's answer gives a wrongly sent first one time to show up in
    // the list, without a fixed sleep.
    QTRY_COMPARE(succeeded.count(), 1);
    const QList<QJsonObject> sent = m_sandbox.bodies(kMsgCodePath);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).value("phone").toString(), kTeacher);
}

// Each row is an answer that refuses the code. The first two toasts end with the hint to check the
// number; the wait notices do not, as the number is not at fault there.
void TestLoginWidgets::answerEndsCountdownAtOnce_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QJsonObject>("answer"); // empty: the sandbox's own answer
    QTest::addColumn<QString>("toast");
    // No fault is set for this row: the refusal comes from the sandbox itself, which does not know
    // the number.
    QTest::newRow("unknown account refused")
        << "13900000009" << QJsonObject() << "账号错误，请输入正确的账号,请检查手机号是否正确/3000";
    QTest::newRow("code sending failed")
        << kTeacher << QJsonObject{{"code", 40}, {"msg", "x"}} << "发送验证码短信失败,请检查手机号是否正确/3000";
    QTest::newRow("wait notice with seconds")
        << kTeacher << QJsonObject{{"code", 43}, {"msg", "x"}, {"cd_secs", 30}} << "验证码请求过于频繁请在30秒后重新获取/3000";
    // Without cd_secs the notice falls back to 60 seconds; the row above it shows the server's 30
    // being used.
    QTest::newRow("wait notice without seconds")
        << kTeacher << QJsonObject{{"code", 43}, {"msg", "x"}} << "验证码请求过于频繁请在60秒后重新获取/3000";
}

void TestLoginWidgets::answerEndsCountdownAtOnce()
{
    QFETCH(QString, phone);
    QFETCH(QJsonObject, answer);
    QFETCH(QString, toast);
    // The fault has to be in place before the click, because the request leaves with it.
    if (!answer.isEmpty())
        QVERIFY(m_sandbox->setFault(kMsgCodePath, {{"body", answer}}));
    auto page = makePage<LoginVerifyWidget>();
    QSignalSpy succeeded(page.get(), &LoginVerifyWidget::fetchMsgCodeSucceed);
    fetchFor(*page, phone);
    // The click has started the count, and the answer is only handled once the event loop runs, in
    // the QTRY_COMPARE below.
    QVERIFY(!page->codeField()->sideButton()->isEnabled());
    QTRY_COMPARE(toastsOn(page.get()), QStringList{toast});
    QVERIFY(!page->codeField()->isCounting());
    // Even a notice that asks for a wait frees the button at once: the page leaves it to the
    // server to refuse a fetch that comes too early.
    QVERIFY(page->codeField()->sideButton()->isEnabled());
    QCOMPARE(page->codeField()->sideButton()->text(), QStringLiteral("获取验证码"));
    QCOMPARE(page->codeField()->countdown(), 60);
    QCOMPARE(succeeded.count(), 0);
}

// A dropped connection is told apart from a refusal: the toast appears, but the count goes on and
// the button stays disabled.
void TestLoginWidgets::networkFailureKeepsCounting()
{
    QVERIFY(m_sandbox->setFault(kMsgCodePath, {{"drop", true}}));
    auto page = makePage<LoginVerifyWidget>();
    // QTRY_COMPARE runs the event loop for up to several seconds, in which a one-second timer
    // could tick and change the expected 59.
    page->codeField()->setCountdownIntervalMs(3600 * 1000);
    fetchFor(*page, kTeacher);
    QTRY_COMPARE(toastsOn(page.get()), QStringList{QStringLiteral("获取验证码网络错误，请检查网络/3000")});
    QVERIFY(page->codeField()->isCounting());
    QVERIFY(!page->codeField()->sideButton()->isEnabled());
    QCOMPARE(page->codeField()->sideButton()->text(), refetchText(59));
}

// While the count runs it alone decides about the button; once it is over, the account's text
// does.
void TestLoginWidgets::clearedAccountKeepsButtonDisabled()
{
    auto page = makePage<LoginVerifyWidget>();
    LoginVerifyEditWidget *field = page->codeField();
    field->setCountdownIntervalMs(3600 * 1000);
    QTest::keyClicks(page->accountField()->edit(), kTeacher);
    QTest::mouseClick(field->sideButton(), Qt::LeftButton);
    QVERIFY(field->isCounting());
    page->accountField()->edit()->clear();
    QVERIFY(!field->sideButton()->isEnabled());
    // A new digit must not bring the button back early, although outside a count typing into the
    // account would enable it.
    QTest::keyClicks(page->accountField()->edit(), QStringLiteral("1"));
    QVERIFY(!field->sideButton()->isEnabled());
    // Emptied once more, so that the count ends with no account in the field.
    page->accountField()->edit()->clear();
    // Sixty ticks are the whole count: 59 lower the label from 59 to 0 and the last one ends it.
    for (int tick = 0; tick < 60; ++tick)
        field->onTimeout();
    // Usable again at the end of the count, even with an empty account.
    QVERIFY(field->sideButton()->isEnabled());
    QVERIFY(page->account().isEmpty());
    // Idle again, the account decides.
    QTest::keyClicks(page->accountField()->edit(), QStringLiteral("1"));
    // Typed and cleared again because the button is switched by a change of the text, and the
    // field was already empty when the count ended.
    page->accountField()->edit()->clear();
    QVERIFY(!field->sideButton()->isEnabled());
}

// Builds main() with the application object. The moc output is included below because a class with
// Q_OBJECT in a .cpp file has no header for moc to read.
QTEST_MAIN(TestLoginWidgets)
#include "tst_loginwidgets.moc"
