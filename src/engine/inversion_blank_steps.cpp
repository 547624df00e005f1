// The gradient steps of the 3D inversion on a field with blank nodes: the
// residual over the data nodes, the steps formed on sums (see below), and
// the blank mask padded as the field is. The steps of a field without
// blanks are engine/inversion_steps.cpp.
#include "engine/inversion_core.h"

#include "common/grid_geometry.h"
#include "common/grid_helpers.h"
#include "engine/fft.h"
#include "engine/inversion_kernels.h"
#include "engine/parallel.h"
#include "engine/target_clones.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

using namespace inversion_core;

namespace inversion_core {

// The residual of a predicted field over the data nodes: predicted -
// observed, its mean over the data nodes removed, 0 at the blank nodes.
// `field` becomes the residual in place; returns the count of data nodes.
// The residual's rows summed, kept per row so that the mean they give, the
// rows' in order, does not depend on the thread count.
struct RowSums
{
    std::vector<double> sum;
    std::vector<long long> count;
    explicit RowSums(std::size_t rows) : sum(rows, 0.0), count(rows, 0) {}

    // Row i of `field` minus the observed row at the data nodes; its sum and
    // count there kept.
    void subtract(field2D& field, const field2D& observed, const node_mask& blank, std::size_t i)
    {
        double s = 0;
        long long n = 0;
        for (std::size_t j = 0; j < field[i].size(); ++j) {
            if (node_is_blank(blank, i, j))
                continue;
            field[i][j] -= observed[i][j];
            s += field[i][j];
            ++n;
        }
        sum[i] = s;
        count[i] = n;
    }
    // The mean over the data nodes; their count into *nodes.
    double mean(long long* nodes = nullptr) const
    {
        double s = 0;
        long long n = 0;
        for (std::size_t i = 0; i < sum.size(); ++i) {
            s += sum[i];
            n += count[i];
        }
        if (nodes)
            *nodes = n;
        return n > 0 ? s / static_cast<double>(n) : 0.0;
    }
};

long long data_residual(field2D& field, const field2D& observed, const node_mask& blank, int thread_count)
{
    const std::size_t rows = field.size();
    RowSums sums(rows);
    run_split(rows, thread_count, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t i = i0; i < i1; ++i)
            sums.subtract(field, observed, blank, i);
    });
    long long n = 0;
    const double mean = sums.mean(&n);
    run_split(rows, thread_count, [&](std::size_t i0, std::size_t i1) {
        for (std::size_t i = i0; i < i1; ++i)
            for (std::size_t j = 0; j < field[i].size(); ++j)
                field[i][j] = node_is_blank(blank, i, j) ? 0.0 : field[i][j] - mean;
    });
    return n;
}

} // namespace inversion_core

namespace {

// The steps that leave the blank nodes out (see BlankNodes) need the
// predicted field in the space domain at every step, so they cannot run a
// few wavenumbers at a time through all steps as gradient_steps does. They
// are linear in the model, though: a step moves level l by -w_l * O_l * D,
// D the misfit spectrum of the step, so after the steps of a run
//     m_l = m_l(start) - w_l * O_l * (D_1 + D_2 + ...),
// and it moves the predicted spectrum P = sum_l O_l * m_l by -G * D with
// the gain G = sum_l w_l * O_l^2. One pass over the operator and the model
// forms P and G, each step then costs two transforms of one grid and the
// residual, and one more pass moves the model by the summed spectra.

// A grid of doubles whose rows start on cache lines (64 bytes) and fill
// whole lines, so that workers splitting its rows never write to one line.
// Its values are not set.
class LineGrid
{
public:
    static constexpr std::size_t line = 64 / sizeof(double);

    LineGrid(std::size_t rows, std::size_t cols) : stride_((cols + line - 1) / line * line), rows_(rows)
    {
        store_.reset(new double[rows * stride_ + line]);
        double* base = first_line(store_.get());
        for (std::size_t r = 0; r < rows; ++r)
            rows_[r] = base + r * stride_;
    }
    LineGrid(const LineGrid&) = delete;
    LineGrid& operator=(const LineGrid&) = delete;

    double* operator[](std::size_t r) { return rows_[r]; }
    const double* operator[](std::size_t r) const { return rows_[r]; }
    // Every row's start, for the transforms that take rows by pointer.
    double* const* rows() { return rows_.data(); }
    const double* const* rows() const { return rows_.data(); }

