#pragma once
// A regular file of this machine mapped read-only as a whole, for readers
// that take its bytes where they lie instead of copying them first.
//
// A file shortened while it is mapped makes the system signal a fault
// (SIGBUS) at the first byte read past its new end, and so does a page it
// cannot read from the disk. Reads of the mapping therefore go through
// read(): such a fault inside the mapping, on whichever thread meets it,
// ends that read() with false instead of ending the program. A fault
// anywhere else goes on to the handler that was there before ours (the
// system's default ends the program, as it would have).
#include <QtGlobal>

#include <atomic>

class QFile;

class GuardedMap {
public:
    // Maps the first `bytes` of `file` when it is a regular file (not a
    // pipe, a device or a file of a network share) and the system agrees;
    // otherwise the map is empty and the caller reads the file as before.
    GuardedMap(QFile& file, qint64 bytes);
    ~GuardedMap();
    GuardedMap(const GuardedMap&) = delete;
    GuardedMap& operator=(const GuardedMap&) = delete;

    // The file's first byte; null when it is not mapped.
    const uchar* data() const { return data_; }
    qint64 size() const { return size_; }

    // Runs `body(context)`: true when it ran to its end, false when it read
    // a byte of the mapping the file no longer gives. The body reads the
    // mapping and writes memory of its own, and nothing else: no object
    // with a destructor may be alive, nor a lock held, from its first read
    // of the mapping on, since a fault leaves the body at that read (what
    // the body made before it does not matter). Calls may run on several
    // threads at once, not nested on one thread.
    bool read(void (*body)(void*), void* context) const;
    template <class Body>
    bool read(Body& body) const
    {
        return read([](void* c) { (*static_cast<Body*>(c))(); }, &body);
    }

    // Asks the system to map the pages of [from, from + bytes) at once,
    // ahead of their reads (each of which would otherwise fault them in a
    // few at a time), and with them the pages up to kPopulateBytes on from
    // `from`: a reader going through the file in order then asks once for
    // many of its pieces. A page the file no longer gives is left for the
    // read to meet.
    void populate(const uchar* from, qint64 bytes) const;
    // Measured on 42 MB read a megabyte at a time: mapped 1 MB at a time
    // the pages took 2.8-3.0 ms, 4 MB 2.5, 16 MB 2.3, 64 MB 2.0. Not more,
    // so that a file not yet in the system's cache is not read from its
    // disk in one long call.
    static constexpr qint64 kPopulateBytes = qint64(16) << 20;

    // Whether the file (the handle mapped) is now shorter than the mapping:
    // after read() returned false, true when it was shortened, false when
    // the system could not read it.
    bool shortened() const;

private:
    const uchar* data_ = nullptr;
    qint64 size_ = 0;
    // The bytes [populated_from_, populated_to_) were last populated.
    mutable std::atomic<qint64> populated_from_{0}, populated_to_{0};
    int handle_ = -1;
};
