import QtQuick 2.5
import "Controls"

// Text sizes and colours. What is current is kept on the root, so that it survives the
// frame's rebuild when the box changes sides.
BoxView {
    id: root

    property int _size: 50
    property string _color: "#EC3450"

    signal sizeChosen(int size)
    signal colorChosen(color color)

    onReseted: {
        root._size = 50
        root._color = "#EC3450"
    }

    Column {
        spacing: 6

        BoxButtonGroup {
            id: sizeGroup
            objectName: "sizeGroup"
            rows: 1
            columns: 4
            columnSpacing: 2
            currentName: root._size
            model: ListModel {
                ListElement { name: 40; source: "Size1Button" }
                ListElement { name: 50; source: "Size2Button" }
                ListElement { name: 60; source: "Size3Button" }
                ListElement { name: 70; source: "Size4Button" }
            }
            onButtonClicked: {
                root._size = currentName
                root.sizeChosen(currentName)
            }
        }
        BoxSeparator {
            length: 70
        }
        BoxDefaultColorGroup {
            id: colorGroup
            objectName: "colorGroup"
            currentName: root._color
            onColorClicked: {
                root._color = currentName
                root.colorChosen(currentName)
            }
        }
        Connections {
            target: root
            function onReseted() {
                sizeGroup.currentName = 50
                colorGroup.reset()
            }
        }
    }
}
