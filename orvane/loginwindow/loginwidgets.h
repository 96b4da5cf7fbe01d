#pragma once

#include "base/widgets/customlineedit.h"

#include <QFrame>
#include <QPushButton>

class QHBoxLayout;
class QLabel;
class QTimer;

namespace OV {

class VerifyHttpHelper;

// A visible text of the login windows from the string table.
QString loginText(const char *key);

// A login field's edit: Return and Enter are reported instead of passed on, and no input
// method composes into it.
class LoginEdit final : public CustomLineEdit
{
    Q_OBJECT

public:
    explicit LoginEdit(QWidget *parent = nullptr);

signals:
    void enterKeyPress();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// A 222 x 40 field: the edit with a side button (the password's eye, or the SMS code's fetch
// button in the subclass).
class LoginEditWidget : public QFrame
{
    Q_OBJECT

public:
    enum Type { Account = 0, Password = 1, MsgCode = 2 };

    explicit LoginEditWidget(int type, QWidget *parent = nullptr);

    int type() const { return m_type; }
    LoginEdit *edit() const { return m_edit; }
    QPushButton *sideButton() const { return m_button; }

signals:
    void textChanged(const QString &txt);

protected:
    QHBoxLayout *rowLayout() const { return m_layout; }

    LoginEdit *m_edit = nullptr;
    QPushButton *m_button = nullptr;

private:
    QHBoxLayout *m_layout = nullptr;
    int m_type = Account;
};

// The SMS code field: its side button asks for a code and then counts sixty seconds down.
class LoginVerifyEditWidget final : public LoginEditWidget
{
    Q_OBJECT

public:
    static constexpr int kCountdownStart = 60;
    static constexpr int kCountdownIntervalMs = 1000;

    explicit LoginVerifyEditWidget(QWidget *parent = nullptr);

    void startCountdown();
    void resetCountdown();
    void setFetchEnabled(bool enabled);
    void setCountdownText(bool idle);

    int countdown() const { return m_countdown; }
    bool isCounting() const;
    // Test seam: the tick of the countdown (1000 ms unless set).
    void setCountdownIntervalMs(int ms);
    int countdownIntervalMs() const { return m_intervalMs; }

signals:
    void fetchMsgCode();

public slots:
    void onFetchMsgCode();
    void onTimeout();

private:
    void ensureTimer();

    int m_countdown = kCountdownStart;
    int m_intervalMs = kCountdownIntervalMs;
    QTimer *m_timer = nullptr;
};

// A login page: the account field, a second field and the login button, enabled only while
// both fields hold text. Built by initUi, which the login window calls after construction.
class LoginBodyWidget : public QFrame
{
    Q_OBJECT

public:
    explicit LoginBodyWidget(QWidget *parent = nullptr);

    virtual void initUi();

    // The account with every space and tab removed.
    QString account() const;
    // The second field's text: the password, or the SMS code on the SMS page.
    QString password() const;
    void setAccount(const QString &account);
    void focusAccount();
    void setBusy();
    void setIdle();

    LoginEditWidget *accountField() const { return m_accountField; }
    LoginEditWidget *secondField() const { return m_secondField; }
    QPushButton *loginButton() const { return m_loginButton; }

    // Spaces and tabs removed, as the account fields take them.
    static QString stripBlanks(const QString &text);

signals:
    void loginStart();

public slots:
    virtual void slotTextChanged(const QString &txt);

protected:
    virtual LoginEditWidget *createSecondField();

    LoginEditWidget *m_accountField = nullptr;
    LoginEditWidget *m_secondField = nullptr;
    QPushButton *m_loginButton = nullptr;
};

// The SMS-code page: asks the login service for a code for the typed phone number.
class LoginVerifyWidget final : public LoginBodyWidget
{
    Q_OBJECT

public:
    explicit LoginVerifyWidget(QWidget *parent = nullptr);

    void initUi() override;

    LoginVerifyEditWidget *codeField() const;
    VerifyHttpHelper *verifyClient() const { return m_verifyClient; }

signals:
    void fetchMsgCodeSucceed();

public slots:
    void slotFetchMsgCode();
    void slotAccountTextChanged(const QString &txt);

protected:
    LoginEditWidget *createSecondField() override;

private:
    void showToast(const QString &text);

    VerifyHttpHelper *m_verifyClient = nullptr;
};

// The tab above a page: type 0 the SMS page, any other the password page. It widens itself
// when checked by a click; the login window narrows the other one.
class LoginTabButton final : public QPushButton
{
    Q_OBJECT

public:
    static constexpr int kWidth = 56;
    static constexpr int kCheckedWidth = 96;
    static constexpr int kHeight = 24;

    explicit LoginTabButton(int type, QWidget *parent = nullptr);

    int type() const { return m_type; }

private:
    int m_type = 0;
};

} // namespace OV
