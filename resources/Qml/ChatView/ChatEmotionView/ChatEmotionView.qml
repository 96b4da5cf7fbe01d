import QtQuick 2.12
import QtQuick.Controls 2.12

// The emoticon pop-up: 48 emoticons in six columns. It rests small and faint around the
// emoticon button and grows to full size when shown.
Image {
    id: root
    source: "qrc:/Image/ChatView/ChatEmotionFrame.png"
    width: 264
    height: 154

    signal emotionChosen(int id)
    signal showAnimationBegun()
    signal hideAnimationFinished()

    property real grown: 0.2
    opacity: grown
    transform: Scale { origin.x: 23; origin.y: 153; xScale: root.grown; yScale: root.grown }

    function show() { hideAnimation.stop(); showAnimation.start() }
    function hide() { showAnimation.stop(); hideAnimation.start() }
    function reset() { grid.contentY = 0; grid.contentX = 0 }

    SequentialAnimation {
        id: showAnimation
        ScriptAction { script: root.showAnimationBegun() }
        NumberAnimation { target: root; property: "grown"; to: 1; duration: 100; easing.type: Easing.OutQuad }
    }
    SequentialAnimation {
        id: hideAnimation
        NumberAnimation { target: root; property: "grown"; to: 0.2; duration: 100; easing.type: Easing.OutQuad }
        ScriptAction { script: root.hideAnimationFinished() }
    }

    GridView {
        id: grid
        objectName: "emotionGrid"
        anchors.fill: parent
        anchors.topMargin: 13
        anchors.leftMargin: 13
        anchors.bottomMargin: 20
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        cellWidth: 30 + 11
        cellHeight: 30 + 3
        model: 48

        ScrollBar.vertical: ScrollBar {
            id: bar
            policy: ScrollBar.AsNeeded
            width: 5
            padding: 0
            background: Item {}
            contentItem: Rectangle {
                implicitWidth: 5
                radius: 3
                color: bar.hovered || bar.pressed ? "#b1b1b1" : "#7b7b7b"
            }
        }

        delegate: Rectangle {
            objectName: "emotionCell" + (index + 1)
            width: 30
            height: 30
            radius: 3
            color: cellArea.pressed ? "#313131" : cellArea.containsMouse ? "#5a5a5a" : "transparent"

            Image {
                anchors.centerIn: parent
                width: 24
                height: 24
                sourceSize: Qt.size(24, 24)
                source: "qrc:/Emotion/" + (index + 1) + ".png"
            }
            MouseArea {
                id: cellArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: root.emotionChosen(index + 1)
            }
        }
    }
}
