#pragma once

#include "base/widgets/masklayerdlg.h"

class QLabel;
class QPushButton;

namespace OV {

class CustomEditBox;

// The dialog in which a user changes the nick name: the confirm button follows the nick-name
// rule from the first edit on, and the hint under the edit turns red while the name breaks it.
// Deletes itself when closed.
class NickSettingDialog final : public MaskLayerDlg
{
    Q_OBJECT
    Q_DISABLE_COPY(NickSettingDialog)

public:
    explicit NickSettingDialog(QWidget *parent = nullptr);

    // The current nick name, all of it selected.
    void setNick(const QString &nick);

    CustomEditBox *nickEdit() const { return m_nickEdit; }
    QPushButton *confirmButton() const { return m_confirmBtn; }
    QLabel *hintLabel() const { return m_hint; }

signals:
    void ok(QString nick);

public slots:
    void checkNickNameValidator(QString text);
    void onOkBtnClicked();

private:
    CustomEditBox *m_nickEdit = nullptr;
    QPushButton *m_confirmBtn = nullptr;
    QLabel *m_hint = nullptr;
};

} // namespace OV