    // The first double of p .. p + line - 1 that starts a line (storage
    // from new, and a vector's, is aligned to at least a double).
    static double* first_line(double* p)
    {
        const std::size_t at = reinterpret_cast<std::uintptr_t>(p) % 64;
        return p + (at ? (64 - at) / sizeof(double) : 0);
    }

private:
    std::size_t stride_;
    std::vector<double*> rows_;
    std::unique_ptr<double[]> store_;  // not initialized
};

// The half grids the steps work on (the predicted spectrum, the gain, the
// indicator's spectrum, the summed step spectra and the step's grid h), in
// blocks of columns: block k holds columns [bounds[k], bounds[k + 1]) of
// every row of every plane, plane after plane and row after row, its rows
// on whole cache lines. The worker of a chunk of columns finds all it reads
// and writes in a step in one run of memory that no other worker touches
// then: the neighbouring lines a processor fetches along with the ones it
// reads (a row-major grid's next columns, another worker's) are its own,
// and never have to be taken back from another cache before that worker
// writes them. What the workers hand each other at every stage (the rows
// of h) is read and written in runs of each block. Besides them, one
// whole-row plane (every row on whole lines) where the first pass sums the
// gain of its rows whole before spreading them over the blocks.
// The planes' storage, kept for the calling thread between calls of the
// same size: a run makes a call an iteration, and fresh pages cost more
// than the steps' work on them. inversion_release_work lets it go.
struct KeptPlanes
{
    std::unique_ptr<double[]> data;
    std::size_t size = 0;
};

KeptPlanes& kept_planes()
{
    thread_local KeptPlanes kept;
    return kept;
}

// `count` doubles of the kept storage (its values are not set).
double* plane_storage(std::size_t count)
{
    KeptPlanes& kept = kept_planes();
    if (kept.size != count) {
        kept.data.reset();
        kept.size = 0;
        kept.data.reset(new double[count]);
        kept.size = count;
    }
    return kept.data.get();
}

class ColumnPlanes
{
public:
    enum Plane { p_re, p_im, gain, m_re, m_im, s_re, s_im, h_re, h_im, count };

    ColumnPlanes(std::size_t rows, const std::vector<std::size_t>& bounds) : bounds_(bounds), rows_count_(rows)
    {
        const std::size_t blocks = bounds.size() - 1;
        const std::size_t whole = lines(bounds.back());
        std::size_t size = rows * whole;
        for (std::size_t k = 0; k < blocks; ++k)
            size += count * rows * padded(k);
        double* next = LineGrid::first_line(plane_storage(size + LineGrid::line));
        rows_.resize(blocks * count);
        for (std::size_t k = 0; k < blocks; ++k)
            for (std::size_t q = 0; q < count; ++q) {
                std::vector<double*>& at = rows_[k * count + q];
                at.resize(rows);
                for (std::size_t r = 0; r < rows; ++r, next += padded(k))
                    at[r] = next;
            }
        for (std::size_t r = 0; r < rows; ++r, next += whole)
            whole_.push_back(next);
    }
    ColumnPlanes(const ColumnPlanes&) = delete;
    ColumnPlanes& operator=(const ColumnPlanes&) = delete;

    // Row r of plane q in block k (its first value is column bounds[k]).
    double* row(Plane q, std::size_t k, std::size_t r) { return rows_[k * count + q][r]; }
    // Every row's start of plane q in block k.
    double* const* rows(Plane q, std::size_t k) { return rows_[k * count + q].data(); }
    // Columns [0, bounds.back()) of row r of plane q: the row itself when
    // there is one block, else gathered into `scratch`.
    const double* read_row(Plane q, std::size_t r, double* scratch) const
    {
        if (blocks() == 1)
            return rows_[q][r];
        copy_row(q, r, scratch);
        return scratch;
    }
    // The same always copied into `to`.
    void copy_row(Plane q, std::size_t r, double* to) const
    {
        for (std::size_t k = 0; k < blocks(); ++k) {
            const double* from = rows_[k * count + q][r];
            std::copy(from, from + (bounds_[k + 1] - bounds_[k]), to + bounds_[k]);
        }
    }
    // Where row r of plane q is to be written whole: the row itself when
    // there is one block, else `scratch`, which put_row then spreads over the
    // blocks.
    double* write_row(Plane q, std::size_t r, double* scratch) { return blocks() == 1 ? rows_[q][r] : scratch; }
    void put_row(Plane q, std::size_t r, const double* written)
    {
        if (blocks() == 1 && written == rows_[q][r])
            return;
        for (std::size_t k = 0; k < blocks(); ++k)
            std::copy(written + bounds_[k], written + bounds_[k + 1], rows_[k * count + q][r]);
    }
    // Row r of the whole-row plane, columns [0, bounds.back()).
    double* whole_row(std::size_t r) { return whole_[r]; }
    // Plane q of block k set to 0.
    void clear(Plane q, std::size_t k)
    {
        const std::size_t width = bounds_[k + 1] - bounds_[k];
        for (std::size_t r = 0; r < rows_count_; ++r)
            std::fill(row(q, k, r), row(q, k, r) + width, 0.0);
    }

private:
    std::size_t blocks() const { return bounds_.size() - 1; }
    // n doubles rounded up to whole lines.
    static std::size_t lines(std::size_t n) { return (n + LineGrid::line - 1) / LineGrid::line * LineGrid::line; }
    std::size_t padded(std::size_t k) const { return lines(bounds_[k + 1] - bounds_[k]); }

