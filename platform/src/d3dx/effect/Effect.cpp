// ID3DXEffect: an effect text read by EffectText, its shaders compiled once each, and the passes
// run on the device. Begin remembers the device slots the technique sets through the device's own
// getters and End writes them back, so a state cache above the device stays true.
#include <algorithm>
#include <array>
#include <memory>
#include <strings.h>

#include "d3dx/effect/EffectText.h"
#include "d3dx/shader/HlslIsolation.h"
#include "d3dx/shader/ShaderInternal.h"
#include "platform/d3dx9/Effect.h"

const IID IID_ID3DXEffect = {0xf6ceb4b3, 0x4e4c, 0x40dd, {0xb8, 0x83, 0x8d, 0x8d, 0xe5, 0xea, 0x0c, 0xd5}};

namespace platform::effect {

namespace {

constexpr int kNotSupported = 3087;

// The live value of one parameter. It starts from the declared defaults and the setters overwrite
// it. Numbers are packed row by row, element after element, so element e starts at e * rows *
// columns. A non-null texture carries one reference owned by the effect.
struct ParameterSlot {
    Parameter decl;
    std::vector<float> values;
    IDirect3DBaseTexture9* texture = nullptr;
};

// Where a parameter's value lands in a shader's constant registers.
struct FloatBinding {
    // An index into m_parameters, so the binding always reads the current value.
    int parameter;
    // The count is in registers of four floats. The class decides whether a matrix is sent by
    // column or by row.
    DWORD reg, count, parameterClass;
};

struct SamplerBinding {
    // An index into the text's samplers; the stage below it is the number the device calls expect,
    // with the vertex offset already added.
    int sampler;
    DWORD stage;
};

// At most one of vs and ps is set, depending on the vertex flag. The struct has no destructor, so
// moving it into a vector leaves the reference counts alone; the effect's destructor releases the
// shaders.
struct CompiledShader {
    bool vertex = true;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    std::vector<FloatBinding> floats;
    std::vector<SamplerBinding> samplers;
    bool Valid() const { return vs || ps; }
};

// The device slots a technique sets, and room for their values while it runs.
struct Touched {
    std::vector<DWORD> render;
    std::vector<std::pair<DWORD, DWORD>> stage, sampler;  // (stage or sampler, state)
    std::vector<DWORD> textures;
    bool vs = false, ps = false;
    std::vector<std::pair<DWORD, DWORD>> vsRegisters, psRegisters;  // (first, count)

