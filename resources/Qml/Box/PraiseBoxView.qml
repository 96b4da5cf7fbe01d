import QtQuick 2.5
import "Controls"

BoxView {
    id: root

    property bool praiseCardButtonVisible: true
    property bool praiseListButtonVisible: true

    signal praiseCardButtonClicked()
    signal praiseListButtonClicked()

    Column {
        spacing: 4

        BoxMenuItem {
            objectName: "praiseCardButton"
            caption: "发奖卡"
            visible: root.praiseCardButtonVisible
            onClicked: root.praiseCardButtonClicked()
        }
        BoxMenuItem {
            objectName: "praiseListButton"
            caption: "点赞排行"
            visible: root.praiseListButtonVisible
            onClicked: root.praiseListButtonClicked()
        }
    }
}
