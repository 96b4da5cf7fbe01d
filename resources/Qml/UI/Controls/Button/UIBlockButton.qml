import QtQuick 2.5

// Ignores further clicks for `time` ms after each click.
UIButton {
    id: root

    property int time: 1000

    onClicked: {
        root.disabled = true
        unblockTimer.restart()
    }

    Timer {
        id: unblockTimer
        interval: root.time
        repeat: false
        onTriggered: root.disabled = false
    }
}
