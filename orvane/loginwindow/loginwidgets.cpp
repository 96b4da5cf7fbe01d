/*
 * Builds the pages of the login window and reports when the user wants to log in; the login
 * request itself is not sent from here. Typed text travels from an edit through its field's
 * textChanged to the page, which switches the login button, and a click on that button or Return
 * in either edit ends in loginStart. The SMS page sends the request for a code itself, and the
 * countdown in its field holds back a second one. A page has to be built by initUi after
 * construction, because the virtual createSecondField decides what its second field is.
 */
#include "orvane/loginwindow/loginwidgets.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "orvane/http/loginhttphelper.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QRegExpValidator>
#include <QTimer>
#include <QVBoxLayout>

namespace OV {
namespace {

constexpr int kToastMs = 3000;
constexpr int kFieldWidth = 222;
constexpr int kFieldHeight = 40;
constexpr int kEditHeight = 30;
constexpr int kButtonHeight = 36;
constexpr int kPhoneDigits = 11;

} // namespace

QString loginText(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

LoginEdit::LoginEdit(QWidget *parent)
    : CustomLineEdit(true, parent)
{
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

// enterKeyPress goes out whether or not the validator accepts the text, unlike QLineEdit's
// returnPressed. The key is accepted and kept from the base class, so a parent's default button
// does not react to it as well.
void LoginEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit enterKeyPress();
        event->accept();
        return;
    }
    CustomLineEdit::keyPressEvent(event);
}

LoginEditWidget::LoginEditWidget(int type, QWidget *parent)
    : QFrame(parent)
    , m_type(type)
{
    setObjectName(QStringLiteral("LoginEditWidget"));
    setFixedSize(kFieldWidth, kFieldHeight);

    m_edit = new LoginEdit(this);
    m_edit->setObjectName(QStringLiteral("LoginEditWidget_edit"));
    m_edit->setFixedHeight(kEditHeight);
    m_button = new QPushButton(this);
    m_button->setCursor(Qt::PointingHandCursor);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(m_edit);
    column->addStretch();
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addLayout(column);
    m_layout->addWidget(m_button);

    connect(m_edit, &QLineEdit::textChanged, this, &LoginEditWidget::textChanged);

    // MsgCode takes the default branch: LoginVerifyEditWidget sets up its text and button after
    // this constructor.
    switch (type) {
    case Account:
        m_edit->setPlaceholderText(loginText("IDS_PLEASE_INPUT_PHONE_NUM"));
        // Room for the 11 digits of a phone number and four blanks, which account() takes out
        // again.
        m_edit->setMaxLength(15);
        m_button->hide();
        break;
    case Password:
        m_edit->setPlaceholderText(loginText("IDS_PLEASE_INPUT_PASSWORD"));
        m_edit->setMaxLength(20);
        m_edit->setEchoMode(QLineEdit::Password);
        // No copy of the password through a menu.
        m_edit->setContextMenuPolicy(Qt::NoContextMenu);
        m_button->setObjectName(QStringLiteral("LoginEditWidget_visible"));
        m_button->setCheckable(true);
        m_button->setToolTip(loginText("IDS_DISPLAY_PASSWORD"));
        m_button->setFocusPolicy(Qt::NoFocus);
        connect(m_button, &QPushButton::toggled, this, [this](bool shown) {
            m_edit->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        });
        break;
    default:
        break;
    }
}

LoginVerifyEditWidget::LoginVerifyEditWidget(QWidget *parent)
    : LoginEditWidget(MsgCode, parent)
{
    m_edit->setPlaceholderText(loginText("IDS_PLEASE_INPUT_MESSAGING"));
    m_button->setObjectName(QStringLiteral("LoginEditWidget_verify"));
    m_button->setFlat(true);
    m_button->setVisible(true);
    m_button->setEnabled(true);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setText(loginText("IDS_FETCH_MSG_CODE"));

    auto *splitter = new QLabel(this);
    splitter->setObjectName(QStringLiteral("LoginVerifyEditWidget_splitter"));
    splitter->setFixedSize(1, 12);
    rowLayout()->insertWidget(1, splitter, 0, Qt::AlignVCenter);

    connect(m_button, &QPushButton::clicked, this, &LoginVerifyEditWidget::onFetchMsgCode);
}

bool LoginVerifyEditWidget::isCounting() const
{
    return m_timer && m_timer->isActive();
}

void LoginVerifyEditWidget::setCountdownIntervalMs(int ms)
{
    m_intervalMs = ms;
    if (m_timer)
        m_timer->setInterval(ms);
}

void LoginVerifyEditWidget::ensureTimer()
{
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(m_intervalMs);
    connect(m_timer, &QTimer::timeout, this, &LoginVerifyEditWidget::onTimeout);
}

void LoginVerifyEditWidget::onFetchMsgCode()
{
    emit fetchMsgCode();
}

// With idle false each call uses up one step before it shows the number, so it is a tick and not
// just a repaint: from 60 the first call shows 59.
void LoginVerifyEditWidget::setCountdownText(bool idle)
{
    m_button->setEnabled(idle);
    if (idle) {
        m_button->setText(loginText("IDS_FETCH_MSG_CODE"));
        return;
    }
    --m_countdown;
    m_button->setText(loginText("IDS_REFETCH") + QLatin1Char('(') + QString::number(m_countdown) + QLatin1Char(')'));
}

// Expects m_countdown at its start value, which resetCountdown restores after a run; nothing is
// set back here. The first step is shown at once, so 59 appears with the click.
void LoginVerifyEditWidget::startCountdown()
{
    ensureTimer();
    setCountdownText(false);
    m_timer->start();
}

// 0 stays visible for one interval. After 59 ticks the text reads 0, and the 60th tick finds
// m_countdown below 1 and frees the button, so a run at 1000 ms takes 60 seconds.
void LoginVerifyEditWidget::onTimeout()
{
    if (m_countdown < 1) {
        resetCountdown();
        return;
    }
    setCountdownText(false);
}

void LoginVerifyEditWidget::resetCountdown()
{
    m_countdown = kCountdownStart;
    if (m_timer)
        m_timer->stop();
    m_button->setEnabled(true);
    m_button->setText(loginText("IDS_FETCH_MSG_CODE"));
}

// Ignored while counting; otherwise an edit of the phone number would switch the button on in
// mid-countdown.
void LoginVerifyEditWidget::setFetchEnabled(bool enabled)
{
    if (isCounting())
        return;
    m_button->setEnabled(enabled);
}

LoginBodyWidget::LoginBodyWidget(QWidget *parent)
    : QFrame(parent)
{
}

// Blanks go wherever they stand, so " 12 34" gives "1234"; other white space, such as a line
// break, stays.
QString LoginBodyWidget::stripBlanks(const QString &text)
{
    QString stripped = text;
    stripped.remove(QLatin1Char(' '));
    stripped.remove(QLatin1Char('\t'));
    return stripped;
}

LoginEditWidget *LoginBodyWidget::createSecondField()
{
    return new LoginEditWidget(LoginEditWidget::Password, this);
}

void LoginBodyWidget::initUi()
{
    setObjectName(QStringLiteral("LoginBodyWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(50, 0, 50, 0);
    layout->setSpacing(0);

    m_accountField = new LoginEditWidget(LoginEditWidget::Account, this);
    // Blanks may be typed before or after the digits, not between them. setValidator does not take
    // ownership, so the edit is made the validator's parent.
    m_accountField->edit()->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("^[ \t]*[0-9]+[ \t]*$")), m_accountField->edit()));
    m_secondField = createSecondField();

