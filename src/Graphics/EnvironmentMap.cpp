// Environment maps: a cube from one DDS file or from six face images, registered by name so
// other maps naming the same file share it, and the camera-based lookup transform.
#include <algorithm>
#include <cmath>

#include "Engine/MapLoaders.h"
#include "Engine/StateManager.h"
#include "ResourceManager.h"
#include "Utils/Log.h"

namespace {

const char kModule[] = "src/Graphics/TexMap";
constexpr float kPi = 3.14159265358979323846f;

// "sky.dds" gives "DDS", and a name without a dot gives an empty text. The lambda takes unsigned
// char because toupper is undefined for negative values.
std::string UpperExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return extension;
}

// Books the cube's size as loaded memory when it came from a file and as created memory when it
// was made empty, then lists it in the resource manager.
void CountCube(IDirect3DCubeTexture9* cube, const std::string& name, bool loaded) {
    CVideoMemory& memory = GetStateManager()->GetVideoMemory();
    const UINT bytes = GetCubeTextureMemorySize(cube);
    loaded ? memory.AddLoadedTexture(bytes) : memory.AddCreatedTexture(bytes);
    GetResourceManager()->AddTexture(name.c_str(), cube);
}

// Swaps y and z of the lookup direction: RotationX(-pi/2) x Scaling(1, 1, -1).
const D3DXMATRIX& CubeAxes() {
    // Built on the first call and kept. With row vectors, (0, 1, 0) becomes (0, 0, 1) and the
    // reverse, while x stays.
    static const D3DXMATRIX axes = [] {
        D3DXMATRIX rotation, scaling, product;
        D3DXMatrixRotationX(&rotation, -kPi / 2);
        D3DXMatrixScaling(&scaling, 1, 1, -1);
        D3DXMatrixMultiply(&product, &rotation, &scaling);
        return product;
    }();
    return axes;
}

}  // namespace

// Copies share one cube, and each holder owns one reference, which the destructor gives back.
EnvironmentMap::EnvironmentMap(const EnvironmentMap& other)
    : Map(other), m_pCube(other.m_pCube), m_cubeComplete(other.m_cubeComplete) {
    if (m_pCube) m_pCube->AddRef();
}

EnvironmentMap& EnvironmentMap::operator=(const EnvironmentMap& other) {
    if (this == &other) return *this;
    Map::operator=(other);
    // The new reference is taken before the old one is dropped, so when both maps hold the same
    // cube its count cannot reach zero in between.
    if (other.m_pCube) other.m_pCube->AddRef();
    if (m_pCube) m_pCube->Release();
    m_pCube = other.m_pCube;
    m_cubeComplete = other.m_cubeComplete;
    return *this;
}

EnvironmentMap::~EnvironmentMap() {
    if (m_pCube) m_pCube->Release();
}

// A cube is looked up by the reflection vector, a single image by the surface normal. This choice
// has to agree with GetTransformFlags and UpdateTransform, which also branch on m_pCube.
DWORD EnvironmentMap::GetTexCoordIndex() const {
    return m_pCube ? D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : D3DTSS_TCI_CAMERASPACENORMAL;
}

DWORD EnvironmentMap::GetTransformFlags() const { return m_pCube ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2; }

// The cube wins over a plain image. No reference is added for the caller.
IDirect3DBaseTexture9* EnvironmentMap::GetCurrentTexture() {
    if (m_pCube) return m_pCube;
    return m_textures.empty() ? nullptr : m_textures.front();
}

// Marking the cube complete makes LoadFace ignore further images for this map.
bool EnvironmentMap::TakeRegisteredCube(const std::string& keyName) {
    IDirect3DCubeTexture9* cube = FindCube(keyName);
    if (!cube) return false;
    // A cube this map made from a DDS file is already held by it.
    if (cube != m_pCube) {
        cube->AddRef();
        if (m_pCube) m_pCube->Release();
        m_pCube = cube;
    }
    m_cubeComplete = true;
    m_changed = true;
    return true;
}

