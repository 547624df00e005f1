// The memory of the cube a SEG-Y read makes: asked of the system before
// the read takes it, and the rows of a cube freed in the order they were
// allocated.
#include "formats/segy_detail.h"

#include <algorithm>
#include <limits>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

namespace segy_detail {

bool address_space_for(double bytes)
{
#ifdef Q_OS_UNIX
    if (!(bytes < double(std::numeric_limits<size_t>::max() / 2)))
        return false;
    const size_t size = std::max<size_t>(1, size_t(bytes));
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return false;
    ::munmap(p, size);
#else
    Q_UNUSED(bytes);
#endif
    return true;
}

void release_rows(vector3D& cube)
{
    // A cube under kFetchedCubeBytes has few rows, and one read a moment
    // ago has them in the processor's cache: there, fetching the records
    // ahead costs more (a look at each row's successors) than it saves.
    const size_t row_bytes = cube.empty() || cube[0].empty() ? 0 : cube[0][0].capacity() * sizeof(data_type) + 16;
    if (double(cube.size()) * double(cube.empty() ? 0 : cube[0].size()) * double(row_bytes) < kFetchedCubeBytes) {
        vector3D().swap(cube);
        return;
    }
    for (vector2D& level : cube) {
        for (size_t r = 0; r < level.size(); ++r) {
            if (r + kRecordsAhead < level.size() && level[r + kRecordsAhead].capacity() > 0)
                fetch_record(reinterpret_cast<const char*>(level[r + kRecordsAhead].data()));
            std::vector<data_type>().swap(level[r]);
        }
        vector2D().swap(level);
    }
    vector3D().swap(cube);
}

}  // namespace segy_detail
