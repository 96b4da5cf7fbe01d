import QtQuick 2.5
import "Controls"

// Pen widths and colours. What is current is kept on the root, so that it survives the
// frame's rebuild when the box changes sides.
BoxView {
    id: root

    property int _width: 4
    property string _color: "#EC3450"

    signal widthChosen(int width)
    signal colorChosen(color color)

    onReseted: {
        root._width = 4
        root._color = "#EC3450"
    }

    Column {
        spacing: 6

        BoxButtonGroup {
            id: widthGroup
            objectName: "widthGroup"
            rows: 1
            columns: 4
            columnSpacing: 2
            currentName: root._width
            model: ListModel {
                ListElement { name: 2; source: "Width1Button" }
                ListElement { name: 4; source: "Width2Button" }
                ListElement { name: 8; source: "Width3Button" }
                ListElement { name: 14; source: "Width4Button" }
            }
            onButtonClicked: {
                root._width = currentName
                root.widthChosen(currentName)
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
                widthGroup.currentName = 4
                colorGroup.reset()
            }
        }
    }
}