void EnvironmentMap::UpdateTransform(int a, int b) {
    Map::UpdateTransform(a, b);
    if (m_pCube) {
        IMapCamera* camera = GetCurrentCamera();
        // Without a camera the matrix stays as the base class left it and m_changed is not set
        // here.
        if (!camera) return;
        D3DXMATRIX inverseView;
        // The reflection vector arrives in camera space, so the inverse view turns it back to
        // world space. Its translation is cleared because a direction must not shift with the
        // camera's position.
        D3DXMatrixInverse(&inverseView, nullptr, &camera->GetViewMatrix());
        inverseView.m[3][0] = inverseView.m[3][1] = inverseView.m[3][2] = 0;
        D3DXMatrixMultiply(&m_matrix, &inverseView, &CubeAxes());
    } else {
        // Maps normal x and y from -1..1 to 0..1 with v pointing down: u = 0.5x + 0.5, v = 0.5 -
        // 0.5y. The normal (0, 1) reads u 0.5, v 0.
        D3DXMatrixIdentity(&m_matrix);
        m_matrix.m[0][0] = 0.5f;
        m_matrix.m[1][1] = -0.5f;
        m_matrix.m[3][0] = 0.5f;
        m_matrix.m[3][1] = 0.5f;
    }
    m_changed = true;
}

// A DDS file holds the whole cube, which goes into m_pCube, so null is returned on success as well
// as on failure. Other images go to LoadFace one at a time.
IDirect3DBaseTexture9* EnvironmentMap::Load(IDirect3DDevice9* device, const void* data, UINT length,
                                            const LoadInfo& info) {
    if (UpperExtension(info.name) != "DDS") return LoadFace(device, data, length, info);
    IDirect3DCubeTexture9* cube = nullptr;
    if (FAILED(D3DXCreateCubeTextureFromFileInMemory(device, data, length, &cube)) || !cube) return nullptr;
    CountCube(cube, m_name, true);
    // The map keeps the creation reference; the registry holds none.
    if (m_pCube) m_pCube->Release();
    m_pCube = cube;
    RegisterCube(m_name, cube);
    return nullptr;
}

// Called once per image in index order, since the last face completes and registers the cube. A
// returned texture carries its creation reference to the caller.
IDirect3DBaseTexture9* EnvironmentMap::LoadFace(IDirect3DDevice9* device, const void* data, UINT length,
                                                const LoadInfo& info) {
    if (m_cubeComplete) return nullptr;
    const D3DFORMAT format = PickColorFormat(device);
    // With more than six images, the first is a plain texture and not a face.
    const bool leadingImage = info.count > 6;
    IDirect3DTexture9* frame = nullptr;
    if (info.index == 0) {
        const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(device, data, length, info.width, info.height, 1, 0,
                                                               format, D3DPOOL_MANAGED, GetLoadFilter(), D3DX_DEFAULT,
                                                               0, nullptr, nullptr, &frame);
        if (FAILED(hr)) {
            LogMessage(GetMainLog(), "Error in %s, line %u\n", kModule, unsigned(__LINE__));
            LogMessage(GetMainLog(), "Error creating EnvironmentMap %s: %s\n", m_name.c_str(), DXGetErrorStringA(hr));
            frame = nullptr;
        } else {
            GetStateManager()->GetVideoMemory().AddLoadedTexture(GetTextureMemorySize(frame));
        }
        if (leadingImage) return frame;
    }
    if (!m_pCube) {
        // The first image's width sets the edge of all six faces. If creation fails, the map is
        // marked complete so later images do not try again.
        if (FAILED(D3DXCreateCubeTexture(device, info.width, 1, 0, format, D3DPOOL_MANAGED, &m_pCube)) || !m_pCube) {
            m_pCube = nullptr;
            LogMessage(GetMainLog(), "Warning: Can't create cube environment map!\n");
            m_cubeComplete = true;
            if (frame) frame->Release();  // nobody else would hold it
            return nullptr;
        }
        CountCube(m_pCube, m_name, false);
    }
    // Image 3 of seven is face 2, while image 3 of six is face 3. Index 0 with a leading image has
    // already returned, so the subtraction cannot wrap.
    const UINT face = leadingImage ? info.index - 1 : info.index;
    if (face < 6) {
        IDirect3DSurface9* surface = nullptr;
        HRESULT hr = m_pCube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &surface);
        if (SUCCEEDED(hr))
            hr = D3DXLoadSurfaceFromFileInMemory(surface, nullptr, nullptr, data, length, nullptr, D3DX_DEFAULT, 0,
                                                 nullptr);
        if (surface) surface->Release();
        if (FAILED(hr)) {
            LogMessage(GetMainLog(), "Error in %s, line %u\n", kModule, unsigned(__LINE__));
            LogMessage(GetMainLog(), "Error: %s\n", DXGetErrorStringA(hr));
        }
        if (face == 5) {
            m_cubeComplete = true;
            RegisterCube(m_name, m_pCube);
        }
    }
    return info.index == 0 ? frame : nullptr;
}
