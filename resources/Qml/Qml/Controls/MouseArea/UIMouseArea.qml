import QtQuick 2.5

MouseArea {
    id: root

    property Item target: parent
    readonly property alias hovered: root.containsMouse

    hoverEnabled: true
    anchors.fill: target
}
