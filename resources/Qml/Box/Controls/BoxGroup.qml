import QtQuick 2.5

Grid {
    id: root

    property alias model: repeater.model
    property alias delegate: repeater.delegate

    Repeater {
        id: repeater
    }
}