    m_loginButton = new QPushButton(loginText("IDS_LOGIN"), this);
    m_loginButton->setObjectName(QStringLiteral("CommonBtn1"));
    m_loginButton->setFixedSize(kFieldWidth, kButtonHeight);
    m_loginButton->setCursor(Qt::PointingHandCursor);
    m_loginButton->setEnabled(false);

    layout->addWidget(m_accountField, 4);
    layout->addWidget(m_secondField, 4);
    layout->addSpacing(41);
    layout->addWidget(m_loginButton);
    layout->addStretch(1);

    connect(m_accountField, &LoginEditWidget::textChanged, this, &LoginBodyWidget::slotTextChanged);
    connect(m_secondField, &LoginEditWidget::textChanged, this, &LoginBodyWidget::slotTextChanged);
    connect(m_loginButton, &QPushButton::clicked, this, &LoginBodyWidget::loginStart);
    // Return raises loginStart even while the button is disabled, so the receiver has to look at
    // the button before it sends anything.
    connect(m_accountField->edit(), &LoginEdit::enterKeyPress, this, &LoginBodyWidget::loginStart);
    connect(m_secondField->edit(), &LoginEdit::enterKeyPress, this, &LoginBodyWidget::loginStart);
}

QString LoginBodyWidget::account() const
{
    return m_accountField ? stripBlanks(m_accountField->edit()->text()) : QString();
}

QString LoginBodyWidget::password() const
{
    return m_secondField ? m_secondField->edit()->text() : QString();
}

// setText raises textChanged, so the login button and, on the SMS page, the fetch button follow a
// prefilled account as they follow typing.
void LoginBodyWidget::setAccount(const QString &account)
{
    if (m_accountField)
        m_accountField->edit()->setText(account);
}

void LoginBodyWidget::focusAccount()
{
    if (m_accountField)
        m_accountField->edit()->setFocus();
    if (m_loginButton)
        m_loginButton->setDefault(true);
}

