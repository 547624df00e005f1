/*
 * Finds the exchange folder, builds the command lines of both scripts, reads their printed output
 * and writes and checks the binary feature file. The folder comes from a function-local override
 * or from the application directory, and every path and argument list is rebuilt from it on each
 * call, so a setMlBinDir call holds for all later calls. write_ml_feature_file picks the cube
 * whose geometry the file follows, checks that every feature in use covers it, and writes the
 * header and then one record per cell. read_ml_feature_header and ml_result_fits later compare a
 * predicted cube with that header.
 */
#include "ml/ml_exchange.h"

#include "editing/layers.h"
#include "formats/file_io.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QRegExp>

#include <algorithm>
#include <cmath>

namespace {

QString& binDirOverride()
{
    // Created at first use and shared by every path getter; while it is empty, the default folder
    // applies.
    static QString dir;
    return dir;
}

QString flag(bool on)
{
    return QString::number(on ? 1 : 0);
}

// Sizes are checked as lower bounds, level by level and row by row, because only indexes below nz,
// ny and nx are ever read; longer rows pass, and so does a ragged cube as long as every row is
// long enough.
bool coversShape(const vector3D& cube, std::size_t nz, std::size_t ny, std::size_t nx)
{
    if (cube.size() < nz)
        return false;
    for (std::size_t k = 0; k < nz; ++k) {
        if (cube[k].size() < ny)
            return false;
        for (std::size_t i = 0; i < ny; ++i)
            if (cube[k][i].size() < nx)
                return false;
    }
    return true;
}

bool horizonsCover(const std::vector<field2D>& horizons, std::size_t ny, std::size_t nx)
{
    // Without horizons no layer number can be computed, so an empty stack never covers.
    if (horizons.empty())
        return false;
    for (const field2D& h : horizons) {
        if (h.size() < ny)
            return false;
        for (std::size_t i = 0; i < ny; ++i)
            if (h[i].size() < nx)
                return false;
    }
    return true;
}

// Relative tolerance of 1e-9, with an absolute 1e-9 near zero: 1000 and 1000.0000005 differ by
// 5e-7, which is within 1e-6, so they count as the same node.
bool sameNode(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

} // namespace

QString mlBinDir()
{
    const QString& dir = binDirOverride();
    // An empty override means the folder "bin" beside the executable.
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/bin") : dir;
}

void setMlBinDir(const QString& dir)
{
    binDirOverride() = dir;
}

QString mlTrainScriptPath()
{
    return mlBinDir() + QStringLiteral("/code.py");
}

QString mlPredictScriptPath()
{
    return mlBinDir() + QStringLiteral("/code2.py");
}

QString mlFeatureFilePath()
{
    return mlBinDir() + QStringLiteral("/xdata.bin");
}

QString mlResultFilePath()
{
    return mlBinDir() + QStringLiteral("/res.3Dgrd");
}

QString mlScratchFilePath()
{
    return mlBinDir() + QStringLiteral("/pred.txt");
}

QString mlInterpreter()
{
    return QStringLiteral("python");
}

QStringList mlTrainArguments(const QString& train_file, int regression, bool use_Vp, bool use_Vs, bool use_Idx)
{
    // The order is the one the training script expects; each flag is passed as the text 1 or 0.
    return {mlTrainScriptPath(), train_file,     QString::number(regression),
            flag(use_Vp),        flag(use_Vs),   flag(use_Idx)};
}

QStringList mlPredictArguments(const QString& train_file, int regression, bool use_Vp, bool use_Vs,
                               bool use_Idx)
{
    return {mlPredictScriptPath(),       train_file,   mlFeatureFilePath(), mlResultFilePath(),
            QString::number(regression), flag(use_Vp), flag(use_Vs),        flag(use_Idx)};
}

QStringList mlTrainTokens(const QByteArray& output)
{
    // No carriage return among the separators and empty pieces are kept, so a doubled separator
    // shifts every later position by one.
    return QString::fromUtf8(output).split(QRegExp(QStringLiteral("[ ,\t\n]")));
}

MlTrainOutput parseMlTrainOutput(const QByteArray& output)
{
    MlTrainOutput out;
    const QStringList t = mlTrainTokens(output);
    // Too short: the result stays Unreadable with status 0.
    if (t.size() < 9)
        return out;
    bool readable = false;
    // A first token that is not an integer, such as a word of an error message, leaves readable
    // false.
    out.status = t[0].toInt(&readable);
    if (!readable)
        return out;  // not the script's answer (a message or a traceback)
    // Only status 0 goes on to read the features, scores and samples; every other status returns
    // here.
    switch (out.status) {
    case 0:
        out.kind = MlTrainOutput::Kind::Trained;
        break;
    case 1:
        out.kind = MlTrainOutput::Kind::TrainFileError;
        return out;
    case 2:
        out.kind = MlTrainOutput::Kind::LibrariesMissing;
        return out;
    default:
        out.kind = MlTrainOutput::Kind::OtherStatus;
        return out;
    }
    // A short output reads as zeros where tokens are missing.
    auto token = [&t](int i) { return i < t.size() ? t[i] : QString(); };
    // A missing token reads as 0, which means the feature is not used.
    out.vp = token(1).toInt() != 0;
    out.depth = token(2).toInt() != 0;
    out.vs = token(3).toInt() != 0;
    out.layer_index = token(4).toInt() != 0;
    for (int i = 0; i < 5; ++i)
        out.scores[i] = token(5 + i).toDouble();
    out.announced = token(10).toInt();
    // Counts only complete six-token groups after token 10: 31 tokens give (31 - 11) / 6 = 3
    // samples. With N printed as 5, n is 3; a negative N gives 0.
    const int present = t.size() > 11 ? (t.size() - 11) / 6 : 0;
    const int n = std::max(0, std::min(out.announced, present));
    out.vp_vec.resize(n);
    out.h_vec.resize(n);
    out.vs_vec.resize(n);
    out.ind.resize(n);
    out.dens_vec.resize(n);
    out.dens_pred_vec.resize(n);
    for (int i = 0; i < n; ++i) {
        // First token of sample i: sample 0 takes tokens 11 to 16, sample 1 takes 17 to 22.
        const int b = 11 + 6 * i;
        out.vp_vec[i] = t[b].toDouble();
        out.h_vec[i] = t[b + 1].toDouble();
        out.vs_vec[i] = t[b + 2].toDouble();
        out.ind[i] = t[b + 3].toInt();
        out.dens_vec[i] = t[b + 4].toDouble();
        out.dens_pred_vec[i] = t[b + 5].toDouble();
    }
    return out;
}

QString mlScoreText(const double (&scores)[5])
{
    QString text = QStringLiteral("Cross Validation RMSE scores: ");
    // Labels run from 5 to 9, and each score is turned into an RMSE as the root of its negation: a
    // score of -0.04 prints as 0.2000.
    for (int i = 0; i < 5; ++i)
        text += QString::number(i + 5) + QStringLiteral(": ") + QString::number(std::sqrt(-scores[i]), 'f', 4)
            + QStringLiteral("; ");
    return text;
}

QStringList mlPredictTokens(const QByteArray& output)
{
    // Unlike the training output, carriage returns also separate and empty pieces are dropped, so
    // repeated separators do not shift positions.
    return QString::fromUtf8(output).split(QRegExp(QStringLiteral("[ ,\t\r\n]")), Qt::SkipEmptyParts);
}

MlPredictVerdict judgeMlPredictOutput(const QByteArray& output)
{
    const QStringList t = mlPredictTokens(output);
    // A token that is not a number reads as 0, which matches neither 3 nor 100; success is tested
    // first.
    if (t.size() > 4 && t[4].toInt() == 5 && t[2].toInt() == 3)
        return MlPredictVerdict::Success;
    if (t.size() > 2 && t[2].toInt() == 100)
        return MlPredictVerdict::LayerCountsDiffer;
    return MlPredictVerdict::Failed;
}

MlCubeRef ml_feature_source(const MlCubeRef& den, const MlCubeRef& vp, const MlCubeRef& vs, bool use_Vp,
                            bool use_Vs)
{
    // Preference order: Vp, then Vs, then density. An unused or empty cube is skipped.
    if (use_Vp && vp.loaded())
        return vp;
    if (use_Vs && vs.loaded())
        return vs;
    if (den.loaded())
        return den;
    return MlCubeRef();
}

int ml_layer_number(const HorizonStack& horizon_stack, std::size_t row, std::size_t column, double z)
{
    // The layer search counts from 0 and gives -1 without horizons.
    return layers::layer_search(horizon_stack, row, column, z) + 1;
}

MlFeatureStatus write_ml_feature_file(QIODevice& device, const MlCubeRef& den, const MlCubeRef& vp,
                                      const MlCubeRef& vs, const HorizonStack& horizon_stack, bool use_H,
                                      bool use_Vp, bool use_Vs, bool use_Idx, const CodecProgress& progress,
                                      MlFeatureHeader* header)
{
    const std::vector<field2D>& horizons = horizon_stack.unmasked_depths();
    const MlCubeRef source = ml_feature_source(den, vp, vs, use_Vp, use_Vs);
    // loaded() only guarantees at least one level; an empty first row or an empty first column
    // also leaves no geometry.
    if (!source.loaded() || source.cube->front().empty() || source.cube->front().front().empty())
        return MlFeatureStatus::NoSource;
    const vector3D& cube = *source.cube;
    // Counts are taken from the first level and row; coversShape then checks every level and row
    // against them.
    const std::size_t nz = cube.size();
    const std::size_t ny = cube[0].size();
    const std::size_t nx = cube[0][0].size();

    // Every feature in use is read at the source's indexes: its cube (or the
    // horizons) must cover them, and the source must have its own nodes.
    const bool fits = coversShape(cube, nz, ny, nx) && source.x && source.y && source.z
        && source.x->size() == nx && source.y->size() == ny && source.z->size() == nz
        && (!use_Vp || (vp.loaded() && coversShape(*vp.cube, nz, ny, nx)))
        && (!use_Vs || (vs.loaded() && coversShape(*vs.cube, nz, ny, nx)))
        && (!use_Idx || horizonsCover(horizons, ny, nx));
    // Any feature in use that falls short, or source nodes whose counts differ from the cube's,
    // stops the write before a single byte is written.
    if (!fits)
        return MlFeatureStatus::ShapeMismatch;

    MlFeatureHeader head;
    head.nx = qint32(nx);
    head.ny = qint32(ny);
    head.nz = qint32(nz);
    // First and last node of each axis, in x, y, z order; ml_result_fits later compares a result
    // cube against these.
    head.bounds = {source.x->front(), source.x->back(), source.y->front(),
                   source.y->back(), source.z->front(), source.z->back()};

    // QDataStream defaults: big-endian, 4-byte qint32 and 8-byte doubles, so the header takes 3 *
    // 4 + 6 * 8 = 60 bytes, which is ml_feature_header_size.
    QDataStream out(&device);
    out << head.nx << head.ny << head.nz;
    for (double b : head.bounds)
        out << b;

    const std::vector<double>& zs = *source.z;
    const double z0 = zs[0];
    // Depths are rebuilt from the first node and the first step, so they equal zs[k] only for
    // evenly spaced nodes: {0, 50, 100} gives 0, 50, 100. A single level has step 0.
    const double step = nz > 1 ? zs[1] - zs[0] : 0.0;
    for (std::size_t k = 0; k < nz; ++k) {
        // Called before each level with the share of levels already written (nz = 4 gives 0, 25,
        // 50, 75). A stop returns Cancelled with the header and the earlier levels already on the
        // device.
        if (!codec_continue(progress, int(100 * k / nz)))
            return MlFeatureStatus::Cancelled;
        const double z = z0 + double(k) * step;
        // Record order is level, then row i, then column j, matching the [k][i][j] indexing of the
        // cubes.
        for (std::size_t i = 0; i < ny; ++i)
            for (std::size_t j = 0; j < nx; ++j) {
                // An unused feature is still written, as 0.0, so that every record stays 32 bytes.
                out << (use_H ? z : 0.0);
                out << (use_Vp ? double((*vp.cube)[k][i][j]) : 0.0);
                out << (use_Vs ? double((*vs.cube)[k][i][j]) : 0.0);
                out << (use_Idx ? double(ml_layer_number(horizon_stack, i, j, z)) : 0.0);
            }
        // The stream status is checked once per level, so a failed write is noticed at the end of
        // the level in which it happened.
        if (out.status() != QDataStream::Ok)
            return MlFeatureStatus::WriteFailed;
    }
    // The caller's header is filled only after a complete write.
    if (header)
        *header = head;
    return MlFeatureStatus::Written;
}

bool read_ml_feature_header(const QString& path, MlFeatureHeader& header)
{
    QFile file;
    // A file shorter than the 60-byte header is refused; the records behind the header are not
    // checked.
    if (!codec_io::open_for_reading(file, path) || file.size() < ml_feature_header_size)
        return false;
    QDataStream in(&file);
    MlFeatureHeader h;
    in >> h.nx >> h.ny >> h.nz;
    for (double& b : h.bounds)
        in >> b;
    if (in.status() != QDataStream::Ok)
        return false;
    // On any failure the caller's header keeps its contents.
    header = h;
    return true;
}

bool ml_result_fits(const MlFeatureHeader& header, const vector3D& cube, const cube_bounds& bounds)
{
    // Non-positive counts are refused before any of them is used as a size.
    if (header.nx <= 0 || header.ny <= 0 || header.nz <= 0)
        return false;
    // At least the header's counts in every row, and exactly those counts in the level count and
    // in the first level and row.
    if (!coversShape(cube, std::size_t(header.nz), std::size_t(header.ny), std::size_t(header.nx))
        || cube.size() != std::size_t(header.nz) || cube[0].size() != std::size_t(header.ny)
        || cube[0][0].size() != std::size_t(header.nx))
        return false;
    // The six bounds are compared in header order, each within the sameNode tolerance.
    for (int i = 0; i < 6; ++i)
        if (!sameNode(header.bounds[i], bounds[i]))
            return false;
    return true;
}
