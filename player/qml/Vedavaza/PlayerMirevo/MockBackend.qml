pragma Singleton
import QtQuick

// Demonstration data source with the shapes of the controller's lists, for
// designing the scenes without a recording folder. Only its own
// selectFolder() loads the demonstration set; no scene calls it.
QtObject {
    id: backend

    property string currentFolder: ""
    property string currentDate: ""
    property string currentCamera: ""
    property var currentData: ({ alarms: [], markers: [], videos: [] })
    property bool dataInitialized: false
    property var datesData: ({})
    property string videoBasePath: "/home/demo/Videos/mirevo"

    signal dataUpdated()

    Component.onCompleted: {
        AppState.currentAlarms = []
        AppState.currentMarkers = []
        AppState.currentVideos = []
    }

    function dayKey(date) {
        return Qt.formatDate(date, "yyyy-MM-dd")
    }

    // Three consecutive days ending today, two cameras each.
    function buildDemonstrationSet() {
        const data = {}
        const today = new Date()
        for (let d = 2; d >= 0; --d) {
            const day = new Date(today.getFullYear(), today.getMonth(), today.getDate() - d)
            const cameras = {}
            const names = ["Entrée", "Parking"]
            for (let c = 0; c < names.length; ++c) {
                const base = day.getTime() + (8 + c) * 3600000
                const path = "resources/videos/" + names[c] + "_" + dayKey(day) + ".mp4"
                cameras[names[c]] = {
                    alarms: [{ timestamp: base + 600000, camera: names[c], videoPath: path }],
                    markers: [{ label: "Repère", description: "Passage", timestamp: base + 1200000,
                                color: "#FFC107", camera: names[c], videoPath: path }],
                    videos: [{ timestamp: base, endTimestamp: base + 3600000, videoPath: path, camera: names[c] }]
                }
            }
            data[dayKey(day)] = { cameras: cameras }
        }
        return data
    }

    function selectDate(date) {
        if (date === currentDate)
            return
        currentDate = date
        currentCamera = ""
        const cameras = getCamerasForDate(date)
        if (cameras.length > 0)
            selectCamera(cameras[0])
        else {
            currentData = { alarms: [], markers: [], videos: [] }
            dataUpdated()
        }
    }

    function getCamerasForDate(date) {
        const day = datesData[date]
        if (!day || !day.cameras)
            return []
        return Object.keys(day.cameras).sort()
    }

    function selectCamera(camera) {
        const day = datesData[currentDate]
        if (!currentDate || !day || !day.cameras)
            return
        const cameras = Object.keys(day.cameras).sort()
        if (cameras.length === 0)
            return
        currentCamera = day.cameras[camera] ? camera : cameras[0]
        updateCurrentData()
        AppState.currentCamera = currentCamera
        AppState.currentAlarms = currentData.alarms
        AppState.currentMarkers = currentData.markers
        AppState.currentVideos = currentData.videos
    }

    function updateCurrentData() {
        const day = datesData[currentDate]
        const camera = day && day.cameras ? day.cameras[currentCamera] : undefined
        currentData = camera ? { alarms: camera.alarms, markers: camera.markers, videos: camera.videos }
                             : { alarms: [], markers: [], videos: [] }
        dataUpdated()
    }

    function getCurrentAlarms() { return currentData.alarms }
    function getCurrentMarkers() { return currentData.markers }
    function getCurrentVideos() { return currentData.videos }

    function selectFolder(folderPath) {
        currentFolder = folderPath
        if (!dataInitialized) {
            datesData = buildDemonstrationSet()
            dataInitialized = true
        }
        const dates = getFolderDates(folderPath)
        const today = Date.now()
        let nearest = ""
        let best = Number.MAX_VALUE
        for (const date of dates) {
            const distance = Math.abs(Date.parse(date) - today)
            if (distance < best) {
                best = distance
                nearest = date
            }
        }
        if (nearest)
            selectDate(nearest)
        dataUpdated()
        return dates
    }

    function getCameras(date) { return getCamerasForDate(date) }

    function getFolderDates(folderPath) {
        return Object.keys(datesData).sort()
    }

    function convertVideoPath(path) {
        if (path.startsWith("/") || /^[A-Za-z]:[\/\\]/.test(path))
            return path
        if (path.startsWith("resources/videos/"))
            return videoBasePath + "/" + path.substring("resources/videos/".length)
        if (path.indexOf("/") < 0)
            return videoBasePath + "/" + path
        return path
    }
}
