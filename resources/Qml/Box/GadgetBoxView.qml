import QtQuick 2.5
import Qml.Controls 1.0

BoxView {
    id: root

    signal diceButtonClicked()
    signal raceButtonClicked()
    signal clockButtonClicked()
    signal answerCardButtonClicked()
    signal answerSheetButtonClicked()
    signal screenShareButtonClicked()

    Grid {
        columns: 3
        spacing: 7

        UITooltipButton {
            property string name: "answerCard"
            tooltip: "答题卡"
            defaultSource: "../../../Image/Main/AnswerCardButton.png"
            hoveredSource: "../../../Image/Main/AnswerCardButtonHovered.png"
            pressedSource: "../../../Image/Main/AnswerCardButtonPressed.png"
            onClicked: root.answerCardButtonClicked()
        }
        UITooltipButton {
            property string name: "clock"
            tooltip: "计时器"
            defaultSource: "../../../Image/Main/ClockButton.png"
            hoveredSource: "../../../Image/Main/ClockButtonHovered.png"
            pressedSource: "../../../Image/Main/ClockButtonPressed.png"
            onClicked: root.clockButtonClicked()
        }
        UITooltipButton {
            property string name: "dice"
            tooltip: "掷骰子"
            defaultSource: "../../../Image/Main/DiceButton.png"
            hoveredSource: "../../../Image/Main/DiceButtonHovered.png"
            pressedSource: "../../../Image/Main/DiceButtonPressed.png"
            onClicked: root.diceButtonClicked()
        }
        UITooltipButton {
            property string name: "race"
            tooltip: "抢答器"
            defaultSource: "../../../Image/Main/RaceButton.png"
            hoveredSource: "../../../Image/Main/RaceButtonHovered.png"
            pressedSource: "../../../Image/Main/RaceButtonPressed.png"
            onClicked: root.raceButtonClicked()
        }
        UITooltipButton {
            property string name: "answerSheet"
            tooltip: "答题纸"
            defaultSource: "../../../Image/Main/AnswerSheetButton.png"
            hoveredSource: "../../../Image/Main/AnswerSheetButtonHovered.png"
            pressedSource: "../../../Image/Main/AnswerSheetButtonPressed.png"
            onClicked: root.answerSheetButtonClicked()
        }
        UITooltipButton {
            property string name: "screenShare"
            tooltip: "屏幕共享"
            defaultSource: "../../../Image/Main/ScreenShareButton.png"
            hoveredSource: "../../../Image/Main/ScreenShareButtonHovered.png"
            pressedSource: "../../../Image/Main/ScreenShareButtonPressed.png"
            onClicked: root.screenShareButtonClicked()
        }
    }
}
