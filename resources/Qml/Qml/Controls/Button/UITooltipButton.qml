import QtQuick 2.5

// The view connects every "_tooltip_" object's signals to its helper, which shows `tooltip`
// at the button's top-right corner.
UIButton {
    id: root
    objectName: "_tooltip_"

    property string tooltip: ""

    signal tooltipAboutToShow()
    signal tooltipAboutToHide()

    onEntered: root.tooltipAboutToShow()
    onLeaved: root.tooltipAboutToHide()
}
