pragma Singleton
import QtQuick

// State that several scenes share: the chosen folder, the selected camera's
// day lists and the internal play clock.
QtObject {
    id: state

    readonly property int dayLength: 86400000

    // The controller holds the chosen folder; this is its view of it.
    readonly property string currentFolder: typeof videoWidget !== "undefined" && videoWidget
                                            && videoWidget.root_folder ? videoWidget.root_folder : ""
    property string currentCamera: ""
    property var currentAlarms: []
    property var currentMarkers: []
    property var currentVideos: []
    property string currentVideo: ""
    property int currentPosition: 0
    property bool isPlaying: false
    property int videoStartTime: 0
    property bool seekInProgress: false
    property int elapsedTime: 0
    property var startPlayTime: null
    property int pausedElapsedTime: 0
    // Position within the day: wraps at the length of a day.
    property int calculatedPosition: (videoStartTime + elapsedTime) % dayLength
    property int updateCounter: 0

    signal updateTimeline()
    signal seekTo(int timestamp)

    property Timer clock: Timer {
        interval: 100
        repeat: true
        running: state.isPlaying
        onTriggered: {
            if (state.startPlayTime === null)
                return
            state.elapsedTime = Date.now() - state.startPlayTime + state.pausedElapsedTime
            state.updateCounter++
        }
    }

    onIsPlayingChanged: {
        if (isPlaying)
            startPlayTime = Date.now()
        else
            pausedElapsedTime = elapsedTime
    }

    function askController(position) {
        if (typeof videoWidget !== "undefined" && videoWidget)
            videoWidget.set_ztstream_reader_read_timestamp(position)
    }

    function startPlaybackAt(startTime) {
        let start = startTime
        if (typeof start !== "number" || isNaN(start) || start < 0) {
            console.error("[AppState] startPlaybackAt: invalid start time " + startTime + ", 08:00:00 used")
            start = 28800000
        }
        videoStartTime = start
        elapsedTime = 0
        pausedElapsedTime = 0
        startPlayTime = Date.now()
        isPlaying = true
        updateCounter++
        askController(videoStartTime)
    }

    function seekToPosition(position) {
        videoStartTime = position
        elapsedTime = 0
        pausedElapsedTime = 0
        if (isPlaying)
            startPlayTime = Date.now()
        else
            startPlaybackAt(position)
        seekTo(position)
        askController(position)
        updateCounter++
    }

    function playVideo(videoPath) {
        currentVideo = videoPath
        Qt.callLater(function() { state.isPlaying = true })
    }

    function loadVideo(videoPath, startPosition) {
        if (!videoPath)
            return false
        isPlaying = false
        currentVideo = videoPath
        const position = startPosition === undefined ? 0 : startPosition
        Qt.callLater(function() { state.seekToPosition(position) })
        return true
    }

    function clearState() {
        currentAlarms = []
        currentMarkers = []
        currentVideos = []
        currentVideo = ""
        currentPosition = 0
        videoStartTime = 0
        elapsedTime = 0
        startPlayTime = null
        isPlaying = false
        updateCounter = 0
    }
}
