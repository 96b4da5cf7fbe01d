import QtQuick 2.12

// A system line: a short red notice centred in the list.
Item {
    id: root
    readonly property string message: parent ? parent.entryMessage : ""
    width: parent ? parent.width : 250
    height: notice.height + 10

    Rectangle {
        id: notice
        objectName: "notice"
        y: 5
        anchors.horizontalCenter: parent.horizontalCenter
        radius: 4
        color: "#80000000"
        width: noticeText.implicitWidth + 18
        height: noticeText.implicitHeight + 10

        Text {
            id: noticeText
            objectName: "messageText"
            anchors.centerIn: parent
            text: root.message
            textFormat: Text.RichText
            wrapMode: Text.NoWrap
            font.pixelSize: 12
            color: "#ff4f4f"
        }
    }
}
