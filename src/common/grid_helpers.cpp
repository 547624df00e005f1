#include "common/grid_helpers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Extrema of one 2D grid, rows in order and columns in order, seeded with the
// first cell; only a strictly better value replaces the running one.
template <typename T, typename Better>
T extremum2d(const std::vector<std::vector<T>>& g, Better better)
{
    T v = g[0][0];
    const size_t rows = g.size();
    const size_t cols = g[0].size();
    for (size_t i = 0; i < rows; ++i) {
        const T* row = g[i].data();
        for (size_t j = 0; j < cols; ++j)
            if (better(row[j], v))
                v = row[j];
    }
    return v;
}

// Same over a cube: every level with the row count of level 0 and the column
// count of its own first row.
template <typename T, typename Better>
T extremum3d(const std::vector<std::vector<std::vector<T>>>& g, Better better)
{
    T v = g[0][0][0];
    const size_t rows = g[0].size();
    for (const auto& level : g) {
        const size_t cols = level[0].size();
        for (size_t i = 0; i < rows; ++i) {
            const T* row = level[i].data();
            for (size_t j = 0; j < cols; ++j)
                if (better(row[j], v))
                    v = row[j];
        }
    }
    return v;
}

struct Greater {
    template <typename T> bool operator()(T a, T b) const { return a > b; }
};
struct Less {
    template <typename T> bool operator()(T a, T b) const { return a < b; }
};

template <typename T>
double mean2d(const std::vector<std::vector<T>>& g)
{
    const size_t rows = g.size();
    const size_t cols = g[0].size();
    double sum = 0.0;
    for (size_t i = 0; i < rows; ++i) {
        const T* row = g[i].data();
        for (size_t j = 0; j < cols; ++j)
            sum += static_cast<double>(row[j]);
    }
    return sum / (static_cast<double>(rows) * static_cast<double>(cols));
}

// True when a and b can be combined cell by cell.
bool same_shape(const field2D& a, const field2D& b)
{
    return !a.empty() && a.size() == b.size() && a[0].size() == b[0].size();
}

} // namespace

float grid_max(const vector2D& grid) { return extremum2d(grid, Greater()); }
float grid_max(const vector3D& grid) { return extremum3d(grid, Greater()); }
double grid_max(const field2D& grid) { return extremum2d(grid, Greater()); }
double grid_max(const field3D& grid) { return extremum3d(grid, Greater()); }

float grid_min(const vector2D& grid) { return extremum2d(grid, Less()); }
float grid_min(const vector3D& grid) { return extremum3d(grid, Less()); }
double grid_min(const field2D& grid) { return extremum2d(grid, Less()); }
double grid_min(const field3D& grid) { return extremum3d(grid, Less()); }

std::pair<double, double> finite_range(const vector3D& grid)
{
    bool any = false;
    float lo = 0, hi = 0;
    for (const auto& level : grid)
        for (const auto& row : level)
            for (const data_type v : row) {
                if (!std::isfinite(v))
                    continue;
                if (!any) {
                    lo = hi = v;
                    any = true;
                } else if (v < lo) {
                    lo = v;
                } else if (v > hi) {
                    hi = v;
                }
            }
    return {double(lo), double(hi)};
}

double vector_max(const std::vector<double>& v)
{
    double m = v[0];
    for (double x : v)
        if (x > m)
            m = x;
    return m;
}

double vector_min(const std::vector<double>& v)
{
    double m = v[0];
    for (double x : v)
        if (x < m)
            m = x;
    return m;
}

float grid_abs_max(const vector3D& grid)
{
    const float mx = grid_max(grid);
    const float mn = grid_min(grid);
    return std::fabs(mn) > mx ? std::fabs(mn) : mx;
}

double grid_mean(const vector2D& grid) { return mean2d(grid); }
double grid_mean(const field2D& grid) { return mean2d(grid); }

