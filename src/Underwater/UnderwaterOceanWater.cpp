/*
 * Runs the ocean surface of an underwater scene: it takes the mesh of the scene object "Ocean01",
 * builds a CFFTWater over it and draws that water through m_material. Init comes first; then in
 * each frame Update moves the waves, UpdateEffect passes camera, fog and bump offsets to the
 * material, and Render or RenderGlowPass draws. Tuning values arrive through callbacks. Some are
 * pushed to the running water at once, while size, amplitude, wind and frequency set
 * m_rebuildPending and wait for the next Update. Without a mesh or a water the drawing calls do
 * nothing.
 */
#include "Underwater/UnderwaterOceanWater.h"

#include <cstdio>
#include <cstring>

#include "Engine/DXUtil.h"
#include "Engine/DebugInfo.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/StateManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"
#include "Utils/TruncateToUnsigned.h"
#include "Utils/TuningControl.h"

namespace {

// The first texture of the first map that has one, in map order.
IDirect3DBaseTexture9* FirstTexture(const Material* material) {
    if (!material) return nullptr;
    // Just the front texture of each map is looked at: a map that is empty, or whose front entry
    // is null, is passed over and the search goes on to the next slot.
    for (int id = 0; id < MapSlotCount; ++id)
        if (const Map* map = material->GetMap(id); map && !map->GetTextures().empty() && map->GetTextures().front())
            return map->GetTextures().front();
    return nullptr;
}

template <class T>
void Release(T*& texture) {
    // Nulling the caller's pointer makes a second call do nothing, which ReleaseTextures relies
    // on: it runs before each load and again in the destructor.
    if (texture) texture->Release();
    texture = nullptr;
}

}  // namespace

UnderwaterOceanWater::UnderwaterOceanWater() : m_timer(1.0f, 0.0, GetGlobalTimer()) { D3DXMatrixIdentity(&m_world); }

UnderwaterOceanWater::~UnderwaterOceanWater() {
    // The callbacks hold this object's address, so they are taken off the tuning control before
    // the things they write to are torn down.
    Unbind();
    m_water.reset();
    ReleaseTextures();
}

// The order matters: CreateWater hands m_pStateManager to the new water and needs the mesh that
// FindOceanObject stores. A false result means no usable object, with the tuning still bound. A
// size that cannot be built does not make Init fail; m_water then stays null and drawing returns
// early.
bool UnderwaterOceanWater::Init(TuningControl* tuning, Scene* scene) {
    m_pStateManager = GetStateManager();
    BindTuning(tuning, "Water");
    if (!FindOceanObject(scene)) return false;
    CreateWater();
    LoadTextures();
    return true;
}

bool UnderwaterOceanWater::FindOceanObject(Scene* scene) {
    // Whatever an earlier scene gave is gone with it.
    m_pMesh = nullptr;
    m_water.reset();
    GeomObject* ocean = scene ? scene->GetGeomObject("Ocean01") : nullptr;
    if (!ocean || ocean->GetMeshCount() == 0) {
        LogMessage(GetMainLog(), "FAILED to get geom object Ocean01 from scene\n");
        return false;
    }
    if (ocean->GetMeshCount() > 1) LogMessage(GetMainLog(), "WARNING: Object Ocean01 have more than one meshes\n");
    m_pMesh = ocean->GetMesh(0);
    // The matrix is copied once here, so a later move of the scene object does not reach the
    // water.
    m_world = ocean->GetWorldMatrix();
    // The scene keeps the object (and its mesh) but no longer draws it: the water does.
    scene->UnregisterObject(ocean);
    return true;
}

void UnderwaterOceanWater::LoadTextures() {
    m_material.CreateEffect();
    // The diffuse texture is borrowed from the scene mesh's material, so ReleaseTextures leaves it
    // alone.
    m_material.SetDiffuseTexture(m_pMesh ? FirstTexture(m_pMesh->GetMaterial()) : nullptr);
    ReleaseTextures();
    m_pEnvironment = DXUtil::CreateCubeTextureFromStorage("Environment.dds");
    m_pSpecular = DXUtil::CreateCubeTextureFromStorage("Specular.dds");
    m_material.SetEnvironmentTexture(m_pEnvironment);
    m_material.SetSpecularTexture(m_pSpecular);
    const char* bumps[3] = {"Bump1.dds", "Bump2.dds", "Bump3.dds"};
    for (int i = 0; i < 3; ++i) m_pBumps[i] = DXUtil::CreateTextureFromStorage(bumps[i]);
    m_material.SetBumpTextures(m_pBumps[0], m_pBumps[1], m_pBumps[2]);
}

