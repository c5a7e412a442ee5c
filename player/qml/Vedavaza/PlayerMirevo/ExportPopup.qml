import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import "components"

// The export window: camera, stream, range, format, sound, time-stamp band,
// folder and file name of one export, edited through the export controller.
// Without a controller it shows sample values, for previewing the design.
Window {
    id: popup

    property var controller: null

    readonly property color accent: "#2196F3"
    readonly property color accentHover: "#1976D2"
    readonly property color accentPressed: "#1565C0"
    readonly property color textColor: "#FFFFFF"
    readonly property color mutedColor: "#B0B0B0"
    readonly property color dimColor: "#757575"
    readonly property color errorColor: "#FF5555"
    readonly property int labelWidth: 84

    readonly property bool hasController: controller !== null && controller !== undefined

    width: 472
    minimumWidth: 472
    height: Math.round(card.implicitHeight)
    minimumHeight: Math.round(card.implicitHeight)
    flags: Qt.Dialog | Qt.FramelessWindowHint
    modality: Qt.ApplicationModal
    color: "transparent"
    title: "Exportation"

    function centerOnScreen() {
        x = Screen.virtualX + Math.round((Screen.width - width) / 2)
        y = Screen.virtualY + Math.round((Screen.height - height) / 2)
    }

    // Copies the controller's values into the fields, whose bindings
    // earlier edits may have broken.
    function loadFromController() {
        if (!hasController)
            return
        cameraCombo.currentIndex = controller.cameraIndex
        streamCombo.currentIndex = controller.streamIndex
        formatCombo.currentIndex = controller.formatIndex
        sizeCombo.currentIndex = controller.overlaySizeIndex
        beginField.text = controller.beginTime
        endField.text = controller.endTime
        nameField.text = controller.fileBaseName
        audioSwitch.checked = controller.audioEnabled
        overlaySwitch.checked = controller.overlayEnabled
    }

    function startExport() {
        if (!hasController)
            return
        // The displayed texts: an unfilled place shows as "_" there, so the
        // controller refuses the time instead of reading a shorter one.
        controller.beginTime = beginField.displayText
        controller.endTime = endField.displayText
        controller.fileBaseName = nameField.text
        controller.doExport()
    }

    onVisibleChanged: if (visible) loadFromController()

    Connections {
        target: popup.hasController ? popup.controller : null
        function onRequestClose() { popup.close() }
        function onFileBaseNameChanged() { nameField.text = popup.controller.fileBaseName }
    }

    Shortcut {
        sequence: "Escape"
        onActivated: popup.close()
    }

    component SectionTitle: RowLayout {
        property string text: ""
        spacing: 8
        Rectangle { width: 3; height: 14; radius: 2; color: "#2196F3" }
        Text {
            text: parent.text.toUpperCase()
            color: "#B0B0B0"
            font.pixelSize: 12
            font.weight: Font.DemiBold
            font.letterSpacing: 1.2
        }
    }

    component FieldLabel: Text {
        Layout.preferredWidth: 84
        color: "#B0B0B0"
        font.pixelSize: 14
    }

    component DarkField: TextField {
        // What the field holds, for assistive tools; they read its text as
        // its value.
        property string label: ""
        color: "#FFFFFF"
        font.pixelSize: 14
        leftPadding: 10
        rightPadding: 10
        selectByMouse: true
        implicitHeight: 34
        Accessible.name: label
        background: Rectangle {
            radius: 8
            color: "#000000"
            border.width: 1
            border.color: parent.activeFocus ? "#2196F3" : "#444444"
            Behavior on border.color { ColorAnimation { duration: 120 } }
        }
    }

    component SectionCard: Rectangle {
        default property alias content: column.data
        Layout.fillWidth: true
        implicitHeight: column.implicitHeight + 24
        color: "#1A1A1A"
        radius: 8
        border.color: "#444444"
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 12
            spacing: 11
        }
    }

    component FooterButton: Button {
        id: footerButton
        property bool primary: false
        focusPolicy: Qt.NoFocus
        hoverEnabled: true
        implicitHeight: 36
        implicitWidth: contentItem.implicitWidth + 44
        opacity: enabled ? 1.0 : 0.5
        Accessible.name: text
        Accessible.onPressAction: footerButton.clicked()
        contentItem: Text {
            text: footerButton.text
            color: footerButton.primary ? "#FFFFFF" : "#EEEEEE"
            font.pixelSize: 14
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 10
            color: footerButton.primary
                   ? (footerButton.pressed ? "#1565C0" : footerButton.hovered ? "#1976D2" : "#2196F3")
                   : (footerButton.hovered ? "#2A2A2A" : "transparent")
            border.width: footerButton.primary ? 0 : 1
            border.color: "#777777"
        }
    }

    Rectangle {
        id: card
        objectName: "exportCard"
        anchors.fill: parent
        implicitHeight: layout.implicitHeight + 36
        radius: 12
        color: "#202020"
        border.color: "#555555"

        ColumnLayout {
            id: layout
            anchors.fill: parent
            anchors.margins: 18
            spacing: 14

            // Title bar: the whole bar moves the window.
            Item {
                Layout.fillWidth: true
                Layout.preferredHeight: 30
                MouseArea {
                    anchors.fill: parent
                    onPressed: popup.startSystemMove()
                }
                RowLayout {
                    anchors.fill: parent
                    spacing: 10
                    Image {
                        Layout.preferredWidth: 19
                        Layout.preferredHeight: 19
                        sourceSize: Qt.size(19, 19)
                        source: "qrc:/qml/Vedavaza/resources/icons/export.svg"
                    }
                    Text {
                        Layout.fillWidth: true
                        text: "Exporter une séquence vidéo"
                        color: popup.textColor
                        font.pixelSize: 18
                    }
                    Button {
                        id: closeButton
                        objectName: "closeButton"
                        Layout.preferredWidth: 26
                        Layout.preferredHeight: 26
                        focusPolicy: Qt.NoFocus
                        hoverEnabled: true
                        text: "✕"
                        Accessible.name: "Fermer"
                        Accessible.onPressAction: popup.close()
                        contentItem: Text {
                            text: closeButton.text
                            color: popup.textColor
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            radius: 6
                            color: closeButton.hovered ? "#3A3A3A" : "transparent"
                        }
                        onClicked: popup.close()
                    }
                }
            }
            SeparatorMirevo {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                borderColor: "#666666"
            }

            SectionCard {
                SectionTitle { text: "Séquence" }
                RowLayout {
                    FieldLabel { text: "Caméra" }
                    ComboBoxMirevo {
                        id: cameraCombo
                        objectName: "cameraCombo"
                        label: "Caméra"
                        Layout.fillWidth: true
                        model: popup.hasController ? popup.controller.cameraModel : ["Entrée Nord", "Quai n°2"]
                        onActivated: function(index) {
                            if (!popup.hasController)
                                return
                            popup.controller.cameraIndex = index
                            streamCombo.currentIndex = popup.controller.streamIndex
                        }
                    }
                }
                RowLayout {
                    FieldLabel { text: "Flux" }
                    ComboBoxMirevo {
                        id: streamCombo
                        objectName: "streamCombo"
                        label: "Flux"
                        Layout.fillWidth: true
                        model: popup.hasController ? popup.controller.streamModel : ["Flux 1 — 1920×1080 (H264)"]
                        enabled: count >= 2
                        onActivated: function(index) {
                            if (popup.hasController)
                                popup.controller.streamIndex = index
                        }
                    }
                }
                RowLayout {
                    FieldLabel { text: "Date" }
                    Text {
                        objectName: "dateText"
                        text: popup.hasController ? popup.controller.date : "2024-03-05"
                        color: popup.textColor
                        font.pixelSize: 14
                        Accessible.name: text
                    }
                }
                RowLayout {
                    FieldLabel { text: "Plage" }
                    DarkField {
                        id: beginField
                        objectName: "beginField"
                        label: "Début de la plage"
                        // The blank is no digit, so that the text keeps its
                        // zeros ("10:03:59", not "1:3:59"): assistive tools
                        // read the text.
                        Layout.fillWidth: true
                        horizontalAlignment: TextInput.AlignHCenter
                        inputMask: "99:99:99;_"
                        text: popup.hasController ? popup.controller.beginTime : "10:30:00"
                        onEditingFinished: if (popup.hasController) popup.controller.beginTime = displayText
                    }
                    Text { text: "→"; color: popup.mutedColor; font.pixelSize: 14 }
                    DarkField {
                        id: endField
                        objectName: "endField"
                        label: "Fin de la plage"
                        Layout.fillWidth: true
                        horizontalAlignment: TextInput.AlignHCenter
                        inputMask: "99:99:99;_"
                        text: popup.hasController ? popup.controller.endTime : "10:31:00"
                        onEditingFinished: if (popup.hasController) popup.controller.endTime = displayText
                    }
                }
                Text {
                    objectName: "durationText"
                    Layout.leftMargin: popup.labelWidth + 5
                    readonly property bool valid: popup.hasController ? popup.controller.rangeValid : true
                    text: popup.hasController ? popup.controller.durationText : "Durée : 1 min 00 s"
                    color: valid ? popup.accent : popup.errorColor
                    font.pixelSize: 12
                    Accessible.name: text
                }
            }

            SectionCard {
                SectionTitle { text: "Sortie" }
                RowLayout {
                    FieldLabel { text: "Format" }
                    ComboBoxMirevo {
                        id: formatCombo
                        objectName: "formatCombo"
                        label: "Format"
                        Layout.fillWidth: true
                        model: popup.hasController ? popup.controller.formatModel
                                                   : ["H.264 (.mp4)", "H.265 (.mp4)", "MJPEG (.avi)", "VP9 (.webm)", "RAW (mirevo format)"]
                        onActivated: function(index) {
                            if (popup.hasController)
                                popup.controller.formatIndex = index
                        }
                    }
                }
                RowLayout {
                    spacing: 10
                    readonly property bool available: popup.hasController ? popup.controller.audioAvailable : true
                    SwitchMirevo {
                        id: audioSwitch
                        objectName: "audioSwitch"
                        iconSource: ""
                        enabled: parent.available
                        label: "Inclure le son"
                        onStateToggled: function(state) {
                            if (popup.hasController)
                                popup.controller.audioEnabled = state
                        }
                    }
                    Text {
                        text: "Inclure le son"
                        color: parent.available ? popup.textColor : popup.dimColor
                        font.pixelSize: 14
                    }
                    Text {
                        objectName: "audioNote"
                        visible: !parent.available
                        text: "(MP4 uniquement)"
                        color: popup.dimColor
                        font.pixelSize: 14
                    }
                }
            }

            SectionCard {
                SectionTitle { text: "Incrustation horodatage" }
                RowLayout {
                    spacing: 10
                    SwitchMirevo {
                        id: overlaySwitch
                        objectName: "overlaySwitch"
                        iconSource: ""
                        checked: true
                        label: "Incruster date et heure"
                        onStateToggled: function(state) {
                            if (popup.hasController)
                                popup.controller.overlayEnabled = state
                        }
                    }
                    Text {
                        text: "Incruster date et heure"
                        color: popup.textColor
                        font.pixelSize: 14
                    }
                }
                RowLayout {
                    FieldLabel { text: "Taille" }
                    ComboBoxMirevo {
                        id: sizeCombo
                        objectName: "sizeCombo"
                        label: "Taille de l'horodatage"
                        Layout.fillWidth: true
                        enabled: overlaySwitch.checked
                        model: popup.hasController ? popup.controller.overlaySizeModel : ["Petit", "Moyen", "Grand", "XL"]
                        currentIndex: 1
                        onActivated: function(index) {
                            if (popup.hasController)
                                popup.controller.overlaySizeIndex = index
                        }
                    }
                }
            }

            SectionCard {
                SectionTitle { text: "Destination" }
                RowLayout {
                    DarkField {
                        objectName: "directoryField"
                        label: "Dossier de destination"
                        Layout.fillWidth: true
                        readOnly: true
                        text: popup.hasController ? popup.controller.directory : "/home/operateur/Documents"
                    }
                    Button {
                        id: browseButton
                        objectName: "browseButton"
                        focusPolicy: Qt.NoFocus
                        hoverEnabled: true
                        implicitHeight: 34
                        text: "Parcourir"
                        Accessible.name: text
                        Accessible.onPressAction: browseButton.clicked()
                        contentItem: RowLayout {
                            spacing: 6
                            Image {
                                Layout.preferredWidth: 15
                                Layout.preferredHeight: 15
                                sourceSize: Qt.size(15, 15)
                                source: "qrc:/qml/Vedavaza/resources/icons/folder_white.svg"
                            }
                            Text { text: browseButton.text; color: "#EEEEEE"; font.pixelSize: 14 }
                        }
                        background: Rectangle {
                            radius: 10
                            color: browseButton.hovered ? "#2A2A2A" : "transparent"
                            border.color: "#777777"
                            border.width: 1
                        }
                        onClicked: if (popup.hasController) popup.controller.chooseDirectory()
                    }
                }
                RowLayout {
                    DarkField {
                        id: nameField
                        objectName: "nameField"
                        label: "Nom du fichier"
                        Layout.fillWidth: true
                        text: popup.hasController ? popup.controller.fileBaseName : "EntréeNord_2024-03-05_103000_H264"
                        onEditingFinished: if (popup.hasController) popup.controller.fileBaseName = text
                    }
                    Text {
                        objectName: "extensionText"
                        text: popup.hasController ? popup.controller.extension : ".mp4"
                        color: popup.mutedColor
                        font.pixelSize: 14
                    }
                }
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                Item { Layout.fillWidth: true }
                FooterButton {
                    objectName: "cancelButton"
                    text: "Annuler"
                    onClicked: popup.close()
                }
                FooterButton {
                    objectName: "exportButton"
                    text: "Exporter"
                    primary: true
                    enabled: popup.hasController ? popup.controller.rangeValid : true
                    onClicked: popup.startExport()
                }
            }
        }
    }
}
