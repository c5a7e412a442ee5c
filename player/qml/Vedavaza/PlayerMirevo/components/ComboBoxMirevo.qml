pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic

// Dark drop-down for a list of strings.
ComboBox {
    id: control

    property color accent: "#2196F3"
    property color edgeColor: "#444444"
    // What it chooses, for assistive tools (the visible label sits beside it).
    property string label: ""

    implicitHeight: 34
    font.pixelSize: 14
    hoverEnabled: true

    Accessible.name: displayText
    Accessible.description: label

    background: Rectangle {
        radius: 8
        color: control.enabled ? "black" : "#202020"
        border.width: 1
        border.color: (control.activeFocus || control.hovered) ? control.accent : control.edgeColor
        Behavior on border.color { ColorAnimation { duration: 120 } }
    }

    contentItem: Text {
        leftPadding: 10
        rightPadding: 28
        text: control.displayText
        font: control.font
        color: control.enabled ? "white" : "#757575"
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    indicator: Image {
        x: control.width - width - 10
        y: (control.height - height) / 2
        width: 12
        height: 12
        sourceSize: Qt.size(12, 12)
        source: "qrc:/qml/Vedavaza/resources/icons/arrow_down_white.svg"
        opacity: control.enabled ? 0.7 : 0.3
    }

    delegate: ItemDelegate {
        id: row
        required property int index
        required property var modelData
        width: control.width
        height: 32
        highlighted: control.highlightedIndex === index
        text: String(row.modelData)
        Accessible.role: Accessible.ListItem
        Accessible.name: text
        Accessible.selected: control.currentIndex === index
        contentItem: Text {
            leftPadding: 6
            text: row.text
            color: "white"
            font.pixelSize: 14
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            color: row.highlighted ? control.accent : "transparent"
        }
    }

    popup: Popup {
        y: control.height + 4
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + 2, 240)
        padding: 1
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {}
        }
        background: Rectangle {
            color: "#393939"
            border.color: "#444444"
            radius: 8
        }
    }
}
