import QtQuick 2.5

Item {
    property int spacing: 0

    width: spacing
    height: spacing
}
