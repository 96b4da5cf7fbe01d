import QtQuick 2.5

Item {
    width: 10
    height: 10
    Component.onCompleted: notDefinedAnywhere()
}
