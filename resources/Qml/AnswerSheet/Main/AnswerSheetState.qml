import QtQuick 2.5
import UI.Controls 1.0

// The icon, caption and button of the sheet's state: 0 opened, 1 answering, 2 checking.
Item {
    id: root

    property int action: 0

    signal startButtonClicked()
    signal checkButtonClicked()
    signal finishButtonClicked()

    width: 144
    height: 170

    UIImage2X {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 34
        source: root.action === 1 ? "qrc:/Image/AnswerSheet/PeekPaperIcon.png"
              : root.action === 2 ? "qrc:/Image/AnswerSheet/CheckPaperIcon.png"
                                  : "qrc:/Image/AnswerSheet/DefaultPaperIcon.png"
    }

    UIText {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 109 - height / 2
        size: 14
        color: "#7F899A"
        caption: root.action === 1 ? "正在答题" : root.action === 2 ? "正在查阅" : "答题纸"
    }

    AnswerSheetStateButton {
        objectName: "startButton"
        visible: root.action === 0
        name: "Start"
        onClicked: root.startButtonClicked()
    }
    AnswerSheetStateButton {
        objectName: "checkButton"
        visible: root.action === 1
        name: "Check"
        onClicked: root.checkButtonClicked()
    }
    AnswerSheetStateButton {
        objectName: "finishButton"
        visible: root.action === 2
        name: "Finish"
        onClicked: root.finishButtonClicked()
    }
}
