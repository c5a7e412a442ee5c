.pragma library

// Arithmetic of the timeline: times are milliseconds since midnight of the
// shown day, positions pixels from the bar's left edge; w is the bar's
// width, zoom how many bar widths the day spans, offset the day's shift.

var dayLength = 86400000
var minZoom = 1.0
var maxZoom = 100.0

var rulerSteps = [60000, 120000, 300000, 600000, 900000, 1800000, 3600000, 7200000, 86400000]

function clamp(value, low, high) {
    return Math.min(Math.max(value, low), high)
}

function msToX(ms, w, zoom, offset) {
    return ms / dayLength * w * zoom + offset
}

// The time under x. The right end of the day is its last millisecond, so
// the far right reads the day's last time instead of midnight again.
function xToMs(x, w, zoom, offset) {
    const span = w * zoom
    if (!(span > 0))
        return 0
    return Math.min(Math.floor(clamp((x - offset) / span, 0, 1) * dayLength), dayLength - 1)
}

function clampOffset(offset, w, zoom) {
    if (offset > 0)
        return 0
    const low = w - w * zoom
    return offset < low ? low : offset
}

// Time between two ruler ticks: the first step at least 80 pixels wide.
function rulerStep(w, zoom, minSpacing) {
    const pixels = w * zoom
    if (!(pixels > 0))
        return 3600000
    const wanted = dayLength / (pixels / minSpacing)
    for (let i = 0; i < rulerSteps.length; ++i)
        if (rulerSteps[i] >= wanted)
            return rulerSteps[i]
    return dayLength
}

// Indexes of the ticks from first to last that stand within [left, right]
// pixels, of the ceil(day / step) ticks of the ruler.
function visibleTicks(step, w, zoom, offset, left, right) {
    const count = Math.ceil(dayLength / step)
    const span = w * zoom
    if (!(span > 0))
        return {first: 0, count: 0, total: count}
    const first = clamp(Math.ceil((left - offset) / span * dayLength / step), 0, count)
    const last = clamp(Math.floor((right - offset) / span * dayLength / step), -1, count - 1)
    return {first: first, count: Math.max(0, last - first + 1), total: count}
}

function hhmm(ms) {
    const minutes = Math.floor(ms / 60000)
    return pad2(Math.floor(minutes / 60) % 24) + ":" + pad2(minutes % 60)
}

function hhmmss(ms) {
    const seconds = Math.floor(ms / 1000)
    return pad2(Math.floor(seconds / 3600) % 24) + ":" + pad2(Math.floor(seconds / 60) % 60) + ":" + pad2(seconds % 60)
}

function pad2(n) {
    return (n < 10 ? "0" : "") + n
}

// Time of day of a "yyyyMMddHHmmss" text.
function itemTimeMs(text) {
    const s = String(text)
    return Number(s.substring(8, 10)) * 3600000 + Number(s.substring(10, 12)) * 60000 + Number(s.substring(12, 14)) * 1000
}

// Time one 96-pixel picture covers.
function previewSpan(w, zoom, slotWidth) {
    const span = w * zoom
    return span > 0 ? slotWidth / span * dayLength : 60000
}

// Slot indexes k (slot time first + k * dt) the strip shows for the range
// [from, to]: empty when the previews span no time.
function previewSlotRange(firstMs, lastMs, dt, from, to, w) {
    if (!(lastMs > firstMs) || !(w > 0) || !(dt > 0))
        return {first: 0, count: 0}
    const lastSlot = Math.floor((lastMs - firstMs) / dt + 1e-9)
    const first = Math.max(0, Math.ceil((from - dt - firstMs) / dt - 1e-9))
    const last = Math.min(lastSlot, Math.floor((to - firstMs) / dt + 1e-9))
    return {first: first, count: Math.max(0, last - first + 1)}
}

// Index of the preview nearest to t (ascending times; the earlier on a tie),
// or -1 when the nearest is a minute or more away.
function nearestPreview(times, t) {
    if (times.length === 0)
        return -1
    let low = 0
    let high = times.length - 1
    while (low < high) {
        const mid = (low + high) >> 1
        if (times[mid] < t)
            low = mid + 1
        else
            high = mid
    }
    let best = low
    if (low > 0 && Math.abs(times[low - 1] - t) <= Math.abs(times[low] - t))
        best = low - 1
    while (best > 0 && times[best - 1] === times[best])
        best--
    return Math.abs(times[best] - t) < 60000 ? best : -1
}

// New zoom after a wheel step of that vertical angle, or the old one when
// it is already at the limit in that direction.
function wheelZoom(zoom, angle) {
    const zoomIn = angle > 0
    if ((zoomIn && zoom >= maxZoom) || (!zoomIn && zoom <= minZoom))
        return zoom
    const n = (zoom - 1) / (maxZoom - 1)
    const base = 1 + Math.min(Math.abs(angle) / 500, 0.3)
    if (zoomIn)
        return Math.min(zoom * (1 + (base - 1) * (1 - n) * (1 - n)), maxZoom)
    return Math.max(zoom / base, minZoom)
}

// Offset that keeps the day fraction under x in place across a zoom change.
function offsetAround(x, w, oldZoom, newZoom, offset) {
    const r = clamp((x - offset) / (w * oldZoom), 0, 1)
    return x - r * w * newZoom
}

// Zoom and offset that show the previews' span widened by 5 % on each side,
// or null when the previews span no time.
function fitToSpan(startMs, endMs, w) {
    if (!(endMs > startMs))
        return null
    const zoom = clamp(dayLength / (1.1 * (endMs - startMs)), minZoom, maxZoom)
    const middle = (startMs + endMs) / 2
    return {zoom: zoom, offset: w / 2 - middle / dayLength * w * zoom}
}

// Segments {start, end} in ascending order with touching or overlapping
// ones joined.
function mergedRuns(segments) {
    const runs = []
    for (let i = 0; i < segments.length; ++i) {
        const s = segments[i]
        const last = runs.length > 0 ? runs[runs.length - 1] : null
        if (last && s.start <= last.end && s.start >= last.start)
            last.end = Math.max(last.end, s.end)
        else
            runs.push({start: s.start, end: s.end})
    }
    return runs
}
