import QtQuick
import "TimelineMath.js" as TM

// The 24-hour bar of the selected camera's day: recorded minutes, alarm and
// marker ticks, the preview strip, the ruler and the play cursor. A click
// asks the controller to play from the clicked time.
Item {
    id: timeline
    objectName: "timeline"

    readonly property real dayLength: TM.dayLength
    property real zoomFactor: 1.0
    readonly property real minZoomFactor: TM.minZoom
    readonly property real maxZoomFactor: TM.maxZoom
    property real timelineOffsetX: 0.0
    property int minSpacingPx: 80
    property int dragThreshold: 5
    property bool isDragging: false
    property bool dragMoved: false
    property real dragLastX: 0
    property real currentPosition: 0
    property real cursorPosition: 0
    property bool cursorShown: false
    property var videoSegments: []
    property var markers: []
    property var alarms: []
    property var previews: []
    property real thumbnailPosition: 0
    property string thumbnailDatetime: ""
    property string currentThumbnailUrl: ""

    // The player controller (context property), when the scene has one.
    readonly property var controller: typeof videoWidget !== "undefined" ? videoWidget : null
    readonly property var popup: typeof previewPopup !== "undefined" ? previewPopup : null

    readonly property int slotSize: 96
    readonly property int preloadMargin: 200
    readonly property bool stripShown: previews.length > 0
    readonly property real barTop: height - bar.height
    readonly property real stripTop: barTop - 5 - slotSize
    readonly property real span: width * zoomFactor

    // Ruler and preview strip, recomputed on every zoom and drag step.
    readonly property real rulerStep: TM.rulerStep(width, zoomFactor, minSpacingPx)
    readonly property var rulerTicks: TM.visibleTicks(rulerStep, width, zoomFactor, timelineOffsetX, -minSpacingPx, width)
    readonly property int tickCount: rulerTicks.total
    readonly property real previewDt: TM.previewSpan(width, zoomFactor, slotSize)
    readonly property real rangeStart: xToMs(-preloadMargin)
    readonly property real rangeEnd: xToMs(width + preloadMargin)
    readonly property real firstPreviewMs: previews.length > 0 ? previews[0].ms : 0
    readonly property real lastPreviewMs: previews.length > 0 ? previews[previews.length - 1].ms : 0
    property var previewTimes: []
    property int slotCount: slotModel.count

    implicitHeight: 40

    function msToX(ms) {
        return TM.msToX(ms, width, zoomFactor, timelineOffsetX)
    }

    function xToMs(x) {
        return TM.xToMs(x, width, zoomFactor, timelineOffsetX)
    }

    function applyBounds() {
        timelineOffsetX = TM.clampOffset(timelineOffsetX, width, zoomFactor)
    }

    function updateCursor() {
        cursorPosition = msToX(currentPosition)
    }

    function resetZoom() {
        zoomFactor = 1.0
        timelineOffsetX = width / 2 - 0.5 * width
        applyBounds()
        updateCursor()
    }

    function fitToPreviews() {
        if (previews.length < 1)
            return
        const fit = TM.fitToSpan(firstPreviewMs, lastPreviewMs, width)
        if (!fit)
            return
        zoomFactor = fit.zoom
        timelineOffsetX = fit.offset
        applyBounds()
        updateCursor()
    }

    function wheelAt(x, angle) {
        const zoom = TM.wheelZoom(zoomFactor, angle)
        if (Math.abs(zoom - zoomFactor) < 0.0001)
            return
        const offset = TM.offsetAround(x, width, zoomFactor, zoom, timelineOffsetX)
        zoomFactor = zoom
        timelineOffsetX = offset
        applyBounds()
        updateCursor()
    }

    function loadSegments() {
        try {
            const starts = controller.day_timestamp_list()
            const segments = []
            for (let i = 0; i < starts.length; ++i)
                segments.push({start: Number(starts[i]), end: Number(starts[i]) + 60000})
            videoSegments = segments
        } catch (e) {
            videoSegments = []
            console.log("[Timeline] Erreur lors du chargement des segments vidéo:", e)
        }
    }

    function loadList(name, call) {
        try {
            const list = call()
            const copy = []
            for (let i = 0; i < list.length; ++i)
                copy.push(list[i])
            return copy
        } catch (e) {
            console.log("[Timeline] Erreur lors du chargement des " + name + ":", e)
            return null
        }
    }

    function loadDay() {
        if (!controller)
            return
        loadSegments()
        const tags = loadList("marqueurs", function() { return controller.day_tags_list_string() })
        if (tags !== null)
            markers = tags
        const found = loadList("alarmes", function() { return controller.day_alarm_list_string() })
        if (found !== null)
            alarms = found
        const shots = loadList("aperçus", function() { return controller.day_preview_list_string() })
        if (shots !== null) {
            const times = []
            for (let i = 0; i < shots.length; ++i)
                times.push(Number(shots[i].ms))
            previewTimes = times
            previews = shots
        }
    }

    function seekTo(ms) {
        if (controller)
            controller.set_ztstream_reader_read_ms(ms)
        cursorShown = true
    }

    // Keeps the strip's slots in step with the range of interest: slots
    // that stay keep their item, slots that leave go. A slot that stays
    // takes the picture its time has now: after a camera change the same
    // slot times fall on the other camera's previews.
    function rebuildSlots() {
        const range = TM.previewSlotRange(firstPreviewMs, lastPreviewMs, previewDt, rangeStart, rangeEnd, width)
        const wantedFirst = range.first
        const wantedLast = range.first + range.count - 1
        if (range.count === 0 || slotModel.count === 0 || slotModel.get(0).k > wantedLast
                || slotModel.get(slotModel.count - 1).k < wantedFirst) {
            slotModel.clear()
            for (let k = wantedFirst; k <= wantedLast; ++k)
                slotModel.append(slotFor(k))
        } else {
            while (slotModel.count > 0 && slotModel.get(0).k < wantedFirst)
                slotModel.remove(0)
            while (slotModel.count > 0 && slotModel.get(slotModel.count - 1).k > wantedLast)
                slotModel.remove(slotModel.count - 1)
            for (let k = slotModel.get(0).k - 1; k >= wantedFirst; --k)
                slotModel.insert(0, slotFor(k))
            for (let k = slotModel.get(slotModel.count - 1).k + 1; k <= wantedLast; ++k)
                slotModel.append(slotFor(k))
        }
        for (let i = 0; i < slotModel.count; ++i) {
            const slot = slotFor(slotModel.get(i).k)
            if (slotModel.get(i).t !== slot.t || slotModel.get(i).url !== slot.url)
                slotModel.set(i, slot)
        }
    }

    function slotFor(k) {
        const t = firstPreviewMs + k * previewDt
        const nearest = TM.nearestPreview(previewTimes, t)
        return {k: k, t: t, url: nearest >= 0 ? String(previews[nearest].url) : ""}
    }

    onPreviewDtChanged: Qt.callLater(rebuildSlots)
    onRangeStartChanged: Qt.callLater(rebuildSlots)
    onRangeEndChanged: Qt.callLater(rebuildSlots)
    onFirstPreviewMsChanged: Qt.callLater(rebuildSlots)
    onLastPreviewMsChanged: Qt.callLater(rebuildSlots)
    onPreviewsChanged: Qt.callLater(rebuildSlots)

    onCurrentPositionChanged: {
        cursorShown = true
        updateCursor()
    }
    onWidthChanged: {
        timelineOffsetX = width / 2 - currentPosition / dayLength * width * zoomFactor
        applyBounds()
        updateCursor()
    }

    Component.onCompleted: {
        resetZoom()
        loadDay()
    }

    Connections {
        target: timeline.controller
        ignoreUnknownSignals: true
        function onDataChanged() {
            timeline.videoSegments = []
            timeline.resetZoom()
            timeline.loadDay()
            timeline.currentPosition = 0
            timeline.cursorShown = false
            timeline.updateCursor()
        }
        function onTimeChanged() {
            timeline.currentPosition = timeline.controller.get_current_read_time_is_ms()
        }
    }

    ListModel {
        id: slotModel
    }

    Rectangle {
        id: bar
        objectName: "timelineBar"
        width: timeline.width
        height: 10
        y: timeline.height - height
        color: "#484848"
        border.color: "#D9D9D9"
        border.width: 1
        radius: 10

        Item {
            id: contentArea
            objectName: "timelineContent"
            anchors.fill: parent
            anchors.margins: 2
            clip: true

            // The day at its zoom, shifted by the offset: a drag moves this
            // one item instead of every segment.
            Item {
                x: timeline.timelineOffsetX - contentArea.x
                width: timeline.span
                height: contentArea.height
                // Touching minutes are drawn as one rectangle: the same
                // pixels, a fraction of the items on a full day.
                Repeater {
                    objectName: "timelineSegments"
                    model: TM.mergedRuns(timeline.videoSegments)
                    Rectangle {
                        required property var modelData
                        x: modelData.start / timeline.dayLength * timeline.span
                        width: Math.max(1, (modelData.end - modelData.start) / timeline.dayLength * timeline.span)
                        height: parent.height
                        color: "#B81414"
                    }
                }
            }
        }
    }

    Item {
        id: ruler
        objectName: "timelineRuler"
        width: timeline.width
        height: 20
        y: timeline.height
        Repeater {
            model: timeline.rulerTicks.count
            Item {
                required property int index
                readonly property real time: (timeline.rulerTicks.first + index) * timeline.rulerStep
                x: timeline.msToX(time)
                Rectangle {
                    width: 1
                    height: 10
                    color: "#AAAAAA"
                }
                Text {
                    y: 10
                    text: TM.hhmm(parent.time)
                    font.pixelSize: 10
                    color: "#CCCCCC"
                }
            }
        }
    }

    Item {
        id: strip
        objectName: "previewStrip"
        width: timeline.width
        height: timeline.slotSize
        y: timeline.stripTop
        clip: true
        visible: timeline.stripShown
        Repeater {
            model: slotModel
            Item {
                id: slot
                required property real t
                required property string url
                objectName: "previewSlot"
                x: timeline.msToX(t)
                width: timeline.slotSize
                height: timeline.slotSize
                Image {
                    id: picture
                    anchors.fill: parent
                    source: slot.url
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    asynchronous: true
                    cache: true
                    sourceSize: Qt.size(timeline.slotSize, timeline.slotSize)
                    opacity: 0
                    onStatusChanged: {
                        if (status === Image.Ready)
                            fade.restart()
                    }
                    onSourceChanged: opacity = 0
                    NumberAnimation {
                        id: fade
                        target: picture
                        property: "opacity"
                        from: 0
                        to: 1
                        duration: 250
                        easing.type: Easing.InOutQuad
                    }
                }
            }
        }
    }

    MouseArea {
        id: barMouse
        objectName: "timelineMouseArea"
        property bool doubleClicked: false
        property real clickedMs: 0
        width: timeline.width
        y: timeline.stripTop - 25
        height: timeline.height + timeline.slotSize + 5 + 25
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: timeline.isDragging ? Qt.ClosedHandCursor : Qt.PointingHandCursor

        onPressed: function(mouse) {
            if (mouse.button !== Qt.LeftButton)
                return
            timeline.dragMoved = false
            if (timeline.zoomFactor > 1) {
                timeline.isDragging = true
                timeline.dragLastX = mouse.x
            }
        }
        onPositionChanged: function(mouse) {
            if (!timeline.isDragging)
                return
            const delta = mouse.x - timeline.dragLastX
            if (Math.abs(delta) > timeline.dragThreshold)
                timeline.dragMoved = true
            timeline.timelineOffsetX += delta
            timeline.dragLastX = mouse.x
            timeline.applyBounds()
            timeline.updateCursor()
        }
        onReleased: function(mouse) {
            if (mouse.button === Qt.LeftButton)
                timeline.isDragging = false
        }
        onClicked: function(mouse) {
            if (mouse.button === Qt.RightButton) {
                timeline.resetZoom()
                return
            }
            clickedMs = timeline.xToMs(mouse.x)
            doubleClicked = false
            clickTimer.restart()
        }
        onDoubleClicked: function(mouse) {
            // A second right click soon after the first is a right click too.
            if (mouse.button === Qt.RightButton) {
                timeline.resetZoom()
                return
            }
            doubleClicked = true
            clickTimer.stop()
            timeline.fitToPreviews()
        }
        onWheel: function(wheel) {
            timeline.wheelAt(wheel.x, wheel.angleDelta.y)
        }

        Timer {
            id: clickTimer
            objectName: "timelineClickTimer"
            interval: 200
            onTriggered: {
                if (barMouse.doubleClicked)
                    return
                if (timeline.dragMoved) {
                    console.log("[Timeline] Clic ignoré (drag détecté)")
                    return
                }
                timeline.seekTo(barMouse.clickedMs)
            }
        }

        Text {
            id: hoverLabel
            objectName: "timelineHoverLabel"
            visible: barMouse.containsMouse
            x: barMouse.mouseX - width / 2
            y: barMouse.height - height / 2
            text: TM.hhmmss(timeline.xToMs(barMouse.mouseX))
            color: "white"
            font.pixelSize: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // Alarms above the strip, markers above the alarms.
    Repeater {
        objectName: "alarmTicks"
        model: timeline.alarms
        Rectangle {
            id: alarmTick
            required property var modelData
            objectName: "alarmTick_" + modelData.datetime
            readonly property real time: TM.itemTimeMs(modelData.datetime)
            x: timeline.msToX(time) - 3
            y: (timeline.stripShown ? timeline.stripTop - 3 : timeline.barTop) - height
            width: 6
            height: 25
            color: "#f9EE00"
            Accessible.role: Accessible.Button
            Accessible.name: "Alarme " + TM.hhmmss(time)
            Accessible.onPressAction: timeline.controller && timeline.controller.set_ztstream_reader_read_timestamp(modelData.datetime)
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    if (timeline.controller)
                        timeline.controller.set_ztstream_reader_read_timestamp(alarmTick.modelData.datetime)
                }
                onEntered: {
                    timeline.thumbnailPosition = timeline.xToMs(mouseX + alarmTick.x)
                    timeline.thumbnailDatetime = alarmTick.modelData.datetime
                    if (!timeline.controller)
                        return
                    timeline.currentThumbnailUrl = timeline.controller.get_alarm_thumbnail_path(alarmTick.modelData.datetime)
                    if (!timeline.popup)
                        return
                    const global = mapToGlobal(mouseX, mouseY)
                    timeline.popup.showAtGlobal(Math.round(global.x), Math.round(global.y),
                                                timeline.currentThumbnailUrl, alarmTick.modelData.datetime)
                }
                onExited: {
                    if (timeline.popup)
                        timeline.popup.hidePopup()
                }
            }
        }
    }

    Repeater {
        objectName: "markerTicks"
        model: timeline.markers
        Rectangle {
            id: markerTick
            required property var modelData
            objectName: "markerTick_" + modelData.tag_datetime
            readonly property real time: TM.itemTimeMs(modelData.tag_datetime)
            readonly property string bubbleText: (modelData.tag_name || "") + " - "
                                                 + (modelData.tag_description ? modelData.tag_description : "Marqueur standard")
            x: timeline.msToX(time) - 3
            y: (timeline.stripShown ? timeline.stripTop - 3 : timeline.barTop) - height
            width: 6
            height: 25
            color: "#00FF00"
            Accessible.role: Accessible.Button
            Accessible.name: bubbleText
            Accessible.onPressAction: timeline.controller && timeline.controller.set_ztstream_reader_read_timestamp(modelData.tag_datetime)
            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    if (timeline.controller)
                        timeline.controller.set_ztstream_reader_read_timestamp(markerTick.modelData.tag_datetime)
                }
                onEntered: bubbleTimer.restart()
                onExited: {
                    bubbleTimer.stop()
                    bubble.visible = false
                }
            }
            Timer {
                id: bubbleTimer
                interval: 400
                onTriggered: bubble.visible = true
            }
            Item {
                id: bubble
                objectName: "markerBubble"
                visible: false
                z: 10
                width: bubbleBox.width
                height: bubbleBox.height + 12
                x: markerTick.width / 2 - width / 2 - 1
                y: markerTick.height
                Canvas {
                    width: 12
                    height: 12
                    x: bubble.width / 2 - 6
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.fillStyle = Qt.rgba(80 / 255, 79 / 255, 81 / 255, 0.70)
                        ctx.beginPath()
                        ctx.moveTo(6, 0)
                        ctx.lineTo(12, 12)
                        ctx.lineTo(0, 12)
                        ctx.closePath()
                        ctx.fill()
                    }
                }
                Rectangle {
                    id: bubbleBox
                    y: 12
                    width: bubbleLabel.implicitWidth + 20
                    height: bubbleLabel.implicitHeight + 20
                    radius: 8
                    color: Qt.rgba(80 / 255, 79 / 255, 81 / 255, 0.70)
                    Text {
                        id: bubbleLabel
                        anchors.centerIn: parent
                        text: markerTick.bubbleText
                        color: "white"
                        font.pixelSize: 13
                        font.family: "Arial"
                        font.weight: Font.Medium
                        maximumLineCount: 1
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
            }
        }
    }

    Rectangle {
        id: cursor
        objectName: "timelineCursor"
        visible: timeline.cursorShown
        width: 3
        x: timeline.cursorPosition - width / 2
        y: timeline.stripShown ? timeline.stripTop : timeline.barTop
        height: timeline.height + 10 - y
        color: "#21F3F3"
    }
}
