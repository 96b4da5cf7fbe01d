import QtQuick 2.5
import UI.Controls 1.0
import "Main"
import "UserList"

// The teacher's answer-sheet panel: the state, the one button of that state and the list of
// students; the widget drives "page" and "action" and forwards the signals.
UIImage2X {
    id: root

    property int page: -1
    property int action: 0

    signal userChanged(int page)
    signal closeButtonClicked()
    signal startButtonClicked()
    signal checkButtonClicked()
    signal finishButtonClicked()
    signal dragging(int x, int y)

    source: "qrc:/Image/AnswerSheet/Box.png"

    UIDragArea {
        objectName: "drag"
        anchors.fill: parent
        onDragging: root.dragging(x, y)
    }

    UIButton {
        objectName: "closeButton"
        x: 116
        y: 12
        visible: root.action !== 1
        defaultSource: "qrc:/Image/AnswerSheet/Close.png"
        hoveredSource: "qrc:/Image/AnswerSheet/Close_hover.png"
        onClicked: root.closeButtonClicked()
    }

    AnswerSheetState {
        anchors.horizontalCenter: parent.horizontalCenter
        action: root.action
        onStartButtonClicked: root.startButtonClicked()
        onCheckButtonClicked: root.checkButtonClicked()
        onFinishButtonClicked: root.finishButtonClicked()
    }

    UIText {
        x: 23
        y: 213
        size: 12
        color: "#7F899A"
        caption: "人员列表"
    }

    Rectangle {
        x: 17
        y: 240
        width: 110
        height: 357
        radius: 6
        color: "#F7F8F9"
        border.width: 1
        border.color: "#EEF1F5"

        AnswerSheetUserList {
            objectName: "userListView"
            anchors.fill: parent
            anchors.topMargin: 10
            anchors.leftMargin: 6
            anchors.rightMargin: 12
            anchors.bottomMargin: 10
            page: root.page
            action: root.action
            onUserChanged: root.userChanged(page)
        }
    }
}
