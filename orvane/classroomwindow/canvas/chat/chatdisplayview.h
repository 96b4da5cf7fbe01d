#pragma once

#include "orvane/common/qml/qmlwidget.h"

namespace OV {

class ZoneFrameWrapper;

// The chat's message list: a QML view of own lines, other participants' lines and system
// lines, with the sender's name and role. Registered with QML ("Classroom" 1.0) for its
// enumerations only.
class ChatDisplayView final : public QmlWidget
{
    Q_OBJECT
    Q_DISABLE_COPY(ChatDisplayView)

public:
    enum ChatMessageType { MyChatMessage = 1, PeerChatMessage = 2, SystemChatMessage = 3 };
    Q_ENUM(ChatMessageType)
    enum ChatIdentityType { StudentIdentity = 1, TeacherIdentity = 2, AssistantIdentity = 3 };
    Q_ENUM(ChatIdentityType)

    static constexpr int kSystemSender = -1;
    static constexpr int kEmotionCount = 48;

    explicit ChatDisplayView(QWidget *parent = nullptr,
                             ZoneFrameWrapper *room = nullptr);
    ~ChatDisplayView() override;

    // Adds one line; the sender's name and role come from the room, the text is shown as
    // escaped rich text in which only the emoticon tokens become pictures.
    void insertMessage(int senderId, int type, const QString &text);
    void refresh();

    // The rich text of a line: &, <, >, " and ' escaped, line breaks kept, and each exact
    // token "[:n:]" with n from 1 to 48 turned into emoticon n.
    static QString messageHtml(const QString &text);
    // The name shown for a sender: the room's name with white space simplified, "UID:n" for
    // a user the room does not know, empty for system lines.
    QString senderName(int senderId) const;
    int senderIdentity(int senderId) const;

    // The QML list the lines go to; null when the scene did not load.
    QObject *messageList() const;

private:
    ZoneFrameWrapper *m_room;
};

// Registers ChatDisplayView for the chat's QML; safe to call more than once.
void registerChatQmlTypes();

} // namespace OV