void UnderwaterOceanWater::ReleaseTextures() {
    // The material lets go of its pointers before the references are given up, so it is not left
    // pointing at a texture that may be gone.
    m_material.SetEnvironmentTexture(nullptr);
    m_material.SetSpecularTexture(nullptr);
    m_material.SetBumpTextures(nullptr, nullptr, nullptr);
    Release(m_pEnvironment);
    Release(m_pSpecular);
    for (IDirect3DTexture9*& bump : m_pBumps) Release(bump);
}

// --- Tuning ---

void UnderwaterOceanWater::BindTuning(TuningControl* tuning, const std::string& prefix) {
    // A null control changes nothing, and bindings made earlier stay in force. Otherwise the old
    // bindings go first, or a second call would leave two callbacks per value.
    if (!tuning) return;
    Unbind();
    m_pTuning = tuning;
    const std::string geom = prefix + ".Geom.", material = prefix + ".Material.";
    tuning->GetValue(64, geom + "WaterSize");
    tuning->GetValue(0.2f, geom + "WaterHeight");
    tuning->GetValue(2000, geom + "MinStabRadius");
    tuning->GetValue(5000, geom + "MaxStabRadius");
    tuning->GetValue(0.00015f, geom + "Chopping");
    tuning->GetValue(2, geom + "WaterSpeed");
    tuning->GetValue(0.0025f, geom + "WaterAmplitude");
    tuning->GetValue(5, geom + "WaterWindVector.x");
    tuning->GetValue(1, geom + "WaterWindVector.y");
    tuning->GetValue(120, geom + "WaterFrequency");

    auto& b = m_bindings;
    b.push_back(tuning->BindChange(geom + "WaterHeight", [this](float v) { SetWaterHeight(v); }));
    b.push_back(tuning->BindChange2(geom + "MinStabRadius", geom + "MaxStabRadius",
                                    [this](float lo, float hi) { SetStabRadii(lo, hi); }));
    b.push_back(tuning->BindChange(geom + "Chopping", [this](float v) { SetChopping(v); }));
    b.push_back(tuning->BindChange(geom + "WaterSpeed", [this](float v) { SetWaterSpeed(v); }));
    b.push_back(tuning->BindChange(geom + "WaterSize", [this](float v) {
        // Refused sizes leave the running water as it is.
        const uint32_t size = TruncateToUnsigned(v, kMaxWaterSize + 1);
        // Checked before SetWaterSize, because that setter stores whatever it is given and the
        // next rebuild would use it.
        if (size < 1 || size > kMaxWaterSize) {
            LogMessage(GetMainLog(), "Water: size %g refused (1 to %u), keeping %u\n", double(v), kMaxWaterSize, m_waterSize);
            return;
        }
        SetWaterSize(size, false);
    }));
    // These callbacks pass false, so several changes between two frames, say the wind and the
    // amplitude, cost one rebuild in the next Update instead of one each.
    b.push_back(tuning->BindChange(geom + "WaterAmplitude", [this](float v) { SetWaterAmplitude(v, false); }));
    b.push_back(tuning->BindChange(geom + "WaterFrequency", [this](float v) { SetWaterFrequency(v, false); }));
    b.push_back(tuning->BindChange2(geom + "WaterWindVector.x", geom + "WaterWindVector.y",
                                    [this](float x, float y) { SetWindVector(x, y, false); }));
    const std::string saveKey = geom + "SaveSpectrumFile";
    // The file name is copied into the callback when it is bound, so a later change of
    // m_spectrumFileName reaches it after another BindTuning.
    b.push_back(tuning->BindChange(saveKey, [this, tuning, saveKey, fileName = m_spectrumFileName](float v) {
        SaveSpectrum(tuning, saveKey, fileName, v);
    }));

    tuning->GetValue(3, material + "Bump.Tile");
    tuning->GetValue(0.01f, material + "Bump.Displ1.x");
    tuning->GetValue(0, material + "Bump.Displ1.y");
    tuning->GetValue(-0.01f, material + "Bump.Displ2.x");
    tuning->GetValue(0, material + "Bump.Displ2.y");
    tuning->GetValue(0.01f, material + "Bump.Displ3.x");
    tuning->GetValue(0.01f, material + "Bump.Displ3.y");
    tuning->GetValue(0.2f, material + "Bump.Level");
    tuning->GetValue(2, material + "SpecularLevel");
    tuning->GetValue(0.97f, material + "RefractionFactor");

    b.push_back(tuning->BindChange(material + "Bump.Tile", [this](float v) { m_material.SetBumpTexCoordTile(v); }));
    b.push_back(tuning->BindChange2(material + "Bump.Displ1.x", material + "Bump.Displ1.y",
                                    [this](float x, float y) { SetBumpSpeed1(x, y); }));
    b.push_back(tuning->BindChange2(material + "Bump.Displ2.x", material + "Bump.Displ2.y",
                                    [this](float x, float y) { SetBumpSpeed2(x, y); }));
    b.push_back(tuning->BindChange2(material + "Bump.Displ3.x", material + "Bump.Displ3.y",
                                    [this](float x, float y) { SetBumpSpeed3(x, y); }));
    b.push_back(tuning->BindChange(material + "Bump.Level", [this](float v) { m_material.SetBumpLevel(v); }));
    b.push_back(tuning->BindChange(material + "SpecularLevel", [this](float v) { m_material.SetSpecularLevel(v); }));
    b.push_back(tuning->BindChange(material + "RefractionFactor", [this](float v) { m_material.SetRefractionFactor(v); }));
    b.push_back(tuning->BindChange(prefix + ".UseTechnique", [this](float v) { m_material.SetTechnique(TruncateToUnsigned(v)); }));
}

