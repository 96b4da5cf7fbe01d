#pragma once

#include <QLineEdit>

namespace OV {

// The program's line edit: reports focus and mouse release as signals and can refuse the
// input method, so that no input-method window opens over it.
class CustomLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit CustomLineEdit(QWidget *parent = nullptr);
    CustomLineEdit(bool disableInputMethod, QWidget *parent);
    ~CustomLineEdit() override;

    bool isInputMethodDisabled() const { return m_inputMethodDisabled; }
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void signal_focusInEvent();
    void signal_focusOutEvent();
    void signal_mouseReleaseEvent();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_inputMethodDisabled = false;

    Q_DISABLE_COPY(CustomLineEdit)
};

} // namespace OV
