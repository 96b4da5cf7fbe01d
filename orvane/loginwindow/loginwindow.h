#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace OV {

// The first window of the program. It raises itself when another start of the program
// sends "app_show".
class LoginWindow final : public QWidget
{
    Q_OBJECT

public:
    explicit LoginWindow(QWidget *parent = nullptr);

private:
    void onAppMessage(const QString &message);

    QLineEdit *m_account = nullptr;
    QLineEdit *m_password = nullptr;
    QPushButton *m_login = nullptr;
};

} // namespace OV
