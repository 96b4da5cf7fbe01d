import QtQuick 2.12
import UI.Controls 1.0
import OV.TimerGadget 1.0
import ".."

// The countdown timer: four digits the owner sets while idle, a one-second tick, the red dot
// that flashes at zero, and the start and restart buttons.
GadgetView {
    id: root
    contentWidth: 180
    contentHeight: 110

    Item {
        id: main
        objectName: "main"
        width: 180
        height: 110

        property int $clockTime: 0
        property int $clockStatus: TimerGadget.Default

        function setClockStatus(status) {
            $clockStatus = status
            if (status === TimerGadget.Finished)
                indicator.flash()
        }

        Rectangle {
            anchors.fill: parent
            radius: 12
            color: "white"
            border.color: "#DAE2EC"
        }

        UIDragArea {
            id: drag
            objectName: "drag"
            anchors.fill: parent
        }

        Item {
            id: box
            objectName: "box"
            x: 10
            y: 4
            width: 160
            height: 72

            signal countDownStarted()
            signal countDownFinished()
            property int tickMs: 1000
            readonly property bool editable: root.$owner && !root.$observer
                                             && main.$clockStatus === TimerGadget.Default

            function currentTime() {
                return (tensOfMinutes.value * 10 + minutes.value) * 60 + tensOfSeconds.value * 10 + seconds.value
            }

            function setValue(total) {
                total = Math.max(0, Math.floor(total))
                var m = Math.min(59, Math.floor(total / 60))
                var s = total % 60
                tensOfMinutes.value = Math.floor(m / 10)
                minutes.value = m % 10
                tensOfSeconds.value = Math.floor(s / 10)
                seconds.value = s % 10
            }

            function startCountingDown() {
                main.$clockStatus = TimerGadget.Running
                tick.start()
                box.countDownStarted()
            }

            onCountDownStarted: {
                if (root.$owner)
                    main.$clockTime = currentTime()
                indicator.reset()
            }
            onCountDownFinished: main.setClockStatus(TimerGadget.Finished)

            Timer {
                id: tick
                objectName: "tick"
                interval: box.tickMs
                repeat: true
                onTriggered: {
                    var left = box.currentTime()
                    if (left > 0)
                        box.setValue(left - 1)
                    if (left <= 1) {
                        stop()
                        box.countDownFinished()
                    }
                }
            }

            Row {
                anchors.centerIn: parent
                spacing: 2
                TimerDigit { id: tensOfMinutes; maximum: 5; editable: box.editable }
                TimerDigit { id: minutes; maximum: 9; editable: box.editable }
                UIText { y: 22; text: ":"; font.pixelSize: 22; font.bold: true; color: "#1F2937" }
                TimerDigit { id: tensOfSeconds; maximum: 5; editable: box.editable }
                TimerDigit { id: seconds; maximum: 9; editable: box.editable }
            }

            Rectangle {
                id: indicator
                objectName: "indicator"
                signal shown()
                signal hidden()
                x: 152
                y: 14
                width: 10
                height: 10
                radius: 5
                color: "#e7122c"
                opacity: 0

                function flash() {
                    indicator.shown()
                    blink.restart()
                }
                function reset() {
                    blink.stop()
                    indicator.opacity = 0
                    indicator.hidden()
                }

                SequentialAnimation {
                    id: blink
                    loops: 2
                    NumberAnimation { target: indicator; property: "opacity"; to: 1; duration: 400 }
                    PauseAnimation { duration: 400 }
                    NumberAnimation { target: indicator; property: "opacity"; to: 0; duration: 400 }
                    onFinished: indicator.opacity = 1
                }
            }
        }

        Item {
            id: buttons
            objectName: "buttons"
            signal startButtonClicked()
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            anchors.horizontalCenter: parent.horizontalCenter
            width: 100
            height: 26
            visible: root.$owner && !root.$observer
            opacity: root.$hovered ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 200 } }

            Rectangle {
                objectName: "startButton"
                anchors.fill: parent
                radius: 13
                color: "#1AA5FF"
                visible: main.$clockStatus === TimerGadget.Default && box.currentTime() > 0
                UIText { anchors.centerIn: parent; text: "开始"; color: "white"; font.pixelSize: 14 }
                MouseArea {
                    anchors.fill: parent
                    enabled: parent.visible && root.$hovered
                    onClicked: buttons.startButtonClicked()
                }
            }

            Rectangle {
                objectName: "restartButton"
                anchors.fill: parent
                radius: 13
                color: "#7F899A"
                visible: main.$clockStatus === TimerGadget.Finished
                UIText { anchors.centerIn: parent; text: "重新开始"; color: "white"; font.pixelSize: 14 }
                MouseArea {
                    anchors.fill: parent
                    enabled: parent.visible && root.$hovered
                    onClicked: {
                        box.setValue(main.$clockTime)
                        indicator.reset()
                        main.$clockStatus = TimerGadget.Default
                    }
                }
            }
        }
    }
}