    // Each value list runs parallel to its slot list: renderValues[i] belongs to render[i].
    // TouchedBy sets the sizes and Save writes by index, so a slot list must not grow afterwards.
    std::vector<DWORD> renderValues, stageValues, samplerValues;
    // The device getters add a reference to each texture and shader they return. Those references
    // are held here until Restore gives them back.
    std::vector<IDirect3DBaseTexture9*> textureValues;
    IDirect3DVertexShader9* vsValue = nullptr;
    IDirect3DPixelShader9* psValue = nullptr;
    // Registers of all ranges lie back to back. Ranges (0,4) and (10,2) need 24 floats, and the
    // second range starts at float 16.
    std::vector<float> vsFloats, psFloats;
};

template <class T>
void AddUnique(std::vector<T>& list, const T& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// Registers [first, first + count) merged into a sorted list of ranges.
void AddRange(std::vector<std::pair<DWORD, DWORD>>& ranges, DWORD first, DWORD count) {
    // Marks each used register in a bitmap, then reads the runs back. Overlapping and adjacent
    // ranges both merge: (0,4) with (2,4) gives (0,6), and so does (0,4) with (4,2).
    std::vector<bool> used;
    for (const auto& r : ranges) {
        if (used.size() < r.first + r.second) used.resize(r.first + r.second);
        std::fill(used.begin() + r.first, used.begin() + r.first + r.second, true);
    }
    if (used.size() < first + count) used.resize(first + count);
    std::fill(used.begin() + first, used.begin() + first + count, true);
    ranges.clear();
    for (DWORD i = 0; i < used.size(); ++i) {
        if (!used[i]) continue;
        DWORD j = i;
        while (j < used.size() && used[j]) ++j;
        ranges.push_back({i, j - i});
        // Register j is unused or past the end, so the loop's own increment may skip it.
        i = j;
    }
}

DWORD RangeFloats(const std::vector<std::pair<DWORD, DWORD>>& ranges) {
    DWORD n = 0;
    for (const auto& r : ranges) n += r.second * 4;
    return n;
}

// Set up in three steps: the constructor takes the text, AddShader runs once per shader in the
// text's order, and Finish follows. The order matters because a state's shader number indexes
// m_shaders directly. In use, Begin saves the device slots, BeginPass applies states and shader
// inputs, CommitChanges resends what parameters can alter, and End restores. Handles given to
// callers are pointers to the name strings stored inside the effect.
class Effect : public ComObject<ID3DXEffect> {
public:
    Effect(IDirect3DDevice9* device, EffectText text) : m_device(device), m_text(std::move(text)) {
        m_device->AddRef();
        // Reads m_text because the text argument has already been moved from. The list must not
        // grow after construction, since parameter handles point into the names it stores and a
        // reallocation could move them.
        for (const Parameter& p : m_text.parameters) {
            ParameterSlot slot;
            slot.decl = p;
            slot.values = p.defaults;
            m_parameters.push_back(std::move(slot));
        }
    }
    ~Effect() override {
        for (ParameterSlot& p : m_parameters)
            if (p.texture) p.texture->Release();
        for (CompiledShader& s : m_shaders) {
            if (s.vs) s.vs->Release();
            if (s.ps) s.ps->Release();
        }
        // Matters when the effect is destroyed between Begin and End, while saved textures are
        // still referenced. After End it finds only nulls. The device goes last, after the objects
        // made on it.
        ReleaseSavedTextures();
        m_device->Release();
    }

    // The next of the text's shaders, compiled; no device shader when the device refuses it (its
    // techniques are then invalid), and its constants bound to the parameters of the same name.
    void AddShader(const shader::HlslBlob& blob, bool vertex) {
        CompiledShader s;
        s.vertex = vertex;
        const std::vector<DWORD> code = shader::WriteHlslBlob(blob);
        // The result is not tested here. A pointer left null makes Valid() false, and
        // TechniqueValid later rejects the techniques that use this shader.
        if (vertex) m_device->CreateVertexShader(code.data(), &s.vs);
        else m_device->CreatePixelShader(code.data(), &s.ps);
        for (const shader::HlslConstant& c : blob.constants) {
            if (c.registerSet == D3DXRS_SAMPLER) {
                // Samplers are matched by name. Vertex samplers have their own stage numbers,
                // starting at D3DVERTEXTEXTURESAMPLER0 (257), so register 1 of a vertex shader
                // becomes stage 258.
                for (size_t i = 0; i < m_text.samplers.size(); ++i)
                    if (m_text.samplers[i].name == c.name)
                        s.samplers.push_back({int(i), vertex ? D3DVERTEXTEXTURESAMPLER0 + c.registerIndex : c.registerIndex});
            } else if (c.registerSet == D3DXRS_FLOAT4) {
                // The name comes from the shader blob and is not a handle we gave out, so only its
                // text is compared. A constant with no matching parameter gets no binding and is
                // not sent.
                const int p = FindParameter(c.name.c_str(), false);
                if (p >= 0 && m_parameters[p].decl.kind != ParameterKind::Texture)
                    s.floats.push_back({p, c.registerIndex, c.registerCount, c.parameterClass});
            }
        }
        m_shaders.push_back(std::move(s));
    }

    // After every shader is in: which techniques run here and what each one touches.
    void Finish() {
        // One scratch buffer serves every binding, so it is sized for the largest: a 12-register
        // constant needs 48 floats. FillRegisters relies on this and does no growing of its own.
        size_t maxRegisters = 0;
        for (const CompiledShader& s : m_shaders)
            for (const FloatBinding& b : s.floats) maxRegisters = std::max<size_t>(maxRegisters, b.count);
        m_scratch.resize(maxRegisters * 4);
        m_current = -1;
        for (size_t t = 0; t < m_text.techniques.size(); ++t) {
            m_touched.push_back(TouchedBy(m_text.techniques[t]));
            // The first technique whose shaders were all created becomes current.
            if (m_current < 0 && TechniqueValid(int(t))) m_current = int(t);
        }
        // With no valid technique the first is still selected, so GetCurrentTechnique returns a
        // name, yet Begin refuses to run it. With no techniques at all the index stays -1.
        if (m_current < 0 && !m_text.techniques.empty()) m_current = 0;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ID3DXEffect) {
            AddRef();
            *object = static_cast<ID3DXEffect*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT STDMETHODCALLTYPE GetDevice(LPDIRECT3DDEVICE9* device) override {
        if (!device) return D3DERR_INVALIDCALL;
        m_device->AddRef();
        *device = m_device;
        return D3D_OK;
    }

    D3DXHANDLE STDMETHODCALLTYPE GetTechnique(UINT index) override {
        return index < m_text.techniques.size() ? m_text.techniques[index].name.c_str() : nullptr;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetTechniqueByName(LPCSTR name) override {
        // The lookup also accepts a technique handle, because handles and names are both C
        // strings.
        const int t = name ? FindTechnique(name) : -1;
        return t < 0 ? nullptr : m_text.techniques[t].name.c_str();
    }
    HRESULT STDMETHODCALLTYPE SetTechnique(D3DXHANDLE handle) override {
        const int t = FindTechnique(handle);
        // The technique is locked between Begin and End: End restores the slots of m_current, so a
        // switch in between would write back another technique's list.
        if (t < 0 || m_begun) return D3DERR_INVALIDCALL;
        m_current = t;
        return D3D_OK;
    }
    // An index of -1 turns into the largest UINT, which GetTechnique treats as out of range and
    // answers with null.
    D3DXHANDLE STDMETHODCALLTYPE GetCurrentTechnique() override { return GetTechnique(UINT(m_current)); }
    HRESULT STDMETHODCALLTYPE ValidateTechnique(D3DXHANDLE handle) override {
        const int t = FindTechnique(handle);
        if (t < 0) return D3DERR_INVALIDCALL;
        return TechniqueValid(t) ? D3D_OK : E_FAIL;
    }

    D3DXHANDLE STDMETHODCALLTYPE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override {
        // Parameters have no children here, so a lookup under a parent finds nothing.
        if (parent || !name) return nullptr;
        for (const ParameterSlot& p : m_parameters)
            if (p.decl.name == name) return p.decl.name.c_str();
        return nullptr;
    }
    D3DXHANDLE STDMETHODCALLTYPE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override {
        if (parent || !semantic) return nullptr;
        // Semantics compare without regard to case, unlike names. The result is the parameter's
        // name pointer, the same handle GetParameterByName returns.
        for (const ParameterSlot& p : m_parameters)
            if (!p.decl.semantic.empty() && strcasecmp(p.decl.semantic.c_str(), semantic) == 0) return p.decl.name.c_str();
        return nullptr;
    }

    HRESULT STDMETHODCALLTYPE SetTexture(D3DXHANDLE handle, LPDIRECT3DBASETEXTURE9 texture) override {
        ParameterSlot* p = Slot(handle);
        if (!p || p->decl.kind != ParameterKind::Texture) return D3DERR_INVALIDCALL;
        // The new reference is taken before the old one is dropped. In the other order, setting
        // the same texture again could destroy it if the effect held the last reference. The
        // device sees the change at the next BeginPass or CommitChanges.
        if (texture) texture->AddRef();
        if (p->texture) p->texture->Release();
        p->texture = texture;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTexture(D3DXHANDLE handle, LPDIRECT3DBASETEXTURE9* texture) override {
        ParameterSlot* p = Slot(handle);
        if (!p || !texture || p->decl.kind != ParameterKind::Texture) return D3DERR_INVALIDCALL;
        // The caller receives its own reference and must release it; an unset texture comes back
        // as null with success.
        if (p->texture) p->texture->AddRef();
        *texture = p->texture;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVector(D3DXHANDLE handle, const D3DXVECTOR4* vector) override {
        ParameterSlot* p = Numeric(handle);
        // Only single-row, non-array parameters qualify; elements is zero for a non-array.
        if (!p || !vector || p->decl.rows != 1 || p->decl.elements) return D3DERR_INVALIDCALL;
        const float v[4] = {vector->x, vector->y, vector->z, vector->w};
        // Copies as many components as the parameter has: a two-column vector takes x and y and
        // ignores z and w.
        std::copy(v, v + p->decl.columns, p->values.begin());
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVector(D3DXHANDLE handle, D3DXVECTOR4* vector) override {
        ParameterSlot* p = Numeric(handle);
        if (!p || !vector || p->decl.rows != 1 || p->decl.elements) return D3DERR_INVALIDCALL;
        float v[4] = {0, 0, 0, 0};
        std::copy(p->values.begin(), p->values.begin() + p->decl.columns, v);
        *vector = D3DXVECTOR4(v[0], v[1], v[2], v[3]);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMatrix(D3DXHANDLE handle, const D3DXMATRIX* matrix) override {
        ParameterSlot* p = Numeric(handle);
        if (!p || !matrix || p->decl.rows == 1 || p->decl.elements) return D3DERR_INVALIDCALL;
        // Storage is packed to the declared width, not to four columns. With 4 rows and 3 columns,
        // m[1][0] goes to values[3], and the fourth column of the source is dropped.
        for (UINT r = 0; r < p->decl.rows; ++r)
            for (UINT c = 0; c < p->decl.columns; ++c) p->values[r * p->decl.columns + c] = matrix->m[r][c];
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMatrix(D3DXHANDLE handle, D3DXMATRIX* matrix) override {
        ParameterSlot* p = Numeric(handle);
        if (!p || !matrix || p->decl.rows == 1 || p->decl.elements) return D3DERR_INVALIDCALL;
        // Cells outside the declared rows and columns read back as zero.
        for (auto& row : matrix->m)
            for (float& f : row) f = 0.f;
        for (UINT r = 0; r < p->decl.rows; ++r)
            for (UINT c = 0; c < p->decl.columns; ++c) matrix->m[r][c] = p->values[r * p->decl.columns + c];
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFloat(D3DXHANDLE handle, FLOAT value) override {
        ParameterSlot* p = Numeric(handle);
        if (!p) return D3DERR_INVALIDCALL;
        // Writes the first component alone; the rest of a vector or matrix keeps its value.
        p->values[0] = value;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFloat(D3DXHANDLE handle, FLOAT* value) override {
        ParameterSlot* p = Numeric(handle);
        if (!p || !value) return D3DERR_INVALIDCALL;
        *value = p->values[0];
        return D3D_OK;
    }

    HRESULT STDMETHODCALLTYPE Begin(UINT* passes, DWORD flags) override {
        if (m_begun || m_current < 0 || !TechniqueValid(m_current)) return D3DERR_INVALIDCALL;
        // Must be set before Save, which reads it. End uses the same stored flags, so Restore
        // skips exactly what Save skipped.
        m_flags = flags;
        if (!(flags & D3DXFX_DONOTSAVESTATE)) Save(m_touched[m_current]);
        m_begun = true;
        if (passes) *passes = UINT(m_text.techniques[m_current].passes.size());
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE BeginPass(UINT pass) override {
        // Passes do not nest: EndPass has to close one before the next can start.
        if (!m_begun || m_pass >= 0 || pass >= m_text.techniques[m_current].passes.size()) return D3DERR_INVALIDCALL;
        m_pass = int(pass);
        const Pass& p = m_text.techniques[m_current].passes[pass];
        for (const StateAssignment& a : p.states) Apply(a);
        // Runs after the states, so where a shader's sampler and a plain state set the same stage,
        // the sampler's value is the one that stays.
        SendShaderInputs(p);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE CommitChanges() override {
        if (m_pass < 0) return D3DERR_INVALIDCALL;
        const Pass& p = m_text.techniques[m_current].passes[m_pass];
        // Other states carry fixed values from the text, so a parameter change cannot affect them.
        // Only texture assignments and shader inputs are sent again.
        for (const StateAssignment& a : p.states)
            if (a.kind == StateKind::Texture) Apply(a);
        SendShaderInputs(p);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE EndPass() override {
        if (m_pass < 0) return D3DERR_INVALIDCALL;
        // Leaves the device as the pass set it; saved values return in End.
        m_pass = -1;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE End() override {
        if (!m_begun) return D3DERR_INVALIDCALL;
        // Also closes a pass still open, so End works without a preceding EndPass.
        m_pass = -1;
        m_begun = false;
        if (!(m_flags & D3DXFX_DONOTSAVESTATE)) Restore(m_touched[m_current]);
        return D3D_OK;
    }

    // The effect holds nothing in the default pool.
    HRESULT STDMETHODCALLTYPE OnLostDevice() override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE OnResetDevice() override { return D3D_OK; }

    const EffectText& Text() const { return m_text; }

private:
    int FindTechnique(D3DXHANDLE handle) const {
        if (!handle) return -1;
        // Pointers are compared across the whole list before any text, so a handle we gave out
        // finds its own entry even if an earlier one has equal text. A handle that is not ours is
        // read as a null-terminated name.
        for (size_t i = 0; i < m_text.techniques.size(); ++i)
            if (handle == m_text.techniques[i].name.c_str()) return int(i);
        for (size_t i = 0; i < m_text.techniques.size(); ++i)
            if (m_text.techniques[i].name == handle) return int(i);
        return -1;
    }
    // Our own handle first, else the text as a name.
    int FindParameter(D3DXHANDLE handle, bool byPointer = true) const {
        if (!handle) return -1;
        if (byPointer)
            for (size_t i = 0; i < m_parameters.size(); ++i)
                if (handle == m_parameters[i].decl.name.c_str()) return int(i);
        for (size_t i = 0; i < m_parameters.size(); ++i)
            if (m_parameters[i].decl.name == handle) return int(i);
        return -1;
    }
    ParameterSlot* Slot(D3DXHANDLE handle) {
        const int p = FindParameter(handle);
        return p < 0 ? nullptr : &m_parameters[p];
    }
    ParameterSlot* Numeric(D3DXHANDLE handle) {
        ParameterSlot* p = Slot(handle);
        // Texture parameters are filtered out because the numeric getters and setters index into
        // values.
        return p && p->decl.kind != ParameterKind::Texture ? p : nullptr;
    }

    bool TechniqueValid(int t) const {
        // A negative shader number assigns no shader and counts as valid, so a technique without
        // any shaders passes too.
        for (const Pass& p : m_text.techniques[t].passes)
            for (const StateAssignment& a : p.states)
                if ((a.kind == StateKind::VertexShader || a.kind == StateKind::PixelShader) && a.shader >= 0 &&
                    !m_shaders[a.shader].Valid())
                    return false;
        return true;
    }

    Touched TouchedBy(const Technique& technique) const {
        // Collects the union over all passes, so the single Save in Begin covers every pass that
        // may follow.
        Touched t;
        for (const Pass& p : technique.passes) {
            for (const StateAssignment& a : p.states) {
                switch (a.kind) {
                case StateKind::Render: AddUnique(t.render, a.state); break;
                case StateKind::TextureStage: AddUnique(t.stage, std::pair<DWORD, DWORD>(a.index, a.state)); break;
                case StateKind::Sampler: AddUnique(t.sampler, std::pair<DWORD, DWORD>(a.index, a.state)); break;
                case StateKind::Texture: AddUnique(t.textures, a.index); break;
                case StateKind::VertexShader:
                case StateKind::PixelShader: {
                    const bool vertex = a.kind == StateKind::VertexShader;
                    (vertex ? t.vs : t.ps) = true;
                    // Assigning no shader still changes the device's shader slot, marked just
                    // above, but brings no registers or samplers with it.
                    if (a.shader < 0) break;
                    const CompiledShader& s = m_shaders[a.shader];
                    for (const FloatBinding& b : s.floats) AddRange(vertex ? t.vsRegisters : t.psRegisters, b.reg, b.count);
                    for (const SamplerBinding& b : s.samplers) {
                        // SendShaderInputs sets these stages and sampler states even when no pass
                        // state names them, so they have to be saved as well.
                        AddUnique(t.textures, b.stage);
                        for (const SamplerState& st : m_text.samplers[b.sampler].states)
                            AddUnique(t.sampler, std::pair<DWORD, DWORD>(b.stage, st.state));
                    }
                    break;
                }
                }
            }
        }
        t.renderValues.resize(t.render.size());
        t.stageValues.resize(t.stage.size());
        t.samplerValues.resize(t.sampler.size());
        t.textureValues.resize(t.textures.size());
        t.vsFloats.resize(RangeFloats(t.vsRegisters));
        t.psFloats.resize(RangeFloats(t.psRegisters));
        return t;
    }

    void Save(Touched& t) {
        for (size_t i = 0; i < t.render.size(); ++i)
            m_device->GetRenderState(D3DRENDERSTATETYPE(t.render[i]), &t.renderValues[i]);
        for (size_t i = 0; i < t.stage.size(); ++i)
            m_device->GetTextureStageState(t.stage[i].first, D3DTEXTURESTAGESTATETYPE(t.stage[i].second), &t.stageValues[i]);
        // This flag covers sampler states only; the textures bound to the stages are saved either
        // way.
        const bool samplers = !(m_flags & D3DXFX_DONOTSAVESAMPLERSTATE);
        if (samplers)
            for (size_t i = 0; i < t.sampler.size(); ++i)
                m_device->GetSamplerState(t.sampler[i].first, D3DSAMPLERSTATETYPE(t.sampler[i].second), &t.samplerValues[i]);
        for (size_t i = 0; i < t.textures.size(); ++i) m_device->GetTexture(t.textures[i], &t.textureValues[i]);
        // The shader flag skips the constants along with the shaders. The saved shader pointers
        // then stay null.
        if (m_flags & D3DXFX_DONOTSAVESHADERSTATE) return;
        if (t.vs) m_device->GetVertexShader(&t.vsValue);
        if (t.ps) m_device->GetPixelShader(&t.psValue);
        // Walks the packed buffer range by range, four floats per register. Restore must go
        // through the ranges in the same order to find the right values.
        float* f = t.vsFloats.data();
        for (const auto& r : t.vsRegisters) {
            m_device->GetVertexShaderConstantF(r.first, f, r.second);
            f += 4 * r.second;
        }
        f = t.psFloats.data();
        for (const auto& r : t.psRegisters) {
            m_device->GetPixelShaderConstantF(r.first, f, r.second);
            f += 4 * r.second;
        }
    }

    void Restore(Touched& t) {
        for (size_t i = 0; i < t.render.size(); ++i)
            m_device->SetRenderState(D3DRENDERSTATETYPE(t.render[i]), t.renderValues[i]);
        for (size_t i = 0; i < t.stage.size(); ++i)
            m_device->SetTextureStageState(t.stage[i].first, D3DTEXTURESTAGESTATETYPE(t.stage[i].second), t.stageValues[i]);
        if (!(m_flags & D3DXFX_DONOTSAVESAMPLERSTATE))
            for (size_t i = 0; i < t.sampler.size(); ++i)
                m_device->SetSamplerState(t.sampler[i].first, D3DSAMPLERSTATETYPE(t.sampler[i].second), t.samplerValues[i]);
        for (size_t i = 0; i < t.textures.size(); ++i) m_device->SetTexture(t.textures[i], t.textureValues[i]);
        // Comes after SetTexture, because our reference keeps a texture alive until the device has
        // it bound again.
        ReleaseSavedTextures();
        if (m_flags & D3DXFX_DONOTSAVESHADERSTATE) return;
        // A null saved value is written back too, which returns the device to having no shader
        // bound.
        if (t.vs) m_device->SetVertexShader(t.vsValue);
        if (t.ps) m_device->SetPixelShader(t.psValue);
        if (t.vsValue) t.vsValue->Release();
        if (t.psValue) t.psValue->Release();
        t.vsValue = nullptr;
        t.psValue = nullptr;
        const float* f = t.vsFloats.data();
        for (const auto& r : t.vsRegisters) {
            m_device->SetVertexShaderConstantF(r.first, f, r.second);
            f += 4 * r.second;
        }
        f = t.psFloats.data();
        for (const auto& r : t.psRegisters) {
            m_device->SetPixelShaderConstantF(r.first, f, r.second);
            f += 4 * r.second;
        }
    }

    void ReleaseSavedTextures() {
        // Visits the lists of all techniques. Taking each pointer by reference lets it be cleared,
        // so a second call releases nothing twice.
        for (Touched& t : m_touched)
            for (IDirect3DBaseTexture9*& texture : t.textureValues) {
                if (texture) texture->Release();
                texture = nullptr;
            }
    }

    void Apply(const StateAssignment& a) {
        switch (a.kind) {
        case StateKind::Render: m_device->SetRenderState(D3DRENDERSTATETYPE(a.state), a.value); break;
        case StateKind::TextureStage: m_device->SetTextureStageState(a.index, D3DTEXTURESTAGESTATETYPE(a.state), a.value); break;
        case StateKind::Sampler: m_device->SetSamplerState(a.index, D3DSAMPLERSTATETYPE(a.state), a.value); break;
        // A negative index unbinds the stage. Otherwise the texture is looked up at call time,
        // which is how CommitChanges picks up a later SetTexture.
        case StateKind::Texture: m_device->SetTexture(a.index, a.parameter < 0 ? nullptr : m_parameters[a.parameter].texture); break;
        case StateKind::VertexShader: m_device->SetVertexShader(a.shader < 0 ? nullptr : m_shaders[a.shader].vs); break;
        case StateKind::PixelShader: m_device->SetPixelShader(a.shader < 0 ? nullptr : m_shaders[a.shader].ps); break;
        }
    }

    // Constant registers and sampler stages of the pass's shaders, from the current values.
    void SendShaderInputs(const Pass& pass) {
        for (const StateAssignment& a : pass.states) {
            if ((a.kind != StateKind::VertexShader && a.kind != StateKind::PixelShader) || a.shader < 0) continue;
            const CompiledShader& s = m_shaders[a.shader];
            for (const FloatBinding& b : s.floats) {
                // The scratch buffer is overwritten for each binding, so it has to be sent before
                // the next one is filled.
                const UINT count = FillRegisters(m_parameters[b.parameter], b);
                if (s.vertex) m_device->SetVertexShaderConstantF(b.reg, m_scratch.data(), count);
                else m_device->SetPixelShaderConstantF(b.reg, m_scratch.data(), count);
            }
            for (const SamplerBinding& b : s.samplers) {
                const Sampler& sampler = m_text.samplers[b.sampler];
                // The sampler's texture number indexes m_parameters, and a negative one clears the
                // stage.
                m_device->SetTexture(b.stage, sampler.texture < 0 ? nullptr : m_parameters[sampler.texture].texture);
                for (const SamplerState& st : sampler.states)
                    m_device->SetSamplerState(b.stage, D3DSAMPLERSTATETYPE(st.state), st.value);
            }
        }
    }

    // A parameter's value as registers: matrices one register per column (column packing) or per
    // row, vectors and scalars one per element, zero-padded.
    UINT FillRegisters(const ParameterSlot& p, const FloatBinding& b) {
        // A non-array parameter has zero elements and is treated as an array of one.
        const UINT rows = p.decl.rows, columns = p.decl.columns, elements = std::max<UINT>(p.decl.elements, 1);
        // Clears the whole target first, so components and registers the loops below do not reach
        // are sent as zero.
        std::fill(m_scratch.begin(), m_scratch.begin() + b.count * 4, 0.f);
        UINT reg = 0;
        // The shader may use fewer registers than the parameter fills, so each loop level also
        // stops at b.count. A 4x4 matrix bound to 3 registers by column sends its first three
        // columns.
        for (UINT e = 0; e < elements && reg < b.count; ++e) {
            const float* v = p.values.data() + e * rows * columns;
            if (rows > 1 && b.parameterClass == D3DXPC_MATRIX_COLUMNS) {
                // Transposes row storage into column registers. With 4 rows and 3 columns,
                // register 1 receives v[1], v[4], v[7] and v[10].
                for (UINT c = 0; c < columns && reg < b.count; ++c, ++reg)
                    for (UINT r = 0; r < rows && r < 4; ++r) m_scratch[reg * 4 + r] = v[r * columns + c];
            } else {
                // Each row takes one register. An array of two-component vectors fills (v0, v1, 0,
                // 0), then (v2, v3, 0, 0).
                for (UINT r = 0; r < rows && reg < b.count; ++r, ++reg)
                    for (UINT c = 0; c < columns; ++c) m_scratch[reg * 4 + c] = v[r * columns + c];
            }
        }
        return b.count;
    }

    IDirect3DDevice9* m_device;
    // Not modified after construction: technique handles point into its strings, and states and
    // samplers refer to its entries by index.
    EffectText m_text;
    std::vector<ParameterSlot> m_parameters;
    std::vector<CompiledShader> m_shaders;
    // Parallel to the text's techniques, so m_current indexes both.
    std::vector<Touched> m_touched;
    std::vector<float> m_scratch;
    int m_current = -1;
    // The open pass, or -1 outside BeginPass and EndPass.
    int m_pass = -1;
    bool m_begun = false;
    DWORD m_flags = 0;
};

// The error text is optional for the caller; the return code is the same either way.
HRESULT Fail(const std::string& errors, LPD3DXBUFFER* compilationErrors) {
    if (compilationErrors) *compilationErrors = shader::MakeTextBuffer(errors);
    return D3DXERR_INVALIDDATA;
}

}  // namespace

}  // namespace platform::effect

using namespace platform;

HRESULT WINAPI D3DXCreateEffect(LPDIRECT3DDEVICE9 device, LPCVOID srcData, UINT srcDataLen, const D3DXMACRO* defines,
                                LPD3DXINCLUDE include, DWORD flags, LPD3DXEFFECTPOOL pool, LPD3DXEFFECT* effect,
                                LPD3DXBUFFER* compilationErrors) {
    // Outputs are cleared before any check, so an early return leaves null rather than stale
    // pointers.
    if (effect) *effect = nullptr;
    if (compilationErrors) *compilationErrors = nullptr;
    if (!device || !srcData || !effect) return D3DERR_INVALIDCALL;
    const std::string name = "memory";
    if (pool) {
        shader::SourceError e{name, 1, 1, effect::kNotSupported, "effect pools are not supported"};
        return effect::Fail(shader::FormatError(e), compilationErrors);
    }
    effect::EffectText text;
    shader::SourceError error;
    // The source is taken with its length and needs no terminating null.
    if (!effect::ReadEffectText(std::string_view(static_cast<const char*>(srcData), srcDataLen), name, text, error))
        return effect::Fail(shader::FormatError(error), compilationErrors);
    // Everything is compiled before the effect exists, so a compile error can return with no
    // device object to release.
    std::vector<shader::CompileResult> compiled(text.shaders.size());
    for (size_t i = 0; i < text.shaders.size(); ++i) {
        const effect::ShaderRef& ref = text.shaders[i];
        if (!shader::CompileHlslByRule(text.hlsl, name, defines, include, ref.entry, ref.profile, flags, compiled[i]))
            return effect::Fail(compiled[i].errors, compilationErrors);
    }
    // The text is moved into the effect here, so the loop below reads shader kinds through
    // made->Text().
    auto* made = new effect::Effect(device, std::move(text));
    // Keeps the text's order so that shader numbers match. A shader the device refuses does not
    // fail creation; it shows up in ValidateTechnique and Begin.
    for (size_t i = 0; i < compiled.size(); ++i) made->AddShader(compiled[i].blob, made->Text().shaders[i].vertex);
    made->Finish();
    *effect = made;
    return D3D_OK;
}