void UnderwaterOceanWater::Unbind() {
    // The control bound last must still be alive while its bindings are removed. Clearing the list
    // and the pointer lets Unbind run again without effect.
    if (m_pTuning)
        for (Tuning::BindingId id : m_bindings) m_pTuning->Unbind(id);
    m_bindings.clear();
    m_pTuning = nullptr;
}

// Like the other geometry setters, this stores first and then pushes the whole set, so a value set
// while no water exists is kept and applied by CreateWater.
void UnderwaterOceanWater::SetWaterHeight(float height) {
    m_waterHeight = height;
    ApplyGeometryParameters();
}

void UnderwaterOceanWater::SetStabRadii(float minRadius, float maxRadius) {
    m_minStabRadius = minRadius;
    m_maxStabRadius = maxRadius;
    ApplyGeometryParameters();
}

void UnderwaterOceanWater::SetChopping(float chopping) {
    m_chopping = chopping;
    ApplyGeometryParameters();
}

void UnderwaterOceanWater::SetWaterSpeed(float speed) {
    m_waterSpeed = speed;
    ApplyGeometryParameters();
}

// Size, amplitude, wind and frequency are used by CreateWater while it builds, so a change needs a
// new water. Requests that wait collapse into one flag.
void UnderwaterOceanWater::RebuildLater(bool rebuildNow) {
    if (rebuildNow) CreateWater();
    else m_rebuildPending = true;
}

void UnderwaterOceanWater::SetWaterSize(uint32_t size, bool rebuildNow) {
    m_waterSize = size;
    RebuildLater(rebuildNow);
}

void UnderwaterOceanWater::SetWaterAmplitude(float amplitude, bool rebuildNow) {
    m_waterAmplitude = amplitude;
    RebuildLater(rebuildNow);
}

void UnderwaterOceanWater::SetWindVector(float x, float y, bool rebuildNow) {
    m_windVector[0] = x;
    m_windVector[1] = y;
    RebuildLater(rebuildNow);
}

void UnderwaterOceanWater::SetWaterFrequency(float frequency, bool rebuildNow) {
    m_waterFrequency = frequency;
    RebuildLater(rebuildNow);
}

