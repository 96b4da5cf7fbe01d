/*
 * Declares a composite search field: a QFrame with pointers to an inner line edit, two buttons and
 * a delay timer, plus the signals and slots that carry text and focus changes between the edit and
 * the box's users.
 */
#pragma once

#include <QFrame>

class QPushButton;
class QTimer;

namespace OV {

class CustomLineEdit;

// The search box: a grey field with a search icon and a clear button that reports typing at
// once or, with an edit delay, once after a burst of keystrokes.
class CustomEditBox : public QFrame
{
    Q_OBJECT

public:
    explicit CustomEditBox(QWidget *parent = nullptr);
    // The parent has no default here, so CustomEditBox(true) does not compile; pass the parent, or
    // nullptr, along with the flag.
    CustomEditBox(bool disableInputMethod, QWidget *parent);
    ~CustomEditBox() override;

    QString text() const;
    void setText(const QString &text);
    void clear();
    void selectAll();
    void setPlaceholderText(const QString &text);
    void setEditFocus();
    void setRegExpValidator(const QString &pattern);
    void setEditDelay(int msec);
    void hideButtons();
    // Only stores the flag; no signal or repaint follows.
    void setEnterKeyEnabled(bool enabled) { m_enterKeyEnabled = enabled; }
    bool isEnterKeyEnabled() const { return m_enterKeyEnabled; }

    CustomLineEdit *lineEdit() const { return m_edit; }
    QPushButton *searchButton() const { return m_searchBtn; }
    QPushButton *clearButton() const { return m_clearBtn; }

signals:
    void signal_search();
    void signal_textEdited(QString text);
    void enterKeyPressed();
    void focusIn();
    void focusOut();

public slots:
    void slotTextChanged(QString txt);
    void slotTextEdited(QString txt);
    void slotClearBtnClicked();
    void lineEditFocusIn();
    void lineEditFocusOut();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void init(bool disableInputMethod);
    void setEditState(const char *state);

    // These pointers start null, so an accessor used before they are assigned returns null and not
    // an indeterminate value.
    CustomLineEdit *m_edit = nullptr;
    QPushButton *m_searchBtn = nullptr;
    QPushButton *m_clearBtn = nullptr;
    bool m_enterKeyEnabled = true;
    QTimer *m_editDelayTimer = nullptr;

    Q_DISABLE_COPY(CustomEditBox)
};

} // namespace OV
