import QtQuick 2.12
import UI.Controls 1.0

// The frame of every gadget: the content at the bottom left, the close button at the top
// right, and the show, close and shake animations.
Item {
    id: root

    property bool $owner: false
    property bool $hovered: false
    property bool $observer: false

    // Each gadget gives the size of its content.
    property int contentWidth: 100
    property int contentHeight: 100
    default property alias contentData: holder.data
    readonly property bool closing: closeOwner.running || closeOther.running

    signal aboutToShow()
    signal aboutToClose()
    signal aboutToDestroy()

    width: contentWidth + closeButton.width + 20
    height: contentHeight + closeButton.height + 20

    function show() {
        root.aboutToShow()
        closeOwner.stop()
        closeOther.stop()
        showAnimation.restart()
    }

    function close() {
        if (closing)
            return
        showAnimation.stop()
        if (root.$owner && !root.$observer)
            closeOwner.start()
        else
            closeOther.start()
    }

    function shake() {
        shakeAnimation.restart()
    }

    Item {
        id: holder
        objectName: "holder"
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.leftMargin: 10
        anchors.bottomMargin: 10
        width: root.contentWidth
        height: root.contentHeight
        scale: 0
        opacity: 0
    }

    // Bends the content towards its bottom-left corner while it shrinks.
    UIShaderEffect {
        id: bend
        objectName: "bend"
        anchors.fill: holder
        visible: false
        sourceItem: holder
        property real progress: 0
        mesh: GridMesh { resolution: Qt.size(12, 12) }
        vertexShader: "
            uniform highp mat4 qt_Matrix;
            uniform highp float progress;
            uniform highp float width;
            uniform highp float height;
            attribute highp vec4 qt_Vertex;
            attribute highp vec2 qt_MultiTexCoord0;
            varying highp vec2 qt_TexCoord0;
            void main() {
                qt_TexCoord0 = qt_MultiTexCoord0;
                highp vec4 pos = qt_Vertex;
                highp float t = qt_MultiTexCoord0.y;
                highp float pull = progress * (1.0 - t * 0.5);
                pos.x = pos.x * (1.0 - pull) + sin(t * 3.14159) * progress * width * 0.15;
                pos.y = pos.y + (height - pos.y) * progress * (1.0 - qt_MultiTexCoord0.x * 0.3);
                gl_Position = qt_Matrix * pos;
            }"
        fragmentShader: "
            varying highp vec2 qt_TexCoord0;
            uniform sampler2D source;
            uniform lowp float qt_Opacity;
            uniform highp float progress;
            void main() {
                gl_FragColor = texture2D(source, qt_TexCoord0) * qt_Opacity * (1.0 - progress);
            }"
    }

    Rectangle {
        id: closeButton
        objectName: "closeButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 10
        anchors.rightMargin: 10
        width: 24
        height: 24
        radius: 12
        color: closeArea.containsMouse ? "#E7122C" : "#7F899A"
        visible: root.$owner
        opacity: (root.$hovered || root.closing) ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200 } }

        UIText {
            anchors.centerIn: parent
            text: "\u00D7"
            color: "white"
            font.pixelSize: 18
        }

        MouseArea {
            id: closeArea
            anchors.fill: parent
            hoverEnabled: true
            enabled: root.$owner && !root.$observer && !root.closing
            onClicked: root.aboutToClose()
        }
    }

    ParallelAnimation {
        id: showAnimation
        NumberAnimation { target: holder; property: "scale"; from: 0; to: 1; duration: 500; easing.type: Easing.OutBack }
        NumberAnimation { target: holder; property: "opacity"; from: 0; to: 1; duration: 500; easing.type: Easing.OutBack }
    }

    SequentialAnimation {
        id: closeOwner
        ScriptAction { script: bend.takeover() }
        ParallelAnimation {
            NumberAnimation { target: bend; property: "progress"; from: 0; to: 1; duration: 300; easing.type: Easing.InOutSine }
            NumberAnimation { target: closeButton; property: "scale"; to: 0; duration: 200 }
        }
        ScriptAction { script: root.aboutToDestroy() }
    }

    SequentialAnimation {
        id: closeOther
        ParallelAnimation {
            NumberAnimation { target: holder; property: "scale"; from: 1; to: 0; duration: 500; easing.type: Easing.InBack }
            NumberAnimation { target: holder; property: "opacity"; from: 1; to: 0; duration: 500; easing.type: Easing.InBack }
        }
        ScriptAction { script: root.aboutToDestroy() }
    }

    SequentialAnimation {
        id: shakeAnimation
        PropertyAction { target: holder; property: "anchors.leftMargin"; value: 0 }
        SpringAnimation { target: holder; property: "anchors.leftMargin"; to: 10; damping: 0.2; mass: 5; spring: 5; duration: 1000 }
        PropertyAction { target: holder; property: "anchors.leftMargin"; value: 10 }
    }
}