namespace {

// The sums of the data nodes of K grids side by side into sums[0 .. K), and
// the count of those nodes in grids[0]. Row by row, without a branch per
// node: a blank node adds +0.0, which leaves a sum as it was to the bit (it
// starts at +0.0, so it is never -0.0); each grid's data nodes are summed
// in row order, as one grid alone would be. Rows shorter than grids[0]'s
// are read as far as they reach.
template <std::size_t K>
long long data_sums(const field2D* const* grids, const node_mask& blanks, double* sums)
{
    double s[K] = {};
    long long n = 0;
    const field2D& first = *grids[0];
    for (std::size_t i = 0; i < first.size(); ++i) {
        const double* v[K];
        std::size_t columns = first[i].size();
        for (std::size_t g = 0; g < K; ++g) {
            v[g] = (*grids[g])[i].data();
            columns = std::min(columns, (*grids[g])[i].size());
        }
        const unsigned char* b = i < blanks.size() ? blanks[i].data() : nullptr;
        const std::size_t marked = b ? std::min(blanks[i].size(), columns) : 0;
        std::size_t blank = 0;
        // The grids' loops unrolled, so that the sums stay in registers.
        for (std::size_t j = 0; j < marked; ++j) {
            const bool out = b[j] != 0;
#pragma GCC unroll 8
            for (std::size_t g = 0; g < K; ++g)
                s[g] += out ? 0.0 : v[g][j];
            blank += out ? 1 : 0;
        }
        for (std::size_t j = marked; j < columns; ++j)
#pragma GCC unroll 8
            for (std::size_t g = 0; g < K; ++g)
                s[g] += v[g][j];
        n += static_cast<long long>(columns - blank);
    }
    for (std::size_t g = 0; g < K; ++g)
        sums[g] = s[g];
    return n;
}

double mean_of_sum(double sum, long long n)
{
    return n > 0 ? sum / static_cast<double>(n) : std::numeric_limits<double>::quiet_NaN();
}

bool same_rows(const field2D& a, const field2D& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].size() != b[i].size())
            return false;
    return true;
}

} // namespace

double data_mean(const field2D& grid, const node_mask& blanks)
{
    const field2D* g = &grid;
    double sum = 0;
    const long long n = data_sums<1>(&g, blanks, &sum);
    return mean_of_sum(sum, n);
}

std::vector<double> data_means(const std::vector<const field2D*>& grids, const node_mask& blanks)
{
    std::vector<double> means(grids.size());
    std::size_t g = 0;
    // Up to eight at a time while the grids have one shape.
    while (g < grids.size()) {
        std::size_t k = std::min<std::size_t>(8, grids.size() - g);
        for (std::size_t m = 1; m < k; ++m)
            if (!same_rows(*grids[g], *grids[g + m])) {
                k = m;
                break;
            }
        double sums[8] = {};
        long long n = 0;
        switch (k) {
        case 8: n = data_sums<8>(&grids[g], blanks, sums); break;
        case 7: n = data_sums<7>(&grids[g], blanks, sums); break;
        case 6: n = data_sums<6>(&grids[g], blanks, sums); break;
        case 5: n = data_sums<5>(&grids[g], blanks, sums); break;
        case 4: n = data_sums<4>(&grids[g], blanks, sums); break;
        case 3: n = data_sums<3>(&grids[g], blanks, sums); break;
        case 2: n = data_sums<2>(&grids[g], blanks, sums); break;
        default: n = data_sums<1>(&grids[g], blanks, sums); break;
        }
        for (std::size_t m = 0; m < k; ++m)
            means[g + m] = mean_of_sum(sums[m], n);
        g += k;
    }
    return means;
}

DataRange data_range(const field2D& grid, const node_mask& blanks)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    DataRange r{nan, nan};
    bool any = false;
    for (std::size_t i = 0; i < grid.size(); ++i)
        for (std::size_t j = 0; j < grid[i].size(); ++j) {
            const double v = grid[i][j];
            if (node_is_blank(blanks, i, j) || std::isnan(v))
                continue;
            if (!any) {
                r = {v, v};
                any = true;
            } else {
                r.min = std::min(r.min, v);
                r.max = std::max(r.max, v);
            }
        }
    return r;
}

long long blank_count(const node_mask& blanks)
{
    long long n = 0;
    for (const auto& row : blanks)
        for (unsigned char b : row)
            n += b ? 1 : 0;
    return n;
}

double grid_max_deviation(const vector3D& grid)
{
    double v = static_cast<double>(grid_max(grid[0])) - grid_mean(grid[0]);
    for (const vector2D& level : grid) {
        const double mean = grid_mean(level);
        const double d1 = static_cast<double>(grid_max(level)) - mean;
        const double d2 = mean - static_cast<double>(grid_min(level));
        if (d1 > v)
            v = d1;
        else if (d2 > v)
            v = d2;
    }
    return v;
}

double grid_max_layer_range(const vector3D& grid)
{
    double v = static_cast<double>(grid_max(grid[0])) - static_cast<double>(grid_min(grid[0]));
    for (const vector2D& level : grid) {
        const double r = static_cast<double>(grid_max(level)) - static_cast<double>(grid_min(level));
        if (r > v)
            v = r;
    }
    return v;
}