void UnderwaterOceanWater::SetBumpSpeed1(float x, float y) { m_bumpSpeed[0][0] = x, m_bumpSpeed[0][1] = y; }
void UnderwaterOceanWater::SetBumpSpeed2(float x, float y) { m_bumpSpeed[1][0] = x, m_bumpSpeed[1][1] = y; }
void UnderwaterOceanWater::SetBumpSpeed3(float x, float y) { m_bumpSpeed[2][0] = x, m_bumpSpeed[2][1] = y; }

// CreateWater makes the same five calls on the water it is building; a parameter added here has to
// be added there too, or a rebuild would lose it.
void UnderwaterOceanWater::ApplyGeometryParameters() {
    if (!m_water) return;
    m_water->SetHeightScale(m_waterHeight);
    m_water->SetMinStabRadius(m_minStabRadius);
    m_water->SetMaxStabRadius(m_maxStabRadius);
    m_water->SetChopping(m_chopping);
    m_water->SetSpeed(m_waterSpeed);
}

void UnderwaterOceanWater::SaveSpectrum(TuningControl* tuning, const std::string& keyPath, const std::string& fileName,
                                        float value) {
    // A one-shot switch: back to 0 without telling the bindings.
    if (tuning) tuning->FindOrCreate(keyPath)->values.front().current = 0;
    // Written as a negated comparison so that not-a-number is refused along with the 0 of a switch
    // at rest.
    if (!(value > 0.5f)) return;
    // The notice only when every byte reached the file (the water logs a failure).
    if (!m_water) LogMessage(GetMainLog(), "Error: Unable to save spectrum file\n");
    else if (m_water->SaveSpectrum(fileName.c_str()))
        GetDebugInfo()->AddTimedMessage(5.0f, "Spectrum file %s saved", fileName.c_str());
}

// --- The water ---

void UnderwaterOceanWater::CreateWater() {
    if (!m_pMesh) return;  // nothing to build on
    // Built aside and swapped in only when whole, so a failure keeps the running water.
    try {
        auto water = std::make_shared<CFFTWater>(m_pStateManager, int32_t(m_waterSize));
        water->SetWorldMatrix(m_world);
        water->SetMesh(*m_pMesh);
        water->CreateSpectrum(m_waterAmplitude, m_waterFrequency, m_windVector, m_spectrumFileName);
        water->SetHeightScale(m_waterHeight);
        water->SetMinStabRadius(m_minStabRadius);
        water->SetMaxStabRadius(m_maxStabRadius);
        water->SetChopping(m_chopping);
        water->SetSpeed(m_waterSpeed);
        // One update before the swap means that a draw coming before the next Update finds a water
        // already advanced once.
        water->Update();
        m_water = std::move(water);
    } catch (const CFFTWater::CRandomOrderGenerator::Error&) {
        LogMessage(GetMainLog(), "Water: size %u could not be built, the water is unchanged\n", m_waterSize);
    } catch (const CFFTWater::CGridCorrespond::Error&) {
        LogMessage(GetMainLog(), "Water: size %u could not be built, the water is unchanged\n", m_waterSize);
    }
}

void UnderwaterOceanWater::Update() {
    // Clearing the range here and in UpdateEffect makes RenderGlowPass fall back to the whole
    // water until a range is marked known again.
    m_glowTriangles.known = false;
    if (!m_pMesh) return;  // inert without "Ocean01"
    if (m_rebuildPending) {
        CreateWater();
        // Cleared even when CreateWater has logged a failure, so a size that cannot be built is
        // tried once and not in every frame.
        m_rebuildPending = false;
    }
    if (m_water) m_water->Update();
}

