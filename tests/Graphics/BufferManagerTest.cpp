/*
 * Checks how the vertex and index buffer managers place many small handles in shared Direct3D
 * buffers. A handle keeps its bytes in memory; filling it marks it as not placed, and the next use
 * uploads what is missing, creating or growing the shared buffer if needed. The tests fill
 * handles, trigger that upload, then lock the Direct3D buffer directly and compare its bytes with
 * the memory copy. The managers are process-wide, so each test ends by resetting them before the
 * device goes.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "DeviceFixture.h"
#include "Engine/BufferManager.h"
#include "Utils/ProcessWideTesting.h"

using pelagor::test::DeviceTest;
namespace t = platform::testing;

namespace {

// Position and normal take 12 bytes each and one pair of texture coordinates 8. The element counts
// and the growth step of 160000 bytes below rest on this 32.
constexpr DWORD kFvf32 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;  // 32-byte vertices

class BufferManagerTest : public DeviceTest {
protected:
    void TearDown() override {
        // Fresh managers per test; their buffers must go before the device.
        ResetProcessWide<CVertexBufferManager>();
        // The test's own handles are locals and are gone by now, so this drops the managers' hold
        // on the buffers while the device still exists.
        ResetProcessWide<CIndexBufferManager>();
        DeviceTest::TearDown();
    }
    static std::shared_ptr<CManagedBuffer> Vertices(UINT bytes, DWORD usage = D3DUSAGE_WRITEONLY,
                                                    bool dedicated = false) {
        return GetVertexBufferManager()->CreateVertexBuffer(bytes, kFvf32, usage, D3DPOOL_DEFAULT, dedicated,
                                                            "SimpleMesh");
    }
    // Takes a count of indices, not bytes, and multiplies it by 2 or 4 according to the format.
    // Vertices takes bytes.
    static std::shared_ptr<CManagedBuffer> Indices(UINT count, D3DFORMAT format = D3DFMT_INDEX16) {
        return GetIndexBufferManager()->CreateIndexBuffer(count * (format == D3DFMT_INDEX16 ? 2 : 4), format,
                                                          D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "SimpleMesh");
    }
    // Writes to the memory copy only. The Direct3D buffer gets the bytes at the handle's next use.
    static void Fill(CManagedBuffer& buffer, BYTE value) { std::memset(buffer.Lock(), value, buffer.GetByteSize()); }

    // The Direct3D buffer's bytes where a handle was placed.
    template <class TBuffer>
    static std::vector<BYTE> Placed(TBuffer* buffer, UINT offset, UINT size) {
        void* bits = nullptr;
        EXPECT_EQ(buffer->Lock(offset, size, &bits, D3DLOCK_READONLY), D3D_OK);
        std::vector<BYTE> bytes(static_cast<BYTE*>(bits), static_cast<BYTE*>(bits) + size);
        buffer->Unlock();
        return bytes;
    }
    static std::vector<BYTE> Copy(const CManagedBuffer& b) {
        return std::vector<BYTE>(b.GetData(), b.GetData() + b.GetByteSize());
    }
    // Overwrites the Direct3D buffer without the manager knowing, so that a later upload shows up
    // as changed bytes and a missing one as bytes left alone.
    static void Scribble(IDirect3DVertexBuffer9* buffer, UINT offset, UINT size, BYTE value) {
        void* bits = nullptr;
        ASSERT_EQ(buffer->Lock(offset, size, &bits, 0), D3D_OK);
        std::memset(bits, value, size);
        buffer->Unlock();
    }
    static UINT BufferSize(IDirect3DVertexBuffer9* buffer) {
        D3DVERTEXBUFFER_DESC desc{};
        buffer->GetDesc(&desc);
        return desc.Size;
    }
};

TEST_F(BufferManagerTest, MembersShareOneBufferAtIncreasingOffsets) {
    // The sizes add up to the offsets expected below: 0, then 96, then 96 + 64 = 160. The next two
    // handles differ in usage or ask for a buffer of their own, so they must not join.
    auto a = Vertices(96), b = Vertices(64), c = Vertices(32);
    auto otherUsage = Vertices(32, 0);
    auto dedicated = Vertices(32, D3DUSAGE_WRITEONLY, true);
    Fill(*a, 0xA1);
    Fill(*b, 0xB2);
    Fill(*c, 0xC3);
    t::ClearDeviceCalls();

    IDirect3DVertexBuffer9* shared = c->GetVertexBuffer();  // the last member uploads the whole record
    ASSERT_NE(shared, nullptr);
    // One creation serves all three members, though only the last one was asked for its buffer.
    EXPECT_EQ(t::DeviceCallCount("CreateVertexBuffer"), 1u);
    EXPECT_TRUE(a->IsPlaced() && b->IsPlaced() && c->IsPlaced());
    EXPECT_EQ(a->GetVertexBuffer(), shared);
    EXPECT_EQ(b->GetVertexBuffer(), shared);
    EXPECT_EQ(a->GetOffset(), 0u);
    EXPECT_EQ(b->GetOffset(), 96u);
    EXPECT_EQ(c->GetOffset(), 160u);
    EXPECT_EQ(Placed(shared, 96, 64), Copy(*b));
    EXPECT_EQ(Placed(shared, 160, 32), Copy(*c));
    EXPECT_EQ(a->GetElementSize(), 32u);
    EXPECT_EQ(a->GetElementCount(), 3u);
    // A vertex handle answers null when asked for an index buffer, so a mix-up of the two can be
    // noticed.
    EXPECT_EQ(b->GetIndexBuffer(), nullptr);

    EXPECT_NE(otherUsage->GetVertexBuffer(), shared);
    EXPECT_NE(dedicated->GetVertexBuffer(), shared);
    EXPECT_EQ(dedicated->GetOffset(), 0u);
    // One record for the three that share, one for the other usage and one for the dedicated
    // handle.
    EXPECT_EQ(GetVertexBufferManager()->GetRecords().size(), 3u);
}

// A dedicated buffer made first is no record for later handles to join: its buffer would be
// made again, larger, at their first use.
TEST_F(BufferManagerTest, ADedicatedBufferMadeFirstTakesNoLaterHandle) {
    auto dedicated = Vertices(32, D3DUSAGE_WRITEONLY, true);
    Fill(*dedicated, 0xD1);
    IDirect3DVertexBuffer9* own = dedicated->GetVertexBuffer();
    ASSERT_NE(own, nullptr);
    auto shared = Vertices(64);
    Fill(*shared, 0x5A);
    EXPECT_NE(shared->GetVertexBuffer(), own);
    EXPECT_EQ(shared->GetOffset(), 0u);
    EXPECT_EQ(dedicated->GetVertexBuffer(), own);
    EXPECT_EQ(GetVertexBufferManager()->GetRecords().size(), 2u);
}

TEST_F(BufferManagerTest, FormatWithoutVertexSizeHoldsNoElementsButUploads) {
    // Format 0 describes no vertex, so the element size is 0 and the count must come out as 0
    // without a division by it. The upload goes by bytes and still works.
    auto raw = GetVertexBufferManager()->CreateVertexBuffer(48, 0, 0, D3DPOOL_DEFAULT, false, "BoneInfo");
    EXPECT_EQ(raw->GetElementSize(), 0u);
    EXPECT_EQ(raw->GetElementCount(), 0u);
    Fill(*raw, 0x48);
    ASSERT_NE(raw->GetVertexBuffer(), nullptr);
    EXPECT_EQ(Placed(raw->GetVertexBuffer(), 0, 48), Copy(*raw));
}

TEST_F(BufferManagerTest, WithoutStreamOffsetsEveryHandleHasItsOwnBuffer) {
    // Without this capability a stream can't start partway into a buffer, so members at offsets
    // other than 0 couldn't be drawn. The cap is set before the handles are made, and they turn
    // out dedicated without asking for it.
    t::SetStreamOffsetCap(false);
    auto a = Vertices(64), b = Vertices(64);
    EXPECT_TRUE(a->IsDedicated() && b->IsDedicated());
    ASSERT_NE(a->GetVertexBuffer(), nullptr);
    EXPECT_NE(a->GetVertexBuffer(), b->GetVertexBuffer());
    EXPECT_EQ(b->GetOffset(), 0u);
}

TEST_F(BufferManagerTest, BufferGrowsInStepsOfTheGranularity) {
    // The counters may already hold other buffers' bytes, so the test compares differences from
    // here.
    const UINT tallyBefore = m_cache->GetVideoMemory().GetVertexBufferBytes();
    const UINT totalBefore = m_cache->GetVideoMemoryTotal();
    auto first = Vertices(100);
    Fill(*first, 0x11);
    IDirect3DVertexBuffer9* small = first->GetVertexBuffer();
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(BufferSize(small), 160000u);  // 32 bytes x 5000
    EXPECT_EQ(m_cache->GetVideoMemory().GetVertexBufferBytes() - tallyBefore, 160000u);

    auto fits = Vertices(159900);  // required 160000 still fits
    EXPECT_EQ(fits->GetVertexBuffer(), small);
    // The record now needs 100 + 159900 + 1 = 160001 bytes, which takes two steps of 160000.
    auto second = Vertices(1);  // one byte more than the buffer holds
    IDirect3DVertexBuffer9* grown = second->GetVertexBuffer();
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(BufferSize(grown), 320000u);
    EXPECT_EQ(first->GetVertexBuffer(), grown);  // the old buffer is gone; the members moved along
    EXPECT_EQ(Placed(grown, 0, 100), Copy(*first));
    // Growing replaces the old buffer, so the tally must show 320000 and not 480000.
    EXPECT_EQ(m_cache->GetVideoMemory().GetVertexBufferBytes() - tallyBefore, 320000u);
    EXPECT_EQ(m_cache->GetVideoMemoryTotal() - totalBefore, 320000u);
    EXPECT_EQ(t::LiveObjectCount(m_device, "vertexbuffer"), 1u);

    // A record that starts at exactly one step gets two: the buffer is always larger than required.
    auto exact = Vertices(160000, 0);
    ASSERT_NE(exact->GetVertexBuffer(), nullptr);
    EXPECT_EQ(BufferSize(exact->GetVertexBuffer()), 320000u);
}

TEST_F(BufferManagerTest, IndexRecordsStopSharingAtTheLimit) {
    // A record may hold exactly 1000000 indices; the single index after these no longer fits and
    // starts a new record. The second handle's offset is in bytes: 600000 * 2 = 1200000.
    auto a = Indices(600000), b = Indices(400000);  // exactly 1000000 indices
    auto c = Indices(1);
    auto wide = Indices(3, D3DFMT_INDEX32);
    EXPECT_EQ(a->GetElementSize(), 2u);
    EXPECT_EQ(wide->GetElementSize(), 4u);
    EXPECT_EQ(b->GetElementCount(), 400000u);
    ASSERT_NE(a->GetIndexBuffer(), nullptr);
    EXPECT_EQ(b->GetIndexBuffer(), a->GetIndexBuffer());
    EXPECT_EQ(b->GetOffset(), 1200000u);
    EXPECT_NE(c->GetIndexBuffer(), a->GetIndexBuffer());
    EXPECT_EQ(c->GetOffset(), 0u);
    // The full record, the one started by the extra index, and one for the 32-bit format, which
    // can't share with 16-bit indices.
    EXPECT_EQ(GetIndexBufferManager()->GetRecords().size(), 3u);
}

TEST_F(BufferManagerTest, OnlyTheChangedMemberIsUploaded) {
    auto a = Vertices(64), b = Vertices(64), c = Vertices(64);
    IDirect3DVertexBuffer9* vb = c->GetVertexBuffer();
    ASSERT_NE(vb, nullptr);
    // Bytes that an upload of a or c would overwrite.
    Scribble(vb, 0, 192, 0xEE);

    Fill(*b, 0x22);
    EXPECT_FALSE(b->IsPlaced());
    // Asking for the offset is a use of its own: it uploads the changed bytes, which is why the
    // next line finds them without a call to GetVertexBuffer. IsPlaced above merely reports.
    EXPECT_EQ(b->GetOffset(), 64u);
    EXPECT_EQ(Placed(vb, 64, 64), Copy(*b));
    EXPECT_EQ(Placed(vb, 0, 64), std::vector<BYTE>(64, 0xEE));
    EXPECT_EQ(Placed(vb, 128, 64), std::vector<BYTE>(64, 0xEE));

    // With a used size only that many bytes go up.
    Fill(*b, 0x33);
    b->SetUsedSize(16);
    b->Prepare();
    // The first 16 bytes are new, and the other 48 still hold the earlier upload's 0x22, although
    // the memory copy is 0x33 throughout.
    std::vector<BYTE> expected(64, 0x22);
    std::fill(expected.begin(), expected.begin() + 16, 0x33);
    EXPECT_EQ(Placed(vb, 64, 64), expected);
}

TEST_F(BufferManagerTest, DeviceResetRefillsFromTheMemoryCopies) {
    auto v1 = Vertices(96), v2 = Vertices(64);
    auto idx = Indices(6);
    Fill(*v1, 0x5A);
    Fill(*v2, 0x6B);
    Fill(*idx, 0x7C);
    ASSERT_NE(v2->GetVertexBuffer(), nullptr);
    ASSERT_NE(idx->GetIndexBuffer(), nullptr);
    // Read after both uploads, so the tallies include the buffers that the reset has to give back.
    const UINT vertexTally = m_cache->GetVideoMemory().GetVertexBufferBytes();
    const UINT indexTally = m_cache->GetVideoMemory().GetIndexBufferBytes();

    // The reset itself fails while any default-pool buffer is alive.
    D3DPRESENT_PARAMETERS p = m_present;
    // Direct3D refuses a reset while default-pool buffers exist, so success here shows that the
    // managers let go of theirs first. The handles stay alive and keep their memory copies.
    ASSERT_TRUE(m_cache->ResetDevice(&p));
    EXPECT_EQ(m_cache->GetVideoMemory().GetVertexBufferBytes(), vertexTally - 160000);
    // One growth step of the index buffer is 80000 bytes, which is 40000 indices of 2 bytes.
    EXPECT_EQ(m_cache->GetVideoMemory().GetIndexBufferBytes(), indexTally - 80000);
    EXPECT_FALSE(v1->IsPlaced() || v2->IsPlaced() || idx->IsPlaced());
    EXPECT_EQ(t::LiveObjectCount(m_device, "vertexbuffer"), 0u);

    IDirect3DVertexBuffer9* vb = v1->GetVertexBuffer();
    ASSERT_NE(vb, nullptr);
    EXPECT_TRUE(v2->IsPlaced());  // the whole record came back at once
    EXPECT_EQ(Placed(vb, v1->GetOffset(), 96), Copy(*v1));
    EXPECT_EQ(Placed(vb, v2->GetOffset(), 64), Copy(*v2));
    EXPECT_EQ(Placed(idx->GetIndexBuffer(), idx->GetOffset(), 12), Copy(*idx));
    EXPECT_EQ(m_cache->GetVideoMemory().GetVertexBufferBytes(), vertexTally);
    EXPECT_EQ(m_cache->GetVideoMemory().GetIndexBufferBytes(), indexTally);
}

TEST_F(BufferManagerTest, RemovedMemberIsPackedOutAtTheNextUpdate) {
    auto a = Vertices(64), b = Vertices(96), c = Vertices(32);
    Fill(*c, 0x3C);
    ASSERT_NE(c->GetVertexBuffer(), nullptr);
    EXPECT_EQ(c->GetOffset(), 160u);
    // This was the test's sole handle to b, so the member has to leave its record here; the
    // manager must not keep it alive.
    b.reset();

    Fill(*a, 0x1A);  // any member's next use re-places the record
    IDirect3DVertexBuffer9* vb = a->GetVertexBuffer();
    EXPECT_EQ(a->GetOffset(), 0u);
    // With b's 96 bytes gone c moves from 160 to 64. It wasn't refilled, so its bytes at the new
    // place come from its memory copy.
    EXPECT_EQ(c->GetOffset(), 64u);
    EXPECT_EQ(Placed(vb, 64, 32), Copy(*c));
    const auto& record = GetVertexBufferManager()->GetRecords().front();
    // What remains is 64 + 32 = 96 bytes, or 2 + 1 = 3 vertices.
    EXPECT_EQ(record->m_required, 96u);
    EXPECT_EQ(record->m_totalElements, 3u);
    EXPECT_EQ(record->m_members.size(), 2u);
}

TEST_F(BufferManagerTest, FailedCreationOrLockIsTriedAgainAtTheNextUse) {
    auto a = Vertices(64);
    // The failure applies to one call, so the second GetVertexBuffer below gets through with no
    // special step in between.
    t::FailCall(t::D3DCall::CreateVertexBuffer);
    EXPECT_EQ(a->GetVertexBuffer(), nullptr);
    EXPECT_FALSE(a->IsPlaced());
    EXPECT_NE(NewLog().find("FAILED to create buffer: CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,"
                            "4294967295,5000>::TBufferInfo::UpdateManagedBuffers (D3DERR_INVALIDCALL)\n"),
              std::string::npos);
    ASSERT_NE(a->GetVertexBuffer(), nullptr);
    EXPECT_TRUE(a->IsPlaced());

    Fill(*a, 0x44);
    // Set after Fill, so the lock that fails is the one on the Direct3D buffer during Prepare. The
    // member must stay unplaced then, or the new bytes would never be uploaded.
    t::FailCall(t::D3DCall::LockBuffer);
    a->Prepare();
    EXPECT_FALSE(a->IsPlaced());
    a->Prepare();
    EXPECT_TRUE(a->IsPlaced());
    EXPECT_EQ(Placed(a->GetVertexBuffer(), 0, 64), Copy(*a));
}

TEST_F(BufferManagerTest, GrowthFailureLeavesNoMemberWithAReleasedBuffer) {
    auto a = Vertices(64);
    ASSERT_NE(a->GetVertexBuffer(), nullptr);
    // Together 200064 bytes are needed, more than the first step of 160000, so the record must
    // grow from a buffer that a is already placed in.
    auto big = Vertices(200000);
    t::FailCall(t::D3DCall::CreateVertexBuffer);
    EXPECT_EQ(big->GetVertexBuffer(), nullptr);
    // The record's old buffer was released to grow: the placed member must not keep it.
    EXPECT_FALSE(a->IsPlaced());
    // Using a again rebuilds the buffer for the whole record, so the big handle, whose own attempt
    // failed, ends up in the same one.
    EXPECT_NE(a->GetVertexBuffer(), nullptr);
    EXPECT_EQ(a->GetVertexBuffer(), big->GetVertexBuffer());
}

}  // namespace
