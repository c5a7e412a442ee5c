import QtQuick

// Thin scroll bar along the right edge of a page's list: shown only when
// the list holds more than it shows; the thumb can be dragged and the wheel
// over the track scrolls by 60 pixels.
Rectangle {
    id: track

    property Flickable list: null
    // The markers page never scrolls above its first row, even when short.
    property bool neverBelowZero: false

    readonly property bool needed: list !== null && list.contentHeight > list.height
    property bool dragging: false

    width: 6
    radius: 3
    color: "#2a2a2a"
    opacity: needed ? 1.0 : 0.0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 150 } }

    function scrollTo(y) {
        const bottom = list.contentHeight - list.height
        list.contentY = neverBelowZero ? Math.max(0, Math.min(y, bottom)) : Math.min(Math.max(y, 0), bottom)
    }

    Rectangle {
        id: thumb
        objectName: "scrollThumb"
        width: track.width
        radius: 3
        height: track.list ? Math.max(40, track.height * track.list.visibleArea.heightRatio) : 40
        y: track.list ? track.height * track.list.visibleArea.yPosition : 0
        color: thumbMouse.containsMouse || thumbMouse.pressed ? "#aaaaaa" : "#777777"
        opacity: thumbMouse.containsMouse || thumbMouse.pressed ? 0.9 : 0.5
        Behavior on y {
            enabled: !track.dragging
            NumberAnimation { duration: 80; easing.type: Easing.OutCubic }
        }

        MouseArea {
            id: thumbMouse
            property real pressY: 0
            property real startY: 0
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.OpenHandCursor
            preventStealing: true
            onPressed: function(mouse) {
                track.dragging = true
                pressY = mapToItem(track, mouse.x, mouse.y).y
                startY = thumb.y
            }
            onPositionChanged: function(mouse) {
                if (!pressed)
                    return
                const y = Math.max(0, Math.min(startY + mapToItem(track, mouse.x, mouse.y).y - pressY,
                                               track.height - thumb.height))
                track.list.contentY = y / track.height * track.list.contentHeight
            }
            onReleased: function(mouse) {
                const y = Math.max(0, Math.min(startY + mapToItem(track, mouse.x, mouse.y).y - pressY,
                                               track.height - thumb.height))
                track.list.contentY = y / track.height * track.list.contentHeight
                track.dragging = false
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        z: -1
        acceptedButtons: Qt.NoButton
        onWheel: function(wheel) {
            track.scrollTo(track.list.contentY + (wheel.angleDelta.y < 0 ? 60 : -60))
        }
    }
}
