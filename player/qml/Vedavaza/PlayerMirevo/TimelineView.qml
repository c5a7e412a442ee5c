import QtQuick
import QtQuick.Layouts
import PlayerMirevo 1.0
import "."

// The strip under the video view: the day's timeline, the time code and the
// transport controls, and the export window the controller opens.
Rectangle {
    id: view
    objectName: "timelineView"

    readonly property var controller: typeof videoWidget !== "undefined" ? videoWidget : null
    readonly property alias timeline: timelineLoader.item

    color: "#1E1E1E"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 5
        anchors.bottomMargin: 40
        spacing: 0

        // Room above the bar for the preview strip and the ticks.
        Item {
            Layout.fillHeight: true
            Layout.fillWidth: true
        }
        Loader {
            id: timelineLoader
            objectName: "timelineLoader"
            Layout.fillWidth: true
            Layout.preferredHeight: item ? item.implicitHeight : 40
            source: "Timeline.qml"
        }
        // The ruler hangs below the bar: room for its lines and labels.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 16
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: controlsBar.height
            TimeCode {
                id: timeCode
                objectName: "timeCode"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
            }
            Controls {
                id: controlsBar
                anchors.centerIn: parent
            }
        }
    }

    ExportPopup {
        id: exportPopup
        objectName: "exportPopup"
        controller: typeof exportController !== "undefined" ? exportController : null
    }

    Connections {
        target: view.controller
        ignoreUnknownSignals: true
        function onOpenExportRequested() {
            exportPopup.centerOnScreen()
            exportPopup.show()
            exportPopup.requestActivate()
        }
    }

    Timer {
        interval: 500
        repeat: true
        running: AppState.isPlaying
        onTriggered: AppState.updateCounter++
    }
}
