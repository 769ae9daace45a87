/*
 * Checks which shader code and which vertex declarations the device accepts. The fixture turns
 * source text into token words through D3DX, and the tests hand those words, along with hand-made
 * ones, to the device's create calls and compare the result codes. Both tests run a table of cases
 * under the limits in force at the start, then lower the shader versions or the stream count and
 * try again. That order matters, because accepted rows in the tables use versions and streams
 * beyond the lowered limits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ReferenceDeviceTest.h"
#include "common/TempFolders.h"
#include "platform/D3DX9.h"
#include "platform/Testing.h"

namespace t = platform::testing;
using pelagor::test::PelagorTest;

namespace {

class DeviceShaderTest : public pelagor::test::ReferenceDeviceTest {
protected:

    // Takes over the caller's reference: the words are copied out before the Release, and the
    // buffer must not be used afterwards. The size is in bytes, so it is divided by 4 for the
    // vector and multiplied back for the copy.
    static std::vector<DWORD> Words(ID3DXBuffer* buffer) {
        std::vector<DWORD> out(buffer->GetBufferSize() / 4);
        std::memcpy(out.data(), buffer->GetBufferPointer(), out.size() * 4);
        buffer->Release();
        return out;
    }
    static std::vector<DWORD> Assemble(const std::string& text) {
        ID3DXBuffer* code = nullptr;
        // The expectation is not fatal, so a failed assembly still returns, with an empty vector.
        // Callers have to test for that before they index the words.
        EXPECT_EQ(D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, &code, nullptr), D3D_OK);
        return code ? Words(code) : std::vector<DWORD>{};
    }
    static std::vector<DWORD> Compile(const std::string& text, const char* profile) {
        ID3DXBuffer* code = nullptr;
        // The entry point is fixed as "main", so each source must define it; the profile alone
        // decides the kind and version of the code.
        EXPECT_EQ(D3DXCompileShader(text.c_str(), UINT(text.size()), nullptr, nullptr, "main", profile, 0, &code,
                                    nullptr, nullptr),
                  D3D_OK);
        return code ? Words(code) : std::vector<DWORD>{};
    }
    // D3D_OK or the failure of creating a vertex (or pixel) shader from the code.
    HRESULT Create(const std::vector<DWORD>& code, bool vertex) {
        if (vertex) {
            IDirect3DVertexShader9* shader = nullptr;
            const HRESULT hr = m_device->CreateVertexShader(code.data(), &shader);
            // A refused shader leaves the pointer null, so the size check and the Release apply to
            // accepted code only.
            if (shader) {
                UINT size = 0;
                // With a null destination GetFunction reports only the size in bytes. It must
                // equal the whole input, which shows that the device found the same end of the
                // code as the vector has.
                shader->GetFunction(nullptr, &size);
                EXPECT_EQ(size, code.size() * 4);
                shader->Release();
            }
            return hr;
        }
        IDirect3DPixelShader9* shader = nullptr;
        const HRESULT hr = m_device->CreatePixelShader(code.data(), &shader);
        if (shader) shader->Release();
        return hr;
    }

};

}  // namespace

TEST_F(DeviceShaderTest, TakesAssembledAndCompiledCodeOfItsOwnKindOnly) {
    const std::vector<DWORD> vs11 = Assemble("vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n");
    const std::vector<DWORD> ps20 = Assemble("ps_2_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n");
    const std::vector<DWORD> vsHlsl =
        Compile("float4x4 m : register(c0);\nfloat4 main(float4 p : POSITION) : POSITION { return mul(p, m); }\n",
                "vs_2_0");
    const std::vector<DWORD> psHlsl = Compile("float4 main() : COLOR { return float4(1, 0, 0, 1); }\n", "ps_2_0");
    // Fatal on purpose: the damaged blob below is made by changing word 4 of vsHlsl, which an
    // empty vector does not have.
    ASSERT_FALSE(vs11.empty() || ps20.empty() || vsHlsl.empty() || psHlsl.empty());

    struct Case {
        const char* name;
        std::vector<DWORD> code;
        HRESULT asVertex, asPixel;
    };
    // Vertex shader versions go from 1.1 to 2.0, so 1.2 names no real one, though the end token
    // after it is well formed.
    std::vector<DWORD> badVersion = {D3DVS_VERSION(1, 2), 0x0000FFFF};
    std::vector<DWORD> junk = {0x12345678, 0x0000FFFF};
    // A copy, because the intact vsHlsl is needed for its own row and again after the versions are
    // lowered.
    std::vector<DWORD> badBlob = vsHlsl;
    badBlob[4] += 1;  // one constant more than the blob holds
    std::vector<DWORD> badParam = {D3DVS_VERSION(2, 0), 0x800F0000, 0x0000FFFF};  // a parameter where an instruction belongs
    const Case cases[] = {
        {"vs_1_1 tokens", vs11, D3D_OK, D3DERR_INVALIDCALL},
        {"ps_2_0 tokens", ps20, D3DERR_INVALIDCALL, D3D_OK},
        {"vs_2_0 blob", vsHlsl, D3D_OK, D3DERR_INVALIDCALL},
        {"ps_2_0 blob", psHlsl, D3DERR_INVALIDCALL, D3D_OK},
        {"unknown version", badVersion, D3DERR_INVALIDCALL, D3DERR_INVALIDCALL},
        {"junk", junk, D3DERR_INVALIDCALL, D3DERR_INVALIDCALL},
        {"damaged blob", badBlob, D3DERR_INVALIDCALL, D3DERR_INVALIDCALL},
        {"stray parameter", badParam, D3DERR_INVALIDCALL, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each code is tried as both kinds, so a row also proves that code of one kind is refused
        // by the other kind's create call.
        EXPECT_EQ(Create(c.code, true), c.asVertex);
        EXPECT_EQ(Create(c.code, false), c.asPixel);
    }

    // Versions beyond the device's caps are refused, whichever kind of code carries them.
    t::SetShaderVersions(D3DVS_VERSION(1, 1), D3DPS_VERSION(1, 4));
    // The limit is inclusive: 1.1 code still passes at a maximum of 1.1, while the 2.0 codes
    // exceed both 1.1 and 1.4.
    EXPECT_EQ(Create(vs11, true), D3D_OK);
    EXPECT_EQ(Create(vsHlsl, true), D3DERR_INVALIDCALL);
    EXPECT_EQ(Create(ps20, false), D3DERR_INVALIDCALL);
    EXPECT_EQ(Create(psHlsl, false), D3DERR_INVALIDCALL);
}

TEST_F(DeviceShaderTest, DeclarationsAreValidated) {
    using E = D3DVERTEXELEMENT9;
    const E end = D3DDECL_END();
    const E position{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0};
    // Offset 12 is the first free byte after the position's three 4-byte floats.
    const E normal{0, 12, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0};
    struct Case {
        const char* name;
        std::vector<E> elements;
        HRESULT result;
    };
    // Each refused row breaks one rule. The overlapping normal starts at 8, inside the position's
    // bytes 0 to 11; offset 14 is clear of them but no multiple of 4. Type 17, usage 14, method 7,
    // usage index 16 and stream 16 are each the first value past the valid range.
    const Case cases[] = {
        {"two streams", {position, normal, {1, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}, end}, D3D_OK},
        {"only the end", {end}, D3D_OK},
        {"colour after position", {position, {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0}, end}, D3D_OK},
        {"overlapping offsets", {position, {0, 8, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0}, end},
         D3DERR_INVALIDCALL},
        {"unaligned offset", {position, {0, 14, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_NORMAL, 0}, end},
         D3DERR_INVALIDCALL},
        {"unknown type", {{0, 0, 17, 0, D3DDECLUSAGE_POSITION, 0}, end}, D3DERR_INVALIDCALL},
        {"unknown usage", {{0, 0, D3DDECLTYPE_FLOAT3, 0, 14, 0}, end}, D3DERR_INVALIDCALL},
        {"unknown method", {{0, 0, D3DDECLTYPE_FLOAT3, 7, D3DDECLUSAGE_POSITION, 0}, end}, D3DERR_INVALIDCALL},
        {"usage index", {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 16}, end}, D3DERR_INVALIDCALL},
        {"stream 16", {{16, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, end}, D3DERR_INVALIDCALL},
        {"repeated usage", {position, {1, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, end},
         D3DERR_INVALIDCALL},
        {"broken end marker", {position, {0xFF, 0, D3DDECLTYPE_FLOAT1, 0, 0, 0}}, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        // Null again for each case, so the Release below never sees a pointer left from an earlier
        // row.
        IDirect3DVertexDeclaration9* declaration = nullptr;
        EXPECT_EQ(m_device->CreateVertexDeclaration(c.elements.data(), &declaration), c.result) << c.name;
        if (declaration) declaration->Release();
    }

    // No end marker within the length limit: 65 texture coordinates in distinct streams and sets.
    std::vector<E> endless;
    // The loop runs to 64 inclusive and makes 65 elements that break no other rule. Element 17
    // gets stream 1, offset 4, usage 1 and index 1; the last, 64, gets stream 0, offset 16, usage
    // 4 and index 0. No two overlap or share both usage and index.
    for (BYTE i = 0; i <= MAXD3DDECLLENGTH; ++i)
        endless.push_back({WORD(i % 16), WORD(4 * (i / 16)), D3DDECLTYPE_FLOAT1, 0, BYTE(i / 16 % 14),
                           BYTE(i % 16)});
    endless.push_back(end);
    IDirect3DVertexDeclaration9* declaration = nullptr;
    EXPECT_EQ(m_device->CreateVertexDeclaration(endless.data(), &declaration), D3DERR_INVALIDCALL);

    // Fewer streams on the device, fewer streams in a declaration.
    D3DCAPS9 caps = t::GetCaps();
    // A limit of 1 leaves stream 0 alone, so stream 1, accepted in the first row of the table, is
    // now refused.
    caps.MaxStreams = 1;
    t::SetCaps(caps);
    const std::vector<E> second = {{1, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, end};
    EXPECT_EQ(m_device->CreateVertexDeclaration(second.data(), &declaration), D3DERR_INVALIDCALL);
}
