#include "display/fisheye/FisheyeUnwrap.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

int truncatedDistance(QPoint a, QPoint b)
{
    const int dx = a.x() - b.x();
    const int dy = a.y() - b.y();
    return int(std::sqrt(float(dx * dx + dy * dy)));
}

float radians(float degrees)
{
    return float(degrees * FisheyeUnwrap::kPiOver180);
}

} // namespace

void FisheyeUnwrap::setSizes(int sourceWidth, int sourceHeight, int outputWidth, int outputHeight)
{
    m_sourceWidth = sourceWidth;
    m_sourceHeight = sourceHeight;
    m_outputWidth = outputWidth;
    m_outputHeight = outputHeight;
    m_centre = QPoint(int(sourceWidth * 0.5), int(sourceHeight * 0.5));
    ++m_generation;
}

QPoint FisheyeUnwrap::rimPoint(float angle) const
{
    const int rx = m_sourceWidth / 2;
    const int ry = m_sourceHeight / 2;
    return QPoint(int(std::cos(angle) * float(rx) + float(m_centre.x())),
                  int(std::sin(angle) * float(ry) + float(m_centre.y())));
}

const DewarpSector &FisheyeUnwrap::computeSector(float pan, float tilt, float fieldOfView)
{
    const float half = fieldOfView * 0.5f;
    DewarpSector s;
    s.startAngleDegrees = pan - half;
    s.viewDirection = radians(pan - 180.0f);
    s.midAngle = radians(s.startAngleDegrees);
    s.firstEdgeAngle = radians(s.startAngleDegrees - half);
    s.lastEdgeAngle = radians(s.startAngleDegrees + half);
    s.firstEdge = rimPoint(s.firstEdgeAngle);
    s.mid = rimPoint(s.midAngle);
    s.midDistance = truncatedDistance(s.mid, m_centre);
    s.lastEdge = rimPoint(s.lastEdgeAngle);
    s.chordLength = truncatedDistance(s.firstEdge, s.lastEdge);
    s.directionCos = std::cos(s.viewDirection);
    s.directionSin = std::sin(s.viewDirection);
    m_sector = s;
    if (m_outputWidth > 0) {
        m_chordPerColumn = float(s.chordLength) / float(m_outputWidth);
        m_degreesPerColumn = fieldOfView / float(m_outputWidth);
    }
    m_depth = int(float(s.midDistance) * 1.25f - float(s.chordLength));
    if (tilt > 0 && m_depth > 0)
        m_tiltOffset = int(float(m_depth) * tilt / 100.0f);
    m_hasSector = true;
    ++m_generation;
    return m_sector;
}

std::vector<FisheyeUnwrap::Column> FisheyeUnwrap::columns() const
{
    std::vector<Column> result;
    if (m_outputWidth < 1)
        return result;
    result.reserve(size_t(m_outputWidth));
    const int chord = m_sector.chordLength;
    const int halfChord = chord / 2;
    float angle = m_sector.startAngleDegrees;
    for (int i = 0; i < m_outputWidth; ++i) {
        Column column;
        column.rim = rimPoint(radians(angle));
        const int m = truncatedDistance(column.rim, m_centre);
        const float along = float(i) * m_chordPerColumn;
        const int t = i < m_outputWidth / 2 ? int(float(halfChord) - along) : int(along - float(halfChord));
        // t is a distance from the chord's middle; near the middle column it
        // can come out a little below zero, which counts as its size.
        int u = m > std::abs(t) ? int(std::sqrt(float(m) * float(m) - float(t) * float(t))) : 0;
        if (2 * u > chord)
            u = halfChord;
        column.reach = u;
        result.push_back(column);
        angle += m_degreesPerColumn;
        if (angle >= 360.0f)
            angle -= 360.0f;
    }
    return result;
}

namespace {

// The sample of one output row along a column walking from rim with the given
// reach; (-1, -1) outside width x height.
QPoint sampleOf(QPoint rim, int reach, int row, int outputHeight, int tiltOffset, float cosine, float sine, int width,
                int height)
{
    const float percent = float(row) * 100.0f / float(outputHeight);
    const int along = int(float(reach) * percent * 2.0f / 100.0f + float(tiltOffset));
    const int x = int(float(along) * cosine + float(rim.x()));
    const int y = int(float(along) * sine + float(rim.y()));
    if (x < 0 || x >= width || y < 0 || y >= height)
        return QPoint(-1, -1);
    return QPoint(x, y);
}

} // namespace

QPoint FisheyeUnwrap::sourcePointFor(int column, int row, int boundWidth, int boundHeight) const
{
    if (!m_hasSector || column < 0 || column >= m_outputWidth || row < 0 || row >= m_outputHeight)
        return QPoint(-1, -1);
    const Column c = columns()[size_t(column)];
    return sampleOf(c.rim, c.reach, row, m_outputHeight, m_tiltOffset, m_sector.directionCos, m_sector.directionSin,
                    std::min(boundWidth, m_sourceWidth), std::min(boundHeight, m_sourceHeight));
}

void FisheyeUnwrap::buildMapping(int sourceLinesize, int boundWidth, int boundHeight)
{
    const std::vector<Column> cols = columns();
    const int width = std::min(boundWidth, m_sourceWidth);
    const int height = std::min(boundHeight, m_sourceHeight);
    m_offsets.assign(size_t(m_outputWidth) * size_t(m_outputHeight), -1);
    size_t index = 0;
    for (int row = 0; row < m_outputHeight; ++row) {
        for (int column = 0; column < m_outputWidth; ++column, ++index) {
            const Column &c = cols[size_t(column)];
            const QPoint p = sampleOf(c.rim, c.reach, row, m_outputHeight, m_tiltOffset, m_sector.directionCos,
                                      m_sector.directionSin, width, height);
            if (p.x() >= 0)
                m_offsets[index] = int32_t(p.y() * sourceLinesize + p.x() * 4);
        }
    }
    ++m_mappingBuilds;
}

void FisheyeUnwrap::unwrap(const uint8_t *source, int sourceLinesize, int boundWidth, int boundHeight,
                           uint8_t *output, int outputLinesize)
{
    if (!source || !output || !m_hasSector || m_outputWidth < 1 || m_outputHeight < 1)
        return;
    if (sourceLinesize < 4 * std::min(boundWidth, m_sourceWidth) || outputLinesize < 4 * m_outputWidth)
        return;
    // Offsets are 32-bit; a source of 2 GiB or more is not unwrapped.
    if (int64_t(sourceLinesize) * std::min(boundHeight, m_sourceHeight) > std::numeric_limits<int32_t>::max())
        return;
    const MappingKey key{sourceLinesize, boundWidth, boundHeight, m_generation};
    if (!(key == m_mappingKey) || m_offsets.size() != size_t(m_outputWidth) * size_t(m_outputHeight)) {
        buildMapping(sourceLinesize, boundWidth, boundHeight);
        m_mappingKey = key;
    }
    const int32_t *offset = m_offsets.data();
    for (int row = 0; row < m_outputHeight; ++row) {
        uint8_t *out = output + size_t(row) * size_t(outputLinesize);
        for (int column = 0; column < m_outputWidth; ++column, ++offset, out += 4) {
            if (*offset >= 0)
                std::memcpy(out, source + *offset, 4);
        }
    }
}
