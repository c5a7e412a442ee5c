#pragma once

#include "display/fisheye/DewarpSector.h"

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <vector>

// Unwraps a sector of a circular fisheye picture into a flat picture: the
// geometry of the sector for a pan, tilt and field of view, and the
// resampling of a BGRA source into a BGRA output by nearest sample.
//
// Each output column i starts on the rim at the angle start + i x (field of
// view / output width) and walks, one sample per output row, along the view
// direction (the pan turned half a circle) into the picture; the walk is the
// longer the nearer the column is to the middle of the chord between the two
// edge points, and the tilt moves its first sample away from the rim. A
// sample outside the source leaves its output pixel as it was.
//
// The mapping from output pixels to source bytes is kept between frames and
// built again only when the angles, sizes, source line size or the part of
// the source given change. The samples of a sector fill only part of the
// source: sampledArea says which, so that a caller converts only that part
// and unwraps it with unwrapArea.
//
// Pure arithmetic on the caller's buffers; one object per view, used from one
// thread at a time.
class FisheyeUnwrap
{
public:
    static constexpr double kPiOver180 = 0.017453292519943295;
    // Output tiles the gather walks one after another: their samples lie
    // near each other in the source.
    static constexpr int kTileColumns = 32;
    static constexpr int kTileRows = 8;

    // Source and output picture sizes; the centre is the source's middle.
    void setSizes(int sourceWidth, int sourceHeight, int outputWidth, int outputHeight);

    // Computes the sector for pan and field of view in degrees and tilt in
    // percent (tilt and depth give the tilt offset, which keeps its previous
    // value when either is not positive).
    const DewarpSector &computeSector(float pan, float tilt, float fieldOfView);

    // Walks this sector, with the per-column values it carries, from now on
    // (the sector in use again changes nothing).
    void useSector(const DewarpSector &sector);

    // Rim point of the source circle (an ellipse for a non-square source) at
    // an angle in radians.
    QPoint rimPoint(float radians) const;

    // Fills output (outputWidth x outputHeight BGRA, outputLinesize bytes a
    // row) from source (BGRA, sourceLinesize bytes a row). Samples are taken
    // only inside both boundWidth x boundHeight and the source size set
    // here, so a frame smaller than announced is never read past its end.
    // Nothing is written before computeSector has run once.
    void unwrap(const uint8_t *source, int sourceLinesize, int boundWidth, int boundHeight, uint8_t *output,
                int outputLinesize);

    // The smallest rectangle of the source that holds every sample inside
    // boundWidth x boundHeight and the source size; empty when no sample
    // lies inside (or before computeSector has run).
    QRect sampledArea(int boundWidth, int boundHeight);

    // unwrap from a part of the source only: pixels (linesize bytes a row)
    // hold the source's rectangle `area`, which must contain sampledArea of
    // the same bounds; otherwise nothing is written.
    void unwrapArea(const uint8_t *pixels, int linesize, QRect area, int boundWidth, int boundHeight,
                    uint8_t *output, int outputLinesize);

    // Source pixel that output pixel (column, row) samples, or (-1, -1) when
    // that sample lies outside the bounds, by the same rule as unwrap.
    QPoint sourcePointFor(int column, int row, int boundWidth, int boundHeight) const;

    const DewarpSector &sector() const { return m_sector; }
    int sourceWidth() const { return m_sourceWidth; }
    int sourceHeight() const { return m_sourceHeight; }
    int outputWidth() const { return m_outputWidth; }
    int outputHeight() const { return m_outputHeight; }
    QPoint centre() const { return m_centre; }
    float degreesPerColumn() const { return m_degreesPerColumn; }
    float chordPerColumn() const { return m_chordPerColumn; }
    int tiltOffset() const { return m_tiltOffset; }
    int depth() const { return m_depth; }
    bool hasSector() const { return m_hasSector; }
    // How many times the pixel mapping was built; stays while the angles,
    // sizes and line size stay.
    int mappingBuilds() const { return m_mappingBuilds; }

private:
    struct Column
    {
        QPoint rim;
        int reach = 0;
    };
    std::vector<Column> columns() const;
    // The columns as three arrays, for the loops that walk many at once.
    struct ColumnArrays
    {
        std::vector<float> rimX;
        std::vector<float> rimY;
        std::vector<float> reach;
    };
    ColumnArrays columnArrays() const;
    // Offsets from the area's top-left pixel, tile by tile.
    void buildMapping(QPoint origin, int linesize, int boundWidth, int boundHeight);


    int m_sourceWidth = 0;
    int m_sourceHeight = 0;
    int m_outputWidth = 0;
    int m_outputHeight = 0;
    QPoint m_centre;
    float m_degreesPerColumn = 0;
    float m_chordPerColumn = 0;
    int m_tiltOffset = 0;
    int m_depth = 0;
    DewarpSector m_sector;
    bool m_hasSector = false;

    // Byte offset from the area's top-left pixel for each output pixel, tile
    // by tile (kTileColumns x kTileRows, row by row inside a tile); -1 keeps
    // the output pixel. Valid for the key below.
    std::vector<int32_t> m_offsets;
    struct MappingKey
    {
        int linesize = -1;
        int boundWidth = -1;
        int boundHeight = -1;
        QPoint origin{-1, -1};
        int generation = -1;
        bool operator==(const MappingKey &) const = default;
    } m_mappingKey;
    // sampledArea's last answer, for its key.
    QRect m_area;
    struct AreaKey
    {
        int boundWidth = -1;
        int boundHeight = -1;
        int generation = -1;
        bool operator==(const AreaKey &) const = default;
    } m_areaKey;
    // Changes whenever the sector or the sizes change.
    int m_generation = 0;
    int m_mappingBuilds = 0;
};
