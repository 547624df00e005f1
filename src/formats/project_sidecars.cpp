// The project's effects sidecars: "eff" (the forward operator, written and
// read through the effects codec) and "effh" (the layered inversion's slab
// effects), both checked against the shape the model needs before a value is
// read.
#include "formats/project_file.h"

#include "common/grid_geometry.h"
#include "formats/effects_file.h"
#include "formats/effects_trailer.h"
#include "formats/file_io.h"

#include <QFileInfo>

#include <limits>
#include <new>

using namespace codec_io;

namespace {

// Every count written goes into a qint32 field of the 12-byte header, so larger sizes are refused
// before writing.
bool fits_int32(std::size_t n) { return n <= std::size_t(std::numeric_limits<qint32>::max()); }

// A layer must have at least one row and one column, match the shape its first row gives as
// grid_has_shape checks it, and fit the header's qint32 counts.
bool is_regular_grid(const field2D& g)
{
    return !g.empty() && !g[0].empty() && grid_has_shape(g, g.size(), g[0].size()) && fits_int32(g.size()) &&
           fits_int32(g[0].size());
}

}  // namespace

// ---------------------------------------------------------------------------
// Sidecars

namespace {

// Reports both the file's header counts and the shape the model expects, in English and Russian.
CodecStatus sidecar_mismatch(const QString& path, qint32 nx, qint32 ny, qint32 n, int columns, int rows, int planes)
{
    return CodecStatus::failure(
        CodecError::BadHeader,
        English(QStringLiteral("File \"%1\" holds %2 x %3 x %4 values, the model needs %5 x %6 x %7")
            .arg(display_name(path)).arg(nx).arg(ny).arg(n).arg(columns).arg(rows).arg(planes)),
        Russian(QStringLiteral("В файле \"%1\" %2 x %3 x %4 значений, модели нужно %5 x %6 x %7")
            .arg(display_name(path)).arg(nx).arg(ny).arg(n).arg(columns).arg(rows).arg(planes)));
}

// Opens a sidecar (a regular file only) and checks its header and size against the expected shape
// of `value_bytes` per value.
CodecStatus open_sidecar(QFile& file, const QString& path, int columns, int rows, int planes, qint64 value_bytes)
{
    // Only a regular file: opening a pipe named like a sidecar waits for a
    // writer that never comes.
    if (QFileInfo(path).exists() && !QFileInfo(path).isFile())
        return CodecStatus::failure(CodecError::BadHeader,
                                    English(QStringLiteral("File \"%1\" is not a regular file").arg(display_name(path))),
                                    Russian(QStringLiteral("\"%1\" не является обычным файлом").arg(display_name(path))));
    if (CodecStatus s = open_for_reading(file, path); !s)
        return s;
    uchar h[12];
    if (file.read(reinterpret_cast<char*>(h), 12) != 12)
        return truncated(path, English("it is shorter than its header"),
                         Russian("он короче своего заголовка"));
    // The header is three big-endian 32-bit counts in the order columns, rows, planes, as
    // write_layer_effects_sidecar lays them out.
    const qint32 nx = qint32(be32(h)), ny = qint32(be32(h + 4)), n = qint32(be32(h + 8));
    // A non-positive expected shape is refused even when the header agrees, which keeps the
    // divisions below from dividing by zero.
    if (columns <= 0 || rows <= 0 || planes <= 0 || nx != columns || ny != rows || n != planes)
        return sidecar_mismatch(path, nx, ny, n, columns, rows, planes);
    // Whole values after the header, against columns * rows * planes; divided
    // down rather than multiplied up, as that product may not fit 64 bits.
    const qint64 held = (file.size() - 12) / value_bytes;
    // Floor division keeps this exact: for 100 x 50 x 3 values of 8 bytes, 120000 bytes must
    // follow the header. Bytes beyond the values are allowed, which leaves room for a trailer.
    if (held / columns / rows < planes)
        return truncated(path, English("it holds fewer values than its header announces"),
                         Russian("в нем меньше значений, чем объявлено в заголовке"));
    return {};
}

}  // namespace

CodecStatus check_sidecar_shape(const QString& path, int columns, int rows, int planes, SidecarKind kind)
{
    QFile file;
    // Effects values take 16 bytes each, layer effects 8.
    return open_sidecar(file, path, columns, rows, planes, kind == SidecarKind::Effects ? 16 : 8);
}

