// The memory a formula run shares with its worker (see formula_job.h): a
// temporary file without a name, its space reserved, mapped; its layout;
// and the job that fills it. The memory of a job that is not large is kept
// for the next one.
#include "editing/formula_worker.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace grid_formula {

namespace {

constexpr quint64 kAlign = 64;

quint64 aligned(quint64 offset)
{
    return (offset + kAlign - 1) / kAlign * kAlign;
}

}  // namespace

JobReservation& job_reservation()
{
    static JobReservation reservation;
    return reservation;
}

JobReservation setJobReservation(JobReservation reservation)
{
    // The next job reserves its own memory: none is kept from the last.
    FormulaJob::releaseKeptMemory();
    return std::exchange(job_reservation(), std::move(reservation));
}

// The memory of a job: a file of the temporary folder without a name, its
// space reserved, mapped. The worker opens it through this process's
// descriptor; it goes when both have let it go, however they end.
struct FormulaJob::Memory {
    int fd = -1;
    uchar* base = nullptr;
    quint64 size = 0;
    Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    ~Memory()
    {
        if (base)
            ::munmap(base, size);
        if (fd >= 0)
            ::close(fd);
    }
    QString path() const { return QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd); }
    // Makes the file and maps it; false with `fault` filled when it cannot.
    bool make(quint64 bytes, WorkerFault& fault);
};

bool FormulaJob::Memory::make(quint64 bytes, WorkerFault& fault)
{
    // The folder's own path (empty when it does not exist), else as named.
    QString folder = QDir::tempPath();
    if (folder.isEmpty())
        folder = qEnvironmentVariable("TMPDIR");
    fault.bytes = bytes;
    const auto fail = [&fault, &folder](int error, bool folders) {
        fault.error = error;
        if (folders)
            fault.folder = folder;
        return false;
    };
    const QByteArray native = QFile::encodeName(folder);
    fd = ::open(native.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: a named one, unlinked at once.
        QByteArray name = native + "/tolmera_formula_XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.constData());
    }
    if (fd < 0)
        return fail(errno, errno != ENOMEM);
    // Reserved before it is mapped: a page the folder could not hold would
    // be a fault at the first write into it.
    const JobReservation& reserve = job_reservation();
    const int reserved = reserve ? reserve(fd, bytes) : ::posix_fallocate(fd, 0, off_t(bytes));
    if (reserved != 0)
        return fail(reserved, reserved != ENOMEM);
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
        return fail(errno, false);
    base = static_cast<uchar*>(mapped);
    size = bytes;
    return true;
}

namespace {

// The memory of the last job is kept for the next one up to this size.
constexpr quint64 kKeptJobBytes = quint64(64) << 20;

// The layout of a job: the header, then each column, the formula column
// and the results, each aligned.
void job_layout(const std::vector<ColumnKind>& kinds, quint64 calls, bool per_call_formula, JobHeader& layout)
{
    layout.calls = calls;
    layout.arguments = quint32(kinds.size());
    quint64 offset = aligned(sizeof(JobHeader));
    for (std::size_t a = 0; a < kinds.size(); ++a) {
        layout.kind[a] = quint32(kinds[a]);
        const quint64 width = kinds[a] == ColumnKind::Float ? sizeof(float)
            : kinds[a] == ColumnKind::Double              ? sizeof(double)
                                                          : 0;
        layout.offset[a] = width ? offset : 0;
        offset = aligned(offset + width * calls);
    }
    if (per_call_formula) {
        layout.formula_offset = offset;
        offset = aligned(offset + sizeof(qint32) * calls);
    }
    layout.result_offset = offset;
    layout.size = aligned(offset + sizeof(data_type) * calls);
}

}  // namespace

quint64 FormulaJob::bytes(const std::vector<ColumnKind>& kinds, quint64 calls, bool per_call_formula)
{
    JobHeader layout;
    job_layout(kinds, calls, per_call_formula, layout);
    return layout.size;
}

std::unique_ptr<FormulaJob::Memory>& FormulaJob::kept_memory()
{
    static std::unique_ptr<Memory> kept;
    return kept;
}

void FormulaJob::releaseKeptMemory()
{
    kept_memory().reset();
}

FormulaJob::FormulaJob(const std::vector<ColumnKind>& kinds, quint64 calls, quint32 formula_count,
                       bool per_call_formula)
    : call_count(calls)
{
    if (kinds.size() > std::size_t(kJobColumns))
        return;
    JobHeader layout;
    job_layout(kinds, calls, per_call_formula, layout);
    layout.formulas = formula_count;

    std::unique_ptr<Memory>& kept = kept_memory();
    if (kept && kept->size >= layout.size) {
        memory = std::move(kept);
    } else {
        kept.reset();
        memory.reset(new Memory);
        if (!memory->make(layout.size, why))
            return;
    }
    base = memory->base;
    header = new (base) JobHeader;
    header->calls = layout.calls;
    header->arguments = layout.arguments;
    header->formulas = layout.formulas;
    std::copy(std::begin(layout.kind), std::end(layout.kind), std::begin(header->kind));
    std::copy(std::begin(layout.offset), std::end(layout.offset), std::begin(header->offset));
    header->formula_offset = layout.formula_offset;
    header->result_offset = layout.result_offset;
    header->size = memory->size;
}

FormulaJob::~FormulaJob()
{
    if (header && memory->size <= kKeptJobBytes)
        kept_memory() = std::move(memory);
}

void FormulaJob::setCalls(quint64 calls)
{
    if (header && calls <= header->calls)
        header->calls = call_count = calls;
}

float* FormulaJob::floats(int argument)
{
    if (!header || argument < 0 || quint32(argument) >= header->arguments
        || header->kind[argument] != quint32(ColumnKind::Float))
        return nullptr;
    return reinterpret_cast<float*>(base + header->offset[argument]);
}

double* FormulaJob::doubles(int argument)
{
    if (!header || argument < 0 || quint32(argument) >= header->arguments
        || header->kind[argument] != quint32(ColumnKind::Double))
        return nullptr;
    return reinterpret_cast<double*>(base + header->offset[argument]);
}

qint32* FormulaJob::formulas()
{
    return header && header->formula_offset ? reinterpret_cast<qint32*>(base + header->formula_offset) : nullptr;
}

const data_type* FormulaJob::results() const
{
    return header ? reinterpret_cast<const data_type*>(base + header->result_offset) : nullptr;
}

// Runs the worker and watches it: events run in a local loop, a timer reads

QString FormulaJob::memoryPath() const
{
    return memory ? memory->path() : QString();
}

}  // namespace grid_formula
