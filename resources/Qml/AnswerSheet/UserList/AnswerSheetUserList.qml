import QtQuick 2.5
import QtQuick.Controls 2.5

// The students of the sheet; clicks pick one once the sheet runs. The current item follows
// the panel's page.
ListView {
    id: root

    property int page: -1
    property int action: 0

    signal userChanged(int page)

    spacing: 4
    clip: true
    currentIndex: -1
    highlightMoveDuration: 250
    highlightFollowsCurrentItem: true
    onPageChanged: currentIndex = page

    model: ListModel {
        id: userListModel
        objectName: "userListModel"

        function insertUser(name) {
            append({"name": name})
        }
    }

    highlight: Rectangle {
        width: 94
        height: 26
        radius: 4
        color: "#3381FF"
        Behavior on y {
            NumberAnimation { duration: 250; easing.type: Easing.OutQuad }
        }
    }

    delegate: AnswerSheetUserItem {
        current: ListView.isCurrentItem
        action: root.action
        onPicked: {
            root.currentIndex = index
            root.userChanged(index)
        }
    }

    ScrollBar.vertical: ScrollBar {
        width: 6
        contentItem: Rectangle {
            implicitWidth: 6
            radius: 3
            color: parent.hovered || parent.pressed ? "#CCCCCC" : "#E5E5E5"
        }
        background: Item { implicitWidth: 3 }
    }
}
