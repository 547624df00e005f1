#include "formats/guarded_map.h"

#include <QFile>

#if defined(Q_OS_LINUX) && Q_PROCESSOR_WORDSIZE == 8
#define TOLMERA_GUARDED_MAP 1
#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <mutex>

#include <pthread.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#endif

#ifdef TOLMERA_GUARDED_MAP
namespace {

// A read() in progress on a thread: the bytes it guards and where a fault
// among them returns to.
struct Guard {
    sigjmp_buf resume;
    const uchar* begin;
    const uchar* end;
};

// Initial-exec: the handler reads it without the dynamic loader's help.
thread_local Guard* current_guard __attribute__((tls_model("initial-exec"))) = nullptr;

// The handler found in place when ours was installed, which every fault
// outside a guard goes on to; set under `install_lock`, before ours.
struct sigaction previous_handler;
std::mutex install_lock;

void on_bus_error(int signal, siginfo_t* info, void* context)
{
    if (Guard* guard = current_guard; guard && info) {
        const auto* at = static_cast<const uchar*>(info->si_addr);
        if (at >= guard->begin && at < guard->end)
            siglongjmp(guard->resume, 1);
    }
    const struct sigaction previous = previous_handler;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // The system's own handling (a fault is not ignored): back in place, it
    // takes the fault when the faulting instruction runs again on return,
    // and a signal sent by another process when it is raised again.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    if (!info || info->si_code <= 0)
        raise(signal);
}

// Puts our handler in place unless it is there; the one found goes on
// taking every fault outside a guard. Checked at every mapping, so that a
// handler installed after ours is chained too.
bool install_handler()
{
    const std::lock_guard<std::mutex> lock(install_lock);
    struct sigaction current = {};
    if (sigaction(SIGBUS, nullptr, &current) != 0)
        return false;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == on_bus_error)
        return true;
    struct sigaction ours = {};
    ours.sa_sigaction = on_bus_error;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    // The previous handler is recorded before ours can run; blocked meanwhile
    // on this thread, the signal cannot find it half written here.
    sigset_t bus, saved;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    pthread_sigmask(SIG_BLOCK, &bus, &saved);
    previous_handler = current;
    const bool installed = sigaction(SIGBUS, &ours, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return installed;
}

// File systems whose files are not of this machine: a page of theirs may
// fail to come (the network gone) long after the file was opened.
bool remote(int handle)
{
    struct statfs fs = {};
    if (fstatfs(handle, &fs) != 0)
        return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:      // NFS
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x517BUL:      // SMB
    case 0x65735546UL:  // FUSE
    case 0x01021997UL:  // 9P
    case 0x5346414FUL:  // AFS
    case 0x00C36400UL:  // Ceph
        return true;
    default:
        return false;
    }
}

}  // namespace
#endif

GuardedMap::GuardedMap(QFile& file, qint64 bytes)
{
#ifdef TOLMERA_GUARDED_MAP
    const int handle = file.handle();
    struct stat st = {};
    if (handle < 0 || bytes <= 0 || fstat(handle, &st) != 0 || !S_ISREG(st.st_mode) || remote(handle))
        return;
    if (!install_handler())
        return;
    void* p = mmap(nullptr, size_t(bytes), PROT_READ, MAP_SHARED, handle, 0);
    if (p == MAP_FAILED)
        return;
    data_ = static_cast<const uchar*>(p);
    size_ = bytes;
    handle_ = handle;
#else
    Q_UNUSED(file);
    Q_UNUSED(bytes);
#endif
}

GuardedMap::~GuardedMap()
{
#ifdef TOLMERA_GUARDED_MAP
    if (data_)
        munmap(const_cast<uchar*>(data_), size_t(size_));
#endif
}

bool GuardedMap::read(void (*body)(void*), void* context) const
{
#ifdef TOLMERA_GUARDED_MAP
    Guard guard;
    guard.begin = data_;
    guard.end = data_ + size_;
    // The signal mask is kept, so that a fault's return leaves the signal
    // unblocked as it was.
    if (sigsetjmp(guard.resume, 1) != 0) {
        current_guard = nullptr;
        return false;
    }
    current_guard = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    body(context);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    current_guard = nullptr;
    return true;
#else
    body(context);
    return true;
#endif
}

void GuardedMap::populate(const uchar* from, qint64 bytes) const
{
#ifdef TOLMERA_GUARDED_MAP
#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14
#endif
    if (!data_ || bytes <= 0)
        return;
    const qint64 first = qint64(from - data_), last = std::min(size_, first + bytes);
    if (first >= populated_from_.load(std::memory_order_relaxed) &&
        last <= populated_to_.load(std::memory_order_relaxed))
        return;
    const auto page = qint64(sysconf(_SC_PAGESIZE));
    const qint64 begin = first / page * page, end = std::min(size_, std::max(last, first + kPopulateBytes));
    madvise(const_cast<uchar*>(data_) + begin, size_t(end - begin), MADV_POPULATE_READ);
    populated_from_.store(begin, std::memory_order_relaxed);
    populated_to_.store(end, std::memory_order_relaxed);
#else
    Q_UNUSED(from);
    Q_UNUSED(bytes);
#endif
}

bool GuardedMap::shortened() const
{
#ifdef TOLMERA_GUARDED_MAP
    struct stat st = {};
    return handle_ >= 0 && fstat(handle_, &st) == 0 && st.st_size < size_;
#else
    return false;
#endif
}
