import QtQuick 2.12
import QtGraphicalEffects 1.12

Rectangle {
    id: root
    objectName: "scoreChooseGiftView"
    width: 600
    height: 295
    color: "#f8f8f8"
    radius: 10
    antialiasing: false

    property string gitemId: "-1"
    property int clickedIndex: -1
    property bool autoGLEnabled: false

    signal selectedItemChanged(string itemId)

    function insertGift(itemId, name, url) {
        giftModel.append({"itemId": itemId, "name": name, "url": url})
    }

    function updateImgUrl(itemId, url) {
        for (var i = 0; i < giftModel.count; ++i) {
            if (giftModel.get(i).itemId === itemId) {
                giftModel.setProperty(i, "url", url)
                return
            }
        }
    }

    function clearSelection() {
        gitemId = "-1"
        clickedIndex = -1
        selectedItemChanged("-1")
    }

    ScoreGiftModel {
        id: giftModel
    }

    PathView {
        id: pathView
        objectName: "giftPath"
        anchors.fill: parent
        model: giftModel
        pathItemCount: 7
        preferredHighlightBegin: 0.5
        preferredHighlightEnd: 0.5
        highlightRangeMode: PathView.StrictlyEnforceRange
        interactive: false
        onCurrentIndexChanged: root.clearSelection()

        path: Path {
            startX: 10
            startY: pathView.height / 2
            PathAttribute { name: "itemOpacity"; value: 0.2 }
            PathAttribute { name: "itemScale"; value: 0.5 }
            PathAttribute { name: "itemZ"; value: 0 }
            PathLine { x: pathView.width / 2; y: pathView.height / 2 }
            PathAttribute { name: "itemOpacity"; value: 1.5 }
            PathAttribute { name: "itemScale"; value: 1.0 }
            PathAttribute { name: "itemZ"; value: 100 }
            PathLine { x: pathView.width - 10; y: pathView.height / 2 }
            PathAttribute { name: "itemOpacity"; value: 0.2 }
            PathAttribute { name: "itemScale"; value: 0.5 }
            PathAttribute { name: "itemZ"; value: 0 }
        }

        delegate: Item {
            id: card
            objectName: "giftCard"
            width: 180
            height: 250
            opacity: PathView.itemOpacity !== undefined ? PathView.itemOpacity : 0
            scale: PathView.itemScale !== undefined ? PathView.itemScale : 0
            z: PathView.itemZ !== undefined ? PathView.itemZ : 0
            visible: PathView.onPath
            property bool isCurrent: PathView.isCurrentItem
            property bool isSelected: root.clickedIndex === index

            RectangularGlow {
                anchors.fill: body
                glowRadius: 5
                spread: 0.1
                color: "#666666"
                cornerRadius: 6 + glowRadius
            }

            Rectangle {
                id: body
                anchors.fill: parent
                radius: 6
                color: "white"
                // Shader effects need a graphics scene graph; the software one draws the
                // body unclipped.
                layer.enabled: !root.autoGLEnabled && GraphicsInfo.api !== GraphicsInfo.Software
                layer.effect: OpacityMask {
                    maskSource: Rectangle { width: body.width; height: body.height; radius: 6 }
                }

                Image {
                    id: picture
                    objectName: "giftPicture"
                    width: 180
                    height: 180
                    fillMode: Image.PreserveAspectCrop
                    source: model.url
                    asynchronous: false
                }

                Item {
                    y: 180
                    width: 180
                    height: 70
                    Text {
                        id: nameText
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 11
                        text: model.name
                        textFormat: Text.PlainText
                        color: "#2e3d4b"
                        font.pixelSize: 14
                    }
                    Text {
                        x: 78
                        anchors.top: nameText.bottom
                        anchors.topMargin: 9
                        text: card.isSelected ? "已选择" : "选择"
                        color: "#3381ff"
                        font.pixelSize: 12
                        visible: card.isCurrent
                    }
                    Image {
                        x: 58
                        anchors.top: nameText.bottom
                        anchors.topMargin: 12
                        width: 19
                        height: 11
                        source: "../../Image/Score/selected.png"
                        visible: card.isSelected
                    }
                }
            }

            Rectangle {
                anchors.fill: parent
                radius: 6
                color: "transparent"
                border.color: "#3381ff"
                border.width: 2
                visible: card.isSelected
            }

            MouseArea {
                anchors.fill: parent
                cursorShape: card.isCurrent ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: {
                    if (!card.isCurrent)
                        return
                    if (root.clickedIndex === index) {
                        root.clearSelection()
                    } else {
                        root.clickedIndex = index
                        root.gitemId = model.itemId
                        root.selectedItemChanged(model.itemId)
                    }
                }
            }
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            onWheel: {
                if (wheel.angleDelta.y / 240 < 0)
                    pathView.incrementCurrentIndex()
                else
                    pathView.decrementCurrentIndex()
            }
        }
    }

    Image {
        id: leftArrow
        objectName: "leftArrow"
        x: 10
        y: 122
        width: 36
        height: 36
        z: 200
        source: leftArea.pressed ? "../../Image/Score/switch_left_pre.png"
              : leftArea.containsMouse ? "../../Image/Score/switch_left_hover.png"
              : "../../Image/Score/switch_left.png"
        MouseArea {
            id: leftArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: pathView.decrementCurrentIndex()
        }
    }

    Item {
        objectName: "rightArrow"
        x: 554
        y: 122
        width: 38
        height: 38
        z: 200
        Image {
            width: 36
            height: 36
            source: rightArea.pressed ? "../../Image/Score/switch_right_pre.png"
                  : rightArea.containsMouse ? "../../Image/Score/switch_right_hover.png"
                  : "../../Image/Score/switch_right.png"
        }
        MouseArea {
            id: rightArea
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: pathView.incrementCurrentIndex()
        }
    }
}
