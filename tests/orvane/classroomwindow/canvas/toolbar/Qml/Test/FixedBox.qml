import QtQuick 2.5

// A box of a known size, for placement.
Rectangle {
    width: 120
    height: 60
    color: "#FFFFFF"
}
