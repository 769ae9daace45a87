// A route across a 256 x 256 net against a textbook breadth-first search (std::queue over the same
// grid), and the nearest-node query against a scan of every node.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <queue>
#include <vector>

#include "Animation/RegularNet.h"
#include "BenchRatio.h"

namespace {

// Builds one walled grid and times the net's route search and nearest-node query on it against
// simple references. IsHole is the single source of the layout: BuildNet adds nodes just where it
// is false, and TextbookRoute asks it directly, so both searches see the same cells. Results are
// summed into a sink so that the work can't be optimised away.
constexpr int kSide = 256;

// Walls with gaps, so routes must wind; the same holes feed the reference grid.
bool IsHole(int r, int c) {
    // A wall stands at every column 16, 48, 80 and so on, open at one row in 64. Column 16 has c /
    // 32 = 0 and opens at rows 60, 124, 188 and 252; column 48 has 1 and opens at 3, 67, 131 and
    // 195.
    if (c % 32 == 16 && r % 64 != ((c / 32) % 2 ? 3 : 60)) return true;
    const int dr = r - 128, dc = c - 80;
    // A disc of radius 20 around row 128, column 80; it also closes that wall's gap at row 124.
    return dr * dr + dc * dc < 400;
}

void BuildNet(RegularNet& net) {
    net.CreateGrid(0.f, 0.f, float(kSide - 1), float(kSide - 1), kSide, kSide);
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c)
            if (!IsHole(r, c)) net.AddNode(r, c, 0.f);
    net.LinkNodes();
    net.ResetNodes();
}

// Reference: breadth-first over cell indices with a parent array, the same neighbour rule.
size_t TextbookRoute(int from, int to, std::vector<int>& parent, std::vector<int>& route) {
    auto open = [](int r, int c) { return r >= 0 && c >= 0 && r < kSide && c < kSide && !IsHole(r, c); };
    parent.assign(size_t(kSide) * kSide, -1);
    std::queue<int> frontier;
    frontier.push(from);
    // -1 means unvisited. The start is its own parent, so the search never enters it again.
    parent[size_t(from)] = from;
    while (!frontier.empty()) {
        const int cell = frontier.front();
        frontier.pop();
        if (cell == to) break;
        const int r = cell / kSide, c = cell % kSide;
        static constexpr int kSteps[8][2] = {{-1, 0}, {0, 1}, {1, 0}, {0, -1}, {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (const auto& s : kSteps) {
            const int nr = r + s[0], nc = c + s[1];
            if (!open(nr, nc)) continue;
            // A diagonal step needs both cells beside it open, so a route can't cut the corner of
            // a hole.
            if (s[0] && s[1] && !(open(r + s[0], c) && open(r, c + s[1]))) continue;
            const int next = nr * kSide + nc;
            if (parent[size_t(next)] >= 0) continue;
            // Marked when queued, not when taken out, so a cell enters the queue at most once.
            parent[size_t(next)] = cell;
            frontier.push(next);
        }
    }
    route.clear();
    if (parent[size_t(to)] < 0) return 0;
    // Walks the parents back, so the route runs from goal to start, both included; equal ends give
    // a length of 1.
    for (int cell = to; cell != from; cell = parent[size_t(cell)]) route.push_back(cell);
    route.push_back(from);
    return route.size();
}

void BM_NetRoute(benchmark::State& state) {
    RegularNet net;
    BuildNet(net);
    NetNode *start = net.GetNode(2, 2), *goal = net.GetNode(250, 250);
    std::vector<NetNode*> list;
    std::vector<int> parent, route;
    size_t sink = 0;
    ReportRatio(
        state, "net/textbook", 4,
        [&] {
            list.clear();
            net.FindNodePath(start, goal, &list, true);
            sink += list.size();
        },
        [&] { sink += TextbookRoute(2 * kSide + 2, 250 * kSide + 250, parent, route); });
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_NetRoute)->Unit(benchmark::kMillisecond);

void BM_NearestNode(benchmark::State& state) {
    RegularNet net;
    BuildNet(net);
    std::vector<D3DXVECTOR3> points;
    srand(3);
    for (int i = 0; i < 256; ++i)
        points.push_back(D3DXVECTOR3(float(rand() % 2550) / 10.f, float(rand() % 2550) / 10.f, 0.f));
    // Both lambdas advance this one counter, which wraps over the 256 points.
    size_t at = 0;
    float sink = 0.f;
    ReportRatio(
        state, "nearest/scan", 16,
        [&] {
            const NetNode* node = net.NearestNode(points[at++ % points.size()]);
            sink += node ? node->GetX() : 0.f;
        },
        [&] {
            const D3DXVECTOR3& p = points[at++ % points.size()];
            const NetNode* best = nullptr;
            float bestDistance = 0.f;
            for (unsigned i = 0; i < net.GetNodeCount(); ++i) {
                const NetNode* node = net.GetNodeByIndex(i);
                const D3DXVECTOR3 d = node->GetPosition() - p;
                const float distance = D3DXVec3Length(&d);
                // The first node is taken unconditionally; after that a tie keeps the lower index.
                if (!best || distance < bestDistance) best = node, bestDistance = distance;
            }
            sink += best ? best->GetX() : 0.f;
        });
    benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_NearestNode);

}  // namespace
