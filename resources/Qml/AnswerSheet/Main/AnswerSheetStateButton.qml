import QtQuick 2.5
import UI.Controls 1.0

// One of the panel's three buttons, centred 144 from the top, with its three images.
UIButton {
    property string name

    anchors.horizontalCenter: parent.horizontalCenter
    y: 144 - height / 2
    defaultSource: "qrc:/Image/AnswerSheet/" + name + ".png"
    hoveredSource: "qrc:/Image/AnswerSheet/" + name + "_hover.png"
    pressedSource: "qrc:/Image/AnswerSheet/" + name + "_pressed.png"
}
