import QtQuick 2.5
import Qml.Controls 1.0
import UI.Controls 1.0 as UI

Rectangle {
    id: root
    width: 240
    height: 120

    property bool softwareRendering: helper.sw

    Row {
        UITooltipButton { objectName: "_tooltip_"; width: 40; height: 40; tooltip: "First" }
        Item {
            width: 40
            height: 40
            UITooltipButton { width: 40; height: 40; tooltip: "Nested" }
        }
        UITooltipButton { width: 40; height: 40; tooltip: "" }
    }

    UI.UIText { objectName: "text"; caption: "caption"; hCenter: true; size: 13 }
    UI.UICircle { objectName: "circle"; radius: 6 }
    UI.UISpacer { objectName: "spacer"; spacing: 7 }
    UI.UIBlockButton { objectName: "block" }
    Item {
        y: 80
        width: 20
        height: 20
        UI.UIDragArea { objectName: "drag" }
    }
    UI.UIShaderEffect { objectName: "effect"; width: 10; height: 10 }
}
