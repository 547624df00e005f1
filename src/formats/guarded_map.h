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
    // few at a time). A page the file no longer gives is left for the read
    // to meet.
    void populate(const uchar* from, qint64 bytes) const;

    // Whether the file (the handle mapped) is now shorter than the mapping:
    // after read() returned false, true when it was shortened, false when
    // the system could not read it.
    bool shortened() const;

private:
    const uchar* data_ = nullptr;
    qint64 size_ = 0;
    int handle_ = -1;
};
