import QtQuick 2.12
import Classroom 1.0

// One user line: the sender's role and name over a bubble, on the right for own lines and
// on the left for the others'. Names are plain text; the message is the escaped rich text
// the view made.
Item {
    id: root
    // Set by the list's Loader, which is the parent.
    readonly property int type: parent ? parent.entryType : 0
    readonly property string name: parent ? parent.entryName : ""
    readonly property string message: parent ? parent.entryMessage : ""
    readonly property int identity: parent ? parent.entryIdentity : ChatDisplayView.StudentIdentity
    readonly property bool own: type === ChatDisplayView.MyChatMessage
    width: parent ? parent.width : 250
    height: column.height + 10

    Column {
        id: column
        y: 5
        width: parent.width
        spacing: 4

        Row {
            objectName: "titleRow"
            spacing: 5
            anchors.right: root.own ? parent.right : undefined
            anchors.left: root.own ? undefined : parent.left
            layoutDirection: root.own ? Qt.RightToLeft : Qt.LeftToRight

            Image {
                objectName: "roleBadge"
                width: 26
                height: 14
                anchors.verticalCenter: parent.verticalCenter
                visible: root.identity !== ChatDisplayView.StudentIdentity
                source: root.identity === ChatDisplayView.TeacherIdentity ? "qrc:/Image/ChatView/TeacherIcon.png"
                      : root.identity === ChatDisplayView.AssistantIdentity ? "qrc:/Image/ChatView/AssistantIcon.png"
                      : ""
            }
            Text {
                objectName: "nameText"
                text: root.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                width: Math.min(implicitWidth, root.width - 40)
                font.pixelSize: 12
                font.bold: true
                color: root.identity === ChatDisplayView.StudentIdentity ? "#e8e8e8" : "#fde839"
            }
        }

        Rectangle {
            objectName: "bubble"
            anchors.right: root.own ? parent.right : undefined
            anchors.left: root.own ? undefined : parent.left
            radius: 4
            color: root.own ? "#188fdc" : "#b2000000"
            width: messageText.width + 8
            height: messageText.height + 8

            Text {
                id: messageText
                objectName: "messageText"
                x: 4
                y: 4
                width: Math.min(implicitWidth, 240)
                text: root.message
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: "#ffffff"
            }
        }
    }
}
