import QtQuick 2.12
import UI.Controls 1.0
import ".."

// The race: start, preparation, process (owner) or waiting (participant), and finish faces.
GadgetView {
    id: root
    contentWidth: 140
    contentHeight: 140

    property int $raceWinnerId: 0
    property string $raceWinnerName: ""
    property int $raceTotalTime: 5
    property int $racePrepareTime: 3
    property int $raceTotalPeople: 0
    property int $raceCurrentPeople: 0

    function increaseCurrentPeople() {
        $raceCurrentPeople += 1
    }

    Item {
        id: main
        objectName: "main"
        width: 140
        height: 140

        signal raceChosen()
        signal raceStarted()
        signal raceFinished()
        signal buttonClicked()

        // "start", "preparation", "process", "waiting" or "finish"; empty until first shown.
        property string face: ""
        property int countdown: 0
        property int progress: 0
        property real processStartedAt: 0
        property alias disabled: circle.disabled
        property alias interactive: circle.interactive

        function enter(name) {
            prepareTimer.stop()
            processTimer.stop()
            face = name
            if (name === "start") {
                circle.interactive = true
            } else if (name === "preparation") {
                circle.interactive = false
                countdown = Math.max(1, root.$racePrepareTime)
                prepareTimer.start()
            } else if (name === "process") {
                circle.interactive = false
                progress = 0
                processStartedAt = Date.now()
                processTimer.start()
            } else if (name === "waiting") {
                circle.interactive = false
            } else if (name === "finish") {
                circle.interactive = root.$owner
            }
        }

        function startRacing() { enter(root.$owner ? "preparation" : "waiting") }
        function finishRacing() { enter("finish") }
        function restartRacing() {
            root.$raceWinnerId = 0
            root.$raceWinnerName = ""
            root.$raceTotalPeople = 0
            root.$raceCurrentPeople = 0
            enter("start")
        }
        function triggerButtonClick() {
            if (circle.interactive)
                main.buttonClicked()
        }

        onButtonClicked: {
            if (face === "start") {
                circle.interactive = false
                main.raceStarted()
            } else if (face === "finish") {
                circle.interactive = false
                main.raceChosen()
            }
        }

        Connections {
            target: root
            function onAboutToShow() {
                if (main.face === "")
                    main.enter(root.$owner ? "start" : "preparation")
            }
        }

        Timer {
            id: prepareTimer
            interval: 1000
            repeat: true
            onTriggered: {
                if (main.countdown > 1) {
                    main.countdown -= 1
                    return
                }
                stop()
                main.enter(root.$owner ? "process" : "start")
            }
        }

        Timer {
            id: processTimer
            interval: Math.max(1, Math.round(root.$raceTotalTime * 1000 / 360))
            repeat: true
            // Timers tick no faster than frames, so the degrees follow the clock, not the ticks.
            onTriggered: {
                var totalMs = Math.max(1, root.$raceTotalTime) * 1000
                main.progress = Math.min(360, Math.floor((Date.now() - main.processStartedAt) * 360 / totalMs))
                ring.requestPaint()
                if (main.progress >= 360) {
                    stop()
                    main.raceFinished()
                }
            }
        }

        Rectangle {
            id: circle
            objectName: "circle"
            property bool disabled: false
            property bool interactive: false
            anchors.centerIn: parent
            width: 130
            height: 130
            radius: 65
            color: "white"
            border.color: "#1AA5FF"
            border.width: 2

            Canvas {
                id: ring
                objectName: "ring"
                anchors.centerIn: parent
                width: 120
                height: 120
                visible: main.face === "process"
                onPaint: {
                    var ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 3
                    ctx.strokeStyle = "#1AA5FF"
                    ctx.beginPath()
                    ctx.arc(60, 60, 57, -Math.PI / 2, -Math.PI / 2 + main.progress * Math.PI / 180, false)
                    ctx.stroke()
                }
            }

            UIText {
                id: startText
                objectName: "startText"
                anchors.centerIn: parent
                visible: main.face === "start"
                text: root.$owner ? "开始抢答" : "抢答"
                color: "#1AA5FF"
                font.pixelSize: 20
                SequentialAnimation on scale {
                    running: main.face === "start" && !root.$owner
                    loops: Animation.Infinite
                    NumberAnimation { from: 1.0; to: 1.2; duration: 500 }
                    NumberAnimation { from: 1.2; to: 1.0; duration: 500 }
                }
            }

            UIText {
                id: countText
                objectName: "countText"
                anchors.centerIn: parent
                visible: main.face === "preparation"
                text: String(main.countdown)
                color: "#1AA5FF"
                font.pixelSize: 58
            }

            Column {
                anchors.centerIn: parent
                visible: main.face === "process"
                UIText {
                    objectName: "peopleText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: root.$raceCurrentPeople + "/" + root.$raceTotalPeople
                    color: "#1AA5FF"
                    font.pixelSize: 20
                }
                UIText {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "抢答中"
                    color: "#7F899A"
                    font.pixelSize: 14
                }
            }

            Row {
                anchors.centerIn: parent
                visible: main.face === "waiting"
                UIText {
                    objectName: "waitingText"
                    text: "抢答中"
                    color: "#7F899A"
                    font.pixelSize: 24
                }
                Repeater {
                    model: 3
                    UIText {
                        text: "."
                        color: "#7F899A"
                        font.pixelSize: 24
                        SequentialAnimation on opacity {
                            running: main.face === "waiting"
                            loops: Animation.Infinite
                            PauseAnimation { duration: index * 200 }
                            NumberAnimation { from: 1; to: 0.2; duration: 300 }
                            NumberAnimation { from: 0.2; to: 1; duration: 300 }
                        }
                    }
                }
            }

            Column {
                anchors.centerIn: parent
                visible: main.face === "finish"
                UIText {
                    id: winnerText
                    objectName: "winnerText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: root.$raceWinnerName !== ""
                    // A user's name is shown as typed, never as markup.
                    textFormat: Text.PlainText
                    text: root.$raceWinnerName
                    width: Math.min(80, implicitWidth)
                    elide: Text.ElideRight
                    color: "#1AA5FF"
                    font.pixelSize: 20
                    SequentialAnimation on scale {
                        running: main.face === "finish" && root.$raceWinnerName !== ""
                        NumberAnimation { from: 1.0; to: 1.2; duration: 200 }
                        NumberAnimation { from: 1.2; to: 1.0; duration: 150 }
                    }
                }
                UIText {
                    objectName: "nobodyText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: root.$raceWinnerName === ""
                    text: "无人抢答"
                    color: root.$owner ? "#1AA5FF" : "#7F899A"
                    font.pixelSize: 20
                }
                UIText {
                    objectName: "againText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: root.$raceWinnerName === "" && root.$owner
                    text: "重新开始"
                    color: "#7F899A"
                    font.pixelSize: 14
                }
            }
        }

        UIDragArea {
            id: drag
            objectName: "drag"
            anchors.fill: parent
            cursorShape: circle.interactive ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }
}
