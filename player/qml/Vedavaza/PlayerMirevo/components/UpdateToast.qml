import QtQuick
import QtQuick.Layouts

// The update toast of the side panel: a card telling that a newer version
// exists, with a close button and an update action.
Item {
    id: toast

    property string label: ""

    signal updateClicked()
    signal dismissed()

    implicitWidth: 320
    implicitHeight: card.height

    opacity: visible ? 1 : 0
    Behavior on opacity {
        NumberAnimation { duration: 280; easing.type: Easing.InOutQuad }
    }

    Rectangle {
        id: card
        objectName: "updateToastCard"
        width: toast.width
        height: content.implicitHeight + 24
        radius: 8
        border.color: "#4A4A4A"
        border.width: 1
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#2E2E2E" }
            GradientStop { position: 1.0; color: "#242424" }
        }

        Accessible.role: Accessible.Button
        Accessible.name: qsTr("Mise a jour disponible")
        Accessible.onPressAction: toast.updateClicked()

        MouseArea {
            anchors.fill: parent
            onClicked: toast.updateClicked()
        }

        ColumnLayout {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 10

                Rectangle {
                    Layout.preferredWidth: 34
                    Layout.preferredHeight: 34
                    radius: 8
                    color: "#262196F3"
                    Image {
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        sourceSize: Qt.size(20, 20)
                        source: "qrc:/imgs/update/cloud-download.svg"
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        objectName: "updateToastTitle"
                        Layout.fillWidth: true
                        text: qsTr("Mise a jour disponible")
                        color: "white"
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                        Accessible.name: text
                    }
                    Text {
                        objectName: "updateToastLabel"
                        Layout.fillWidth: true
                        visible: toast.label !== ""
                        text: toast.label
                        color: "#B0B0B0"
                        font.pixelSize: 12
                        elide: Text.ElideRight
                        Accessible.name: text
                    }
                }

                Rectangle {
                    id: closeButton
                    objectName: "updateToastClose"
                    Layout.preferredWidth: 24
                    Layout.preferredHeight: 24
                    radius: 12
                    color: closeArea.containsMouse ? "#3A3A3A" : "transparent"

                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Fermer")
                    Accessible.onPressAction: toast.dismissed()

                    Image {
                        anchors.centerIn: parent
                        width: 14
                        height: 14
                        sourceSize: Qt.size(14, 14)
                        source: "qrc:/imgs/update/close.svg"
                    }
                    MouseArea {
                        id: closeArea
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: toast.dismissed()
                    }
                }
            }

            Rectangle {
                id: action
                objectName: "updateToastAction"
                Layout.fillWidth: true
                Layout.preferredHeight: 34
                radius: 6
                color: actionArea.pressed ? "#1565C0" : actionArea.containsMouse ? "#1976D2" : "#2196F3"

                Accessible.role: Accessible.Button
                Accessible.name: qsTr("Mettre a jour")
                Accessible.onPressAction: toast.updateClicked()

                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    Image {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        sourceSize: Qt.size(16, 16)
                        source: "qrc:/imgs/update/download.svg"
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Mettre a jour")
                        color: "white"
                        font.pixelSize: 13
                        font.weight: Font.Medium
                    }
                }
                MouseArea {
                    id: actionArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: toast.updateClicked()
                }
            }
        }
    }
}
