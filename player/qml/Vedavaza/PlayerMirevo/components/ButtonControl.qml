import QtQuick
import QtQuick.Controls.Basic

// Icon (or short label) button of the transport controls.
Button {
    id: control

    property string iconSource: ""
    property int iconSize: 20
    property bool isHighlighted: false
    property bool isSelected: false
    property string labelText: text
    property string tooltipText: ""

    implicitWidth: 40
    implicitHeight: 40
    opacity: pressed ? 0.7 : 1.0
    hoverEnabled: true

    Accessible.role: Accessible.Button
    // A button without a tool tip or a label names itself (Accessible.name).
    Accessible.name: tooltipText !== "" ? tooltipText : labelText
    Accessible.onPressAction: control.clicked()

    background: Rectangle {
        radius: 10
        border.color: control.isSelected ? "white" : "grey"
        border.width: 1
        color: control.isHighlighted ? "grey"
             : control.hovered ? Qt.rgba(128 / 255, 128 / 255, 128 / 255, 0.15) : "transparent"
    }

    contentItem: Item {
        Image {
            anchors.centerIn: parent
            visible: control.iconSource !== ""
            width: control.iconSize
            height: control.iconSize
            sourceSize: Qt.size(control.iconSize, control.iconSize)
            source: control.iconSource !== "" ? "qrc:/qml/Vedavaza/resources/icons/" + control.iconSource + ".svg" : ""
            opacity: control.enabled ? 1.0 : 0.5
        }
        Text {
            anchors.centerIn: parent
            visible: control.iconSource === ""
            text: control.labelText
            font.pixelSize: 11
            font.bold: true
            color: control.enabled ? "white" : "gray"
        }
    }

    ToolTip.visible: hovered && tooltipText !== ""
    ToolTip.text: tooltipText
    ToolTip.delay: 500
    ToolTip.timeout: 2000
}
