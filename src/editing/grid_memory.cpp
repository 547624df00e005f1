/*
 * Estimates in bytes what new grids and their drawing will add, from node counts kept as doubles
 * so that large products do not overflow. cube_bytes, field_bytes and view_bytes price single
 * parts; need_bytes sums them for a command's new grids, and redraw_bytes prices the drawing done
 * again after each pass of a run. The two text functions put the figures into the messages shown
 * to the user.
 */
#include "editing/grid_memory.h"

#include "common/bilingual_text.h"

#include <algorithm>
#include <vector>

namespace grid_memory {

namespace {

// The size of a vector object itself, charged once per row and once per level.
constexpr double kVectorBytes = sizeof(std::vector<float>);

}  // namespace

double cube_bytes(double nx, double ny, double nz)
{
    // For nx=100, ny=50, nz=10 this is 500 rows of 400 float bytes plus a vector each, plus 10
    // level vectors.
    return nz * ny * (nx * 4.0 + kVectorBytes) + nz * kVectorBytes;
}

double field_bytes(double nx, double ny)
{
    return ny * (nx * 8.0 + kVectorBytes);
}

double face_nodes(double nx, double ny, double nz)
{
    // For 100 x 50 x 10 this gives 2 x (5000 + 1000 + 500) = 13000 face nodes.
    return 2.0 * (nx * ny + nx * nz + ny * nz);
}

double view_bytes(double nx, double ny, double nz)
{
    return face_nodes(nx, ny, nz) * kViewBytesPerFaceNode + kViewFixedBytes;
}

double redraw_bytes(const Redraw& r)
{
    double bytes = r.shown ? r.maps * r.nx * r.ny * kMapBytesPerNode : 0.0;
    // Without a view, only the maps count, and only when shown.
    if (!r.view)
        return bytes;
    const double faces = r.cube ? face_nodes(r.nx, r.ny, r.nz) : 0.0;
    const double nodes = faces + r.surfaces * r.nx * r.ny;
    if (nodes <= 0)
        return bytes;
    // When series are already held, the old ones go first, so only a per-node part is added and no
    // fixed part.
    bytes += r.held ? nodes * kSeriesSwapBytesPerNode : nodes * kSeriesBytesPerNode + kSeriesFixedBytes;
    // Each record in flight is capped: at 0.1 million face nodes 900 bytes each would give 90 MB,
    // so 40 MB is used, times 2 records.
    if (r.shown)
        bytes += kScenesInFlight * std::min(faces * kSceneBytesPerFaceNode, kSceneBytes)
                 + faces * kDrawnBytesPerFaceNode
                 + r.surfaces * (kSurfaceDrawnBytes + r.nx * r.ny * kSurfaceDrawnBytesPerNode);
    return bytes;
}

double need_bytes(const NewGrids& g)
{
    double bytes = g.cubes * cube_bytes(g.nx, g.ny, g.nz) + g.grids * field_bytes(g.nx, g.ny) +
                   g.maps * g.nx * g.ny * kMapBytesPerNode + g.surfaces * g.nx * g.ny * kViewBytesPerFaceNode;
    if (g.view)
        bytes += view_bytes(g.nx, g.ny, g.nz);
    else if (g.surfaces > 0)
        bytes += kViewFixedBytes;
    return bytes;
}

QString question_text(double need_gb, double available_gb, Language language)
{
    const QString need = QString::number(need_gb, 'g', 6);
    const QString available = QString::number(available_gb, 'g', 6);
    return BilingualText(Russian("Большой расход памяти. Требуется не менее %1 ГБ из %2 ГБ.\n Чтобы уменьшить "
                                 "расход памяти, можно увеличить шаги или уменьшить размеры сетки. \n Продолжить "
                                 "без изменений?"),
                         English("High memory usage. You need at least %1 GB of %2 GB.\n To optimize memory usage, "
                                 "you can make the steps larger or the grid smaller. \n Do you want to go on without "
                                 "changes?"))
        .in(language)
        .arg(need, available);
}

QString too_many_cells_text(double nx, double ny, double nz, double most, Language language)
{
    // Each figure is clamped to at least 1 and shown with no decimals, and the product uses the
    // clamped values, so an axis of 0 nodes appears as 1.
    const auto count = [](double v) { return QString::number(std::max(v, 1.0), 'f', 0); };
    return BilingualText(Russian("Слишком много ячеек: %1 × %2 × %3 = %4, допустимо не более %5. Увеличьте шаги или "
                                 "уменьшите размеры модели"),
                         English("Too many cells: %1 × %2 × %3 = %4, at most %5 are allowed. Make the steps larger or "
                                 "the model smaller"))
        .in(language)
        .arg(count(nx), count(ny), count(nz), count(std::max(nx, 1.0) * std::max(ny, 1.0) * std::max(nz, 1.0)),
             count(most));
}

}  // namespace grid_memory
