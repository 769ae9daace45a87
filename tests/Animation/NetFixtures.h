#pragma once
// Small nets built by hand: a grid of square cells with nodes everywhere except the holes.
#include <set>
#include <utility>

#include "Animation/RegularNet.h"

using Slots = std::set<std::pair<int, int>>;  // (row, column)

// columns x rows crossings, cell size `cell`, origin (0, 0), every node at height 0; linked.
inline void BuildNet(RegularNet& net, int columns, int rows, float cell = 1.f, const Slots& holes = {}) {
    net.CreateGrid(0.f, 0.f, cell * float(columns - 1), cell * float(rows - 1), columns, rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            if (!holes.count({r, c})) net.AddNode(r, c, 0.f);
    net.LinkNodes();
    net.ResetNodes();
}

// Only the listed slots hold nodes.
inline void BuildSparseNet(RegularNet& net, int columns, int rows, const Slots& nodes) {
    net.CreateGrid(0.f, 0.f, float(columns - 1), float(rows - 1), columns, rows);
    for (const auto& [r, c] : nodes) net.AddNode(r, c, 0.f);
    net.LinkNodes();
    net.ResetNodes();
}

inline bool Links(const NetNode* from, const NetNode* to) {
    for (unsigned i = 0; i < from->GetLinkCount(); ++i)
        if (from->GetLink(i).target == to) return true;
    return false;
}
