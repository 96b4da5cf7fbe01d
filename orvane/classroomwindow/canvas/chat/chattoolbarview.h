#pragma once

#include <QHash>
#include <QWidget>

class QHBoxLayout;
class QPushButton;

namespace OV {

// The strip under the message list: the emoticon button and, for a controller, the button
// that mutes every student.
class ChatToolbarView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(ChatToolbarView)

public:
    enum ToolId { EmotionTool = 1 };

    explicit ChatToolbarView(QWidget *parent = nullptr);
    ~ChatToolbarView() override;

    // The first call with true adds the prohibit button; nothing removes it.
    void setController(bool controller);
    // The room's state: the button shows it, and its tooltip names the next press's action.
    void setProhibitChecked(bool prohibit);
    void setLocked(bool locked);
    void clearToolButtonHover();

    QPushButton *toolButton(int id) const { return m_buttons.value(id); }
    QPushButton *prohibitButton() const { return m_prohibit; }

signals:
    void toolButtonClicked(int id);
    // prohibit: the state the press asks the room for.
    void prohibitButtonClicked(bool prohibit);

private:
    void onProhibitClicked();

    QHBoxLayout *m_layout = nullptr;
    QHash<int, QPushButton *> m_buttons;
    QPushButton *m_prohibit = nullptr;
    bool m_prohibited = false;
};

} // namespace OV
