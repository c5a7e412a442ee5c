import QtQuick
import QtQuick.Layouts
import PlayerMirevo 1.0
import "."
import "components"

// The home page of the side panel: the recording folder, the day on the
// calendar, the cameras of that day (into the side panel's selector) and
// the regeneration of the folder's index.
Item {
    id: home
    objectName: "homePanel"

    property var videoWidget: null
    // The side panel's camera list (rows with the field "camera") and its
    // selector.
    property var cameraModel: null
    property var cameraSelector: null

    property string selectedDate: ""
    property string selectedCamera: ""
    property var availableDates: []
    property bool indexing: false
    property bool camerasLoading: false
    property string buttonText: "Aucun dossier sélectionné"

    readonly property alias calendar: calendar
    readonly property alias regenerateButton: regenerateButton

    // The recording folder the program lies in, if any, opens by itself.
    function start() {
        if (!videoWidget || AppState.currentFolder !== "")
            return
        if (typeof AppInfo === "undefined" || AppInfo === null)
            return
        if (videoWidget.is_mirevo_directory(AppInfo.appDir))
            selectFolder(AppInfo.appDir)
        else if (AppState.currentFolder === "" && videoWidget.is_mirevo_directory(AppInfo.parentMirevoDir))
            selectFolder(AppInfo.parentMirevoDir)
    }

    function chooseFolder() {
        selectFolder(ZTFolderDialogController.openFolderDialog())
    }

    // A cancelled chooser gives an empty path, handled like any other.
    function selectFolder(path) {
        path = path ? String(path) : ""
        const parts = path.split("/")
        buttonText = path === "" ? "Aucun dossier sélectionné" : "/" + parts[parts.length - 1]
        let dates = []
        if (videoWidget) {
            // The controller keeps the folder (AppState reads it there) and
            // tells the user when it holds no day.
            videoWidget.choose_root_folder(path)
            dates = videoWidget.get_available_days(path)
            availableDates = dates
            calendar.availableDates = JSON.stringify(dates)
        }
        // A folder without days keeps no day of the folder opened before.
        const day = videoWidget && dates.length > 0 ? videoWidget.selected_date() : ""
        if (day !== "") {
            selectedDate = day
            const ymd = day.split("-")
            calendar.selectedDate = new Date(Number(ymd[0]), Number(ymd[1]) - 1, Number(ymd[2]))
            calendar.currentMonth = new Date(Number(ymd[0]), Number(ymd[1]) - 1, 1)
            loadCameras()
        } else {
            selectedDate = ""
            selectedCamera = ""
            if (cameraModel)
                cameraModel.clear()
            buttonText = "Aucun dossier sélectionné"
        }
        AppState.currentAlarms = []
        AppState.currentMarkers = []
        AppState.currentVideos = []
        AppState.currentVideo = ""
    }

    function selectDay(d) {
        selectedDate = Qt.formatDate(d, "yyyy-MM-dd")
        videoWidget.set_selected_date(selectedDate)
        loadCameras()
    }

    function loadCameras() {
        if (selectedDate === "" || !videoWidget)
            return
        selectedCamera = videoWidget.selected_camera()
        camerasLoading = true
        if (cameraModel)
            cameraModel.clear()
        regenerateButton.enabled = false
        calendar.enabled = false
        videoWidget.get_cameras_for_date_async(selectedDate)
    }

    function clearShared() {
        AppState.currentAlarms = []
        AppState.currentMarkers = []
        AppState.currentVideos = []
        AppState.currentVideo = ""
    }

    function chooseCamera(name) {
        selectedCamera = name
        videoWidget.set_selected_camera(name)
        AppState.currentVideos = videoWidget.day_timestamp_list()
        AppState.currentAlarms = videoWidget.day_alarm_list_string()
        AppState.currentMarkers = videoWidget.day_tags_list_string()
    }

    function camerasReady(cameras) {
        camerasLoading = false
        cameraModel.clear()
        if (cameras.length === 0) {
            clearShared()
            return
        }
        for (let i = 0; i < cameras.length; ++i)
            cameraModel.append({ camera: cameras[i] })
        let row = 0
        if (selectedCamera !== "") {
            const found = cameras.indexOf(selectedCamera)
            if (found >= 0)
                row = found
            else
                console.warn("[HomePanel] Caméra \"" + selectedCamera
                             + "\" non trouvée. Sélection de la première caméra par défaut.")
        }
        if (cameraSelector)
            cameraSelector.currentIndex = row
        chooseCamera(cameras[row])
        regenerateButton.enabled = true
        calendar.enabled = true
    }

    function camerasFailed(message) {
        camerasLoading = false
        console.warn("[HomePanel] Erreur lors du chargement des caméras :", message)
        cameraModel.clear()
        regenerateButton.enabled = false
        clearShared()
    }

    // Disabled before the call: a refused run ends inside it and enables
    // them again.
    function regenerate() {
        startBlinking()
        regenerateButton.enabled = false
        calendar.enabled = false
        videoWidget.regenerate_index()
    }

    function startBlinking() {
        resultFade.stop()
        resultTimer.stop()
        resultText.visible = false
        indexingFade.stop()
        blink.restart()
    }

    function stopBlinking(success) {
        blink.stop()
        indexingFade.restart()
        regenerateButton.enabled = true
        calendar.enabled = true
        resultText.text = success ? "Indexation terminée" : "Échec de l’indexation"
        resultText.color = success ? "white" : "red"
        resultFade.stop()
        resultText.opacity = 1
        resultText.visible = true
        resultTimer.restart()
    }

    Connections {
        target: home.videoWidget
        ignoreUnknownSignals: true
        function onCamerasForDateReady(cameras) { home.camerasReady(cameras) }
        function onCamerasForDateError(message) { home.camerasFailed(message) }
        function onStartIndexGeneration() {
            home.startBlinking()
            home.indexing = true
        }
        function onIndexGenerated() {
            home.loadCameras()
            home.stopBlinking(true)
            home.indexing = false
        }
        function onIndexFailed() {
            home.stopBlinking(false)
            home.indexing = false
        }
    }

    // Rounded at the bottom corners only.
    Rectangle {
        anchors.fill: parent
        radius: 10
        color: "#1A1A1A"
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: Math.min(10, parent.height / 2)
        color: "#1A1A1A"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        CustomCalendar {
            id: calendar
            objectName: "homeCalendar"
            compact: true
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            Layout.preferredHeight: implicitHeight
            onDateSelected: function(d) { home.selectDay(d) }
        }

        Item { Layout.preferredHeight: 8 }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            spacing: 8

            ButtonControl {
                id: regenerateButton
                objectName: "regenerateButton"
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                Layout.maximumWidth: 40
                Layout.maximumHeight: 40
                iconSource: "refresh"
                tooltipText: "Re-générer l’indexation des fichiers"
                enabled: false
                onClicked: home.regenerate()
            }

            Item {
                objectName: "indexStatus"
                Layout.fillWidth: true
                Layout.preferredHeight: 24

                Text {
                    id: indexingText
                    objectName: "indexingText"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Indexation en cours..."
                    color: "white"
                    font.bold: true
                    opacity: 0
                    Accessible.name: text
                }
                Text {
                    id: resultText
                    objectName: "indexResultText"
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    color: "white"
                    font.bold: true
                    visible: false
                    Accessible.name: text
                }
            }
        }

        Item { Layout.preferredHeight: 15 }

        ButtonMirevo {
            id: folderButton
            objectName: "folderButton"
            Layout.fillWidth: true
            Layout.leftMargin: 10
            Layout.rightMargin: 10
            iconSource: "folder_white"
            text: home.buttonText
            onClicked: home.chooseFolder()
        }

        Item { Layout.fillHeight: true }
    }

    SequentialAnimation {
        id: blink
        loops: Animation.Infinite
        NumberAnimation { target: indexingText; property: "opacity"; from: 0; to: 1; duration: 1000 }
        NumberAnimation { target: indexingText; property: "opacity"; from: 1; to: 0; duration: 1000 }
    }
    NumberAnimation {
        id: indexingFade
        target: indexingText
        property: "opacity"
        to: 0
        duration: 800
    }
    Timer {
        id: resultTimer
        interval: 5000
        onTriggered: resultFade.restart()
    }
    SequentialAnimation {
        id: resultFade
        NumberAnimation { target: resultText; property: "opacity"; to: 0; duration: 800 }
        ScriptAction { script: resultText.visible = false }
    }

    // While the index is being made, the page takes no click and shows the
    // busy cursor.
    MouseArea {
        id: blocker
        objectName: "indexBlocker"
        anchors.fill: parent
        z: 100
        enabled: home.indexing
        acceptedButtons: Qt.AllButtons
        hoverEnabled: true
        cursorShape: Qt.BusyCursor
        onWheel: function(wheel) { wheel.accepted = true }
    }
}