    std::vector<std::size_t> bounds_;
    std::size_t rows_count_;
    std::vector<std::vector<double*>> rows_;  // [k * count + q][r], in the kept storage
    std::vector<double*> whole_;              // [r], in the kept storage
};

// Rows of the passes over the model taken together: each level is read for
// all of them in one run (long runs of memory for the prefetchers), while
// their sums, `grids` half rows of doubles a row, stay in the second-level
// cache (half a megabyte of them).
std::size_t pass_block_rows(std::size_t half, std::size_t grids)
{
    constexpr double budget = 512.0 * 1024.0;
    return std::max<std::size_t>(8, static_cast<std::size_t>(budget / (double(grids) * double(half) * 8.0)));
}

// The cache lines of [p, p + bytes) asked for ahead of their use, to be
// written when `write`.
__attribute__((always_inline)) inline void fetch_ahead(const void* p, std::size_t bytes, bool write)
{
    const char* const end = static_cast<const char*>(p) + bytes;
    const char* line = reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(63));
    for (; line < end; line += 64) {
        if (write)
            __builtin_prefetch(line, 1, 3);
        else
            __builtin_prefetch(line, 0, 3);
    }
}

// work(l, r) for every level l and row r in [r0, r1), `block` rows at a
// time (pass_block_rows): within a block the levels in order, each for all
// the block's rows, so that a row's sums take the levels in order. Every
// row of a level is its own run of memory, and a worker's block may be only
// a few dozen rows: the processor's own prefetchers start over at each run
// and lose much of the time at its first lines. So ahead(l', r') is called
// for the row kAheadRows further on in this order (the next level's first
// rows at the end of a block), for the work to fetch what that row reads.
// Inlined into the cloned passes with the work, so that it runs on their
// instructions.
constexpr std::size_t kAheadRows = 2;

template <typename Work, typename Ahead>
__attribute__((always_inline)) inline void level_rows_by_blocks(std::size_t levels, std::size_t r0, std::size_t r1,
                                                                std::size_t block, const Work& work,
                                                                const Ahead& ahead)
{
    for (std::size_t b0 = r0; b0 < r1; b0 += block) {
        const std::size_t b1 = std::min(b0 + block, r1);
        const std::size_t n = b1 - b0, d = std::min(kAheadRows, n);
        for (std::size_t l = 0; l < levels; ++l)
            for (std::size_t r = b0; r < b1; ++r) {
                if (r + d < b1)
                    ahead(l, r + d);
                else if (l + 1 < levels)
                    ahead(l + 1, r + d - n);
                work(l, r);
            }
    }
}

// Rows [r0, r1) of every level with a non-zero weight moved by -w * O * S
// (computed in double, rounded to float), S the summed misfit spectra
// (planes s_re and s_im, read a block of columns at a time), and in the
// same pass the moved model's predicted half spectrum into rows p_re[r],
// p_im[r] (as accumulate_half_rows, to the bit), pass_block_rows rows at a
// time. Cloned as step_block.
TOLMERA_TARGET_CLONES("avx512f", "avx2", "default") void move_and_predict_rows(
    const EffectsOperator& op, vector3D& re, vector3D& im, const double* w, std::size_t levels,
    ColumnPlanes& g, const std::vector<std::size_t>& bounds, double* const* p_re, double* const* p_im,
    std::size_t r0, std::size_t r1)
{
    const std::size_t half = bounds.back();
    for (std::size_t r = r0; r < r1; ++r) {
        std::fill(p_re[r], p_re[r] + half, 0.0);
        std::fill(p_im[r], p_im[r] + half, 0.0);
    }
    level_rows_by_blocks(levels, r0, r1, pass_block_rows(half, 2),
                         [&](std::size_t l, std::size_t r) __attribute__((always_inline)) {
                             const float* o = op.half_row(static_cast<int>(l), static_cast<int>(r));
                             float* mr = re[l][r].data();
                             float* mi = im[l][r].data();
                             if (w[l] == 0.0) {
                                 accumulate_columns<0>(o, mr, mi, p_re[r], p_im[r], half);
                                 return;
                             }
                             for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
                                 const std::size_t c = bounds[k];
                                 update_columns<0>(o + c, mr + c, mi + c, g.row(ColumnPlanes::s_re, k, r),
                                                   g.row(ColumnPlanes::s_im, k, r), w[l], p_re[r] + c,
                                                   p_im[r] + c, true, bounds[k + 1] - c);
                             }
                         },
                         [&](std::size_t l, std::size_t r) __attribute__((always_inline)) {
                             fetch_ahead(op.half_row(static_cast<int>(l), static_cast<int>(r)), half * sizeof(float),
                                         false);
                             fetch_ahead(re[l][r].data(), half * sizeof(float), true);
                             fetch_ahead(im[l][r].data(), half * sizeof(float), true);
                         });
}

