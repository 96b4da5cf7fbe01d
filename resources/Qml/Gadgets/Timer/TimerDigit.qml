import QtQuick 2.12
import UI.Controls 1.0

// One digit of the timer with its up and down buttons; a change rolls the old digit out and
// the new one in.
Item {
    id: digit

    property int value: 0
    property int maximum: 9
    property bool editable: false
    property int shown: 0

    width: 30
    height: 72

    function up() { value = value >= maximum ? 0 : value + 1 }
    function down() { value = value <= 0 ? maximum : value - 1 }

    onValueChanged: roll.restart()
    Component.onCompleted: shown = value

    SequentialAnimation {
        id: roll
        ParallelAnimation {
            NumberAnimation { target: label; property: "y"; to: -16; duration: 175 }
            NumberAnimation { target: label; property: "opacity"; to: 0; duration: 175 }
        }
        ScriptAction { script: { digit.shown = digit.value; label.y = 16 } }
        ParallelAnimation {
            NumberAnimation { target: label; property: "y"; to: 0; duration: 175 }
            NumberAnimation { target: label; property: "opacity"; to: 1; duration: 175 }
        }
    }

    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }

    Item {
        anchors.left: parent.left
        anchors.right: parent.right
        y: 24
        height: 24
        clip: true
        UIText {
            id: label
            objectName: "digitText"
            y: 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: String(digit.shown)
            color: "#1F2937"
            font.pixelSize: 22
            font.bold: true
        }
    }

    Rectangle {
        objectName: "upButton"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 2
        width: 22
        height: 18
        radius: 4
        color: "#EEF1F5"
        visible: digit.editable && hover.containsMouse
        UIText { anchors.centerIn: parent; text: "\u25B2"; font.pixelSize: 10; color: "#7F899A" }
        MouseArea { anchors.fill: parent; enabled: digit.editable; onClicked: digit.up() }
    }

    Rectangle {
        objectName: "downButton"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 52
        width: 22
        height: 18
        radius: 4
        color: "#EEF1F5"
        visible: digit.editable && hover.containsMouse
        UIText { anchors.centerIn: parent; text: "\u25BC"; font.pixelSize: 10; color: "#7F899A" }
        MouseArea { anchors.fill: parent; enabled: digit.editable; onClicked: digit.down() }
    }
}
