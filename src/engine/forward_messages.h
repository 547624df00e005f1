#pragma once
// Why a spectral run (the forward calculation, the inversions) cannot start
// or could not finish, in the user's language. The window commands that call
// forward_geometry and the engine's runs show these.
#include "common/bilingual_text.h"
#include "engine/forward.h"

#include <QString>

inline QString out_of_memory_text(Language language)
{
    return BilingualText(Russian("Недостаточно памяти "), English("Out of memory")).in(language);
}

// The inversions' wording for a grid whose axes have fewer than two nodes or
// do not increase.
inline QString grid_nodes_text(Language language)
{
    return BilingualText(Russian("3D грид должен иметь не менее двух узлов с положительным шагом по каждой оси"),
                         English("The 3D grid needs at least two nodes with a positive step along every axis")).in(language);
}

// The forward command's texts for a refused geometry or exhausted memory; an
// empty text for Completed and Stopped.
inline QString forward_failure_text(ForwardStatus status, Language language)
{
    switch (status) {
    case ForwardStatus::EmptyGrid:
        return BilingualText(Russian("3D грид плотности пуст"), English("3D density grid is empty")).in(language);
    case ForwardStatus::IrregularGrid:
        return BilingualText(Russian("Уровни и строки 3D грида плотности имеют разный размер"),
                             English("The levels and rows of the 3D density grid differ in size")).in(language);
    case ForwardStatus::CoordinatesMismatch:
        return BilingualText(Russian("Координаты узлов не соответствуют размеру 3D грида плотности"),
                             English("The node coordinates do not match the size of the 3D density grid")).in(language);
    case ForwardStatus::TooFewNodes:
        return BilingualText(Russian("3D грид плотности должен иметь не менее двух узлов по каждой оси"),
                             English("The 3D density grid needs at least two nodes along every axis")).in(language);
    case ForwardStatus::NodesNotIncreasing:
        return BilingualText(Russian("Координаты узлов 3D грида плотности должны возрастать по каждой оси"),
                             English("The node coordinates of the 3D density grid must increase along every axis")).in(language);
    case ForwardStatus::BadExpansionFactor:
        return BilingualText(Russian("Недопустимый коэффициент расширения"),
                             English("The expansion factor is out of range")).in(language);
    case ForwardStatus::OutOfMemory:
        return out_of_memory_text(language);
    case ForwardStatus::Completed:
    case ForwardStatus::Stopped:
        break;
    }
    return QString();
}
