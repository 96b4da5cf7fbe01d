import QtQuick 2.5

Item {
    width: 30
    height: 20
    Item { objectName: "leaf"; Item { objectName: "leaf" } }
}
