import QtQuick
import QtQuick.Controls.Basic

// Small switch with a sliding round knob carrying an icon.
Switch {
    id: control

    property color activeColor: "#2196F3"
    property int animationDuration: 150
    property string iconSource: "double-chevron"

    // What it switches, for assistive tools (the visible label sits beside it).
    property string label: ""

    signal stateToggled(bool state)

    width: 35
    height: 18
    implicitWidth: 35
    implicitHeight: 18
    padding: 0
    topInset: 0
    bottomInset: 0
    leftInset: 0
    rightInset: 0
    text: ""

    Accessible.role: Accessible.CheckBox
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: control.toggle()
    Accessible.onToggleAction: control.toggle()

    onToggled: stateToggled(checked)

    function toggle() {
        checked = !checked
        stateToggled(checked)
    }

    indicator: Rectangle {
        width: control.width
        height: control.height
        radius: 9
        border.color: control.checked ? control.activeColor : "white"
        border.width: 1
        color: control.checked ? Qt.rgba(control.activeColor.r, control.activeColor.g, control.activeColor.b, 0.18)
                               : "transparent"

        Rectangle {
            width: 18
            height: 18
            radius: 9
            y: 0
            x: control.checked ? parent.width - width : 0
            color: control.checked ? control.activeColor : "white"
            Behavior on x { NumberAnimation { duration: control.animationDuration } }

            Image {
                anchors.centerIn: parent
                visible: control.iconSource !== ""
                width: 9
                height: 9
                sourceSize: Qt.size(9, 9)
                source: control.iconSource !== "" ? "qrc:/qml/Vedavaza/resources/icons/" + control.iconSource + ".svg" : ""
            }
        }
    }

    contentItem: Item {}
}
