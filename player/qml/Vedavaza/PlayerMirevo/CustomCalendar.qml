import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts

// Month calendar of the recorded days: moves only between months that hold
// recordings and lets only recorded days be picked. The home page gives it
// the recorded days and listens to dateSelected.
Rectangle {
    id: calendar

    property bool compact: true
    property date currentMonth: new Date()
    property var selectedDate: null
    property var availableDates: undefined
    property string localeName: "fr_FR"

    signal dateSelected(date d)

    // Recorded days ("yyyy-MM-dd") and months ("yyyy-MM", sorted).
    property var recordedDays: ({})
    property var recordedMonths: []
    // Bumped on every change of availableDates so that every cell re-reads.
    property int dataVersion: 0
    property int shownYear: currentMonth.getFullYear()
    property int shownMonth: currentMonth.getMonth()

    readonly property int margins: compact ? 8 : 12
    readonly property int headerHeight: compact ? 36 : 44
    readonly property int dayNameRowHeight: compact ? 18 : 22
    readonly property int spacingPx: compact ? 6 : 10
    readonly property int headerFontPx: compact ? 14 : 16
    readonly property int dayHeaderFontPx: compact ? 10 : 12
    readonly property int dayFontPx: compact ? 12 : 15
    readonly property int gridSpacing: 4
    readonly property color hoverFill: Qt.rgba(1, 1, 1, 0.10)
    readonly property color selectionFill: "#2196F3"

    readonly property var locale: Qt.locale(localeName)
    // Weekdays counted from Sunday = 0; a first day of 7 (Sunday) is 0.
    readonly property int firstDayOfWeek: locale.firstDayOfWeek % 7
    readonly property int columnWidth: Math.max(0, Math.floor((width - 2 * margins - 6 * gridSpacing) / 7))
    readonly property int leadingBlanks: (new Date(shownYear, shownMonth, 1).getDay() - firstDayOfWeek + 7) % 7
    readonly property int daysInMonth: new Date(shownYear, shownMonth + 1, 0).getDate()
    readonly property int cellCount: Math.ceil((leadingBlanks + daysInMonth) / 7) * 7
    readonly property int weekRows: cellCount / 7
    readonly property int monthPosition: {
        dataVersion
        return recordedMonths.indexOf(monthKey(shownYear, shownMonth))
    }
    readonly property bool canGoPrevious: monthPosition > 0
    readonly property bool canGoNext: monthPosition >= 0 && monthPosition < recordedMonths.length - 1

    implicitWidth: compact ? 280 : 360
    implicitHeight: 2 * margins + headerHeight + dayNameRowHeight + 2 * spacingPx
                    + weekRows * columnWidth + (weekRows - 1) * gridSpacing
    color: "#121212"
    radius: 10
    border.color: Qt.rgba(1, 1, 1, 0.08)
    border.width: 1

    function pad(n) {
        return (n < 10 ? "0" : "") + n
    }

    function monthKey(year, month) {
        return year + "-" + pad(month + 1)
    }

    function dayKey(d) {
        return d.getFullYear() + "-" + pad(d.getMonth() + 1) + "-" + pad(d.getDate())
    }

    // The recorded days as a list, whatever form they were given in.
    function toList(value) {
        if (value === null || value === undefined)
            return []
        if (Array.isArray(value))
            return value
        if (value instanceof Set)
            return Array.from(value)
        if (typeof value === "string")
            return textToList(value)
        if (typeof value === "object" && typeof value.length === "number")
            return Array.prototype.slice.call(value)
        return [value]
    }

    function textToList(value) {
        const text = value.trim()
        const bracketed = text.startsWith("[") && text.endsWith("]")
        const quoted = text.length >= 2 && text.startsWith("\"") && text.endsWith("\"")
        if (bracketed || quoted) {
            try {
                const parsed = JSON.parse(text)
                if (Array.isArray(parsed))
                    return parsed
                if (typeof parsed === "string")
                    return [parsed]
            } catch (e) {
                // Not JSON after all: read it as a plain list below.
            }
        }
        return text.split(/[,\s;]+/).filter(function(part) { return part.length > 0 })
    }

    // One recorded day as "yyyy-MM-dd".
    function normalise(element) {
        if (element instanceof Date)
            return dayKey(element)
        const text = String(element)
        const parts = /^(\d{4})[-\/](\d{1,2})[-\/](\d{1,2})$/.exec(text)
        if (parts)
            return parts[1] + "-" + pad(Number(parts[2])) + "-" + pad(Number(parts[3]))
        const parsed = new Date(text)
        return isNaN(parsed.getTime()) ? text : dayKey(parsed)
    }

    function readAvailableDates() {
        const days = {}
        const months = []
        const list = toList(availableDates)
        for (let i = 0; i < list.length; ++i) {
            const key = normalise(list[i])
            days[key] = true
            if (key.length >= 7 && months.indexOf(key.substring(0, 7)) < 0)
                months.push(key.substring(0, 7))
        }
        months.sort()
        recordedDays = days
        recordedMonths = months
        if (months.length > 0 && months.indexOf(monthKey(shownYear, shownMonth)) < 0)
            currentMonth = new Date(Number(months[0].substring(0, 4)), Number(months[0].substring(5, 7)) - 1, 1)
        dataVersion++
        shownYear = currentMonth.getFullYear()
        shownMonth = currentMonth.getMonth()
    }

    function isRecorded(year, month, day) {
        dataVersion
        return recordedDays[year + "-" + pad(month + 1) + "-" + pad(day)] === true
    }

    function isSelected(year, month, day) {
        if (!(selectedDate instanceof Date) || isNaN(selectedDate.getTime()))
            return false
        return selectedDate.getFullYear() === year && selectedDate.getMonth() === month
               && selectedDate.getDate() === day
    }

    function showMonthOf(d) {
        currentMonth = new Date(d.getFullYear(), d.getMonth(), 1)
    }

    function goToMonth(offset) {
        const target = monthPosition + offset
        if (monthPosition < 0 || target < 0 || target >= recordedMonths.length)
            return
        const key = recordedMonths[target]
        currentMonth = new Date(Number(key.substring(0, 4)), Number(key.substring(5, 7)) - 1, 1)
    }

    function pickDay(day) {
        if (!enabled || !isRecorded(shownYear, shownMonth, day))
            return
        selectedDate = new Date(shownYear, shownMonth, day)
        dayGrid.forceActiveFocus()
        dateSelected(selectedDate)
    }

    // Keyboard move of the selection; taken when the new day's month holds
    // recordings (the day itself need not).
    function moveSelection(days) {
        if (!(selectedDate instanceof Date) || isNaN(selectedDate.getTime()))
            return
        const moved = new Date(selectedDate.getFullYear(), selectedDate.getMonth(), selectedDate.getDate() + days)
        if (recordedMonths.indexOf(monthKey(moved.getFullYear(), moved.getMonth())) < 0)
            return
        selectedDate = moved
        showMonthOf(moved)
    }

    function capitalised(text) {
        return text.replace(/(^|\s)(\S)/g, function(match, space, letter) { return space + letter.toUpperCase() })
    }

    onAvailableDatesChanged: readAvailableDates()
    onCurrentMonthChanged: {
        if (currentMonth.getDate() !== 1 || currentMonth.getHours() !== 0 || currentMonth.getMinutes() !== 0
                || currentMonth.getSeconds() !== 0 || currentMonth.getMilliseconds() !== 0) {
            currentMonth = new Date(currentMonth.getFullYear(), currentMonth.getMonth(), 1)
            return
        }
        shownYear = currentMonth.getFullYear()
        shownMonth = currentMonth.getMonth()
    }
    Component.onCompleted: {
        currentMonth = new Date(currentMonth.getFullYear(), currentMonth.getMonth(), 1)
        shownYear = currentMonth.getFullYear()
        shownMonth = currentMonth.getMonth()
        readAvailableDates()
    }

    // Inline components do not see this file's ids: what a button needs of
    // the calendar is handed in.
    component MonthButton: Button {
        id: monthButton
        property bool possible: false
        property int fontPx: 14
        property int side: 36
        opacity: enabled ? 1.0 : 0.3
        padding: 6
        hoverEnabled: true
        Layout.preferredWidth: side
        Layout.fillHeight: true
        Accessible.role: Accessible.Button
        Accessible.name: text === "‹" ? "Mois précédent" : "Mois suivant"
        Accessible.onPressAction: monthButton.clicked()
        background: Rectangle {
            radius: 6
            color: !monthButton.enabled ? "transparent"
                 : monthButton.down ? Qt.rgba(1, 1, 1, 0.18)
                 : monthButton.hovered ? Qt.rgba(1, 1, 1, 0.10) : "transparent"
            border.color: monthButton.enabled ? Qt.rgba(1, 1, 1, 0.10) : "transparent"
            border.width: 1
        }
        contentItem: Text {
            text: monthButton.text
            font.pixelSize: monthButton.fontPx
            color: monthButton.enabled ? "white" : "#9e9e9e"
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: calendar.margins
        spacing: calendar.spacingPx

        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: calendar.headerHeight
            spacing: 6

            MonthButton {
                objectName: "calendarPreviousButton"
                text: "‹"
                possible: calendar.canGoPrevious
                enabled: calendar.enabled && possible
                fontPx: calendar.headerFontPx
                side: calendar.headerHeight
                onClicked: calendar.goToMonth(-1)
            }
            Text {
                objectName: "calendarTitle"
                Layout.fillWidth: true
                Layout.fillHeight: true
                text: calendar.capitalised(new Date(calendar.shownYear, calendar.shownMonth, 1)
                                           .toLocaleDateString(calendar.locale, "MMMM yyyy"))
                font.bold: true
                font.pixelSize: calendar.headerFontPx
                color: calendar.enabled && (calendar.canGoPrevious || calendar.canGoNext) ? "white" : "#9e9e9e"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            MonthButton {
                objectName: "calendarNextButton"
                text: "›"
                possible: calendar.canGoNext
                enabled: calendar.enabled && possible
                fontPx: calendar.headerFontPx
                side: calendar.headerHeight
                onClicked: calendar.goToMonth(1)
            }
        }

        Row {
            objectName: "calendarDayNames"
            Layout.preferredHeight: calendar.dayNameRowHeight
            spacing: calendar.gridSpacing
            Repeater {
                model: 7
                Text {
                    required property int index
                    width: calendar.columnWidth
                    height: calendar.dayNameRowHeight
                    text: calendar.locale.standaloneDayName((calendar.firstDayOfWeek + index) % 7,
                                                            Locale.NarrowFormat).toUpperCase()
                    font.pixelSize: calendar.dayHeaderFontPx
                    color: "white"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }

        Grid {
            id: dayGrid
            objectName: "calendarGrid"
            columns: 7
            spacing: calendar.gridSpacing
            focus: true
            Layout.fillHeight: true

            Keys.onPressed: function(event) {
                if (!calendar.enabled || !(calendar.selectedDate instanceof Date))
                    return
                switch (event.key) {
                case Qt.Key_Left: calendar.moveSelection(-1); break
                case Qt.Key_Right: calendar.moveSelection(1); break
                case Qt.Key_Up: calendar.moveSelection(-7); break
                case Qt.Key_Down: calendar.moveSelection(7); break
                case Qt.Key_Return:
                case Qt.Key_Enter:
                case Qt.Key_Space: calendar.dateSelected(calendar.selectedDate); break
                default: return
                }
                event.accepted = true
            }

            Repeater {
                model: calendar.cellCount
                Rectangle {
                    id: cell
                    required property int index
                    readonly property int day: index - calendar.leadingBlanks + 1
                    readonly property bool exists: day >= 1 && day <= calendar.daysInMonth
                    readonly property bool recorded: exists
                                                     && calendar.isRecorded(calendar.shownYear, calendar.shownMonth, day)
                    readonly property bool selected: exists
                                                     && calendar.isSelected(calendar.shownYear, calendar.shownMonth, day)
                    objectName: exists ? "calendarDay_" + day : ""
                    width: calendar.columnWidth
                    height: calendar.columnWidth
                    radius: 10
                    clip: true
                    color: selected ? calendar.selectionFill
                         : recorded && calendar.enabled && cellMouse.containsMouse ? calendar.hoverFill : "transparent"
                    border.width: recorded && !selected ? 1 : 0
                    border.color: Qt.rgba(1, 1, 1, 0.10)
                    Accessible.role: Accessible.Button
                    Accessible.ignored: !exists
                    Accessible.name: exists ? new Date(calendar.shownYear, calendar.shownMonth, day)
                                                  .toLocaleDateString(calendar.locale, "d MMMM yyyy") : ""
                    Accessible.description: recorded ? "Enregistrements disponibles" : "Aucun enregistrement"
                    Accessible.selected: selected
                    Accessible.onPressAction: calendar.pickDay(day)

                    Text {
                        anchors.centerIn: parent
                        visible: cell.exists
                        text: cell.day
                        font.pixelSize: calendar.dayFontPx
                        font.bold: cell.selected
                        color: cell.recorded ? "white" : "#8a8a8a"
                    }
                    MouseArea {
                        id: cellMouse
                        anchors.fill: parent
                        enabled: cell.exists
                        hoverEnabled: true
                        onClicked: calendar.pickDay(cell.day)
                    }
                }
            }
        }
    }
}
