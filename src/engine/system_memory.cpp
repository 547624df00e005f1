#include "engine/memory.h"

// The machine's memory figures: meminfo, the control groups' limits and
// use, and the replacement tests set.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <iterator>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/sysinfo.h>
#endif

namespace {

// The text of a small kernel file (/proc and cgroup files are a page or
// two); false when it cannot be opened or read. Plain system calls: the
// figures are read before every cube read and every run, and a stream's
// locale and buffers cost several times the kernel's own work here.
bool read_text(const std::string& path, std::string& text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char buffer[8192];
    bool ok = true;
    // No memory file comes near a megabyte; what lies past it is not read.
    while (text.size() < (std::size_t(1) << 20)) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        text.append(buffer, std::size_t(n));
        // The kernel gives such a file whole in one read when the buffer
        // holds it: a shorter read is its end, and no call is spent to
        // learn so.
        if (std::size_t(n) < sizeof buffer)
            break;
    }
    ::close(fd);
    return ok;
}

// Calls `line(text)` for each line of `text`, without its newline, until
// it returns false.
template <typename Line>
void for_each_line(std::string_view text, Line&& line)
{
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (!line(text.substr(0, end)) || end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view skip_blanks(std::string_view s)
{
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    return s;
}

// A byte count as written by the kernel, after any blanks; false for "max",
// a sign, a value past 64 bits or anything else.
bool parse_bytes(std::string_view text, uint64_t& value)
{
    text = skip_blanks(text);
    uint64_t v = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), v).ec != std::errc())
        return false;
    value = v;
    return true;
}

// The first word of a "key value" line; `rest` receives what follows it.
std::string_view key_of(std::string_view line, std::string_view& rest)
{
    line = skip_blanks(line);
    std::size_t end = 0;
    while (end < line.size() && !blank(line[end]))
        ++end;
    rest = line.substr(end);
    return line.substr(0, end);
}

bool read_bytes_file(const std::string& path, uint64_t& value)
{
    std::string text;
    return read_text(path, text) && parse_bytes(text, value);
}

// Value of `key` in a "key value" stat file.
bool read_stat_value(const std::string& path, std::string_view key, uint64_t& value)
{
    std::string text;
    if (!read_text(path, text))
        return false;
    bool found = false;
    for_each_line(text, [&](std::string_view line) {
        std::string_view rest;
        uint64_t v = 0;
        if (key_of(line, rest) == key && parse_bytes(rest, v)) {
            value = v;
            found = true;
        }
        return !found;
    });
    return found;
}

