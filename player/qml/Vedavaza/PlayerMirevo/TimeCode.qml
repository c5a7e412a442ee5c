import QtQuick

// Time of the frame shown, "HH:MM:SS", from the controller's read time.
Rectangle {
    id: timeCode

    property real currentPosition: 0
    readonly property var controller: typeof videoWidget !== "undefined" ? videoWidget : null

    width: 120
    height: 40
    radius: 5
    color: "transparent"

    function format(position) {
        const day = 86400000
        const inDay = ((Math.floor(position) % day) + day) % day
        const seconds = Math.floor(inDay / 1000)
        const hours = Math.min(Math.floor(seconds / 3600), 23)
        const minutes = Math.floor(seconds / 60) % 60
        const pad = function(n) { return (n < 10 ? "0" : "") + n }
        return pad(hours) + ":" + pad(minutes) + ":" + pad(seconds % 60)
    }

    function redraw() {
        label.text = format(currentPosition)
    }

    onCurrentPositionChanged: redraw()
    Component.onCompleted: redraw()

    Connections {
        target: timeCode.controller
        ignoreUnknownSignals: true
        function onTimeChanged() {
            timeCode.currentPosition = timeCode.controller.get_current_read_time_is_ms()
        }
    }

    Text {
        id: label
        objectName: "timeCodeText"
        anchors.centerIn: parent
        text: "00:00:00"
        color: "white"
        font.pixelSize: 16
        font.bold: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