void grid_scale(vector3D& grid, double factor)
{
    if (grid.empty())
        return;
    const size_t rows = grid[0].size();
    for (vector2D& level : grid) {
        if (level.empty())
            continue;
        const size_t cols = level[0].size();
        for (size_t i = 0; i < rows && i < level.size(); ++i) {
            auto& row = level[i];
            const size_t n = std::min(cols, row.size());
            for (size_t j = 0; j < n; ++j)
                row[j] = static_cast<float>(static_cast<double>(row[j]) * factor);
        }
    }
}

void grid_add_scalar(vector2D& grid, double value)
{
    if (grid.empty())
        return;
    const size_t cols = grid[0].size();
    for (auto& row : grid) {
        const size_t n = std::min(cols, row.size());
        for (size_t j = 0; j < n; ++j)
            row[j] = static_cast<float>(static_cast<double>(row[j]) + value);
    }
}

void grid_add_scalar(field2D& grid, double value)
{
    if (grid.empty())
        return;
    const size_t cols = grid[0].size();
    for (auto& row : grid) {
        const size_t n = std::min(cols, row.size());
        for (size_t j = 0; j < n; ++j)
            row[j] += value;
    }
}

namespace {

// Whether a row may hold a value that is not a finite number: false only
// when every value is finite. Where SSE2 is at hand the exponent bits of
// four floats (two doubles) are tested at a time without a branch per
// value, so that a finite row (nearly every row of a model) is passed at
// the speed of memory.
template <typename T>
bool row_may_hold_non_finite(const std::vector<T>& row)
{
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);
    std::size_t j = 0;
#ifdef __SSE2__
    // A value is not finite when all its exponent bits are set: tested in
    // each 32-bit lane, for a double in its upper lane only (`lanes` leaves
    // the lower lane's result out).
    const __m128i exponent = std::is_same_v<T, float> ? _mm_set1_epi32(0x7f800000)
                                                      : _mm_set_epi32(0x7ff00000, 0, 0x7ff00000, 0);
    const int lanes = std::is_same_v<T, float> ? 0xffff : 0xf0f0;
    constexpr std::size_t per_vector = 16 / sizeof(T);
    __m128i all_set = _mm_setzero_si128();
    for (; j + per_vector <= row.size(); j += per_vector) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.data() + j));
        all_set = _mm_or_si128(all_set, _mm_cmpeq_epi32(_mm_and_si128(v, exponent), exponent));
    }
    if ((_mm_movemask_epi8(all_set) & lanes) != 0)
        return true;
#endif
    for (; j < row.size(); ++j)
        if (!std::isfinite(row[j]))
            return true;
    return false;
}

template <typename Row>
void count_non_finite(const std::vector<Row>& rows, int level, NonFiniteCells& out)
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!row_may_hold_non_finite(rows[i]))
            continue;
        for (std::size_t j = 0; j < rows[i].size(); ++j)
            if (!std::isfinite(rows[i][j]) && out.count++ == 0) {
                out.level = level;
                out.row = static_cast<int>(i);
                out.column = static_cast<int>(j);
            }
    }
}

}  // namespace

bool fits_cell(double value)
{
    return std::isfinite(value) && std::isfinite(static_cast<data_type>(value));
}

NonFiniteCells non_finite_cells(const vector3D& grid)
{
    NonFiniteCells out;
    for (std::size_t k = 0; k < grid.size(); ++k)
        count_non_finite(grid[k], static_cast<int>(k), out);
    return out;
}

NonFiniteCells non_finite_cells(const field2D& grid)
{
    NonFiniteCells out;
    count_non_finite(grid, -1, out);
    return out;
}

void grid_subtract(field2D& a, const field2D& b)
{
    if (!same_shape(a, b))
        return;
    const size_t cols = a[0].size();
    for (size_t i = 0; i < a.size(); ++i) {
        const size_t n = std::min({cols, a[i].size(), b[i].size()});
        for (size_t j = 0; j < n; ++j)
            a[i][j] -= b[i][j];
    }
}

void grid_add(field2D& a, const field2D& b)
{
    if (!same_shape(a, b))
        return;
    const size_t cols = a[0].size();
    for (size_t i = 0; i < a.size(); ++i) {
        const size_t n = std::min({cols, a[i].size(), b[i].size()});
        for (size_t j = 0; j < n; ++j)
            a[i][j] += b[i][j];
    }
}

long long elapsed_clock_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void print_elapsed_ms(long long start_ns)
{
    std::cerr << (elapsed_clock_ns() - start_ns) / 1000000 << " ms" << std::endl;
}
