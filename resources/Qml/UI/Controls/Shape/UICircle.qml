import QtQuick 2.5

Rectangle {
    width: radius * 2
    height: radius * 2
}
