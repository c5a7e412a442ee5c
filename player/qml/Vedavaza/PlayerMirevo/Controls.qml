import QtQuick
import QtQuick.Controls.Basic
import "components"

// Transport controls under the timeline: speed, jumps, frame steps, play
// and pause, the stream menu, the capture, the integrity check and the
// export. Every action is a call on the player controller.
Rectangle {
    id: controls
    objectName: "controls"

    property bool isPlaying: false
    property bool hasVideo: false
    property var options: []
    property string selectedOption: "1"
    readonly property var speeds: [-8, -4, -2, -1, 1, 2, 4, 8]
    property int selectedSpeedIndex: 4
    readonly property var controller: typeof videoWidget !== "undefined" ? videoWidget : null

    width: parent ? parent.width : 800
    height: 60
    color: "transparent"

    function selectSpeed(index) {
        if (!hasVideo || !controller)
            return
        selectedSpeedIndex = index
        controller.set_playback_rate(speeds[index])
        isPlaying = true
    }

    function togglePlay() {
        if (!hasVideo || !controller)
            return
        if (isPlaying) {
            controller.pause_button()
            isPlaying = false
        } else {
            controller.start_button()
            isPlaying = true
        }
        console.log("[Controls] PlayPause toggle : " + isPlaying)
    }

    // Jumps go to the controller as milliseconds since midnight; a forward
    // jump has no upper limit, a backward one stops at midnight.
    function jump(seconds) {
        if (!hasVideo || !controller)
            return
        const now = controller.get_current_read_time_is_ms()
        const target = seconds >= 0 ? now + seconds * 1000 : Math.max(0, now + seconds * 1000)
        controller.set_ztstream_reader_read_ms(target)
        isPlaying = true
    }

    function stepFrame(forward) {
        if (!hasVideo || !controller)
            return
        if (forward)
            controller.next_frame_button()
        else
            controller.previous_frame_button()
        isPlaying = false
    }

    function readStreams() {
        const list = controller ? controller.get_videostreams_list() : []
        const copy = []
        for (let i = 0; i < list.length; ++i)
            copy.push(String(list[i]))
        options = copy
    }

    function openStreamMenu() {
        streamMenu.pending = true
        streamMenu.visible = true
        streamMenu.lastHeight = -1
        menuTimer.start()
    }

    function chooseStream(id) {
        selectedOption = id
        streamMenu.close()
        selectedSpeedIndex = 4
        if (!controller)
            return
        controller.set_playback_rate(1.0)
        controller.set_selected_videostream(parseInt(id, 10))
    }

    Connections {
        target: controls.controller
        ignoreUnknownSignals: true
        function onStartRead() {
            controls.isPlaying = true
            controls.hasVideo = true
            controls.readStreams()
        }
        function onStopRead() {
            controls.isPlaying = false
        }
        function onUpdateStreams() {
            controls.readStreams()
        }
        function onDataChanged() {
            controls.hasVideo = true
            controls.selectedSpeedIndex = 4
            controls.controller.set_playback_rate(1.0)
            controls.isPlaying = false
        }
    }

    Row {
        id: buttons
        anchors.centerIn: parent
        spacing: 10

        Column {
            spacing: 5
            anchors.verticalCenter: parent.verticalCenter
            Repeater {
                model: 2
                Row {
                    id: speedRow
                    required property int index
                    spacing: 5
                    Repeater {
                        model: 4
                        ButtonControl {
                            required property int index
                            readonly property int speedIndex: speedRow.index * 4 + index
                            readonly property int speed: controls.speeds[speedIndex]
                            objectName: "speedButton_" + speed
                            width: 40
                            height: 20
                            implicitHeight: 20
                            enabled: controls.hasVideo
                            labelText: speed + "x"
                            // Filled while it plays; only outlined while
                            // paused or ended, so that a stopped picture
                            // does not look like one playing at that speed.
                            isSelected: controls.selectedSpeedIndex === speedIndex
                            isHighlighted: isSelected && controls.isPlaying
                            tooltipText: speed < 0 ? "Lecture en retour arrière à vitesse " + speed + "x"
                                                   : "Lecture en vitesse " + speed + "x"
                            onClicked: controls.selectSpeed(speedIndex)
                        }
                    }
                }
            }
        }

        Item { width: 40 - 2 * buttons.spacing; height: 1 }

        Row {
            spacing: 5
            anchors.verticalCenter: parent.verticalCenter
            ButtonControl {
                objectName: "jumpBack30"; iconSource: "minus-30"; enabled: controls.hasVideo
                tooltipText: "Reculer de 30 secondes"; onClicked: controls.jump(-30)
            }
            ButtonControl {
                objectName: "jumpBack10"; iconSource: "minus-10"; enabled: controls.hasVideo
                tooltipText: "Reculer de 10 secondes"; onClicked: controls.jump(-10)
            }
            ButtonControl {
                objectName: "jumpBack5"; iconSource: "minus-5"; enabled: controls.hasVideo
                tooltipText: "Reculer de 5 secondes"; onClicked: controls.jump(-5)
            }
        }

        Row {
            spacing: 5
            anchors.verticalCenter: parent.verticalCenter
            ButtonControl {
                objectName: "stepBackward"; iconSource: "step_backward"; enabled: controls.hasVideo
                tooltipText: "Image précédente"; onClicked: controls.stepFrame(false)
            }
            ButtonControl {
                objectName: "playPause"; iconSource: controls.isPlaying ? "pause" : "play"
                enabled: controls.hasVideo
                Accessible.name: controls.isPlaying ? "Pause" : "Lecture"
                onClicked: controls.togglePlay()
            }
            ButtonControl {
                objectName: "stepForward"; iconSource: "step_forward"; enabled: controls.hasVideo
                tooltipText: "Image suivante"; onClicked: controls.stepFrame(true)
            }
        }

        Row {
            spacing: 5
            anchors.verticalCenter: parent.verticalCenter
            ButtonControl {
                objectName: "jumpForward5"; iconSource: "more-5"; enabled: controls.hasVideo
                tooltipText: "Avancer de 5 secondes"; onClicked: controls.jump(5)
            }
            ButtonControl {
                objectName: "jumpForward10"; iconSource: "more-10"; enabled: controls.hasVideo
                tooltipText: "Avancer de 10 secondes"; onClicked: controls.jump(10)
            }
            ButtonControl {
                objectName: "jumpForward30"; iconSource: "more-30"; enabled: controls.hasVideo
                tooltipText: "Avancer de 30 secondes"; onClicked: controls.jump(30)
            }
        }

        Item { width: 40 - 2 * buttons.spacing; height: 1 }

        Row {
            spacing: 5
            anchors.verticalCenter: parent.verticalCenter
            ButtonControl {
                id: settingsButton
                objectName: "settingsButton"; iconSource: "settings"; enabled: controls.hasVideo
                tooltipText: "Paramêtres"; onClicked: controls.openStreamMenu()
            }
            ButtonControl {
                objectName: "screenshotButton"; iconSource: "screenshot"; enabled: controls.hasVideo
                tooltipText: "Capture"; onClicked: controls.controller && controls.controller.snapshot_full_button()
            }
        }

        Item { width: 20 - 2 * buttons.spacing; height: 1 }

        Row {
            spacing: 5
            anchors.verticalCenter: parent.verticalCenter
            ButtonControl {
                objectName: "checkButton"; iconSource: "check"; enabled: controls.hasVideo
                tooltipText: "Vérification de l'intégrité des données vidéo"
                onClicked: controls.controller && controls.controller.check_integrity()
            }
            ButtonControl {
                objectName: "exportButton"; iconSource: "export"; enabled: controls.hasVideo
                tooltipText: "Exportation vidéo"
                onClicked: controls.controller && controls.controller.video_export()
            }
        }
    }

    // Placed once its height has settled: beside the settings button, its
    // bottom level with the button's.
    Timer {
        id: menuTimer
        interval: 10
        repeat: true
        onTriggered: {
            if (!streamMenu.pending) {
                stop()
                return
            }
            const h = streamMenu.implicitHeight
            if (h !== streamMenu.lastHeight) {
                streamMenu.lastHeight = h
                return
            }
            streamMenu.pending = false
            stop()
            const place = settingsButton.mapToItem(controls, 0, 0)
            streamMenu.x = place.x + settingsButton.width
            streamMenu.y = place.y - h + settingsButton.height
            streamMenu.open()
        }
    }

    Popup {
        id: streamMenu
        objectName: "streamMenu"
        property bool pending: false
        property real lastHeight: -1
        modal: false
        focus: true
        padding: 0
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        background: Item {}

        // A single child: the popup takes its implicit size.
        Rectangle {
            implicitWidth: menuColumn.implicitWidth + 20
            implicitHeight: menuColumn.implicitHeight + 20
            color: "white"
            radius: 4
            Column {
                id: menuColumn
                anchors.centerIn: parent
                Label {
                    visible: controls.options.length > 0
                    text: "Choix du flux vidéo"
                    font.bold: true
                    padding: 3
                    color: "black"
                }
                Repeater {
                    model: controls.options
                    RadioButton {
                        required property string modelData
                        objectName: "streamOption_" + modelData
                        text: "Vidéo " + modelData
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: text
                        Accessible.checkable: true
                        Accessible.checked: checked
                        autoExclusive: true
                        checked: modelData === controls.selectedOption
                        padding: 3
                        onClicked: controls.chooseStream(modelData)
                    }
                }
                Label {
                    objectName: "noStreamLabel"
                    visible: controls.options.length === 0
                    text: "Aucun flux vidéo disponible"
                    color: "grey"
                    font.italic: true
                    padding: 3
                }
            }
        }
    }
}