// Rows [r0, r1) of the predicted half spectrum (as accumulate_half_rows,
// to the bit) and of the gain sum_l w_l * O_l^2 (in double, levels in
// order), into planes p_re, p_im and gain: every operator row read once for
// both, pass_block_rows rows at a time. The rows are summed whole (where
// the planes are in several blocks, in the rows p_re[r], p_im[r] and in the
// whole-row plane) and then spread over the blocks. Cloned as step_block.
TOLMERA_TARGET_CLONES("avx512f", "avx2", "default") void predicted_and_gain_rows(
    const EffectsOperator& op, const vector3D& model_re, const vector3D& model_im, const double* w,
    std::size_t levels, ColumnPlanes& g, std::size_t half, double* const* p_re, double* const* p_im,
    std::size_t r0, std::size_t r1)
{
    std::vector<double*> sums(3 * (r1 - r0));  // predicted real, imaginary, gain of each row
    for (std::size_t r = r0; r < r1; ++r) {
        double** at = &sums[3 * (r - r0)];
        at[0] = g.write_row(ColumnPlanes::p_re, r, p_re[r]);
        at[1] = g.write_row(ColumnPlanes::p_im, r, p_im[r]);
        at[2] = g.write_row(ColumnPlanes::gain, r, g.whole_row(r));
        for (int q = 0; q < 3; ++q)
            std::fill(at[q], at[q] + half, 0.0);
    }
    level_rows_by_blocks(levels, r0, r1, pass_block_rows(half, 3),
                         [&](std::size_t l, std::size_t r) __attribute__((always_inline)) {
                             const float* o = op.half_row(static_cast<int>(l), static_cast<int>(r));
                             double* const* at = &sums[3 * (r - r0)];
                             accumulate_columns<0>(o, model_re[l][r].data(), model_im[l][r].data(), at[0],
                                                   at[1], half);
                             if (w[l] == 0.0)
                                 return;
                             double* gk = at[2];
                             for (std::size_t j = 0; j < half; ++j) {
                                 const double ok = static_cast<double>(o[j]);
                                 gk[j] += w[l] * (ok * ok);
                             }
                         },
                         [&](std::size_t l, std::size_t r) __attribute__((always_inline)) {
                             fetch_ahead(op.half_row(static_cast<int>(l), static_cast<int>(r)), half * sizeof(float),
                                         false);
                             fetch_ahead(model_re[l][r].data(), half * sizeof(float), false);
                             fetch_ahead(model_im[l][r].data(), half * sizeof(float), false);
                         });
    for (std::size_t r = r0; r < r1; ++r) {
        double* const* at = &sums[3 * (r - r0)];
        g.put_row(ColumnPlanes::p_re, r, at[0]);
        g.put_row(ColumnPlanes::p_im, r, at[1]);
        g.put_row(ColumnPlanes::gain, r, at[2]);
    }
}

// A step's transforms go between a real field (rows x cols) and its half
// spectrum (rows x half): the rows taken two at a time as one complex row
// (a + i b), and the columns of the half. A step is two stages of one
// run_stages call: the pairs of rows (the inverse's rows, the residual
// formed in them and transformed forward again, with its rows' sums), and
// the columns of the half (the forward columns of the residual, its mean
// taken out, the spectrum summed, the predicted spectrum moved and the next
// step's inverse begun). The columns are cut into one chunk per worker, so
// that a worker keeps its columns of the half grids in its cache from step
// to step. The pairs of rows, which every worker reads from and writes to
// all the blocks of columns anyway, are cut into parts of one pack that the
// workers share out as they go (StageParts); the passes over the model take
// one chunk of pairs each, read in long runs.
struct StepTransforms
{
    std::size_t rows, cols, half, pairs, chunks, parts;
    std::vector<field2D> pack_re, pack_im;  // per worker: packed rows
    std::vector<field2D> half_rows;         // per worker: rows of the half grids written whole

    static constexpr std::size_t pack_rows = 8;
    static constexpr std::size_t group = LineGrid::line;

    StepTransforms(std::size_t r, std::size_t c, std::size_t h, int thread_count)
        : rows(r), cols(c), half(h), pairs((r + 1) / 2), chunks(split_workers((h + group - 1) / group, thread_count)),
          parts(chunks == 1 ? 1 : std::max(chunks, (pairs + pack_rows - 1) / pack_rows))
    {
        pack_re.assign(chunks, field2D(pack_rows, std::vector<double>(cols)));
        pack_im = pack_re;
        half_rows.assign(chunks, field2D(8, std::vector<double>(half)));
    }

    // Where the chunks' columns begin, and the end of the last.
    std::vector<std::size_t> column_bounds() const
    {
        std::vector<std::size_t> b(chunks + 1, half);
        for (std::size_t k = 0; k < chunks; ++k) {
            std::size_t c1 = 0;
            columns_of(k, &b[k], &c1);
        }
        return b;
    }

    // The pairs of rows of chunk k: [*t0, *t1).
    void pairs_of(std::size_t k, std::size_t* t0, std::size_t* t1) const { pairs_of(k, chunks, t0, t1); }
    // The pairs of rows of part u of n: [*t0, *t1).
    void pairs_of(std::size_t u, std::size_t n, std::size_t* t0, std::size_t* t1) const
    {
        *t0 = u * pairs / n;
        *t1 = (u + 1) * pairs / n;
    }

