#pragma once
// The program's grid records with named fields. Dialogs, signals and the
// project model hold them as plain vectors of doubles (a grid_geometry
// {nx, ny, x first, x last, y first, y last}; a regrid_params {minX, maxX,
// dx, minY, maxY, dy, minZ, maxZ, dz}); code that reads their values takes
// them apart here, once, instead of indexing the vector.
#include <cstddef>
#include <vector>

// A regular 2D grid: node counts and the first and last node of each axis.
// The counts are kept as the record holds them (doubles): whether they are
// usable counts is for the caller to decide.
struct GridGeometry
{
    static constexpr std::size_t kRecordSize = 6;

    double nx = 0, ny = 0;
    double x_first = 0, x_last = 0;
    double y_first = 0, y_last = 0;

    // The first six values of a grid_geometry record (a Surfer header's
    // eight values hold one too); false, leaving `out` alone, when there are
    // fewer than six.
    static bool from_record(const std::vector<double>& record, GridGeometry& out)
    {
        if (record.size() < kRecordSize)
            return false;
        out = GridGeometry{record[0], record[1], record[2], record[3], record[4], record[5]};
        return true;
    }
    // The six-value grid_geometry record.
    std::vector<double> record() const { return {nx, ny, x_first, x_last, y_first, y_last}; }
};

// The new lattice of a regrid: a minimum, maximum and step per axis.
struct RegridParams
{
    static constexpr std::size_t kRecordSize = 9;

    struct Axis
    {
        double min = 0, max = 0, step = 0;
    };
    Axis x, y, z;

    // The nine values of a regrid_params record; false, leaving `out` alone,
    // when there are fewer.
    static bool from_record(const std::vector<double>& record, RegridParams& out)
    {
        if (record.size() < kRecordSize)
            return false;
        out.x = {record[0], record[1], record[2]};
        out.y = {record[3], record[4], record[5]};
        out.z = {record[6], record[7], record[8]};
        return true;
    }
    // The nine-value regrid_params record.
    std::vector<double> record() const
    {
        return {x.min, x.max, x.step, y.min, y.max, y.step, z.min, z.max, z.step};
    }
};
