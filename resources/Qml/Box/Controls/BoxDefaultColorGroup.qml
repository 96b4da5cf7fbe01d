import QtQuick 2.5

BoxColorGroup {
    id: root

    function reset() {
        root.currentName = "#EC3450"
    }

    rows: 1
    columns: 4
    columnSpacing: 2
    currentName: "#EC3450"
    model: ListModel {
        ListElement { name: "#EC3450" }
        ListElement { name: "#1D1E20" }
        ListElement { name: "#48BD32" }
        ListElement { name: "#A429CA" }
    }
}