void UnderwaterOceanWater::UpdateEffect() {
    m_glowTriangles.known = false;
    if (!m_pMesh || !m_pStateManager) return;
    Camera* camera = Camera::GetCurrentCamera();
    if (!camera) return;
    m_material.SetEyePosition(*camera->GetWorldPosition());
    m_material.SetWorldMatrix(m_world);
    D3DXMATRIX worldView, worldViewProjection;
    D3DXMatrixMultiply(&worldView, &m_world, &camera->GetView());
    D3DXMatrixMultiply(&worldViewProjection, &worldView, &camera->GetProjection());
    m_material.SetWorldViewProjection(worldViewProjection);
    const DWORD fog = m_pStateManager->GetRenderState(D3DRS_FOGCOLOR);
    // D3D packs the colour as alpha, red, green, blue from the top byte down, and the vector takes
    // red first: 0xFF336699 becomes (0.2, 0.4, 0.6, 1).
    const auto channel = [fog](int shift) { return float((fog >> shift) & 0xFF) * (1.0f / 255.0f); };
    m_material.SetFogColor(D3DXVECTOR4(channel(16), channel(8), channel(0), channel(24)));
    const DWORD densityBits = m_pStateManager->GetRenderState(D3DRS_FOGDENSITY);
    float density;
    // The render state holds the float's bit pattern in a DWORD, so the bits are copied, not
    // converted as a number. A density of 0.02 reaches the material as 0.0004.
    std::memcpy(&density, &densityBits, sizeof density);
    m_material.SetFogDensity2(density * density);
    // One time sample serves all three layers, and the product is formed in double before
    // narrowing. At time 250 a speed of 0.01 gives an offset of 2.5.
    const double t = m_timer.GetTime();
    const auto displacement = [t](const float speed[2]) {
        return D3DXVECTOR4(float(t * double(speed[0])), float(t * double(speed[1])), 0, 0);
    };
    m_material.SetBumpTexCoordDispl1(displacement(m_bumpSpeed[0]));
    m_material.SetBumpTexCoordDispl2(displacement(m_bumpSpeed[1]));
    m_material.SetBumpTexCoordDispl3(displacement(m_bumpSpeed[2]));
}

namespace {

// Leaving out triangles that cannot light or hide a lit pixel keeps the picture only where the
// nearer surface wins and writes its depth.
bool NearerWins(IDirect3DDevice9* device) {
    // Starting from zero makes a query that writes nothing count as a refusal, and DrawPasses then
    // draws the whole water. D3DZB_USEW is refused too, since the test asks for exactly
    // D3DZB_TRUE.
    DWORD enabled = 0, writes = 0, func = 0;
    device->GetRenderState(D3DRS_ZENABLE, &enabled);
    device->GetRenderState(D3DRS_ZWRITEENABLE, &writes);
    device->GetRenderState(D3DRS_ZFUNC, &func);
    return enabled == D3DZB_TRUE && writes && (func == D3DCMP_LESS || func == D3DCMP_LESSEQUAL);
}

}  // namespace

void UnderwaterOceanWater::DrawPasses(const TriangleRange* cut) {
    IDirect3DDevice9* device = m_pStateManager ? m_pStateManager->GetDevice() : nullptr;
    if (!m_pMesh || !m_water || !device) return;
    m_material.EnsureEffect();
    const unsigned passes = m_material.Begin();
    for (unsigned i = 0; i < passes; ++i) {
        // The vertex format and the null shader are set before BeginPass so that a pass with its
        // own vertex shader can replace them.
        device->SetFVF(m_water->GetFVF());
        device->SetVertexShader(nullptr);
        m_material.BeginPass(i);
        // The depth states are read after BeginPass, because the pass itself may set them, and the
        // choice is made anew for each pass.
        if (cut && NearerWins(device)) m_water->RenderTriangles(cut->first, cut->count);
        else m_water->Render();
        m_material.EndPass();
    }
    m_material.End();
}

void UnderwaterOceanWater::Render() { DrawPasses(nullptr); }

void UnderwaterOceanWater::RenderGlowPass() {
    if (!m_pMesh || !m_water) return;
    const uint32_t technique = m_material.GetTechnique();
    m_material.SetTechnique(2);
    // Unlike the technique, this fog colour stays in the material afterwards. UpdateEffect puts
    // the scene's colour back, so it has to run before a normal Render that follows.
    m_material.SetFogColor(D3DXVECTOR4(0, 0, 0, 0));
    DrawPasses(m_glowTriangles.known ? &m_glowTriangles : nullptr);
    // Stored again, even an index the effect does not have.
    m_material.SetTechnique(technique);
}
