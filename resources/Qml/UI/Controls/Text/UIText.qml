import QtQuick 2.5

Text {
    id: root

    property alias face: root.font.family
    property alias size: root.font.pixelSize
    property alias caption: root.text
    property bool hCenter: false
    property bool vCenter: false

    horizontalAlignment: hCenter ? Text.AlignHCenter : Text.AlignLeft
    verticalAlignment: vCenter ? Text.AlignVCenter : Text.AlignTop
}