bool exists(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

std::string parent_of(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return std::string();
    return path.substr(0, slash);
}

// Cgroup path relative to its hierarchy, normalised to start with '/' and
// without a trailing one ("" for the root).
std::string clean_path(std::string p)
{
    if (p.empty() || p[0] != '/')
        p.insert(p.begin(), '/');
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p == "/" ? std::string() : p;
}

// What a walk up a hierarchy reads: the limit file, and unless only the
// limit is wanted, the usage and the stat key of reclaimable cache.
struct GroupFiles {
    const char* limit;
    const char* usage;
    const char* inactive_key;
    uint64_t no_limit_from; // values of this or more are no limit
};

// Walks from `base + rel` up to `base`, keeping the smallest limit read from
// the limit file (values of `no_limit_from` or more, or "max", are no limit).
// Usage and reclaimable cache are read in the deepest existing directory,
// when `usage` asks for them.
void walk_limits(const std::string& base, const std::string& rel, const GroupFiles& files, bool usage,
                 CgroupMemory& out)
{
    std::string dir = base + rel;
    // Inside a cgroup namespace the listed path may not exist under the mount:
    // then the mount itself is the process's group.
    while (!rel.empty() && !exists(dir + "/" + files.limit) && dir.size() > base.size())
        dir = parent_of(dir);
    bool usage_read = !usage;
    for (;;) {
        uint64_t limit = 0;
        if (read_bytes_file(dir + "/" + files.limit, limit) && limit > 0 && limit < files.no_limit_from)
            out.limit_bytes = out.limit_bytes == 0 ? limit : std::min(out.limit_bytes, limit);
        if (!usage_read) {
            uint64_t used = 0;
            if (read_bytes_file(dir + "/" + files.usage, used)) {
                usage_read = true;
                uint64_t inactive = 0;
                read_stat_value(dir + "/memory.stat", files.inactive_key, inactive);
                out.usage_bytes = used;
                out.reclaimable_bytes = std::min(inactive, used);
            }
        }
        if (dir.size() <= base.size())
            break;
        dir = parent_of(dir);
        if (dir.size() < base.size())
            break;
    }
}

const GroupFiles unified_files{"memory.max", "memory.current", "inactive_file", UINT64_MAX};
const GroupFiles v1_files{"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file",
                          uint64_t(1) << 60};

// The process's groups' limit, and with `usage` their use (see
// read_cgroup_memory).
CgroupMemory read_cgroups(const std::string& self_cgroup, const std::string& cgroup_root, bool usage)
{
    CgroupMemory result;
    std::string text;
    if (!read_text(self_cgroup, text))
        return result;
    for_each_line(text, [&](std::string_view line) {
        // hierarchy-id:controller-list:path
        const size_t a = line.find(':');
        if (a == std::string_view::npos)
            return true;
        const size_t b = line.find(':', a + 1);
        if (b == std::string_view::npos)
            return true;
        const std::string_view id = line.substr(0, a);
        std::string_view controllers = line.substr(a + 1, b - a - 1);
        const std::string path = clean_path(std::string(line.substr(b + 1)));

        CgroupMemory found;
        if (id == "0" && controllers.empty()) {
            // Unified hierarchy, mounted at the root itself (or at "unified"
            // on hybrid systems, where it carries no memory controller).
            walk_limits(cgroup_root, path, unified_files, usage, found);
        } else {
            bool memory = false;
            while (!memory && !controllers.empty()) {
                const size_t comma = controllers.find(',');
                memory = controllers.substr(0, comma) == "memory";
                controllers.remove_prefix(comma == std::string_view::npos ? controllers.size() : comma + 1);
            }
            if (!memory)
                return true;
            walk_limits(cgroup_root + "/memory", path, v1_files, usage, found);
        }
        if (found.limit_bytes != 0
            && (result.limit_bytes == 0 || found.limit_bytes < result.limit_bytes)) {
            result = found;
        } else if (result.limit_bytes == 0 && result.usage_bytes == 0) {
            result.usage_bytes = found.usage_bytes;
            result.reclaimable_bytes = found.reclaimable_bytes;
        }
        return true;
    });
    return result;
}

// The machine's own figures, before any cgroup limit.
struct MachineMemory {
    uint64_t total = 0, available = 0, swap = 0;
};

// MemTotal, MemAvailable (or free, buffers and cache on kernels without
// it) and SwapTotal of meminfo; sysinfo when the system's own meminfo
// cannot be read.
MachineMemory read_meminfo(const std::string& meminfo)
{
    MachineMemory m;
    std::string text;
    if (read_text(meminfo, text)) {
        uint64_t free = 0, buffers = 0, cached = 0;
        bool have_available = false;
        // The keys wanted, each taken at its first line; the rest of the
        // file (most of it) is not looked at once all are.
        struct Wanted {
            std::string_view key;
            uint64_t* to;
            bool seen;
        } wanted[] = {{"MemTotal:", &m.total, false}, {"MemAvailable:", &m.available, false},
                      {"MemFree:", &free, false},     {"Buffers:", &buffers, false},
                      {"Cached:", &cached, false},    {"SwapTotal:", &m.swap, false}};
        int left = int(std::size(wanted));
        for_each_line(text, [&](std::string_view line) {
            std::string_view rest;
            const std::string_view key = key_of(line, rest);
            uint64_t value = 0;
            for (Wanted& w : wanted)
                if (!w.seen && key == w.key && parse_bytes(rest, value)) {
                    *w.to = value * 1024u; // values are in kB
                    w.seen = true;
                    --left;
                }
            return left > 0;
        });
        have_available = wanted[1].seen;
        if (!have_available)
            m.available = free + buffers + cached;
    }
#if defined(__linux__)
    if (m.total == 0 && meminfo == MemoryInfoSources().meminfo) {
        struct sysinfo si {};
        if (sysinfo(&si) == 0) {
            m.total = static_cast<uint64_t>(si.totalram) * si.mem_unit;
            m.swap = static_cast<uint64_t>(si.totalswap) * si.mem_unit;
            m.available = (static_cast<uint64_t>(si.freeram) + si.bufferram) * si.mem_unit;
        }
    }
#endif
    return m;
}

// Physical memory plus swap, bounded by the group's limit (0: unknown).
uint64_t ceiling_of(const MachineMemory& machine, uint64_t limit_bytes)
{
    const uint64_t ceiling = machine.total == 0 ? 0 : machine.total + machine.swap;
    if (limit_bytes == 0)
        return ceiling;
    return ceiling == 0 ? limit_bytes : std::min(ceiling, limit_bytes);
}

} // namespace

CgroupMemory read_cgroup_memory(const std::string& self_cgroup, const std::string& cgroup_root)
{
    return read_cgroups(self_cgroup, cgroup_root, true);
}

SystemMemory query_system_memory(const MemoryInfoSources& sources)
{
    const MachineMemory machine = read_meminfo(sources.meminfo);
    SystemMemory m;
    m.total_bytes = machine.total;
    m.available_bytes = machine.available;
    const CgroupMemory cg = read_cgroups(sources.self_cgroup, sources.cgroup_root, true);
    m.ceiling_bytes = ceiling_of(machine, cg.limit_bytes);
    if (cg.limit_bytes != 0) {
        const uint64_t held = cg.usage_bytes - std::min(cg.usage_bytes, cg.reclaimable_bytes);
        const uint64_t room = cg.limit_bytes > held ? cg.limit_bytes - held : 0;
        m.total_bytes = m.total_bytes == 0 ? cg.limit_bytes : std::min(m.total_bytes, cg.limit_bytes);
        m.available_bytes = m.available_bytes == 0 ? room : std::min(m.available_bytes, room);
    }
    m.available_bytes = std::min(m.available_bytes, m.total_bytes);
    return m;
}

uint64_t query_memory_ceiling(const MemoryInfoSources& sources)
{
    return ceiling_of(read_meminfo(sources.meminfo), read_cgroups(sources.self_cgroup, sources.cgroup_root, false).limit_bytes);
}

namespace {

MemoryFigures& figures_replacement()
{
    static MemoryFigures figures;
    return figures;
}

} // namespace

SystemMemory memory_figures()
{
    const MemoryFigures& figures = figures_replacement();
    return figures ? figures() : query_system_memory();
}

uint64_t memory_ceiling()
{
    const MemoryFigures& figures = figures_replacement();
    return figures ? figures().ceiling_bytes : query_memory_ceiling();
}

MemoryFigures set_memory_figures(MemoryFigures figures)
{
    std::swap(figures_replacement(), figures);
    return figures;
}
