import QtQuick 2.12

Rectangle {
    id: root
    objectName: "cardListView"
    width: 571
    height: 220
    color: "#f8f8f8"
    radius: 10
    antialiasing: false

    property bool flipFinished: false

    signal cardClicked()
    signal signalCardFlipped(int score)

    function insertItem(score) {
        cardModel.append({"score": score})
    }

    ScoreCardListModel {
        id: cardModel
    }

    Row {
        id: cardRow
        objectName: "cardRow"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 24
        spacing: 10

        Repeater {
            model: cardModel

            Flipable {
                id: card
                objectName: "scoreCard"
                width: 104
                height: 145
                property bool flipped: false
                property int cardScore: model.score

                front: Image {
                    source: "../../Image/Score/card_front.png"
                    width: 104
                    height: 145
                    sourceSize: Qt.size(104, 145)
                }
                back: Item {
                    width: 104
                    height: 145
                    Image {
                        anchors.fill: parent
                        source: "../../Image/Score/card_back.png"
                        sourceSize: Qt.size(104, 145)
                    }
                    Text {
                        id: scoreText
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 56
                        text: card.cardScore
                        color: "#C17046"
                        font.pixelSize: 15
                        font.bold: true
                        visible: root.flipFinished
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 56 + 24
                        text: "获得积分"
                        color: "#C17046"
                        font.pixelSize: 12
                        font.bold: true
                        visible: root.flipFinished
                    }
                }

                transform: Rotation {
                    id: rotation
                    origin.x: card.width / 2
                    origin.y: card.height / 2
                    axis.x: 0; axis.y: 1; axis.z: 0
                    angle: 0
                }

                states: State {
                    name: "back"
                    PropertyChanges { target: rotation; angle: 180 }
                    when: card.flipped
                }

                transitions: Transition {
                    id: flipTransition
                    NumberAnimation { target: rotation; property: "angle"; duration: 150; loops: 3 }
                    onRunningChanged: {
                        if (!running && card.flipped) {
                            root.signalCardFlipped(card.cardScore)
                            root.flipFinished = true
                        }
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        if (card.flipped)
                            return
                        card.flipped = true
                        root.cardClicked()
                    }
                }
            }
        }
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 187
        text: "恭喜你获得" + cardModel.count + "张奖卡"
        color: "#2E3D4B"
        font.pixelSize: 14
    }
}