    // The columns of the half of chunk k, whole groups of eight: [*c0, *c1).
    void columns_of(std::size_t k, std::size_t* c0, std::size_t* c1) const
    {
        const std::size_t groups = (half + group - 1) / group;
        *c0 = k * groups / chunks * group;
        *c1 = std::min((k + 1) * groups / chunks * group, half);
    }

    // The packs of the pairs of rows [t0, t1) handed to work(first, count,
    // z_re, z_im) with the worker's grids: rows first, first + 2, ... of
    // the pairs, `count` of them.
    template <typename Work>
    void packs(std::size_t t0, std::size_t t1, std::size_t worker, const Work& work)
    {
        for (std::size_t t = t0; t < t1; t += pack_rows)
            work(2 * t, std::min(pack_rows, t1 - t), pack_re[worker], pack_im[worker]);
    }

    // The pair (a, a + 1) of real rows ra, rb (rb absent past the last row)
    // transformed forward as one complex row z, into rows a and a + 1 of the
    // half spectrum: A = (Z[c] + conj Z[-c]) / 2, B = (Z[c] - conj Z[-c]) / 2i.
    // Rows b_re, b_im are not written past the last row.
    void unpack_forward(std::size_t a, const double* zr, const double* zi, double* ar, double* ai, double* br,
                        double* bi) const
    {
        ar[0] = 0.5 * (zr[0] + zr[0]);
        ai[0] = 0.5 * (zi[0] - zi[0]);
        for (std::size_t c = 1; c < half; ++c) {
            ar[c] = 0.5 * (zr[c] + zr[cols - c]);
            ai[c] = 0.5 * (zi[c] - zi[cols - c]);
        }
        if (a + 1 >= rows)
            return;
        br[0] = 0.5 * (zi[0] + zi[0]);
        bi[0] = -0.5 * (zr[0] - zr[0]);
        for (std::size_t c = 1; c < half; ++c) {
            br[c] = 0.5 * (zi[c] + zi[cols - c]);
            bi[c] = -0.5 * (zr[c] - zr[cols - c]);
        }
    }

    // The same into rows a and a + 1 of planes q_re and q_im, through the
    // four scratch rows t[0] .. t[3] where they are spread over blocks.
    void unpack_forward(ColumnPlanes& g, ColumnPlanes::Plane q_re, ColumnPlanes::Plane q_im, std::size_t a,
                        const double* zr, const double* zi, std::vector<double>* t) const
    {
        const bool pair = a + 1 < rows;
        double* ar = g.write_row(q_re, a, t[0].data());
        double* ai = g.write_row(q_im, a, t[1].data());
        double* br = pair ? g.write_row(q_re, a + 1, t[2].data()) : nullptr;
        double* bi = pair ? g.write_row(q_im, a + 1, t[3].data()) : nullptr;
        unpack_forward(a, zr, zi, ar, ai, br, bi);
        g.put_row(q_re, a, ar);
        g.put_row(q_im, a, ai);
        if (pair) {
            g.put_row(q_re, a + 1, br);
            g.put_row(q_im, a + 1, bi);
        }
    }

    // The pairs [t0, t1) of the rows of the half spectrum of the real field
    // value(r, c), into planes m_re and m_im; its columns follow
    // (forward_columns).
    template <typename Value>
    void forward_rows(std::size_t t0, std::size_t t1, std::size_t worker, const Value& value, ColumnPlanes& g)
    {
        field2D& t = half_rows[worker];
        packs(t0, t1, worker, [&](std::size_t first, std::size_t count, field2D& zr, field2D& zi) {
            for (std::size_t q = 0; q < count; ++q) {
                const std::size_t a = first + 2 * q;
                for (std::size_t c = 0; c < cols; ++c) {
                    zr[q][c] = value(a, c);
                    zi[q][c] = a + 1 < rows ? value(a + 1, c) : 0.0;
                }
            }
            fft_rows(zr, zi, 0, count, fft_forward);
            for (std::size_t q = 0; q < count; ++q) {
                const std::size_t a = first + 2 * q;
                unpack_forward(g, ColumnPlanes::m_re, ColumnPlanes::m_im, a, zr[q].data(), zi[q].data(), &t[0]);
            }
        });
    }

    // Columns [c0, c1) of the rows g_re[r], g_im[r] transformed forward in
    // place.
    void forward_columns(double* const* g_re, double* const* g_im, std::size_t c0, std::size_t c1) const
    {
        fft_columns(g_re, g_im, rows, c0, c1, [&](const FftColumnBatch<double>& b) {
            for (std::size_t j0 = 0; j0 < b.count; j0 += b.lanes) {
                const std::size_t n = std::min(b.lanes, b.count - j0);
                const double* vr = b.re + j0 * b.rows;
                const double* vi = b.im + j0 * b.rows;
                if (n == 4 && b.lanes == 4)
                    put_lanes<4>(vr, vi, g_re, g_im, b.first + j0, 4);
                else if (n == 2 && b.lanes == 2)
                    put_lanes<2>(vr, vi, g_re, g_im, b.first + j0, 2);
                else
                    put_lanes<0>(vr, vi, g_re, g_im, b.first + j0, b.lanes, n);
            }
        });
    }

