import QtQuick
import QtQuick.Controls.Basic

// Square tab button of the side panel, an icon in a rounded frame.
TabButton {
    id: control

    property url iconSource: ""
    property color borderColor: "white"
    property color backgroundColor: "transparent"
    property bool noBackground: false

    width: 48
    height: 48
    implicitWidth: 48
    implicitHeight: 48
    padding: 15
    topInset: 15
    bottomInset: 15
    leftInset: 15
    rightInset: 15
    hoverEnabled: true

    Accessible.name: text
    Accessible.onPressAction: control.clicked()

    background: Rectangle {
        visible: !control.noBackground
        radius: 10
        border.color: control.borderColor
        border.width: 1
        color: (control.checked || control.hovered) ? "#3E3E3E" : control.backgroundColor
    }

    contentItem: Item {
        Image {
            anchors.centerIn: parent
            width: 18
            height: 18
            sourceSize: Qt.size(18, 18)
            source: control.iconSource
        }
    }
}
