import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The update dialog's scene. Reads only the context property
// "updateController".
Rectangle {
    id: root

    readonly property color surface: "#2A2A2A"
    readonly property color borderColour: "#3A3A3A"
    readonly property color textColour: "#FFFFFF"
    readonly property color secondaryText: "#B0B0B0"
    readonly property color dimText: "#8A8A8A"
    readonly property color accent: "#2196F3"
    readonly property color softAccent: "#262196F3"
    readonly property color softAccentText: "#64B5F6"
    readonly property color errorColour: "#F44336"

    // false: the update of the installed version; true: the major upgrade.
    property bool majorSelected: false
    property real lastSample: 0
    property real rate: 0

    objectName: "updateDialogRoot"
    implicitWidth: 540
    implicitHeight: content.implicitHeight + 2 * 22
    radius: 12
    color: "#202020"
    border.width: 1
    border.color: borderColour

    function byteText(b) {
        if (b <= 0)
            return "—"
        if (b < 1024)
            return b + " o"
        if (b < 1048576)
            return (b / 1024).toFixed(1) + " Ko"
        if (b < 1073741824)
            return (b / 1048576).toFixed(1) + " Mo"
        return (b / 1073741824).toFixed(2) + " Go"
    }

    Timer {
        id: rateSampler
        interval: 1000
        repeat: true
        running: updateController.state === "downloading"
        onRunningChanged: {
            root.lastSample = updateController.downloadReceived
            root.rate = 0
        }
        onTriggered: {
            root.rate = Math.max(0, updateController.downloadReceived - root.lastSample)
            root.lastSample = updateController.downloadReceived
        }
    }

    component ChannelBadge: Rectangle {
        property string channel: ""
        visible: channel !== ""
        radius: 4
        color: root.softAccent
        implicitWidth: badgeText.implicitWidth + 14
        implicitHeight: badgeText.implicitHeight + 4
        Text {
            id: badgeText
            anchors.centerIn: parent
            text: parent.channel.toLowerCase()
            font.pixelSize: 11
            font.bold: true
            color: root.softAccentText
        }
    }

    component OfferCard: Rectangle {
        id: card
        property bool selected: false
        property string caption: ""
        property string version: ""
        property string channel: ""
        property real size: 0
        signal picked()

        Layout.fillWidth: true
        implicitHeight: cardRow.implicitHeight + 24
        radius: 8
        color: selected ? root.softAccent : root.surface
        border.width: selected ? 2 : 1
        border.color: selected ? root.accent : root.borderColour
        Accessible.role: Accessible.RadioButton
        Accessible.name: caption + " " + version
        Accessible.checked: selected
        Accessible.onPressAction: card.picked()

        RowLayout {
            id: cardRow
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            Rectangle {
                width: 18
                height: 18
                radius: 9
                color: "transparent"
                border.width: 2
                border.color: card.selected ? root.accent : root.dimText
                Rectangle {
                    visible: card.selected
                    anchors.centerIn: parent
                    width: 9
                    height: 9
                    radius: 4.5
                    color: root.accent
                }
            }
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                Text {
                    text: card.caption
                    font.pixelSize: 11
                    color: root.dimText
                }
                RowLayout {
                    spacing: 8
                    Text {
                        text: card.version
                        font.pixelSize: 15
                        font.bold: true
                        color: root.textColour
                    }
                    ChannelBadge {
                        channel: card.channel
                    }
                }
            }
            Text {
                visible: card.size > 0
                text: root.byteText(card.size)
                font.pixelSize: 12
                color: root.secondaryText
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: card.picked()
        }
    }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 22
        spacing: 16

        RowLayout {
            spacing: 13
            Rectangle {
                width: 42
                height: 42
                radius: 10
                color: root.softAccent
                Image {
                    anchors.centerIn: parent
                    source: "qrc:/imgs/update/cloud-download.svg"
                    width: 24
                    height: 24
                    sourceSize.width: 24
                    sourceSize.height: 24
                }
            }
            ColumnLayout {
                spacing: 2
                Text {
                    objectName: "titleText"
                    text: qsTr("Une nouvelle version est disponible")
                    font.pixelSize: 19
                    font.bold: true
                    color: root.textColour
                    Accessible.name: text
                }
                Text {
                    objectName: "subtitleText"
                    text: (Qt.application.displayName !== "" ? Qt.application.displayName : Qt.application.name)
                          + (updateController.assetSize > 0 ? " · " + root.byteText(updateController.assetSize) : "")
                    font.pixelSize: 12
                    color: root.dimText
                }
            }
        }

        // One offer: the installed version and the new one.
        Rectangle {
            objectName: "singleOffer"
            visible: !updateController.hasMajorOption
            Layout.fillWidth: true
            implicitHeight: singleRow.implicitHeight + 28
            radius: 8
            color: root.surface
            border.width: 1
            border.color: root.borderColour
            RowLayout {
                id: singleRow
                anchors.fill: parent
                anchors.margins: 14
                spacing: 14
                ColumnLayout {
                    spacing: 2
                    Text {
                        text: qsTr("Version installée")
                        font.pixelSize: 11
                        color: root.dimText
                    }
                    Text {
                        objectName: "installedVersionText"
                        text: updateController.currentVersion
                        font.pixelSize: 15
                        color: root.secondaryText
                        elide: Text.ElideRight
                        Layout.maximumWidth: 260
                        Accessible.name: text
                    }
                }
                Text {
                    text: "→"
                    font.pixelSize: 18
                    color: root.dimText
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Text {
                        text: qsTr("Nouvelle version")
                        font.pixelSize: 11
                        color: root.dimText
                    }
                    RowLayout {
                        spacing: 8
                        Text {
                            objectName: "newVersionText"
                            text: updateController.remoteVersion
                            font.pixelSize: 15
                            font.bold: true
                            color: root.textColour
                            Accessible.name: text
                        }
                        ChannelBadge {
                            channel: updateController.remoteChannel
                        }
                    }
                    Text {
                        visible: updateController.remoteReleaseDate !== ""
                        text: qsTr("Publiée le ") + updateController.remoteReleaseDate
                        font.pixelSize: 11
                        color: root.dimText
                    }
                }
            }
        }

        // Two offers: the update of this version or the major upgrade.
        ColumnLayout {
            objectName: "doubleOffer"
            visible: updateController.hasMajorOption
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: qsTr("Version installée : ") + updateController.currentVersion
                font.pixelSize: 11
                color: root.dimText
            }
            OfferCard {
                objectName: "minorCard"
                selected: !root.majorSelected
                caption: qsTr("Mettre à jour votre version")
                version: updateController.remoteVersion
                channel: updateController.remoteChannel
                size: updateController.assetSize
                onPicked: {
                    root.majorSelected = false
                    updateController.selectMajorOption(false)
                }
            }
            OfferCard {
                objectName: "majorCard"
                selected: root.majorSelected
                caption: qsTr("Mise à niveau majeure")
                version: updateController.majorVersion
                channel: updateController.majorChannel
                size: updateController.majorAssetSize
                onPicked: {
                    root.majorSelected = true
                    updateController.selectMajorOption(true)
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: qsTr("NOTES DE VERSION")
                font.pixelSize: 11
                font.bold: true
                color: root.dimText
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 180
                radius: 8
                color: root.surface
                border.width: 1
                border.color: root.borderColour
                ScrollView {
                    anchors.fill: parent
                    anchors.margins: 10
                    clip: true
                    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
                    Text {
                        objectName: "notesText"
                        width: root.width - 64
                        wrapMode: Text.Wrap
                        textFormat: Text.MarkdownText
                        linkColor: root.softAccentText
                        font.pixelSize: 13
                        text: updateController.changelogContent !== "" ? updateController.changelogContent
                                                                       : qsTr("Chargement des notes de version…")
                        color: updateController.changelogContent !== "" ? root.textColour : root.secondaryText
                        Accessible.name: text
                        onLinkActivated: function (link) {
                            if (/^https?:\/\//i.test(link))
                                Qt.openUrlExternally(link)
                            else
                                console.warn("Lien changelog ignoré (schéma non autorisé):", link)
                        }
                        HoverHandler {
                            cursorShape: parent.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            implicitHeight: 76

            Text {
                objectName: "availableText"
                visible: updateController.state === "available"
                anchors.fill: parent
                text: qsTr("Voulez-vous installer cette mise à jour maintenant ?\nL'application se fermera pour terminer l'installation.")
                font.pixelSize: 14
                color: root.textColour
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                Accessible.name: text
            }

            ColumnLayout {
                objectName: "downloadingArea"
                visible: updateController.state === "downloading"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                ProgressBar {
                    id: bar
                    objectName: "downloadBar"
                    Layout.fillWidth: true
                    from: 0
                    to: updateController.downloadTotal > 0 ? updateController.downloadTotal : 1
                    value: updateController.downloadReceived
                    indeterminate: updateController.downloadTotal <= 0
                    background: Rectangle {
                        implicitHeight: 8
                        radius: 5
                        color: "#161616"
                        border.width: 1
                        border.color: root.borderColour
                    }
                    contentItem: Item {
                        implicitHeight: 8
                        Rectangle {
                            visible: !bar.indeterminate
                            width: bar.visualPosition * parent.width
                            height: parent.height
                            radius: 5
                            color: root.accent
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        objectName: "percentText"
                        text: (updateController.downloadTotal > 0
                               ? Math.round(100 * updateController.downloadReceived / updateController.downloadTotal) + " %"
                               : "")
                              + (root.rate > 0 ? " · " + root.byteText(root.rate) + "/s" : "")
                        font.pixelSize: 12
                        font.bold: true
                        color: root.softAccentText
                        Accessible.name: text
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Text {
                        objectName: "bytesText"
                        text: root.byteText(updateController.downloadReceived) + " / "
                              + root.byteText(updateController.downloadTotal)
                        font.pixelSize: 12
                        color: root.secondaryText
                        Accessible.name: text
                    }
                }
            }

            ColumnLayout {
                visible: updateController.state === "success"
                anchors.centerIn: parent
                spacing: 6
                Image {
                    Layout.alignment: Qt.AlignHCenter
                    source: "qrc:/imgs/update/circle-check.svg"
                    width: 28
                    height: 28
                    sourceSize.width: 28
                    sourceSize.height: 28
                }
                Text {
                    objectName: "successText"
                    Layout.preferredWidth: 380
                    text: qsTr("Installeur lancé. L'application va se fermer pour terminer la mise à jour.")
                    font.pixelSize: 14
                    color: root.accent
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Accessible.name: text
                }
            }

            Text {
                objectName: "errorText"
                visible: updateController.state === "failed"
                anchors.fill: parent
                text: updateController.errorMessage
                font.pixelSize: 13
                color: root.errorColour
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.Wrap
                Accessible.name: text
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 10
            DialogButton {
                objectName: "laterButton"
                visible: updateController.state === "available"
                text: qsTr("Plus tard")
                onClicked: updateController.decline()
            }
            DialogButton {
                objectName: "installButton"
                visible: updateController.state === "available"
                primary: true
                iconSource: "qrc:/imgs/update/download.svg"
                text: updateController.hasMajorOption ? qsTr("Installer la sélection") : qsTr("Télécharger et installer")
                onClicked: updateController.acceptUpdate(root.majorSelected)
            }
            DialogButton {
                objectName: "cancelButton"
                visible: updateController.state === "downloading"
                text: qsTr("Annuler")
                onClicked: updateController.cancelDownload()
            }
            DialogButton {
                objectName: "quitButton"
                visible: updateController.state === "success"
                primary: true
                text: qsTr("Quitter")
                onClicked: updateController.quitApplication()
            }
            DialogButton {
                objectName: "closeButton"
                visible: updateController.state === "failed"
                text: qsTr("Fermer")
                onClicked: updateController.decline()
            }
        }
    }
}
