#pragma once

#include <cstdint>

namespace vexa::qr {

// Smallest width and height the block rule works on (five blocks of eight pixels).
inline constexpr int kMinBlockBinariseSide = 40;

// Marks each pixel of a dense luminance plane dark (0) or light (255) by the local-average rule
// of ZXing's hybrid binariser, bit for bit: 8x8 blocks, a black point per block (half its minimum
// where the block is nearly flat, corrected from its upper and left neighbours), and a threshold
// per block from the 5x5 blocks around it; a pixel at or below its threshold is dark. Where the
// size is not a multiple of eight, the last block of a row or column overlaps its neighbour and,
// being applied later, decides the shared pixels.
// Needs width and height of at least kMinBlockBinariseSide; `out` holds width * height bytes.
void binariseBlocks(const uint8_t* luminance, int width, int height, uint8_t* out);

// The same rule one pixel at a time, as the yardstick for the vector path.
void binariseBlocksScalar(const uint8_t* luminance, int width, int height, uint8_t* out);

} // namespace vexa::qr
