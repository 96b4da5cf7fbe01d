import QtQuick 2.5

ShaderEffect {
    id: root

    property alias source: effectSource
    property alias sourceItem: effectSource.sourceItem
    property alias sourceItemHidden: effectSource.hideSource

    // Shows the effect in place of its source item.
    function takeover() {
        root.visible = true
        effectSource.hideSource = true
    }

    ShaderEffectSource {
        id: effectSource
        anchors.fill: parent
        visible: false
        hideSource: false
    }
}
