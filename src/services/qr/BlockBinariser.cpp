#include "services/qr/BlockBinariser.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VEXA_BLOCKS_SSE2 1
#endif

namespace vexa::qr {

namespace {

constexpr int kBlock = 8;
// A block whose pixels span no more than this is taken as flat (all light or all dark).
constexpr int kMinDynamicRange = 24;

// The last block of a row or column is pulled back to end at the edge.
int blockOffset(int index, int size)
{
    return std::min(index * kBlock, size - kBlock);
}

struct Grid {
    int cols;
    int rows;
    std::vector<int> sum;
    std::vector<uint8_t> min;
    std::vector<uint8_t> max;

    Grid(int width, int height)
        : cols((width + kBlock - 1) / kBlock)
        , rows((height + kBlock - 1) / kBlock)
        , sum(size_t(cols) * rows)
        , min(sum.size())
        , max(sum.size())
    {
    }
};

void blockStatsScalar(const uint8_t* lum, int width, int height, Grid& grid)
{
    for (int by = 0; by < grid.rows; ++by) {
        const int yoff = blockOffset(by, height);
        for (int bx = 0; bx < grid.cols; ++bx) {
            const int xoff = blockOffset(bx, width);
            int sum = 0;
            uint8_t lo = 0xFF;
            uint8_t hi = 0;
            for (int y = 0; y < kBlock; ++y) {
                const uint8_t* p = lum + size_t(yoff + y) * width + xoff;
                for (int x = 0; x < kBlock; ++x) {
                    sum += p[x];
                    lo = std::min(lo, p[x]);
                    hi = std::max(hi, p[x]);
                }
            }
            const size_t i = size_t(by) * grid.cols + bx;
            grid.sum[i] = sum;
            grid.min[i] = lo;
            grid.max[i] = hi;
        }
    }
}

// Black points from the block statistics; each depends on its upper and left neighbours, so the
// order is fixed.
std::vector<int> blackPoints(const Grid& grid)
{
    std::vector<int> points(grid.sum.size());
    auto at = [&](int x, int y) {
        return points[size_t(y) * grid.cols + x];
    };
    for (int y = 0; y < grid.rows; ++y) {
        for (int x = 0; x < grid.cols; ++x) {
            const size_t i = size_t(y) * grid.cols + x;
            int average = grid.sum[i] / (kBlock * kBlock);
            if (grid.max[i] - grid.min[i] <= kMinDynamicRange) {
                // Flat: assume light background unless the neighbours say this area is dark.
                average = grid.min[i] / 2;
                if (y > 0 && x > 0) {
                    const int neighbours = (at(x, y - 1) + 2 * at(x - 1, y) + at(x - 1, y - 1)) / 4;
                    if (grid.min[i] < neighbours)
                        average = neighbours;
                }
            }
            points[i] = average;
        }
    }
    return points;
}

// Per block, the mean black point of the 5x5 blocks around it (pulled inwards at the edges).
std::vector<uint8_t> thresholds(const Grid& grid, const std::vector<int>& points)
{
    std::vector<uint8_t> result(points.size());
    std::vector<int> columnSums(size_t(grid.cols));
    for (int y = 0; y < grid.rows; ++y) {
        const int top = std::clamp(y, 2, grid.rows - 3);
        for (int x = 0; x < grid.cols; ++x) {
            int sum = 0;
            for (int dy = -2; dy <= 2; ++dy)
                sum += points[size_t(top + dy) * grid.cols + x];
            columnSums[size_t(x)] = sum;
        }
        for (int x = 0; x < grid.cols; ++x) {
            const int left = std::clamp(x, 2, grid.cols - 3);
            int sum = 0;
            for (int dx = -2; dx <= 2; ++dx)
                sum += columnSums[size_t(left + dx)];
            result[size_t(y) * grid.cols + x] = uint8_t(sum / 25);
        }
    }
    return result;
}

// Blocks in row order, so an overlapping last block overwrites what its neighbour wrote.
void applyScalar(const uint8_t* lum, int width, int height, const Grid& grid, const std::vector<uint8_t>& limits,
                 uint8_t* out)
{
    for (int by = 0; by < grid.rows; ++by) {
        const int yoff = blockOffset(by, height);
        for (int bx = 0; bx < grid.cols; ++bx) {
            const int xoff = blockOffset(bx, width);
            const uint8_t limit = limits[size_t(by) * grid.cols + bx];
            for (int y = 0; y < kBlock; ++y) {
                const size_t row = size_t(yoff + y) * width + xoff;
                for (int x = 0; x < kBlock; ++x)
                    out[row + x] = lum[row + x] <= limit ? 0 : 255;
            }
        }
    }
}

#ifdef VEXA_BLOCKS_SSE2

// Minimum (or maximum) of each 8-byte half, left in the half's lowest byte.
template <__m128i (*Op)(__m128i, __m128i)>
__m128i reduceHalves(__m128i v)
{
    v = Op(v, _mm_srli_epi64(v, 32));
    v = Op(v, _mm_srli_epi64(v, 16));
    return Op(v, _mm_srli_epi64(v, 8));
}

__m128i minBytes(__m128i a, __m128i b)
{
    return _mm_min_epu8(a, b);
}

__m128i maxBytes(__m128i a, __m128i b)
{
    return _mm_max_epu8(a, b);
}

// Statistics of the blocks in one 8-pixel-wide (single) or 16-pixel-wide (pair) column strip.
template <bool Pair>
void stripStats(const uint8_t* p, int width, Grid& grid, size_t i)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    __m128i lo = _mm_set1_epi8(char(0xFF));
    __m128i hi = zero;
    for (int y = 0; y < kBlock; ++y, p += width) {
        const __m128i v = Pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p))
                               : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        // One SAD against zero sums each 8-byte half.
        sum = _mm_add_epi64(sum, _mm_sad_epu8(v, zero));
        lo = _mm_min_epu8(lo, v);
        hi = _mm_max_epu8(hi, v);
    }
    lo = reduceHalves<minBytes>(lo);
    hi = reduceHalves<maxBytes>(hi);
    grid.sum[i] = _mm_cvtsi128_si32(sum);
    grid.min[i] = uint8_t(_mm_extract_epi16(lo, 0));
    grid.max[i] = uint8_t(_mm_extract_epi16(hi, 0));
    if (Pair) {
        grid.sum[i + 1] = _mm_extract_epi16(sum, 4);
        grid.min[i + 1] = uint8_t(_mm_extract_epi16(lo, 4));
        grid.max[i + 1] = uint8_t(_mm_extract_epi16(hi, 4));
    }
}

