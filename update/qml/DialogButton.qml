import QtQuick
import QtQuick.Controls.Basic

// A button of the update dialog: primary (filled accent) or outline, with an
// optional 16 x 16 icon before its text.
Button {
    id: control

    property bool primary: false
    property string iconSource: ""

    implicitHeight: 36
    leftPadding: 16
    rightPadding: 16
    font.pixelSize: 13
    font.bold: primary

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: control.clicked()

    contentItem: Row {
        spacing: 7
        Image {
            visible: control.iconSource !== ""
            source: control.iconSource
            width: 16
            height: 16
            sourceSize.width: 16
            sourceSize.height: 16
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: control.text
            font: control.font
            color: "#FFFFFF"
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        radius: 6
        color: control.primary
               ? (control.pressed ? "#1565C0" : control.hovered ? "#1976D2" : "#2196F3")
               : (control.hovered ? "#2C2C2C" : "transparent")
        border.width: control.primary ? 0 : 1
        border.color: "#3A3A3A"
    }

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
