import QtQuick 2.5
import Qml.Controls 1.0

// The frame of every pop-up box: a white panel around the box's own items with a pointer
// towards the toolbar button. The hosting widget takes this item's size.
Loader {
    id: root

    property bool $minimal: false
    property bool $vertical: false
    default property Component content: null

    // Every box answers by putting its choices back to their defaults, without reporting them.
    signal reseted()

    function reset() {
        root.reseted()
    }

    // One arrangement for both sides, so that the box's items are made once: beside the
    // button the pointer sits right of the panel (as in a Row with spacing -1), below it the
    // pointer is turned up and sits above the panel (as in a Column with spacing -2).
    sourceComponent: Item {
        width: root.$vertical ? Math.max(panel.width, arrow.width) : panel.width + arrow.width - 1
        height: root.$vertical ? arrow.height - 2 + panel.height : Math.max(panel.height, arrow.height)

        Rectangle {
            id: panel
            objectName: "panel"
            y: root.$vertical ? arrow.height - 2 : 0
            width: contentLoader.width + 14
            height: contentLoader.height + 14
            radius: 7
            color: "#FFFFFF"
            border.width: 1
            border.color: "#E5E5E5"
            antialiasing: false

            Loader {
                id: contentLoader
                anchors.centerIn: parent
                sourceComponent: root.content
            }
        }

        UIImage2X {
            id: arrow
            objectName: "arrow"
            x: root.$vertical ? (parent.width - width) / 2 : panel.width - 1
            y: root.$vertical ? 0 : (parent.height - height) / 2
            z: 1
            rotation: root.$vertical ? -90 : 0
            source: "../../../Image/Color/NewArrow.png"
        }
    }
}
