import QtQuick 2.12
import UI.Controls 1.0
import ".."

// The dice: a round button with the face; a throw tumbles through three frames four times,
// lands on the face and pops it.
GadgetView {
    id: root
    contentWidth: 120
    contentHeight: 120

    Item {
        id: main
        objectName: "main"
        width: 120
        height: 120

        signal diceClicked()

        // 1 to 6; the frame shown is the face unless a throw is tumbling (frames 1 to 3).
        property int face: 1
        property int frame: 0
        property int pendingFace: 1
        property int step: 0
        // One tumble frame; the pop after it takes 350 ms at this pace.
        property int tumbleMs: 80
        readonly property bool rolling: tumble.running || pop.running

        function playDice(number) {
            if (number < 1 || number > 6)
                return
            pop.stop()
            pendingFace = number
            step = 0
            frame = 1
            tumble.restart()
        }

        function modifyDice(number) {
            if (number < 1 || number > 6)
                return
            tumble.stop()
            pop.stop()
            frame = 0
            face = number
            faceItem.scale = 1
        }

        Timer {
            id: tumble
            interval: main.tumbleMs
            repeat: true
            onTriggered: {
                main.step += 1
                if (main.step >= 12) {
                    stop()
                    main.frame = 0
                    main.face = main.pendingFace
                    pop.restart()
                } else {
                    main.frame = (main.step % 3) + 1
                }
            }
        }

        SequentialAnimation {
            id: pop
            NumberAnimation { target: faceItem; property: "scale"; from: 1.0; to: 1.2
                              duration: main.tumbleMs * 5 / 2 }
            NumberAnimation { target: faceItem; property: "scale"; from: 1.2; to: 1.0
                              duration: main.tumbleMs * 15 / 8 }
        }

        Rectangle {
            id: button
            anchors.fill: parent
            radius: width / 2
            color: "#1AA5FF"
            border.color: "#0E86D4"
            border.width: 3

            Rectangle {
                id: faceItem
                objectName: "face"
                anchors.centerIn: parent
                width: 64
                height: 64
                radius: 10
                color: "white"
                rotation: main.frame * 30
                readonly property int shown: main.frame === 0 ? main.face : [2, 5, 3][main.frame - 1]
                // Pip positions on a 3 x 3 grid, per face.
                readonly property var pips: [[], [4], [0, 8], [0, 4, 8], [0, 2, 6, 8], [0, 2, 4, 6, 8],
                                             [0, 2, 3, 5, 6, 8]][shown]

                Repeater {
                    model: 9
                    Rectangle {
                        objectName: "pip"
                        width: 12
                        height: 12
                        radius: 6
                        color: faceItem.shown === 1 ? "#E7122C" : "#1F2937"
                        x: 8 + (index % 3) * 18
                        y: 8 + Math.floor(index / 3) * 18
                        visible: faceItem.pips.indexOf(index) >= 0
                    }
                }
            }
        }

        UIDragArea {
            id: drag
            objectName: "drag"
            anchors.fill: parent
            cursorShape: root.$owner ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: {
                if (root.$owner && !main.rolling)
                    main.diceClicked()
            }
        }
    }
}
