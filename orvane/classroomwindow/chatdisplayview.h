#pragma once

#include <QWidget>

namespace OV {

// The chat display view. Registered with QML so the chat QML files can read its enumerations.
class ChatDisplayView : public QWidget
{
    Q_OBJECT

public:
    enum ChatMessageType { MyChatMessage, PeerChatMessage, SystemChatMessage };
    Q_ENUM(ChatMessageType)
    enum ChatIdentityType { StudentIdentity, TeacherIdentity, AssistantIdentity };
    Q_ENUM(ChatIdentityType)

    explicit ChatDisplayView(QWidget *parent = nullptr);
    ~ChatDisplayView() override;

private:
    Q_DISABLE_COPY(ChatDisplayView)
};

} // namespace OV
