#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace OV {

class UpdateChecker;

// The first window of the program. It raises itself when another start of the program
// sends "app_show", and stays hidden while the update check runs.
class LoginWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit LoginWindow(QWidget *parent = nullptr);

    // Runs the full-update check and then the hot-fix check; shows the window when neither
    // starts the updater, and closes it when one does.
    void checkUpdate();
    // Fills the account field with the remembered account.
    void tryAutoLogin();

    UpdateChecker *updateChecker() const { return m_updateChecker; }

private slots:
    void slotCheckUpdateSucceed(bool needUpdate);
    void slotCheckUpdateFailed(int code, const QString &msg);
    void onCheckHotfixSucceed(bool needUpdate);
    void onCheckHotfixFailed();

private:
    void onAppMessage(const QString &message);
    void showForLogin();

    QLineEdit *m_account = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_login = nullptr;
    UpdateChecker *m_updateChecker = nullptr;
};

} // namespace OV
