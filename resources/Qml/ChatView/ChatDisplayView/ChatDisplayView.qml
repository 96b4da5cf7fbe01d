import QtQuick 2.12
import QtQuick.Controls 2.12
import Classroom 1.0
import "Delegate"

// The chat's message list. Lines come in through chatMessageView.insertMessage; a peer's
// line while older lines are being read leaves the view in place and shows the new-message
// button instead of scrolling. It keeps the newest maxMessages lines.
Item {
    id: root
    width: 270
    height: 281

    // Made once; each line is created from them.
    Component { id: userLine; ChatUserMessageDelegate {} }
    Component { id: systemLine; ChatSystemMessageDelegate {} }

    ListView {
        id: chatMessageView
        objectName: "chatMessageView"
        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        property bool newMessage: false
        // A class can run for hours: older lines leave the list, so it never grows without end.
        readonly property int maxMessages: 500

        model: ListModel {
            id: messages
            objectName: "chatMessageModel"
        }

        // The line's fields, read by the loaded delegate through its parent.
        delegate: Loader {
            id: line
            objectName: "chatLine"
            readonly property int entryType: model.type
            readonly property string entryName: model.name
            readonly property string entryMessage: model.message
            readonly property int entryIdentity: model.identity
            x: 10
            width: chatMessageView.width - 20
            sourceComponent: model.type === ChatDisplayView.SystemChatMessage ? systemLine : userLine
            transformOrigin: model.type === ChatDisplayView.MyChatMessage ? Item.BottomRight
                           : model.type === ChatDisplayView.PeerChatMessage ? Item.BottomLeft
                           : Item.Center

            // Only a line that was just added grows in; lines made by scrolling do not.
            ListView.onAdd: grow.start()
            ParallelAnimation {
                id: grow
                NumberAnimation {
                    target: line; property: "scale"; from: 0; to: 1; duration: 250
                    easing.type: model.type === ChatDisplayView.SystemChatMessage ? Easing.OutBack : Easing.OutQuad
                }
                NumberAnimation {
                    target: line; property: "opacity"; from: 0; to: 1; duration: 250
                    easing.type: model.type === ChatDisplayView.SystemChatMessage ? Easing.OutBack : Easing.OutQuad
                }
            }
        }

        ScrollBar.vertical: ScrollBar {
            id: bar
            policy: ScrollBar.AsNeeded
            width: 5
            padding: 0
            background: Item {}
            contentItem: Rectangle {
                implicitWidth: 5
                radius: 3
                color: bar.hovered || bar.pressed ? "#b1b1b1" : "#7b7b7b"
                opacity: bar.size < 1 ? 1 : 0
            }
        }

        onAtYEndChanged: if (atYEnd) newMessage = false

        function insertMessage(id, type, name, message, identity) {
            var wasAtEnd = atYEnd || count === 0
            messages.append({ "id": id, "type": type, "name": name, "message": message,
                              "identity": identity })
            // The list keeps the line being read in place as older lines leave above it.
            var extra = messages.count - maxMessages
            if (extra > 0)
                messages.remove(0, extra)
            if (wasAtEnd || type !== ChatDisplayView.PeerChatMessage) {
                positionViewAtEnd()
                newMessage = false
            } else {
                newMessage = true
            }
        }

        // One entry of the model as a plain map, for tests and diagnostics.
        function entry(index) {
            var e = messages.get(index)
            return { "id": e.id, "type": e.type, "name": e.name, "message": e.message,
                     "identity": e.identity }
        }
    }

    Image {
        id: newMessageButton
        objectName: "newMessageButton"
        width: 69
        height: 22
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        opacity: chatMessageView.newMessage ? 1 : 0
        visible: opacity > 0
        source: buttonArea.pressed ? "qrc:/Image/ChatView/NewMessageButtonPressed.png"
              : buttonArea.containsMouse ? "qrc:/Image/ChatView/NewMessageButtonHovered.png"
              : "qrc:/Image/ChatView/NewMessageButton.png"
        Behavior on opacity { NumberAnimation { duration: 250 } }

        MouseArea {
            id: buttonArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                chatMessageView.positionViewAtEnd()
                chatMessageView.newMessage = false
            }
        }
    }
}
