import QtQuick 2.5
import Qml.Controls 1.0

Rectangle {
    id: root

    property alias caption: label.caption

    signal clicked()

    width: 80
    height: 20
    radius: 2
    color: mouseArea.pressed ? "#3381FF" : (mouseArea.hovered ? "#EEF1F5" : "transparent")

    UIText {
        id: label
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        size: 12
        color: mouseArea.pressed ? "#FFFFFF" : "#2E3D4B"
    }

    UIMouseArea {
        id: mouseArea
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
