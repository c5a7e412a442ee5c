pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window

// The camera selector of the side panel: icon, divider and a combo box of
// the day's cameras (text role "camera").
Rectangle {
    id: button

    property alias model: combo.model
    property alias currentIndex: combo.currentIndex
    property alias count: combo.count
    property alias displayText: combo.displayText
    property string placeholderText: "Aucune caméra"

    signal cameraChanged(int index)

    width: 220
    height: 48
    color: "transparent"
    border.color: "grey"
    border.width: 1
    radius: 10

    Accessible.role: Accessible.ComboBox
    Accessible.name: combo.count > 0 ? combo.displayText : placeholderText
    Accessible.description: "Caméra"
    Accessible.onPressAction: button.togglePopup()

    function togglePopup() {
        if (!combo.enabled)
            return
        if (combo.popup.visible)
            combo.popup.close()
        else
            combo.popup.open()
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 15
        spacing: 15

        Image {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            sourceSize: Qt.size(18, 18)
            source: "qrc:/qml/Vedavaza/resources/icons/camera.svg"
        }
        SeparatorMirevo {
            vertical: true
            borderColor: "grey"
            Layout.preferredWidth: 1
            Layout.preferredHeight: 30
        }
        ComboBox {
            id: combo
            objectName: "cameraCombo"
            Layout.fillWidth: true
            Layout.fillHeight: true
            textRole: "camera"
            enabled: count > 0
            // The selector around it is the combo box assistive tools see.
            Accessible.ignored: true
            onCurrentIndexChanged: button.cameraChanged(currentIndex)

            background: Item {}
            indicator: Item {}
            contentItem: Text {
                text: combo.count > 0 ? combo.displayText : button.placeholderText
                color: combo.count === 0 ? "grey" : (mouse.containsMouse ? "white" : "#dddddd")
                font.pixelSize: 14
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
            }

            delegate: ItemDelegate {
                id: row
                required property int index
                required property var modelData
                width: button.width
                height: 48
                highlighted: combo.highlightedIndex === index
                text: typeof row.modelData === "object" && row.modelData !== null ? row.modelData.camera : row.modelData
                Accessible.role: Accessible.ListItem
                Accessible.name: text
                Accessible.selected: combo.currentIndex === index
                contentItem: RowLayout {
                    spacing: 15
                    Image {
                        Layout.preferredWidth: 18
                        Layout.preferredHeight: 18
                        sourceSize: Qt.size(18, 18)
                        source: "qrc:/qml/Vedavaza/resources/icons/camera.svg"
                    }
                    SeparatorMirevo {
                        vertical: true
                        Layout.preferredWidth: 1
                        Layout.preferredHeight: 30
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.text
                        color: row.highlighted ? "white" : "#dddddd"
                        font.pixelSize: 14
                        elide: Text.ElideRight
                    }
                }
                background: Rectangle { color: "transparent" }
            }

            popup: Popup {
                parent: button
                x: 0
                y: button.height
                width: button.width
                height: Math.min(Math.min(combo.count, 8) * 48,
                                 (button.Screen.height > 0 ? button.Screen.height : 800) / 2) + 2
                padding: 1
                contentItem: ListView {
                    clip: true
                    model: combo.popup.visible ? combo.delegateModel : null
                    currentIndex: combo.highlightedIndex
                    ScrollBar.vertical: ScrollBar {
                        width: 6
                        policy: combo.count > 8 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                        contentItem: Rectangle {
                            radius: 3
                            color: "white"
                            opacity: (combo.popup.contentItem.ScrollBar.vertical.hovered || combo.popup.contentItem.ScrollBar.vertical.pressed) ? 1.0 : 0.3
                        }
                        background: Rectangle { color: "#333333" }
                    }
                }
                background: Rectangle {
                    color: "black"
                    radius: 5
                    border.color: "white"
                    border.width: 1
                }
            }
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onEntered: button.color = Qt.rgba(128 / 255, 128 / 255, 128 / 255, 0.15)
        onExited: button.color = "transparent"
        onPressed: button.color = Qt.rgba(128 / 255, 128 / 255, 128 / 255, 0.25)
        onReleased: button.color = containsMouse ? Qt.rgba(128 / 255, 128 / 255, 128 / 255, 0.15) : "transparent"
        onClicked: button.togglePopup()
    }
}
