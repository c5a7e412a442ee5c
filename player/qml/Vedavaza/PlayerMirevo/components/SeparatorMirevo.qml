import QtQuick

// A thin line that fades in and out along its length.
Item {
    id: separator

    property int borderWidth: 1
    property color borderColor: "white"
    property bool vertical: false

    implicitWidth: vertical ? borderWidth : 100
    implicitHeight: vertical ? 100 : borderWidth

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: separator.vertical ? Gradient.Vertical : Gradient.Horizontal
            GradientStop { position: 0.0; color: "transparent" }
            GradientStop { position: 0.3; color: separator.borderColor }
            GradientStop { position: 0.7; color: separator.borderColor }
            GradientStop { position: 1.0; color: "transparent" }
        }
    }
}
