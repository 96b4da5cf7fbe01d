/*
 * Prepares chat lines in C++ and hands them to a QML list for display. insertMessage looks up the
 * sender's name and role in the room, turns the text into escaped markup and calls the list's
 * function by name. The enumerations must be registered before the scene loads, and lines inserted
 * while the list cannot be found are dropped.
 */
#include "orvane/classroomwindow/canvas/chat/chatdisplayview.h"

#include "orvane/common/room/zoneframewrapper.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtQml/qqml.h>

namespace OV {

namespace {

// The QML reads the enumerations, so they are registered before the first scene loads.
QString displayQml()
{
    registerChatQmlTypes();
    return QStringLiteral("ChatView/ChatDisplayView/ChatDisplayView.qml");
}

} // namespace

void registerChatQmlTypes()
{
    // A static local is initialised once, so repeated calls do not register the type again.
    static const bool registered = [] {
        qmlRegisterUncreatableType<ChatDisplayView>("Classroom", 1, 0, "ChatDisplayView",
                                                    QStringLiteral("enumerations only"));
        return true;
    }();
    Q_UNUSED(registered)
}

ChatDisplayView::ChatDisplayView(QWidget *parent, ZoneFrameWrapper *room)
    : QmlWidget(displayQml(), parent)
    , m_room(room ? room : ZoneFrameWrapper::instance())
{
    setObjectName(QStringLiteral("ChatDisplayView"));
}

ChatDisplayView::~ChatDisplayView() = default;

QString ChatDisplayView::messageHtml(const QString &text)
{
    // Escaping comes first; done later, it would also escape the tags and the &#39; inserted
    // below.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    // Only the program's own tokens become markup, and only when they match exactly.
    static const QRegularExpression token(QStringLiteral("\\[:([1-9]|[1-3][0-9]|4[0-8]):\\]"));
    // "[:48:]" becomes the picture 48.png, while "[:49:]" and "[:07:]" do not match and stay as
    // text.
    html.replace(token, QStringLiteral("<img src='../../../../../Emotion/\\1.png'>"));
    return html;
}

QString ChatDisplayView::senderName(int senderId) const
{
    // Checked before the lookup, since -1 cast to uint would search for user 4294967295.
    if (senderId == kSystemSender)
        return QString();
    RoomWire::UserInfo user;
    if (!m_room->findUser(uint(senderId), user))
        return QStringLiteral("UID:%1").arg(senderId);
    return QString::fromStdString(user.name).simplified();
}

int ChatDisplayView::senderIdentity(int senderId) const
{
    RoomWire::UserInfo user;
    // System lines and senders the room does not know count as students, as does any other
    // identity in the switch below.
    if (senderId == kSystemSender || !m_room->findUser(uint(senderId), user))
        return StudentIdentity;
    switch (user.identity) {
    case RoomWire::kIdentityTeacher: return TeacherIdentity;
    case RoomWire::kIdentityAssistant: return AssistantIdentity;
    default: return StudentIdentity;
    }
}

QObject *ChatDisplayView::messageList() const
{
    QQuickItem *root = rootObject();
    return root ? root->findChild<QObject *>(QStringLiteral("chatMessageView")) : nullptr;
}

void ChatDisplayView::insertMessage(int senderId, int type, const QString &text)
{
    QObject *list = messageList();
    if (!list)
        return;
    // The function is found by name at run time, and its arguments go as QVariant, the type QML
    // uses for untyped parameters. A renamed QML function would fail here without a compile error.
    QMetaObject::invokeMethod(list, "insertMessage", Q_ARG(QVariant, senderId),
                              Q_ARG(QVariant, type), Q_ARG(QVariant, senderName(senderId)),
                              Q_ARG(QVariant, messageHtml(text)),
                              Q_ARG(QVariant, senderIdentity(senderId)));
}

void ChatDisplayView::refresh()
{
    // The widget and its Quick window are asked to repaint separately; the window is skipped while
    // there is none.
    update();
    if (QQuickWindow *window = quickWindow())
        window->update();
}

} // namespace OV
