#pragma once
// Records of the project data model that the main window holds as members.

#include "common/types.h"

#include <QString>
#include <QVector3D>
#include <array>
#include <optional>
#include <vector>

// The stored forward operator (`effects`) with the key of its geometry.
#include "engine/effects_operator.h"

// The project's faults: sticks [fault][stick][point] (x, y, depth), one name
// per fault, inline and crossline numbers of the same shape as the sticks,
// and whether the set was read as inlines.
struct FaultSet
{
    std::vector<std::vector<std::vector<QVector3D>>> sticks;
    std::vector<QString> names;
    std::vector<std::vector<std::vector<int>>> inlines;
    std::vector<std::vector<std::vector<int>>> crosslines;
    bool inline_type = false;

    bool empty() const { return sticks.empty(); }
};

// One horizon as an edit found it (its depths and blank nodes), and a digest of it as the edit left it: Undo puts it back only
// while the horizon is still the one the edit made.
struct HorizonUndo
{
    int index = -1;
    field2D depths;
    node_mask blank_mask;
    quint64 left = 0;
};

// A density-grid undo snapshot (type 1 is the only kind). The node
// coordinates travel with the cells, so that a restored grid always agrees
// with its coordinates, and the vertical parameters with them, so that the
// next rebuild from the layers builds the grid restored. An edit that also
// moves a horizon (the brush, horizon fitting) keeps that horizon with it.
struct UndoRecord
{
    int type = 1;
    vector3D grid;
    std::vector<double> x, y, z;        // x_calc, y_calc, z_calc when taken (empty with an empty grid)
    double minZ = 0, maxZ = 0, dz = 0;  // the vertical parameters when taken
    std::vector<double> params;
    std::optional<HorizonUndo> horizon;
};

// Last confirmed content of the velocity-to-density formulas dialog, one entry
// per layer: the formula type code and the texts of the a, b and c fields.
struct FormulaSet
{
    std::vector<int> types;
    std::vector<QString> a;
    std::vector<QString> b;
    std::vector<QString> c;
};

