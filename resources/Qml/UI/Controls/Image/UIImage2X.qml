import QtQuick 2.5

// Images are drawn at twice the resolution, so they show at half their source size.
Image {
    width: sourceSize.width / 2
    height: sourceSize.height / 2
}
