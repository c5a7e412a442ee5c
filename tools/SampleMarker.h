#pragma once

// The frame marker that the sample-export generator paints into every
// picture, so that a test can tell which file and which frame it is looking
// at after decoding, scaling and display.
//
// Layout. The top band of the picture, rows [0, height / 6), is cut into
// kCells = 32 cells of equal width: cell i covers the columns
// [i * width / 32, (i + 1) * width / 32). Each cell is uniformly white (a 1)
// or black (a 0); the rest of the picture never uses pure black or white
// inside that band. Cells, left to right:
//   0        always 1  (start mark)
//   1        always 0  (start mark)
//   2..13    file number, 12 bits, most significant bit first
//   14..27   frame number, 14 bits, most significant bit first
//   28..31   check: number of 1 bits among cells 2..27, modulo 16, 4 bits,
//            most significant bit first
//
// The file number is the "file_number" of the recording in the generator's
// ground truth (counted over the whole export); the frame number is the
// entry's position in its stream of the data file, 0 for the first picture.
//
// Reading. Each cell is sampled at its centre, ((2i + 1) * width / 64,
// height / 12), as the mean of a small square whose side is a quarter of the
// cell's smaller side; a mean luma above 128 is a 1. Cells are 10 x 30 pixels
// at 320 x 180, so the marker survives lossy coding and scaling down to
// about 64 pixels of width. A picture shown with black bars around it must be
// cropped to the picture before decoding.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace samplemarker {

constexpr int kCells = 32;
constexpr int kFileBits = 12;
constexpr int kFrameBits = 14;
constexpr int kCheckBits = 4;
constexpr int kMaxFile = (1 << kFileBits) - 1;
constexpr int kMaxFrame = (1 << kFrameBits) - 1;

struct Marker
{
    int file = -1;
    int frame = -1;
    bool operator==(const Marker &) const = default;
};

// Height of the marker band of a picture of the given height.
constexpr int bandHeight(int height)
{
    return std::max(1, height / 6);
}

// Column range [first, last) of cell i.
constexpr int cellBegin(int i, int width)
{
    return i * width / kCells;
}
constexpr int cellEnd(int i, int width)
{
    return (i + 1) * width / kCells;
}

// The 32 cell values (true = white) for a file and frame number; values out
// of range are masked to their bit count.
inline std::array<bool, kCells> encode(int file, int frame)
{
    std::array<bool, kCells> cells{};
    cells[0] = true;
    cells[1] = false;
    int ones = 0;
    for (int b = 0; b < kFileBits; ++b) {
        const bool bit = (file >> (kFileBits - 1 - b)) & 1;
        cells[2 + b] = bit;
        ones += bit;
    }
    for (int b = 0; b < kFrameBits; ++b) {
        const bool bit = (frame >> (kFrameBits - 1 - b)) & 1;
        cells[2 + kFileBits + b] = bit;
        ones += bit;
    }
    const int check = ones % 16;
    for (int b = 0; b < kCheckBits; ++b)
        cells[2 + kFileBits + kFrameBits + b] = (check >> (kCheckBits - 1 - b)) & 1;
    return cells;
}

// Decodes the cell values; none when the start mark or the check is wrong.
inline std::optional<Marker> decodeCells(const std::array<bool, kCells> &cells)
{
    if (!cells[0] || cells[1])
        return std::nullopt;
    Marker m{0, 0};
    int ones = 0;
    for (int b = 0; b < kFileBits; ++b) {
        m.file = (m.file << 1) | int(cells[2 + b]);
        ones += cells[2 + b];
    }
    for (int b = 0; b < kFrameBits; ++b) {
        m.frame = (m.frame << 1) | int(cells[2 + kFileBits + b]);
        ones += cells[2 + kFileBits + b];
    }
    int check = 0;
    for (int b = 0; b < kCheckBits; ++b)
        check = (check << 1) | int(cells[2 + kFileBits + kFrameBits + b]);
    if (check != ones % 16)
        return std::nullopt;
    return m;
}

// Reads the marker of a picture through a luma sampler: luma(x, y) gives
// 0..255 for a pixel inside the picture.
template <typename LumaAt> std::optional<Marker> decodeWith(int width, int height, LumaAt luma)
{
    if (width < kCells || height < 6)
        return std::nullopt;
    const int cy = height / 12;
    const int cellW = std::max(1, width / kCells);
    const int half = std::max(0, std::min(cellW, bandHeight(height)) / 8);
    std::array<bool, kCells> cells{};
    for (int i = 0; i < kCells; ++i) {
        const int cx = (2 * i + 1) * width / (2 * kCells);
        int sum = 0;
        int n = 0;
        for (int y = std::max(0, cy - half); y <= std::min(height - 1, cy + half); ++y) {
            for (int x = std::max(0, cx - half); x <= std::min(width - 1, cx + half); ++x) {
                sum += luma(x, y);
                ++n;
            }
        }
        cells[i] = sum > 128 * n;
    }
    return decodeCells(cells);
}

// Reads the marker of a 32-bit BGRA (or RGBA, or any 4-byte layout whose
// alpha is the fourth byte) picture; stride in bytes.
inline std::optional<Marker> decodeBgra(const uint8_t *pixels, int width, int height, int stride)
{
    if (!pixels)
        return std::nullopt;
    return decodeWith(width, height, [&](int x, int y) {
        const uint8_t *p = pixels + std::ptrdiff_t(y) * stride + std::ptrdiff_t(x) * 4;
        return (int(p[0]) + int(p[1]) + int(p[2])) / 3;
    });
}

// Same for an 8-bit luma plane (the Y plane of a decoded YUV picture).
inline std::optional<Marker> decodeLuma(const uint8_t *plane, int width, int height, int stride)
{
    if (!plane)
        return std::nullopt;
    return decodeWith(width, height, [&](int x, int y) { return int(plane[std::ptrdiff_t(y) * stride + x]); });
}

} // namespace samplemarker
