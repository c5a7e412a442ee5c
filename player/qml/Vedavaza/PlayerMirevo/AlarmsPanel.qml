import QtQuick
import QtQuick.Layouts
import PlayerMirevo 1.0
import "components"

// Second page of the side panel: the selected camera's alarms as picture
// cards. A card plays from its alarm; its arrow opens the full picture.
Rectangle {
    id: panel
    objectName: "alarmsPanel"

    property var videoWidget: null

    color: "#1a1a1a"
    radius: 10
    clip: true

    // "yyyyMMddHHmmss" shown as a date and a time; any other text is "Invalid".
    function dateText(timestamp) {
        const s = String(timestamp)
        return s.length === 14 ? s.substring(0, 4) + "-" + s.substring(4, 6) + "-" + s.substring(6, 8) : "Invalid"
    }
    function timeText(timestamp) {
        const s = String(timestamp)
        return s.length === 14 ? s.substring(8, 10) + ":" + s.substring(10, 12) + ":" + s.substring(12, 14) : "Invalid"
    }

    function reload() {
        if (!videoWidget || typeof videoWidget.day_alarm_list_string !== "function") {
            console.warn("[AlarmsPanel] videoWidget non valide")
            return
        }
        alarmModel.clear()
        const items = videoWidget.day_alarm_list_string()
        for (let i = 0; i < items.length; ++i) {
            const item = items[i]
            if (!item.datetime || !item.thumbnail)
                continue
            alarmModel.append({
                timestamp: String(item.datetime),
                type: String(item.type || ""),
                severity: String(item.severity || ""),
                imagePath: String(item.image || ""),
                thumbnailPath: String(item.thumbnail),
                thumbnailUrl: String(item.thumbnailUrl || ""),
                cameraId: String(item.cameraId || "")
            })
        }
    }

    Connections {
        target: AppState
        function onCurrentAlarmsChanged() { panel.reload() }
    }
    Connections {
        target: panel.videoWidget
        ignoreUnknownSignals: true
        function onDataChanged() { panel.reload() }
    }

    ListModel { id: alarmModel }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 15

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: "#444444"
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: alarmList
                objectName: "alarmList"
                anchors.fill: parent
                rightMargin: 8
                spacing: 12
                clip: true
                model: alarmModel
                boundsBehavior: Flickable.StopAtBounds

                delegate: Item {
                    id: card
                    required property int index
                    required property string timestamp
                    required property string imagePath
                    required property string thumbnailUrl
                    objectName: "alarmCard_" + index
                    width: alarmList.width - 8
                    height: width * 9 / 16
                    clip: true
                    Accessible.role: Accessible.Button
                    Accessible.name: "Alarme " + panel.dateText(timestamp) + " " + panel.timeText(timestamp)
                    Accessible.onPressAction: panel.videoWidget.set_ztstream_reader_read_timestamp(card.timestamp)

                    Image {
                        anchors.fill: parent
                        visible: card.thumbnailUrl !== ""
                        source: card.thumbnailUrl
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        cache: true
                        sourceSize: Qt.size(card.width, card.height)
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: panel.videoWidget.set_ztstream_reader_read_timestamp(card.timestamp)
                    }
                    // Rounds the corners: the page's colour outside a radius of 12.
                    Rectangle {
                        x: -20
                        y: -20
                        width: card.width + 40
                        height: card.height + 40
                        radius: 32
                        color: "transparent"
                        border.width: 20
                        border.color: panel.color
                    }
                    Rectangle {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        height: 32
                        color: "#333333"
                        opacity: 0.8
                        RowLayout {
                            anchors.fill: parent
                            anchors.margins: 8
                            spacing: 8
                            Text {
                                objectName: "alarmDate"
                                text: panel.dateText(card.timestamp)
                                color: "white"
                                font.pixelSize: 14
                            }
                            Text {
                                objectName: "alarmTime"
                                text: panel.timeText(card.timestamp)
                                color: "white"
                                font.pixelSize: 14
                            }
                            Item { Layout.fillWidth: true }
                            Rectangle {
                                objectName: "alarmDownload"
                                Layout.preferredWidth: 24
                                Layout.preferredHeight: 24
                                radius: 12
                                color: "transparent"
                                border.color: Qt.rgba(1, 1, 1, 0.4)
                                border.width: 1
                                Accessible.role: Accessible.Button
                                Accessible.name: "Ouvrir l'image de l'alarme"
                                Accessible.onPressAction: panel.videoWidget.open_alarm_popup(card.imagePath)
                                Text {
                                    anchors.centerIn: parent
                                    text: "↓"
                                    color: "white"
                                    font.pixelSize: 16
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: panel.videoWidget.open_alarm_popup(card.imagePath)
                                }
                            }
                        }
                    }
                }
            }

            PanelScrollBar {
                objectName: "alarmScrollBar"
                list: alarmList
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
            }
        }
    }
}
