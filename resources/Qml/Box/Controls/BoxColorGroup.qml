import QtQuick 2.5
import Qml.Controls 1.0

BoxGroup {
    id: root

    property string currentName: ""

    signal colorClicked()

    delegate: Rectangle {
        objectName: "entry_" + model.name
        width: 18
        height: 18
        radius: 4
        color: model.name === root.currentName ? "#3381FF" : (mouseArea.hovered ? "#EEF1F5" : "transparent")

        Rectangle {
            objectName: "swatch"
            anchors.centerIn: parent
            width: 12
            height: 12
            radius: 2
            color: model.name
            border.width: 1
            border.color: "#FFFFFF"
        }

        UIMouseArea {
            id: mouseArea
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                root.currentName = model.name
                root.colorClicked()
            }
        }
    }
}
