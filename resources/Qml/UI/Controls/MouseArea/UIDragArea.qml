import QtQuick 2.5

// dragBegun gives the press position, dragging the offset from it while the left button is
// held, dragFinished the release position; MouseArea's own clicked follows the release.
UIMouseArea {
    id: root

    property point pressPoint: Qt.point(0, 0)

    signal dragBegun(real x, real y)
    signal dragging(real x, real y)
    signal dragFinished(real x, real y)

    onPressed: {
        pressPoint = Qt.point(mouse.x, mouse.y)
        root.dragBegun(mouse.x, mouse.y)
    }
    onPositionChanged: {
        if (pressedButtons & Qt.LeftButton)
            root.dragging(mouse.x - pressPoint.x, mouse.y - pressPoint.y)
    }
    onReleased: root.dragFinished(mouse.x, mouse.y)
}
