import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import PlayerMirevo 1.0
import "."
import "components"

// The left column of the player window: the tab buttons, the camera
// selector, the home, alarms and markers pages and the update toast. It
// collapses to a strip of tab buttons; the window host follows its
// panelStateChanged signal with the split.
Item {
    id: sidePanel
    objectName: "sidePanel"

    property bool panelOpen: true
    property int expandedWidth: 350
    property int collapsedWidth: 100
    property var _videoWidget: null
    property bool updateToastDismissed: false
    readonly property int currentTab: tabs.currentIndex
    readonly property var notifier: typeof updateNotifier !== "undefined" ? updateNotifier : null

    signal panelStateChanged(bool isOpen)

    clip: true

    Behavior on width {
        NumberAnimation { duration: 300; easing.type: Easing.InOutQuad }
    }

    // Keeps the current tab: 0 home, 1 alarms, 2 markers.
    TabBar {
        id: tabs
        visible: false
        currentIndex: 0
        Accessible.ignored: true
        TabButton { Accessible.ignored: true }
        TabButton { Accessible.ignored: true }
        TabButton { Accessible.ignored: true }
    }

    function selectTab(index) {
        tabs.currentIndex = index
        if (!panelOpen) {
            panelOpen = true
            panelStateChanged(true)
        }
    }

    function collapse() {
        tabs.currentIndex = 0
        panelOpen = false
        panelStateChanged(false)
    }

    // Every tab button redraws its state once the panel is open again.
    onPanelOpenChanged: {
        if (!panelOpen)
            return
        const tab = tabs.currentIndex
        tabs.currentIndex = -1
        Qt.callLater(function() { tabs.currentIndex = tab })
    }

    Rectangle {
        anchors.fill: parent
        color: "#1E1E1E"
    }

    SeparatorMirevo {
        objectName: "sidePanelSeparator"
        anchors.right: parent.right
        y: 15
        z: 2
        width: 4
        height: parent.height * 0.8
        vertical: true
        borderColor: "#A0A0A0"
        borderWidth: 1
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.topMargin: 30
        anchors.bottomMargin: 30
        spacing: 0

        // Open: the tab buttons in a row and the collapse button.
        Item {
            objectName: "openNavigation"
            visible: sidePanel.panelOpen
            Layout.fillWidth: true
            Layout.preferredHeight: 60

            Row {
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                Repeater {
                    model: tabModel
                    delegate: tabButton
                }
            }

            Button {
                id: collapseButton
                objectName: "collapseButton"
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 48
                height: 48
                padding: 15
                topInset: 15
                bottomInset: 15
                leftInset: 15
                rightInset: 15
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: "Réduire le panneau"
                Accessible.onPressAction: sidePanel.collapse()
                onClicked: sidePanel.collapse()
                background: Rectangle {
                    radius: 10
                    color: collapseButton.pressed ? "#CCCCCC" : collapseButton.hovered ? "#3E3E3E" : "transparent"
                }
                contentItem: Item {
                    Image {
                        anchors.centerIn: parent
                        width: 30
                        height: 30
                        sourceSize: Qt.size(30, 30)
                        source: "qrc:/qml/Vedavaza/resources/icons/minimize.svg"
                    }
                }
            }
        }

        Item {
            visible: sidePanel.panelOpen
            Layout.preferredHeight: 30
        }

        // Collapsed: the tab buttons in a column, centred in the strip.
        ColumnLayout {
            objectName: "collapsedNavigation"
            visible: !sidePanel.panelOpen
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 20
            opacity: visible ? 1 : 0
            Behavior on opacity {
                NumberAnimation { duration: 200 }
            }

            Item { Layout.fillHeight: true }
            Repeater {
                model: tabModel
                delegate: tabButton
            }
            Item { Layout.fillHeight: true }
        }

        // Open: the camera selector above the page of the current tab.
        Item {
            objectName: "panelContent"
            visible: sidePanel.panelOpen
            Layout.fillWidth: true
            Layout.fillHeight: true
            opacity: visible ? 1 : 0
            Behavior on opacity {
                NumberAnimation { duration: 200 }
            }

            // Rounded at the top corners only.
            Rectangle {
                anchors.fill: parent
                radius: 10
                color: "#1A1A1A"
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: Math.min(10, parent.height / 2)
                color: "#1A1A1A"
            }

            ColumnLayout {
                anchors.fill: parent
                spacing: 10

                ButtonCamera {
                    id: cameraSelector
                    objectName: "cameraSelector"
                    Layout.fillWidth: true
                    Layout.leftMargin: 19
                    Layout.rightMargin: 19
                    Layout.topMargin: 19
                    Layout.preferredHeight: 48
                    color: "transparent"
                    radius: 8
                    model: cameraModel
                    onCameraChanged: function(index) {
                        if (index < 0 || cameraModel.count === 0)
                            return
                        homePanel.chooseCamera(cameraModel.get(index).camera)
                    }
                }

                StackLayout {
                    objectName: "pages"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    currentIndex: Math.max(0, tabs.currentIndex)

                    HomePanel {
                        id: homePanel
                        objectName: "homePanel"
                        cameraModel: cameraModel
                        cameraSelector: cameraSelector
                    }
                    AlarmsPanel {
                        id: alarmsPanel
                        objectName: "alarmsPanel"
                    }
                    MarkersPanel {
                        id: markersPanel
                        objectName: "markersPanel"
                    }
                }
            }
        }
    }

    ListModel {
        id: cameraModel
    }

    ListModel {
        id: tabModel
        ListElement { iconName: "home"; tabName: "Accueil" }
        ListElement { iconName: "alarm"; tabName: "Alarmes" }
        ListElement { iconName: "mark"; tabName: "Marqueurs" }
    }

    Component {
        id: tabButton
        ButtonTab {
            required property int index
            required property string iconName
            required property string tabName
            objectName: (parent && parent.objectName === "collapsedNavigation" ? "collapsedTab_" : "tab_") + iconName
            text: tabName
            display: AbstractButton.IconOnly
            checkable: false
            iconSource: "qrc:/qml/Vedavaza/resources/icons/" + iconName + ".svg"
            borderColor: tabs.currentIndex === index ? "white" : "transparent"
            backgroundColor: tabs.currentIndex === index ? "#1E1E1E" : "transparent"
            Layout.alignment: Qt.AlignHCenter
            onClicked: sidePanel.selectTab(index)
        }
    }

    UpdateToast {
        id: updateToast
        objectName: "updateToast"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 14
        anchors.rightMargin: 14
        z: 10
        width: Math.min(320, sidePanel.width - 24)
        visible: sidePanel.panelOpen && sidePanel.notifier !== null && sidePanel.notifier.updateAvailable
                 && !sidePanel.updateToastDismissed
        label: sidePanel.notifier !== null ? sidePanel.notifier.updateLabel : ""
        onUpdateClicked: sidePanel.notifier.openUpdateDialog()
        onDismissed: sidePanel.updateToastDismissed = true
    }

    Component.onCompleted: {
        if (typeof videoWidget !== "undefined" && videoWidget !== null)
            _videoWidget = videoWidget
        else
            console.error("[SidePanel] videoWidget global INEXISTANT dans ce contexte !")
        alarmsPanel.videoWidget = _videoWidget
        markersPanel.videoWidget = _videoWidget
        homePanel.videoWidget = _videoWidget
        // The start rule needs the controller: it runs once the panel has it.
        homePanel.start()
    }
}