EffectsTrailer sidecar_trailer(const QString& path, int columns, int rows, int planes, SidecarKind kind)
{
    QFile file;
    const qint64 value_bytes = kind == SidecarKind::Effects ? 16 : 8;
    // A file that fails the shape check gives a default trailer, with no reason kept.
    if (!open_sidecar(file, path, columns, rows, planes, value_bytes))
        return EffectsTrailer();
    // The trailer is looked for just after the values. For 100 x 50 x 3 effects that is 12 +
    // 240000 = 240012; the product is taken in qint64 so it cannot overflow int.
    return effects_trailer_of(file, 12 + qint64(columns) * rows * planes * value_bytes);
}

namespace {

// The checksum of the values read against the trailer's, when the file has one.
void keying_of(QFile& file, qint64 values_end, int columns, int rows, int planes,
               const std::vector<std::uint64_t>& row_hashes, EffectsKeying& keying)
{
    // The header is rebuilt from the expected shape, which open_sidecar has already found equal to
    // the file's. The checksum therefore covers the same 12 bytes the writer hashed.
    uchar header[12];
    qToBigEndian<qint32>(qint32(columns), header);
    qToBigEndian<qint32>(qint32(rows), header + 4);
    qToBigEndian<qint32>(qint32(planes), header + 8);
    keying.trailer = effects_trailer_of(file, values_end);
    // With no trailer present the checksum never holds, whatever the hashes are.
    keying.checksum_holds =
        keying.trailer.present && effects_checksum(header, row_hashes) == keying.trailer.checksum;
}

}  // namespace

CodecStatus read_effects_sidecar(const QString& path, int columns, int rows, int planes, EffectsOperator& out,
                                 const CodecProgress& progress, double tolerance, int thread_count,
                                 EffectsKeying* keying)
try {
    // Reset first, so that any failure leaves the caller a default keying rather than one from an
    // earlier read.
    if (keying)
        *keying = EffectsKeying();
    QFile file;
    if (CodecStatus s = open_sidecar(file, path, columns, rows, planes, 16); !s)
        return s;
    std::vector<std::uint64_t> row_hashes;
    EffectsOperator read;
    // Values go into a local operator, and row hashes are gathered only when keying is asked for,
    // so a failed read leaves `out` as it was.
    CodecStatus status = read_effects_planes(file, columns, rows, planes, false, read, progress, tolerance,
                                             thread_count, keying ? &row_hashes : nullptr);
    if (!status)
        return status;
    if (keying)
        keying_of(file, 12 + qint64(columns) * rows * planes * 16, columns, rows, planes, row_hashes, *keying);
    out = std::move(read);
    return status;
} catch (const std::bad_alloc&) {
    // Any allocation failure during the read, including one inside read_effects_planes, is
    // reported against the file as a whole.
    return out_of_memory_reading(path);
}

CodecStatus read_layer_effects_sidecar(const QString& path, int columns, int rows, int layers,
                                       std::vector<field2D>& layer_effects, const CodecProgress& progress,
                                       EffectsKeying* keying)
try {
    if (keying)
        *keying = EffectsKeying();
    QFile file;
    if (CodecStatus s = open_sidecar(file, path, columns, rows, layers, 8); !s)
        return s;
    std::vector<std::uint64_t> row_hashes;
    // One hash per row of every layer, reserved up front.
    if (keying)
        row_hashes.reserve(std::size_t(layers) * std::size_t(rows));
    std::vector<field2D> read;
    try {
        // The whole result is allocated before any value is read. Running out of memory here names
        // the layers effects, unlike the general message below.
        read.assign(std::size_t(layers), field2D(std::size_t(rows), std::vector<double>(std::size_t(columns))));
    } catch (const std::bad_alloc&) {
        return out_of_memory_reading(path, BilingualText(English(QStringLiteral("the layers effects")),
                                                         Russian(QStringLiteral("эффекты слоев"))));
    }
    // A single row buffer of columns x 8 bytes is reused for every row of every layer.
    std::vector<uchar> row_bytes(std::size_t(columns) * 8);
    for (int k = 0; k < layers; ++k) {
        // Progress is checked once per layer; cancelling leaves `layer_effects` untouched.
        if (!codec_continue(progress, codec_percent(k, layers)))
            return CodecStatus::cancelled();
        for (auto& row : read[std::size_t(k)]) {
            if (file.read(reinterpret_cast<char*>(row_bytes.data()), qint64(row_bytes.size())) !=
                qint64(row_bytes.size()))
                return read_error(file);
            // Hashed over the raw bytes before decoding, as the writer hashes them, so the two
            // checksums can match.
            if (keying)
                row_hashes.push_back(effects_row_hash(row_bytes.data(), row_bytes.size()));
            const uchar* p = row_bytes.data();
            for (int i = 0; i < columns; ++i, p += 8)
                row[std::size_t(i)] = double_from_bits(be64(p));
        }
    }
    // The values end at 12 + columns x rows x layers x 8 bytes, where the trailer, if any, begins.
    if (keying)
        keying_of(file, 12 + qint64(columns) * rows * layers * 8, columns, rows, layers, row_hashes, *keying);
    // The caller's vector is replaced only after every value has been read.
    layer_effects.swap(read);
    return {};
} catch (const std::bad_alloc&) {
    return out_of_memory_reading(path);
}

