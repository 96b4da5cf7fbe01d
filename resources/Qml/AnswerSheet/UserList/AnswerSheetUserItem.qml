import QtQuick 2.5
import UI.Controls 1.0

// One student of the list.
Item {
    id: root

    property bool current: false
    property int action: 0

    signal picked()

    width: 94
    height: 26

    Rectangle {
        anchors.fill: parent
        radius: 4
        color: "#E5E5E5"
        visible: area.containsMouse && !root.current
    }

    UIText {
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        size: 14
        caption: model.name
        color: root.action === 0 ? "#7F899A" : (root.current ? "#FFFFFF" : "#2E3D4B")
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: root.action !== 0
        onClicked: root.picked()
    }
}
