import QtQuick 2.5
import "Controls"

// Shapes, line styles, widths and colours; the minimal form offers only shapes and styles.
BoxView {
    id: root

    property int _shape: 1
    property int _style: 1
    property int _width: 2
    property string _color: "#EC3450"

    signal shapeChosen(int shape)
    signal widthChosen(int width)
    signal styleChosen(int style)
    signal colorChosen(color color)

    onReseted: {
        root._shape = 1
        root._style = 1
        root._width = 2
        root._color = "#EC3450"
    }

    Column {
        spacing: 6

        BoxButtonGroup {
            id: shapeGroup
            objectName: "shapeGroup"
            rows: 3
            columns: 2
            rowSpacing: 8
            columnSpacing: 13
            anchors.horizontalCenter: parent.horizontalCenter
            currentName: root._shape
            model: ListModel {
                ListElement { name: 1; source: "Shape1Button" }
                ListElement { name: 2; source: "Shape2Button" }
                ListElement { name: 3; source: "Shape3Button" }
                ListElement { name: 4; source: "Shape4Button" }
                ListElement { name: 5; source: "Shape5Button" }
                ListElement { name: 6; source: "Shape6Button" }
            }
            onButtonClicked: {
                root._shape = currentName
                root.shapeChosen(currentName)
            }
        }
        BoxSeparator {
            length: 70
            anchors.horizontalCenter: parent.horizontalCenter
        }
        BoxButtonGroup {
            id: styleGroup
            objectName: "styleGroup"
            rows: 1
            columns: 2
            columnSpacing: 6
            anchors.horizontalCenter: parent.horizontalCenter
            currentName: root._style
            model: ListModel {
                ListElement { name: 1; source: "Style1Button" }
                ListElement { name: 2; source: "Style2Button" }
            }
            onButtonClicked: {
                root._style = currentName
                root.styleChosen(currentName)
            }
        }
        BoxSeparator {
            length: 70
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !root.$minimal
        }
        BoxButtonGroup {
            id: widthGroup
            objectName: "widthGroup"
            rows: 1
            columns: 4
            columnSpacing: 2
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !root.$minimal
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
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !root.$minimal
        }
        BoxDefaultColorGroup {
            id: colorGroup
            objectName: "colorGroup"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !root.$minimal
            currentName: root._color
            onColorClicked: {
                root._color = currentName
                root.colorChosen(currentName)
            }
        }
        Connections {
            target: root
            function onReseted() {
                shapeGroup.currentName = 1
                styleGroup.currentName = 1
                widthGroup.currentName = 2
                colorGroup.reset()
            }
        }
    }
}
