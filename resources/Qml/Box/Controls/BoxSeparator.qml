import QtQuick 2.5

Column {
    property int length: 70

    Rectangle { width: parent.length; height: 1; color: "#E5E5E5" }
    Rectangle { width: parent.length; height: 1; color: "#EEF1F5" }
}
