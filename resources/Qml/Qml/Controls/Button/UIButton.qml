import QtQuick 2.5
import "../Image"
import "../MouseArea"

UIImage2X {
    id: root

    property url defaultSource
    property url hoveredSource: defaultSource
    property url pressedSource: hoveredSource
    property url disabledSource: defaultSource
    property bool disabled: false
    property bool forceHovered: false
    property bool forcePressed: false
    readonly property alias hovered: mouseArea.hovered
    readonly property alias pressed: mouseArea.pressed

    signal clicked()
    signal leaved()
    signal entered()

    source: disabled ? disabledSource
                     : ((pressed || forcePressed) ? pressedSource : defaultSource)

    UIImage2X {
        id: hoverImage
        anchors.centerIn: parent
        source: root.hoveredSource
        visible: !root.disabled && !(root.pressed || root.forcePressed)
        opacity: (root.hovered || root.forceHovered) ? 1 : 0

        Behavior on opacity {
            NumberAnimation { duration: 200 }
        }
    }

    UIMouseArea {
        id: mouseArea
        enabled: !root.disabled
        cursorShape: root.disabled ? Qt.ArrowCursor : Qt.PointingHandCursor
        onClicked: {
            if (!root.disabled)
                root.clicked()
        }
        onEntered: root.entered()
        onExited: root.leaved()
    }
}