// Disabling the page disables its fields and button too, so neither Return nor a click starts a
// second login during a request. Qt remembers the button's own setting and applies it again after
// setIdle.
void LoginBodyWidget::setBusy()
{
    m_loginButton->setText(loginText("IDS_LOGINNING"));
    setEnabled(false);
}

void LoginBodyWidget::setIdle()
{
    m_loginButton->setText(loginText("IDS_LOGIN"));
    setEnabled(true);
}

// An empty text settles the matter alone. With the account "1" and an empty second field nothing
// is changed: the button is already off, because it starts off and goes off whenever a field is
// emptied.
void LoginBodyWidget::slotTextChanged(const QString &txt)
{
    if (txt.isEmpty()) {
        m_loginButton->setEnabled(false);
        return;
    }
    if (!m_accountField->edit()->text().isEmpty() && !m_secondField->edit()->text().isEmpty())
        m_loginButton->setEnabled(true);
}

LoginVerifyWidget::LoginVerifyWidget(QWidget *parent)
    : LoginBodyWidget(parent)
{
    m_verifyClient = new VerifyHttpHelper(this);
    connect(m_verifyClient, &VerifyHttpHelper::fetchMsgCodeSucceed, this, &LoginVerifyWidget::fetchMsgCodeSucceed);
    // A refusal ends the countdown, so the user can correct the number and ask again without
    // waiting. The field is null until initUi has run.
    connect(m_verifyClient, &VerifyHttpHelper::fetchMsgCodeRejected, this, [this](const QString &detail) {
        if (LoginVerifyEditWidget *field = codeField())
            field->resetCountdown();
        showToast(detail + QLatin1Char(',') + loginText("IDS_PLEASE_CHECK_PHONE_NUMBER"));
    });
    connect(m_verifyClient, &VerifyHttpHelper::fetchMsgCodeWaitAmonment, this, [this](const QString &detail) {
        if (LoginVerifyEditWidget *field = codeField())
            field->resetCountdown();
        showToast(detail);
    });
    // The code may still arrive: the countdown goes on.
    connect(m_verifyClient, &VerifyHttpHelper::fetchMsgCodeNetError, this,
            [this] { showToast(loginText("IDS_FETCH_MSG_CODE_NET_ERROR")); });
}

void LoginVerifyWidget::initUi()
{
    LoginBodyWidget::initUi();
    connect(m_accountField, &LoginEditWidget::textChanged, this, &LoginVerifyWidget::slotAccountTextChanged);
    // Up to four digits can be typed; a fifth digit or a letter is rejected.
    m_secondField->edit()->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("^[0-9]{4}$")), m_secondField->edit()));
}

// The static_cast in codeField rests on this: the second field here has to stay a
// LoginVerifyEditWidget.
LoginEditWidget *LoginVerifyWidget::createSecondField()
{
    auto *field = new LoginVerifyEditWidget(this);
    connect(field, &LoginVerifyEditWidget::fetchMsgCode, this, &LoginVerifyWidget::slotFetchMsgCode);
    return field;
}

LoginVerifyEditWidget *LoginVerifyWidget::codeField() const
{
    return static_cast<LoginVerifyEditWidget *>(m_secondField);
}

void LoginVerifyWidget::slotAccountTextChanged(const QString &txt)
{
    if (LoginVerifyEditWidget *field = codeField())
        field->setFetchEnabled(!stripBlanks(txt).isEmpty());
}

void LoginVerifyWidget::slotFetchMsgCode()
{
    const QString phone = account();
    if (phone.size() != kPhoneDigits) {
        showToast(loginText("IDS_PLEASE_ENTER_TRUE_PHONE_NUMER"));
        return;
    }
    // The countdown starts before the request, so a refusal finds it running and can end it.
    // Started afterwards, it could block the button in spite of an immediate refusal.
    codeField()->startCountdown();
    codeField()->edit()->setFocus();
    m_verifyClient->fetchMsgCode(phone);
}

void LoginVerifyWidget::showToast(const QString &message)
{
    ToastWidget::showToast(this, message, kToastMs);
}

LoginTabButton::LoginTabButton(int type, QWidget *parent)
    : QPushButton(parent)
    , m_type(type)
{
    setObjectName(type != 0 ? QStringLiteral("LoginTabButton_simple") : QStringLiteral("LoginTabButton_verify"));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kWidth, kHeight);
    setText(loginText(type != 0 ? "IDS_LOGIN_TAB_PASSWORD" : "IDS_LOGIN_TAB_VERIFY"));
    // clicked comes after the checked state has flipped. A click on the tab already in front finds
    // it unchecked and leaves the width alone; LoginWindow::onTabClicked then checks it again.
    connect(this, &QPushButton::clicked, this, [this] {
        if (isChecked())
            setFixedSize(kCheckedWidth, kHeight);
    });
}

} // namespace OV
