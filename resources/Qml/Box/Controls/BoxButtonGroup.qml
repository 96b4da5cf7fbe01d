import QtQuick 2.5
import Qml.Controls 1.0

// Image buttons of Image/Shape; the entry whose name is current is drawn pressed.
BoxGroup {
    id: root

    property int currentName: 0

    signal buttonClicked()

    delegate: UIButton {
        objectName: "entry_" + model.name
        defaultSource: "../../../../Image/Shape/" + model.source + ".png"
        hoveredSource: "../../../../Image/Shape/" + model.source + "Hovered.png"
        pressedSource: "../../../../Image/Shape/" + model.source + "Pressed.png"
        forcePressed: model.name === root.currentName
        onClicked: {
            root.currentName = model.name
            root.buttonClicked()
        }
    }
}
