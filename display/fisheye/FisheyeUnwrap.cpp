#include "display/fisheye/FisheyeUnwrap.h"

#include <emmintrin.h>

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
    s.chordPerColumn = m_chordPerColumn;
    s.degreesPerColumn = m_degreesPerColumn;
    if (m_outputWidth > 0) {
        s.chordPerColumn = float(s.chordLength) / float(m_outputWidth);
        s.degreesPerColumn = fieldOfView / float(m_outputWidth);
    }
    s.depth = int(float(s.midDistance) * 1.25f - float(s.chordLength));
    s.tiltOffset = tilt > 0 && s.depth > 0 ? int(float(s.depth) * tilt / 100.0f) : m_tiltOffset;
    useSector(s);
    m_hasSector = true;
    return m_sector;
}

void FisheyeUnwrap::useSector(const DewarpSector &sector)
{
    if (m_hasSector && sector == m_sector)
        return;
    m_sector = sector;
    m_chordPerColumn = sector.chordPerColumn;
    m_degreesPerColumn = sector.degreesPerColumn;
    m_depth = sector.depth;
    m_tiltOffset = sector.tiltOffset;
    ++m_generation;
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

// The sample of one output row along a column walking from rim (x, y) with
// the given reach, percent being the row's share of the output height. Every
// caller computes it through this one function, so that the vectorised loop
// over a row of columns and the single look-ups agree to the pixel.
struct Sample
{
    int x;
    int y;
};

inline Sample sampleOf(float rimX, float rimY, float reach, float percent, float tiltOffset, float cosine,
                       float sine)
{
    const int along = int(reach * percent * 2.0f / 100.0f + tiltOffset);
    return {int(float(along) * cosine + rimX), int(float(along) * sine + rimY)};
}

inline bool inside(Sample s, int width, int height)
{
    return bool(int(s.x >= 0) & int(s.x < width) & int(s.y >= 0) & int(s.y < height));
}

float rowPercent(int row, int outputHeight)
{
    return float(row) * 100.0f / float(outputHeight);
}

// What count neighbouring columns of one row sample, as byte offsets from
// the pixel (originX, originY) of a picture of linesize bytes a row; -1
// outside width x height. Plain arguments, so that the loop vectorises.
void rowOffsets(const float *__restrict rimX, const float *__restrict rimY, const float *__restrict reach, int count,
                float percent, float tilt, float cosine, float sine, int width, int height, int originX, int originY,
                int linesize, int32_t *__restrict out)
{
    for (int i = 0; i < count; ++i) {
        const Sample s = sampleOf(rimX[i], rimY[i], reach[i], percent, tilt, cosine, sine);
        const int32_t offset = (s.y - originY) * linesize + (s.x - originX) * 4;
        out[i] = inside(s, width, height) ? offset : -1;
    }
}

// Whether every one of the kTileColumns offsets of a tile row samples.
bool rowInside(const int32_t *offset)
{
    int32_t all = 0;
    for (int column = 0; column < FisheyeUnwrap::kTileColumns; ++column)
        all |= offset[column];
    return all >= 0;
}

} // namespace

FisheyeUnwrap::ColumnArrays FisheyeUnwrap::columnArrays() const
{
    ColumnArrays arrays;
    for (const Column &c : columns()) {
        arrays.rimX.push_back(float(c.rim.x()));
        arrays.rimY.push_back(float(c.rim.y()));
        arrays.reach.push_back(float(c.reach));
    }
    return arrays;
}

QPoint FisheyeUnwrap::sourcePointFor(int column, int row, int boundWidth, int boundHeight) const
{
    if (!m_hasSector || column < 0 || column >= m_outputWidth || row < 0 || row >= m_outputHeight)
        return QPoint(-1, -1);
    const Column c = columns()[size_t(column)];
    const Sample s = sampleOf(float(c.rim.x()), float(c.rim.y()), float(c.reach), rowPercent(row, m_outputHeight),
                              float(m_tiltOffset), m_sector.directionCos, m_sector.directionSin);
    return inside(s, std::min(boundWidth, m_sourceWidth), std::min(boundHeight, m_sourceHeight)) ? QPoint(s.x, s.y)
                                                                                                  : QPoint(-1, -1);
}

QRect FisheyeUnwrap::sampledArea(int boundWidth, int boundHeight)
{
    if (!m_hasSector || m_outputWidth < 1 || m_outputHeight < 1)
        return {};
    const AreaKey key{boundWidth, boundHeight, m_generation};
    if (key == m_areaKey)
        return m_area;
    const ColumnArrays cols = columnArrays();
    const int width = std::min(boundWidth, m_sourceWidth);
    const int height = std::min(boundHeight, m_sourceHeight);
    int left = std::numeric_limits<int>::max(), top = left, right = -1, bottom = -1;
    // A column's samples walk a straight line away from the rim, further at
    // every row, and x and y each move one way along it: the samples inside
    // the bounds are one run of rows, and the run's two ends hold the
    // column's extremes.
    for (int column = 0; column < m_outputWidth; ++column) {
        const auto sample = [&](int row) {
            return sampleOf(cols.rimX[size_t(column)], cols.rimY[size_t(column)], cols.reach[size_t(column)],
                            rowPercent(row, m_outputHeight), float(m_tiltOffset), m_sector.directionCos,
                            m_sector.directionSin);
        };
        int first = 0;
        while (first < m_outputHeight && !inside(sample(first), width, height))
            ++first;
        if (first == m_outputHeight)
            continue;
        int last = m_outputHeight - 1;
        while (!inside(sample(last), width, height))
            --last;
        for (const Sample s : {sample(first), sample(last)}) {
            left = std::min(left, s.x);
            right = std::max(right, s.x);
            top = std::min(top, s.y);
            bottom = std::max(bottom, s.y);
        }
    }
    m_area = right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
    m_areaKey = key;
    return m_area;
}

