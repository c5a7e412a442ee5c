import QtQuick
import QtQuick.Layouts

// Wide button of the side panel: icon, divider and text.
Rectangle {
    id: button

    readonly property color restColor: "#121212"
    property string text: "Texte par défaut"
    property string iconSource: ""
    property bool showDivider: true

    signal clicked()

    width: 220
    height: 48
    color: restColor
    border.color: "grey"
    border.width: 1
    radius: 10

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()

    RowLayout {
        anchors.fill: parent
        anchors.margins: 15
        spacing: 15

        Item {
            visible: button.iconSource !== ""
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            Image {
                anchors.centerIn: parent
                width: 18
                height: 18
                sourceSize: Qt.size(18, 18)
                source: button.iconSource !== "" ? "qrc:/qml/Vedavaza/resources/icons/" + button.iconSource + ".svg" : ""
            }
        }
        SeparatorMirevo {
            visible: button.showDivider
            vertical: true
            borderColor: "white"
            Layout.preferredWidth: 1
            Layout.preferredHeight: 30
        }
        Text {
            text: button.text
            color: "white"
            font.pixelSize: 14
            maximumLineCount: 1
            elide: Text.ElideRight
            Layout.preferredWidth: button.width - 120
            Layout.rightMargin: 15
            Layout.fillWidth: true
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        // Leaving (or releasing outside) brings the resting colour back.
        onEntered: button.color = Qt.rgba(128 / 255, 128 / 255, 128 / 255, 0.15)
        onExited: button.color = button.restColor
        onPressed: button.color = Qt.rgba(128 / 255, 128 / 255, 128 / 255, 0.25)
        onReleased: button.color = containsMouse ? Qt.rgba(128 / 255, 128 / 255, 128 / 255, 0.15) : button.restColor
        onClicked: button.clicked()
    }
}