    // A group of a batch's columns (its values row by row, `lanes` to a
    // row) into columns c, c + 1, ... of g, n of them (N when N is not 0).
    template <std::size_t N>
    void put_lanes(const double* vr, const double* vi, double* const* g_re, double* const* g_im, std::size_t c,
                   std::size_t lanes, std::size_t n = N) const
    {
        const std::size_t count = N ? N : n;
        for (std::size_t r = 0; r < rows; ++r) {
            double* gr = g_re[r] + c;
            double* gi = g_im[r] + c;
            for (std::size_t j = 0; j < count; ++j) {
                gr[j] = vr[r * lanes + j];
                gi[j] = vi[r * lanes + j];
            }
        }
    }

    // Columns [c0, c1) of h: the conjugate of the Hermitian part of the
    // predicted half spectrum (the parts of columns 0 and cols/2 that are not
    // Hermitian bring only imaginary parts to the field), transformed along
    // the columns. The field is the forward transform of the completed h
    // along its rows, divided by rows * cols.
    void begin_inverse(ColumnPlanes& g, std::size_t k) const
    {
        std::size_t c0 = 0, c1 = 0;
        columns_of(k, &c0, &c1);
        const std::size_t n = c1 - c0;
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t mirror = (rows - r) % rows;
            const double* pr = g.row(ColumnPlanes::p_re, k, r);  // column c at pr[c - c0]
            const double* pi = g.row(ColumnPlanes::p_im, k, r);
            double* hr = g.row(ColumnPlanes::h_re, k, r);
            double* hi = g.row(ColumnPlanes::h_im, k, r);
            for (std::size_t j = 0; j < n; ++j) {
                hr[j] = pr[j];
                hi[j] = -pi[j];
            }
            for (const std::size_t c : {std::size_t(0), cols / 2})
                if (c >= c0 && c < c1) {
                    const double* mr = g.row(ColumnPlanes::p_re, k, mirror);
                    const double* mi = g.row(ColumnPlanes::p_im, k, mirror);
                    hr[c - c0] = 0.5 * (pr[c - c0] + mr[c - c0]);
                    hi[c - c0] = -0.5 * (pi[c - c0] - mi[c - c0]);
                }
        }
        forward_columns(g.rows(ColumnPlanes::h_re, k), g.rows(ColumnPlanes::h_im, k), 0, n);
    }

    // The pairs [t0, t1) of the rows of the inverse (see begin_inverse) of h, the
    // conjugate symmetric rows completed from their halves, and in the same
    // pass the field's residual: predicted - observed at the data nodes, 0
    // at the blank ones, each row's sum kept in `sum` (columns in order);
    // its rows' half spectrum replaces h (the residual's mean is taken out
    // in the columns, see masked_gradient_steps).
    void residual_rows(std::size_t t0, std::size_t t1, std::size_t worker, ColumnPlanes& g,
                       const field2D& observed, const node_mask& blank, double* sum)
    {
        field2D& t = half_rows[worker];
        // rows * cols is a power of two: its inverse is exact.
        const double scale = 1.0 / (double(rows) * double(cols));
        packs(t0, t1, worker, [&](std::size_t first, std::size_t count, field2D& z_re, field2D& z_im) {
            for (std::size_t q = 0; q < count; ++q) {
                // u + i v, u and v rows a and a + 1 completed from their
                // halves (v = 0 past the last row)
                const std::size_t a = first + 2 * q;
                const double* ur = g.read_row(ColumnPlanes::h_re, a, t[0].data());
                const double* ui = g.read_row(ColumnPlanes::h_im, a, t[1].data());
                double* zr = z_re[q].data();
                double* zi = z_im[q].data();
                if (a + 1 < rows) {
                    const double* vr = g.read_row(ColumnPlanes::h_re, a + 1, t[2].data());
                    const double* vi = g.read_row(ColumnPlanes::h_im, a + 1, t[3].data());
                    for (std::size_t c = 0; c < half; ++c) {
                        zr[c] = ur[c] - vi[c];
                        zi[c] = ui[c] + vr[c];
                    }
                    for (std::size_t c = half; c < cols; ++c) {
                        zr[c] = ur[cols - c] + vi[cols - c];
                        zi[c] = vr[cols - c] - ui[cols - c];
                    }
                } else {
                    for (std::size_t c = 0; c < half; ++c) {
                        zr[c] = ur[c];
                        zi[c] = ui[c];
                    }
                    for (std::size_t c = half; c < cols; ++c) {
                        zr[c] = ur[cols - c];
                        zi[c] = -ui[cols - c];
                    }
                }
            }
            fft_rows(z_re, z_im, 0, count, fft_forward);
            for (std::size_t q = 0; q < count; ++q) {
                const std::size_t a = first + 2 * q;
                for (std::size_t i = a; i < std::min(a + 2, rows); ++i) {
                    double* z = (i == a ? z_re : z_im)[q].data();
                    const unsigned char* out = i < blank.size() ? blank[i].data() : nullptr;
                    const std::size_t marked = out ? std::min(blank[i].size(), cols) : 0;
                    const double* o = observed[i].data();
                    for (std::size_t c = 0; c < marked; ++c)
                        z[c] = out[c] ? 0.0 : z[c] * scale - o[c];
                    for (std::size_t c = marked; c < cols; ++c)
                        z[c] = z[c] * scale - o[c];
                    double s = 0;
                    for (std::size_t c = 0; c < cols; ++c)
                        s += z[c];
                    sum[i] = s;
                }
                if (a + 1 >= rows)
                    std::fill(z_im[q].begin(), z_im[q].end(), 0.0);
            }
            fft_rows(z_re, z_im, 0, count, fft_forward);
            for (std::size_t q = 0; q < count; ++q) {
                const std::size_t a = first + 2 * q;
                unpack_forward(g, ColumnPlanes::h_re, ColumnPlanes::h_im, a, z_re[q].data(), z_im[q].data(), &t[4]);
            }
        });
    }
};

} // namespace