void FisheyeUnwrap::buildMapping(QPoint origin, int linesize, int boundWidth, int boundHeight)
{
    const ColumnArrays cols = columnArrays();
    const int width = std::min(boundWidth, m_sourceWidth);
    const int height = std::min(boundHeight, m_sourceHeight);
    m_offsets.resize(size_t(m_outputWidth) * size_t(m_outputHeight));
    int32_t *offset = m_offsets.data();
    // Tile by tile, in the order unwrapArea walks them.
    for (int tileRow = 0; tileRow < m_outputHeight; tileRow += kTileRows) {
        const int rows = std::min(kTileRows, m_outputHeight - tileRow);
        for (int tileColumn = 0; tileColumn < m_outputWidth; tileColumn += kTileColumns) {
            const int columns = std::min(kTileColumns, m_outputWidth - tileColumn);
            for (int row = tileRow; row < tileRow + rows; ++row, offset += columns)
                rowOffsets(cols.rimX.data() + tileColumn, cols.rimY.data() + tileColumn,
                           cols.reach.data() + tileColumn, columns, rowPercent(row, m_outputHeight),
                           float(m_tiltOffset), m_sector.directionCos, m_sector.directionSin, width, height,
                           origin.x(), origin.y(), linesize, offset);
        }
    }
    ++m_mappingBuilds;
}

void FisheyeUnwrap::unwrap(const uint8_t *source, int sourceLinesize, int boundWidth, int boundHeight,
                           uint8_t *output, int outputLinesize)
{
    if (!source || !m_hasSector || sourceLinesize < 4 * std::min(boundWidth, m_sourceWidth))
        return;
    const QRect area = sampledArea(boundWidth, boundHeight);
    if (area.isEmpty())
        return;
    unwrapArea(source + size_t(area.top()) * size_t(sourceLinesize) + size_t(area.left()) * 4, sourceLinesize, area,
               boundWidth, boundHeight, output, outputLinesize);
}

void FisheyeUnwrap::unwrapArea(const uint8_t *pixels, int linesize, QRect area, int boundWidth, int boundHeight,
                               uint8_t *output, int outputLinesize)
{
    if (!pixels || !output || !m_hasSector || m_outputWidth < 1 || m_outputHeight < 1)
        return;
    if (linesize < 4 * area.width() || outputLinesize < 4 * m_outputWidth)
        return;
    // Every sample must lie in the pixels given.
    const QRect sampled = sampledArea(boundWidth, boundHeight);
    if (sampled.isEmpty() || !area.contains(sampled))
        return;
    // Offsets are 32-bit; an area of 2 GiB or more is not unwrapped.
    if (int64_t(linesize) * area.height() > std::numeric_limits<int32_t>::max())
        return;
    const MappingKey key{linesize, boundWidth, boundHeight, area.topLeft(), m_generation};
    if (!(key == m_mappingKey) || m_offsets.size() != size_t(m_outputWidth) * size_t(m_outputHeight)) {
        buildMapping(area.topLeft(), linesize, boundWidth, boundHeight);
        m_mappingKey = key;
    }
    // The samples of a tile of neighbouring output pixels lie close together
    // in the source whatever the sector's direction, while a whole output
    // row can cross hundreds of source rows: walking tile by tile keeps the
    // source lines a tile reads in the cache.
    // A whole row of a tile is gathered into a line of its own and written
    // out with streaming stores, which do not first read the output's lines
    // into the cache only to overwrite them; a row with samples outside
    // (their pixels keep what they held) is written pixel by pixel.
    const bool streamed = (reinterpret_cast<uintptr_t>(output) % 16) == 0 && outputLinesize % 16 == 0;
    const int32_t *offset = m_offsets.data();
    alignas(16) uint32_t line[kTileColumns];
    for (int tileRow = 0; tileRow < m_outputHeight; tileRow += kTileRows) {
        const int rows = std::min(kTileRows, m_outputHeight - tileRow);
        for (int tileColumn = 0; tileColumn < m_outputWidth; tileColumn += kTileColumns) {
            const int columns = std::min(kTileColumns, m_outputWidth - tileColumn);
            for (int row = tileRow; row < tileRow + rows; ++row, offset += columns) {
                uint8_t *out = output + size_t(row) * size_t(outputLinesize) + size_t(tileColumn) * 4;
                if (streamed && columns == kTileColumns && rowInside(offset)) {
                    for (int column = 0; column < kTileColumns; ++column)
                        std::memcpy(&line[column], pixels + offset[column], 4);
                    for (int at = 0; at < kTileColumns; at += 4)
                        _mm_stream_si128(reinterpret_cast<__m128i *>(out) + at / 4,
                                         _mm_load_si128(reinterpret_cast<const __m128i *>(line + at)));
                    continue;
                }
                for (int column = 0; column < columns; ++column, out += 4) {
                    if (offset[column] >= 0)
                        std::memcpy(out, pixels + offset[column], 4);
                }
            }
        }
    }
    _mm_sfence();
}
