#pragma once

#include "base/widgets/masklayerdlg.h"

#include <functional>

class QLabel;
class QPushButton;
class QValidator;

namespace OV {

class CommonTitleBar;
class CustomLineEdit;

// The stock message box: a title, a word-wrapped message and one or two buttons. Built only
// through showMessage, which wires the outcomes to callbacks and shows it without blocking.
class CustomMsgBox : public MaskLayerDlg
{
    Q_OBJECT

public:
    enum Buttons {
        ConfirmOnly = 1,
        CancelOnly = 2,
        ConfirmAndCancel = 3,
    };

    CustomMsgBox(QWidget *parent, const QString &title, int buttons,
                 const QString &confirmText = QString(), const QString &cancelText = QString());
    ~CustomMsgBox() override;

    void setText(const QString &text);

    // Creates a self-deleting box over parent and shows it; returns at once. Empty texts keep
    // the standard button texts, an empty maskRect stands for the parent's whole rectangle.
    static void showMessage(QWidget *parent, const QString &title, const QString &text,
                            std::function<void()> onConfirm = {},
                            std::function<void()> onCancel = {}, int buttons = ConfirmOnly,
                            const QString &confirmText = QString(),
                            const QString &cancelText = QString(),
                            const QRect &maskRect = QRect());

    QLabel *contentLabel() const { return m_contentLabel; }
    QPushButton *confirmButton() const { return m_confirmBtn; }
    QPushButton *cancelButton() const { return m_cancelBtn; }

private:
    QLabel *m_contentLabel = nullptr;
    QPushButton *m_confirmBtn = nullptr;
    QPushButton *m_cancelBtn = nullptr;

    Q_DISABLE_COPY(CustomMsgBox)
};

// A dialog asking for one line of text; OK is enabled only while the edit holds text.
class CustomInputDlg : public MaskLayerDlg
{
    Q_OBJECT

public:
    explicit CustomInputDlg(QWidget *parent = nullptr);
    ~CustomInputDlg() override;

    void setTitle(const QString &title);
    void setLabelText(const QString &text);
    void setTip(const QString &tip);
    void setMaxLength(int length);
    void setValidator(QValidator *validator);

    // Closing the window counts as a cancel.
    bool close() override;

    CommonTitleBar *titleBar() const { return m_titleBar; }
    CustomLineEdit *edit() const { return m_edit; }
    QLabel *label() const { return m_label; }
    QLabel *tip() const { return m_tip; }
    QPushButton *okButton() const { return m_okBtn; }
    QPushButton *cancelButton() const { return m_cancelBtn; }

signals:
    void ok(QString dirName);
    void cancel();

protected:
    void showEvent(QShowEvent *event) override;

private:
    CommonTitleBar *m_titleBar = nullptr;
    CustomLineEdit *m_edit = nullptr;
    QLabel *m_label = nullptr;
    QLabel *m_tip = nullptr;
    QPushButton *m_okBtn = nullptr;
    QPushButton *m_cancelBtn = nullptr;

    Q_DISABLE_COPY(CustomInputDlg)
};

} // namespace OV