namespace inversion_core {

// `steps` gradient steps that leave the blank nodes out (see BlankNodes):
// each brings the predicted field back, takes the residual of the data
// nodes (as data_residual) and moves every level with a non-zero weight by
// -w * operator * D, D the spectrum of that residual; the model moves once,
// by the summed spectra, computed in double and rounded to float (see
// above). The residual is transformed before its mean over the data nodes
// is known: D is the spectrum of the residual at the data nodes less that
// mean times the spectrum of the data nodes' indicator (1 at a data node, 0
// at a blank one), formed once. Shapes that do not agree move nothing, as
// in gradient_steps.
//
// All of it is one run_stages call: the first pass over the model and the
// indicator's rows, the first columns, two stages a step, the last pass
// over the model, and with `field` three more that bring the predicted
// spectrum back (its rows completed, transformed, then its columns). The
// steps' stages are short (a fraction of a millisecond on a 256 x 256
// grid), and a worker keeps its columns through all of them; the steps'
// rows go in parts shared out as they are taken (StageParts), since every
// stage ends when its slowest worker does.
bool masked_gradient_steps(const EffectsOperator& op, vector3D& re, vector3D& im, const BlankNodes& b,
                           const std::vector<double>& weights, int steps, int thread_count, field2D& pred_re,
                           field2D& pred_im, bool field)
{
    const field2D& observed = *b.padded_observed;
    if (steps <= 0 || re.empty() || observed.empty() || observed[0].empty())
        return false;
    const std::size_t rows = observed.size(), cols = observed[0].size();
    const std::size_t half = static_cast<std::size_t>(half_spectrum_columns(static_cast<int>(cols)));
    if (op.rows != static_cast<int>(rows) || op.columns != static_cast<int>(cols)
        || !model_has_half_shape(re, im, rows, half, thread_count))
        return false;
    for (const auto& row : observed)
        if (row.size() != cols)
            return false;
    const std::size_t levels = std::min({re.size(), im.size(), static_cast<std::size_t>(op.levels())});
    std::vector<double> w;
    if (!step_weights(weights, levels, w))
        return false;
    // The half grids of the steps in blocks of columns (ColumnPlanes); the
    // rows' residual sums and data node counts; the rows of the predicted
    // spectrum the last pass forms.
    for (field2D* g : {&pred_re, &pred_im})
        if (!grid_has_shape(*g, rows, cols))
            g->assign(rows, std::vector<double>(cols));
    StepTransforms t(rows, cols, half, thread_count);
    const std::vector<std::size_t> bounds = t.column_bounds();
    ColumnPlanes g(rows, bounds);
    LineGrid sums(1, rows);
    std::vector<double*> p_re(rows), p_im(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        p_re[r] = pred_re[r].data();
        p_im[r] = pred_im[r].data();
    }
    double* const row_sums = sums[0];
    std::vector<long long> row_nodes(rows, 0);
    const auto indicator = [&](std::size_t i, std::size_t j) { return node_is_blank(b.blank, i, j) ? 0.0 : 1.0; };
    const std::size_t last = 2 + 2 * static_cast<std::size_t>(steps);
    // The transforms of the field split as fft_2d can be (grids of powers of
    // two); others are made after the stages.
    const auto power_of_two = [](std::size_t v) { return (v & (v - 1)) == 0; };
    const bool field_stages = field && power_of_two(rows) && power_of_two(cols);
    const std::size_t stages = last + (field_stages ? 4 : 1);
    StageParts step_rows(stages, t.chunks, t.parts);
    run_stages(stages, t.chunks, thread_count, [&](std::size_t stage, std::size_t k, std::size_t worker) {
        if (stage > 0 && stage < last && stage % 2 == 0) {
            step_rows.run(stage, k, [&](std::size_t u) {
                std::size_t u0 = 0, u1 = 0;
                t.pairs_of(u, t.parts, &u0, &u1);
                t.residual_rows(u0, u1, worker, g, observed, b.blank, row_sums);
            });
            return;
        }
        std::size_t t0 = 0, t1 = 0;
        t.pairs_of(k, &t0, &t1);
        const std::size_t r0 = 2 * t0, r1 = std::min(2 * t1, rows);
        if (stage == 0) {
            // The indicator's rows; the predicted spectrum and the gain of
            // the same rows; their data nodes counted.
            t.forward_rows(t0, t1, worker, indicator, g);
            predicted_and_gain_rows(op, re, im, w.data(), levels, g, half, p_re.data(), p_im.data(), r0, r1);
            for (std::size_t i = r0; i < r1; ++i)
                for (std::size_t j = 0; j < cols; ++j)
                    row_nodes[i] += node_is_blank(b.blank, i, j) ? 0 : 1;
            return;
        }
        if (stage == last) {
            move_and_predict_rows(op, re, im, w.data(), levels, g, bounds, p_re.data(), p_im.data(), r0, r1);
            return;
        }
        if (stage == last + 1) {
            fft_complete_half_spectrum(pred_re, pred_im, r0, r1);
            return;
        }
        if (stage == last + 2) {
            fft_rows(pred_re, pred_im, r0, r1, fft_inverse);
            return;
        }
        if (stage == last + 3) {
            fft_columns(pred_re, pred_im, k * cols / t.chunks, (k + 1) * cols / t.chunks, fft_inverse);
            return;
        }
        std::size_t c0 = 0, c1 = 0;
        t.columns_of(k, &c0, &c1);
        const std::size_t n = c1 - c0;
        if (stage == 1) {
            t.forward_columns(g.rows(ColumnPlanes::m_re, k), g.rows(ColumnPlanes::m_im, k), 0, n);
            g.clear(ColumnPlanes::s_re, k);
            g.clear(ColumnPlanes::s_im, k);
            t.begin_inverse(g, k);
            return;
        }
        // The residual's mean over the data nodes, the rows' sums in order:
        // the same on any thread count. The columns of the step's spectrum,
        // its mean taken out, summed; the predicted spectrum moved and the
        // next step's inverse begun.
        double total = 0;
        for (std::size_t i = 0; i < rows; ++i)
            total += row_sums[i];
        long long data_nodes = 0;
        for (long long v : row_nodes)
            data_nodes += v;
        const double mean = data_nodes > 0 ? total / static_cast<double>(data_nodes) : 0.0;
        const bool more = stage + 2 < last;
        t.forward_columns(g.rows(ColumnPlanes::h_re, k), g.rows(ColumnPlanes::h_im, k), 0, n);
        for (std::size_t r = 0; r < rows; ++r) {
            const double* hr = g.row(ColumnPlanes::h_re, k, r);  // column c at hr[c - c0]
            const double* hi = g.row(ColumnPlanes::h_im, k, r);
            const double* mr = g.row(ColumnPlanes::m_re, k, r);
            const double* mi = g.row(ColumnPlanes::m_im, k, r);
            const double* gr = g.row(ColumnPlanes::gain, k, r);
            double* sr = g.row(ColumnPlanes::s_re, k, r);
            double* si = g.row(ColumnPlanes::s_im, k, r);
            double* pr = g.row(ColumnPlanes::p_re, k, r);
            double* pi = g.row(ColumnPlanes::p_im, k, r);
            for (std::size_t j = 0; j < n; ++j) {
                const double dr = hr[j] - mean * mr[j];
                const double di = hi[j] - mean * mi[j];
                sr[j] += dr;
                si[j] += di;
                if (more) {
                    pr[j] -= gr[j] * dr;
                    pi[j] -= gr[j] * di;
                }
            }
        }
        if (more)
            t.begin_inverse(g, k);
    });
    if (field && !field_stages) {
        fft_complete_half_spectrum(pred_re, pred_im);
        fft_2d(pred_re, pred_im, fft_inverse);
    }
    return true;
}

} // namespace inversion_core

void inversion_release_work()
{
    KeptPlanes& kept = kept_planes();
    kept.data.reset();
    kept.size = 0;
}

node_mask pad_blank_mask(const node_mask& window, int rows, int columns, int py, int px)
{
    if (window.empty() || window[0].empty() || rows <= 0 || columns <= 0)
        return node_mask();
    const int ny = static_cast<int>(window.size()), nx = static_cast<int>(window[0].size());
    node_mask out(static_cast<std::size_t>(rows), std::vector<unsigned char>(static_cast<std::size_t>(columns), 0));
    for (int j = 0; j < rows; ++j) {
        const int r = std::min(std::max(j - py, 0), ny - 1);
        for (int i = 0; i < columns; ++i) {
            const int c = std::min(std::max(i - px, 0), nx - 1);
            out[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] =
                node_is_blank(window, static_cast<std::size_t>(r), static_cast<std::size_t>(c)) ? 1 : 0;
        }
    }
    return out;
}
