import QtQuick 2.5
import Qml.Controls 1.0

// The module's controls side by side.
Item {
    width: 200
    height: 100

    property int clicks: 0
    property int disabledClicks: 0

    Row {
        UIButton {
            objectName: "button"
            defaultSource: "qrc:/Image/Shape/Width1Button.png"
            pressedSource: "qrc:/Image/Shape/Width1ButtonPressed.png"
            onClicked: clicks++
        }
        UIButton {
            objectName: "disabledButton"
            disabled: true
            defaultSource: "qrc:/Image/Shape/Width2Button.png"
            disabledSource: "qrc:/Image/Shape/Width2ButtonPressed.png"
            onClicked: disabledClicks++
        }
        UIImage2X {
            objectName: "image"
            source: "qrc:/Image/Main/DiceButton.png"
        }
        UIText {
            objectName: "text"
            width: 60
            height: 30
            caption: "文字"
            size: 12
            hCenter: true
            vCenter: true
        }
    }
}
