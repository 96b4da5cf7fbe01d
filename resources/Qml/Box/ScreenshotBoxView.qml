import QtQuick 2.5
import "Controls"

BoxView {
    id: root

    signal screenshotShowWindowButtonClicked()
    signal screenshotHideWindowButtonClicked()

    Column {
        spacing: 4

        BoxMenuItem {
            objectName: "screenshotShowWindowButton"
            caption: "截图"
            onClicked: root.screenshotShowWindowButtonClicked()
        }
        BoxMenuItem {
            objectName: "screenshotHideWindowButton"
            caption: "隐藏窗口截图"
            onClicked: root.screenshotHideWindowButtonClicked()
        }
    }
}
