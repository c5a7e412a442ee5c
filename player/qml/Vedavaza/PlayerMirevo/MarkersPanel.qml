import QtQuick
import QtQuick.Layouts
import PlayerMirevo 1.0
import "components"

// Third page of the side panel: the selected camera's markers as a date
// pill with their name and description. A row plays from its marker.
Rectangle {
    id: panel
    objectName: "markersPanel"

    property var videoWidget: null

    color: "#1A1A1A"
    radius: 10
    clip: true

    function dateText(timestamp) {
        const s = String(timestamp)
        return s.length === 14 ? s.substring(0, 4) + "-" + s.substring(4, 6) + "-" + s.substring(6, 8) : "Invalid"
    }
    function timeText(timestamp) {
        const s = String(timestamp)
        return s.length === 14 ? s.substring(8, 10) + ":" + s.substring(10, 12) + ":" + s.substring(12, 14) : "Invalid"
    }

    function firstMockVideo() {
        const videos = MockBackend.getCurrentVideos()
        return videos && videos.length > 0 && videos[0].videoPath ? String(videos[0].videoPath) : ""
    }

    function reload() {
        if (!videoWidget || typeof videoWidget.day_tags_list_string !== "function") {
            console.warn("[MarkersPanel] videoWidget non valide")
            return
        }
        markerModel.clear()
        const items = videoWidget.day_tags_list_string()
        for (let i = 0; i < items.length; ++i) {
            const item = items[i]
            if (!item.tag_datetime)
                continue
            const stamp = String(item.tag_datetime)
            const when = Date.fromLocaleString(Qt.locale(), stamp, "yyyyMMddHHmmss")
            markerModel.append({
                timestamp: stamp,
                label: item.tag_name ? String(item.tag_name) : "Marqueur",
                description: item.tag_description ? String(item.tag_description) : "Marqueur standard",
                timeString: isNaN(when.getTime()) ? "" : when.toLocaleTimeString(),
                videoPath: item.videoPath ? String(item.videoPath) : firstMockVideo()
            })
        }
    }

    Component.onCompleted: reload()

    Connections {
        target: panel.videoWidget
        ignoreUnknownSignals: true
        function onDataChanged() { panel.reload() }
    }

    ListModel { id: markerModel }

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
                id: markerList
                objectName: "markerList"
                anchors.fill: parent
                spacing: 0
                clip: true
                model: markerModel
                boundsBehavior: Flickable.StopAtBounds

                delegate: Item {
                    id: row
                    required property int index
                    required property string timestamp
                    required property string label
                    required property string description
                    objectName: "markerRow_" + index
                    width: markerList.width
                    height: 120
                    Accessible.role: Accessible.Button
                    Accessible.name: label + " - " + description
                    Accessible.onPressAction: panel.videoWidget.set_ztstream_reader_read_timestamp(row.timestamp)

                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: panel.videoWidget.set_ztstream_reader_read_timestamp(row.timestamp)
                    }

                    Column {
                        x: 10
                        width: parent.width - 20
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10

                        Rectangle {
                            width: 175
                            height: 32
                            color: "#4848484D"
                            border.color: "#D9D9D9"
                            border.width: 1
                            radius: 10
                            Row {
                                anchors.centerIn: parent
                                spacing: 24
                                Text {
                                    objectName: "markerDate"
                                    text: panel.dateText(row.timestamp)
                                    color: "white"
                                    font.pixelSize: 12
                                    font.family: "Inter"
                                    font.bold: true
                                }
                                Text {
                                    objectName: "markerTime"
                                    text: panel.timeText(row.timestamp)
                                    color: "white"
                                    font.pixelSize: 12
                                    font.family: "Inter"
                                    font.bold: true
                                }
                            }
                        }

                        Row {
                            width: parent.width
                            height: 40
                            spacing: 10
                            Item {
                                width: 17
                                height: parent.height
                                Image {
                                    anchors.centerIn: parent
                                    width: 23
                                    height: 15
                                    sourceSize: Qt.size(23, 15)
                                    source: "qrc:/qml/Vedavaza/resources/icons/mark.svg"
                                    fillMode: Image.PreserveAspectFit
                                }
                            }
                            Text {
                                objectName: "markerText"
                                width: parent.width - 27
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.label + " - " + row.description
                                color: "white"
                                font.pixelSize: 12
                                font.family: "Inter"
                                maximumLineCount: 1
                                elide: Text.ElideRight
                            }
                        }

                        SeparatorMirevo {
                            width: parent.width
                            opacity: 0.5
                            visible: row.index < markerList.count - 1
                        }
                    }
                }
            }

            PanelScrollBar {
                objectName: "markerScrollBar"
                list: markerList
                neverBelowZero: true
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.bottom: parent.bottom
            }
        }
    }
}