void blockStatsSse2(const uint8_t* lum, int width, int height, Grid& grid)
{
    // Blocks at their natural place; a pulled-back last block comes after them.
    const int natural = width / kBlock;
    for (int by = 0; by < grid.rows; ++by) {
        const uint8_t* top = lum + size_t(blockOffset(by, height)) * width;
        const size_t first = size_t(by) * grid.cols;
        int bx = 0;
        for (; bx + 2 <= natural; bx += 2)
            stripStats<true>(top + bx * kBlock, width, grid, first + bx);
        for (; bx < grid.cols; ++bx)
            stripStats<false>(top + blockOffset(bx, width), width, grid, first + bx);
    }
}

// Dark (0) where the pixel is at or below its limit, light (255) elsewhere, 16 or 8 at a time.
template <bool Wide>
void thresholdRun(const uint8_t* src, const uint8_t* limits, uint8_t* dst)
{
    const __m128i v = Wide ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(src))
                           : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
    const __m128i limit = Wide ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(limits))
                               : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(limits));
    // max(v, limit) == limit exactly where v <= limit.
    const __m128i light = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, limit), limit), _mm_set1_epi8(char(0xFF)));
    if (Wide)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), light);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), light);
}

void applySse2(const uint8_t* lum, int width, int height, const Grid& grid, const std::vector<uint8_t>& limits,
               uint8_t* out)
{
    const int natural = width / kBlock;
    const int naturalWidth = natural * kBlock;
    // Each block's limit repeated across its eight columns, so a pixel row meets its limits
    // byte for byte; the pulled-back last block's limit follows at the end.
    std::vector<uint8_t> rowLimits(size_t(naturalWidth) + kBlock);
    for (int by = 0; by < grid.rows; ++by) {
        const uint8_t* blockLimits = limits.data() + size_t(by) * grid.cols;
        for (int bx = 0; bx < grid.cols; ++bx)
            std::fill_n(rowLimits.begin() + std::min(bx, natural) * kBlock, kBlock, blockLimits[bx]);
        const int yoff = blockOffset(by, height);
        for (int y = yoff; y < yoff + kBlock; ++y) {
            const uint8_t* src = lum + size_t(y) * width;
            uint8_t* dst = out + size_t(y) * width;
            int x = 0;
            for (; x + 16 <= naturalWidth; x += 16)
                thresholdRun<true>(src + x, rowLimits.data() + x, dst + x);
            if (x < naturalWidth)
                thresholdRun<false>(src + x, rowLimits.data() + x, dst + x);
            if (naturalWidth < width)
                thresholdRun<false>(src + width - kBlock, rowLimits.data() + naturalWidth, dst + width - kBlock);
        }
    }
}

#endif

} // namespace

void binariseBlocksScalar(const uint8_t* luminance, int width, int height, uint8_t* out)
{
    Grid grid(width, height);
    blockStatsScalar(luminance, width, height, grid);
    applyScalar(luminance, width, height, grid, thresholds(grid, blackPoints(grid)), out);
}

void binariseBlocks(const uint8_t* luminance, int width, int height, uint8_t* out)
{
#ifdef VEXA_BLOCKS_SSE2
    Grid grid(width, height);
    blockStatsSse2(luminance, width, height, grid);
    applySse2(luminance, width, height, grid, thresholds(grid, blackPoints(grid)), out);
#else
    binariseBlocksScalar(luminance, width, height, out);
#endif
}

} // namespace vexa::qr
