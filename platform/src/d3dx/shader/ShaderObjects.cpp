// ID3DXBuffer and ID3DXConstantTable.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "d3dx/shader/ShaderInternal.h"
#include "platform/Paths.h"

// Implements the objects a shader build hands to its caller, a byte buffer and a table describing
// the shader's constants, plus the reader that fetches include text. Both objects own their data,
// so the pointers they return last only as long as the object does. The constant table answers
// from its HlslBlob: a caller gets a handle by index or by name, and the queries that take a
// handle turn it back into a constant through one lookup. The Make functions build the objects for
// the rest of the toolchain, and D3DXCreateBuffer offers the plain buffer to applications.
const IID IID_ID3DXBuffer = {0x8ba5fb08, 0x5195, 0x40e2, {0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02}};
const IID IID_ID3DXConstantTable = {0xab3c758f, 0x093e, 0x4356, {0xb7, 0x62, 0x4d, 0xb1, 0x8f, 0x1b, 0x3a, 0x01}};

namespace platform::shader {

namespace {

class Buffer : public ComObject<ID3DXBuffer> {
public:
    // Parentheses select the vector's count constructor, so a new buffer starts zero-filled.
    explicit Buffer(size_t bytes) : m_data(bytes) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ID3DXBuffer) {
            AddRef();
            *object = static_cast<ID3DXBuffer*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return m_data.data(); }
    DWORD STDMETHODCALLTYPE GetBufferSize() override { return static_cast<DWORD>(m_data.size()); }
    // Lets MakeBuffer fill the bytes in place. Resizing the vector here would invalidate pointers
    // already returned by GetBufferPointer.
    std::vector<BYTE>& Data() { return m_data; }

private:
    std::vector<BYTE> m_data;
};

class ConstantTable : public ComObject<ID3DXConstantTable> {
public:
    ConstantTable(const HlslBlob& blob, std::vector<DWORD> code) : m_blob(blob), m_code(std::move(code)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // ID3DXConstantTable extends ID3DXBuffer, so one pointer can answer all three interfaces.
        if (riid == IID_IUnknown || riid == IID_ID3DXBuffer || riid == IID_ID3DXConstantTable) {
            AddRef();
            *object = static_cast<ID3DXConstantTable*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return m_code.data(); }
    // Reported in bytes although m_code holds DWORDs: 10 tokens give 40.
    DWORD STDMETHODCALLTYPE GetBufferSize() override { return static_cast<DWORD>(m_code.size() * 4); }

    HRESULT STDMETHODCALLTYPE GetDesc(D3DXCONSTANTTABLE_DESC* desc) override {
        if (!desc) return D3DERR_INVALIDCALL;
        desc->Creator = "Pelagor HLSL";
        desc->Version = m_blob.version;
        desc->Constants = static_cast<UINT>(m_blob.constants.size());
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConstantDesc(D3DXHANDLE handle, D3DXCONSTANT_DESC* desc, UINT* count) override {
        const HlslConstant* c = Find(handle);
        if (!c) return D3DERR_INVALIDCALL;
        // The description is written only when count says there is room for at least one. With a
        // null desc the call still succeeds and just reports that one description exists.
        if (desc && count && *count >= 1) Describe(*c, *desc);
        if (count) *count = 1;
        return D3D_OK;
    }
    UINT STDMETHODCALLTYPE GetSamplerIndex(D3DXHANDLE handle) override {
        const HlslConstant* c = Find(handle);
        // An unknown handle and a constant that is not a sampler both give 0xFFFFFFFF.
        return c && c->registerSet == D3DXRS_SAMPLER ? c->registerIndex : static_cast<UINT>(-1);
    }
    D3DXHANDLE STDMETHODCALLTYPE GetConstant(D3DXHANDLE parent, UINT index) override {
        if (parent || index >= m_blob.constants.size()) return nullptr;
        return Handle(m_blob.constants[index]);
    }
    D3DXHANDLE STDMETHODCALLTYPE GetConstantByName(D3DXHANDLE parent, LPCSTR name) override {
        if (parent || !name) return nullptr;
        for (const HlslConstant& c : m_blob.constants)
            if (c.name == name) return Handle(c);
        return nullptr;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetConstantElement(D3DXHANDLE handle, UINT index) override {
        const HlslConstant* c = Find(handle);
        if (!c || index >= std::max<DWORD>(c->elements, 1)) return nullptr;
        return index == 0 ? Handle(*c) : nullptr;  // elements are not split into handles of their own
    }

private:
    // A handle is the address of the constant's name inside the table.
    static D3DXHANDLE Handle(const HlslConstant& c) { return c.name.c_str(); }
    // Looks for the exact address first, so a handle from this table is matched without reading
    // its text. Failing that, the handle is read as a plain name, which is why callers may pass
    // "name" directly; it must then point to live, NUL-terminated text.
    const HlslConstant* Find(D3DXHANDLE handle) const {
        if (!handle) return nullptr;
        for (const HlslConstant& c : m_blob.constants)
            if (c.name.c_str() == handle) return &c;
        for (const HlslConstant& c : m_blob.constants)
            if (c.name == handle) return &c;
        return nullptr;
    }
    static void Describe(const HlslConstant& c, D3DXCONSTANT_DESC& d) {
        d = D3DXCONSTANT_DESC();
        d.Name = c.name.c_str();
        d.RegisterSet = static_cast<D3DXREGISTER_SET>(c.registerSet);
        d.RegisterIndex = c.registerIndex;
        d.RegisterCount = c.registerCount;
        d.Class = static_cast<D3DXPARAMETER_CLASS>(c.parameterClass);
        d.Type = static_cast<D3DXPARAMETER_TYPE>(c.parameterType);
        d.Rows = c.rows;
        d.Columns = c.columns;
        d.Elements = std::max<DWORD>(c.elements, 1);
        // A sampler counts as 4 bytes. Other constants take 4 bytes per component: 4 rows by 4
        // columns with 3 elements is 4 * 4 * 4 * 3 = 192.
        d.Bytes = c.registerSet == D3DXRS_SAMPLER ? 4 : 4 * c.rows * c.columns * d.Elements;
    }

    // The table's own copy. Its constants must not change after construction, because handles and
    // description names point into these strings.
    HlslBlob m_blob;
    std::vector<DWORD> m_code;
};

}  // namespace

LPD3DXBUFFER MakeBuffer(const void* data, size_t bytes) {
    auto* b = new Buffer(bytes);
    // With zero bytes data may be null, which memcpy does not allow even for an empty copy.
    if (bytes) std::memcpy(b->Data().data(), data, bytes);
    return b;
}

LPD3DXBUFFER MakeTextBuffer(const std::string& text) { return MakeBuffer(text.c_str(), text.size() + 1); }

LPD3DXCONSTANTTABLE MakeConstantTable(const HlslBlob& blob, std::vector<DWORD> code) {
    return new ConstantTable(blob, std::move(code));
}

bool IncludeReader::Read(const std::string& name, bool system, std::string& text) const {
    if (m_pInclude) {
        LPCVOID data = nullptr;
        UINT bytes = 0;
        // When a handler is set its refusal is final; the folder is not tried afterwards.
        if (FAILED(m_pInclude->Open(system ? D3DXINC_SYSTEM : D3DXINC_LOCAL, name.c_str(), nullptr, &data, &bytes)))
            return false;
        // Copied by length, before Close, since the handler may release its memory there.
        text.assign(static_cast<const char*>(data), bytes);
        m_pInclude->Close(data);
        return true;
    }
    if (m_folder.empty()) return false;
    std::ifstream in(MapPath(m_folder + "/" + name), std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    // An empty file inserts nothing, yet the read still succeeds with empty text.
    s << in.rdbuf();
    text = s.str();
    return true;
}

}  // namespace platform::shader

HRESULT WINAPI D3DXCreateBuffer(DWORD numBytes, LPD3DXBUFFER* buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = new platform::shader::Buffer(numBytes);
    return D3D_OK;
}
