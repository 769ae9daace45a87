// The surface cache file: a refused file leaves no grid behind, an accepted one gives a grid within
// the limits whose nodes all sit in their slots, and the net's queries stay inside it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Animation/NavigationSurface.h"
#include "Animation/RegularNet.h"
#include "FuzzSupport.h"
#include "Utils/Storage.h"

namespace {
// Loads the input as a surface cache through a file object held in memory, then checks what the
// net holds. A refused load must leave no nodes; an accepted one must keep both interval counts
// within the limits and hold no more nodes than the input has room for records. The nodes are then
// linked and reset, and a path search and position queries run over them.
class MemoryFile : public Storage::IStorageFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : m_data(data), m_size(DWORD(std::min<size_t>(size, 0xffffffffu))) {}
    DWORD GetSize() override { return m_size; }
    DWORD Read(void* dst, DWORD n) override {
        // The position never passes the size, since Seek clamps it and Read adds only what it
        // copied, so the subtraction can't wrap: at 8 of 10 bytes, a request for 4 gives 2.
        const DWORD count = std::min(n, m_size - m_at);
        if (count) std::memcpy(dst, m_data + m_at, count);
        m_at += count;
        return count;
    }
    DWORD Tell() override { return m_at; }
    void Seek(DWORD pos) override { m_at = std::min(pos, m_size); }
    const void* GetData(DWORD) override { return m_data + m_at; }
    void ReleaseData() override {}

private:
    const uint8_t* m_data;
    DWORD m_size, m_at = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using pelagor::fuzz::Require;
    pelagor::fuzz::UsePrivateFolders();
    MemoryFile file(data, size);
    RegularNet net;
    // The seeds carry the empty fingerprint (an object without meshes).
    if (!net.LoadFromStorageFile(&file, GeometryHash(), 0, 0)) {
        Require(net.GetNodeCount() == 0 && !net.GetNode(0, 0), "a refused file left nodes");
        return 0;
    }
    Require(net.GetXIntervals() >= 1 && net.GetXIntervals() <= RegularNet::kMaxIntervals, "x intervals out of range");
    Require(net.GetYIntervals() >= 1 && net.GetYIntervals() <= RegularNet::kMaxIntervals, "y intervals out of range");
    net.LinkNodes();
    net.ResetNodes();
    Require(size >= RegularNet::kFileHeaderSize + RegularNet::kFileRecordSize * net.GetNodeCount(),
            "more nodes than records");
    // An accepted grid may be empty, and then there is no first or last node to query.
    if (net.GetNodeCount() == 0) return 0;
    NetNode* first = net.GetNodeByIndex(0);
    NetNode* last = net.GetNodeByIndex(net.GetNodeCount() - 1);
    std::vector<NetNode*> route;
    if (net.FindNodePath(first, last, &route, true)) Require(route.front() == first && route.back() == last, "route ends");
    // Two nodes, the point halfway between them, and a point three cells past the greatest x,
    // outside the net.
    const D3DXVECTOR3 probes[] = {first->GetPosition(), last->GetPosition(),
                                  (first->GetPosition() + last->GetPosition()) * 0.5f,
                                  D3DXVECTOR3(net.GetMaxX() + 3.f * net.GetCellWidth(), net.GetMinY(), 0.f)};
    for (const D3DXVECTOR3& p : probes) {
        net.NearestNode(p);
        net.NearestNodeToward(p, last);
        net.GetRandomNodeNear(net.GetCellWidth() * 2.f, net.GetCellWidth() * 4.f, p);
        net.IsInsideCompleteCell(p);
    }
    return 0;
}