CodecStatus write_layer_effects_sidecar(const QString& path, const std::vector<field2D>& layer_effects,
                                        const CodecProgress& progress, const EffectsDigest* digest)
{
    // Refuses an empty list, a first layer that is no grid, or more layers than the header's
    // qint32 can count.
    if (layer_effects.empty() || !is_regular_grid(layer_effects[0]) || !fits_int32(layer_effects.size()))
        return CodecStatus::failure(CodecError::BadGrid, English(QStringLiteral("There are no layers effects to save")),
                                    Russian(QStringLiteral("Нет эффектов слоев для сохранения")));
    const std::size_t rows = layer_effects[0].size(), columns = layer_effects[0][0].size();
    // The header has room for a single shape, so every layer must have the first layer's rows and
    // columns.
    for (const field2D& g : layer_effects)
        if (!grid_has_shape(g, rows, columns))
            return CodecStatus::failure(CodecError::BadGrid,
                                        English(QStringLiteral("The layers effects are not grids of one size")),
                                        Russian(QStringLiteral("Эффекты слоев не являются гридами одного размера")));
    // QSaveFile replaces the target only on commit, so any early return leaves the existing file
    // unchanged.
    QSaveFile file;
    if (CodecStatus s = open_for_writing(file, path); !s)
        return s;
    uchar header[12];
    qToBigEndian<qint32>(qint32(columns), header);
    qToBigEndian<qint32>(qint32(rows), header + 4);
    qToBigEndian<qint32>(qint32(layer_effects.size()), header + 8);
    if (CodecStatus s = write_bytes(file, reinterpret_cast<const char*>(header), 12); !s)
        return s;
    // The buffer holds a whole layer, rows x columns x 8 bytes, so each layer goes out in one
    // write.
    std::vector<uchar> buffer(rows * columns * 8);
    std::vector<std::uint64_t> row_hashes;
    if (digest)
        row_hashes.reserve(layer_effects.size() * rows);
    for (std::size_t k = 0; k < layer_effects.size(); ++k) {
        if (!codec_continue(progress, codec_percent(qint64(k), qint64(layer_effects.size()))))
            return cancel_writing(file);
        uchar* p = buffer.data();
        for (const auto& row : layer_effects[k])
            for (double v : row) {
                // Stores the double's bit pattern big-endian, which the reader turns back with
                // double_from_bits(be64).
                qToBigEndian<quint64>(bits_of(v), p);
                p += 8;
            }
        // Hashes each row's slice of the layer buffer in layer-then-row order, the same order the
        // reader hashes rows as it reads.
        if (digest)
            for (std::size_t r = 0; r < rows; ++r)
                row_hashes.push_back(effects_row_hash(buffer.data() + r * columns * 8, columns * 8));
        if (CodecStatus s = write_bytes(file, reinterpret_cast<const char*>(buffer.data()), qint64(buffer.size())); !s)
            return s;
    }
    // The trailer is written only with a digest; otherwise the file ends after the values, and a
    // keyed read finds no trailer.
    if (digest) {
        unsigned char trailer[effects_trailer_size];
        effects_trailer_encode(*digest, effects_checksum(header, row_hashes), trailer);
        if (CodecStatus s = write_bytes(file, reinterpret_cast<const char*>(trailer), effects_trailer_size); !s)
            return s;
    }
    return commit(file);
}
