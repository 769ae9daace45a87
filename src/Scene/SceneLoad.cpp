// Scene packs into scene objects: parse first (so the application can add up the item counts of
// all its packs for its loading bar), then build images, materials, ambient, lights, geometry
// and cameras, link them by parent name and register them.
#include <boost/regex.hpp>

#include "Engine/Material.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Scene/Scene.h"
#include "ScenePack/Scene.pb.h"
#include "Scene/ScenePackReader.h"
#include "Utils/DiskStorage.h"
#include "Utils/Log.h"
#include "Utils/MainStorage.h"
#include "Utils/StorageFileInputStream.h"
#include "platform/Win32.h"

namespace {

uint32_t PackChannel(float c) {
    if (c >= 1.0f) return 255;
    if (c <= 0.0f) return 0;
    return uint32_t(c * 255.0f + 0.5f);
}

// The loose files of "<pack without its extension>.textures", searched after everything else
// while one pack loads.
class PackTextureFolder {
public:
    explicit PackTextureFolder(const std::string& packName) {
        if (packName.size() < 4) return;
        const std::string folder = packName.substr(0, packName.size() - 4) + ".textures";
        const DWORD attributes = GetFileAttributesA(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
        m_storage = std::make_unique<Storage::CDiskStorage>();
        m_storage->SetRoot(folder.c_str());
        GetMainStorage()->AddStorage(m_storage.get(), false);
    }
    ~PackTextureFolder() {
        if (m_storage) GetMainStorage()->RemoveStorage(m_storage.get());
    }
    PackTextureFolder(const PackTextureFolder&) = delete;
    PackTextureFolder& operator=(const PackTextureFolder&) = delete;

private:
    std::unique_ptr<Storage::CDiskStorage> m_storage;
};

}  // namespace

D3DCOLOR PackColor(float r, float g, float b, float a) {
    return PackChannel(a) << 24 | PackChannel(r) << 16 | PackChannel(g) << 8 | PackChannel(b);
}

// What one LoadScene knows of its pack.
struct Scene::PackBuild {
    const ScenePack::Scene* pack = nullptr;
    CLoadingProgressHandler* handler = nullptr;
    int index = 0;
    PackImagesByName images;
    bool hasAmbient = false;
    D3DCOLOR ambient = 0;
    std::vector<std::string> ambientExcluded;
    std::multimap<std::string, Object*> objects;  // equal names all kept, in pack order
    std::vector<Light*> lights;
};

unsigned Scene::ParseScenePack(const std::string& name) {
    m_packItemCount = 0;
    Storage::CMainStorage* storage = GetMainStorage();
    Storage::IStorageFile* file = storage->Open(name.c_str());
    if (!file) return 0;
    auto pack = std::make_unique<ScenePack::Scene>();
    {
        StorageFileInputStream stream(file);
        // A pack that fails to parse is logged and comes back empty; bad items are dropped, each
        // logged, and the rest is built.
        ::ParseScenePack(&stream, name, pack.get());
    }
    storage->Close(file);
    m_packItemCount = uint32_t(pack->textureimage_size() + pack->material_size() + pack->geomobject_size() +
                               pack->camera_size() + pack->light_size());
    m_packCache[name] = std::move(pack);
    return m_packItemCount;
}

void Scene::LoadScene(const std::string& name, CLoadingProgressHandler* handler) {
    m_lastPackName = name;
    if (m_firstPackName.empty()) m_firstPackName = name;
    const PackTextureFolder textureFolder(name);
    if (!m_packCache.count(name)) ParseScenePack(name);
    const auto cached = m_packCache.find(name);
    if (cached == m_packCache.end()) {
        LogMessage(GetMainLog(), "FAILED to load scene file: %s\n", name.c_str());
        return;
    }
    // Out of the cache now: loading the name again parses it again.
    const std::unique_ptr<ScenePack::Scene> pack = std::move(cached->second);
    m_packCache.erase(cached);

    PackBuild build;
    build.pack = pack.get();
    build.handler = handler;
    BuildImages(build);
    BuildMaterials(build);
    BuildEnvironment(build);
    BuildLights(build);
    BuildGeometry(build);
    BuildCameras(build);
    LinkObjects(build);
    m_pRoot->Update();
}

void Scene::FireLoadCallbacks(const std::string& name, int phase) {
    for (const auto& [pattern, callback] : m_loadCallbacks) {
        try {
            if (!boost::regex_match(name, boost::regex(pattern, boost::regex::ECMAScript))) continue;
        } catch (const std::exception& error) {
            LogMessage(GetMainLog(), "Scene: load callback pattern \"%s\" failed: %s\n", pattern.c_str(),
                       error.what());
            continue;
        }
        if (callback) callback(phase);
    }
}

void Scene::Progress(PackBuild& build) {
    if (build.handler) build.handler->OnProgress(build.index, m_packItemCount);
    ++build.index;
}

void Scene::BuildImages(PackBuild& build) {
    for (const ScenePack::TextureImage& image : build.pack->textureimage()) {
        build.images[image.name()] = &image;
        Progress(build);
    }
}

void Scene::BuildMaterials(PackBuild& build) {
    for (const ScenePack::Material& packMaterial : build.pack->material()) {
        FireLoadCallbacks(packMaterial.name(), 1);
        auto* material = new Material(packMaterial, build.images, this);
        PutMaterial(material->GetName(), material);
        FireLoadCallbacks(packMaterial.name(), 0);
        Progress(build);
    }
}

void Scene::BuildEnvironment(PackBuild& build) {
    if (!build.pack->has_environment()) return;
    const ScenePack::Environment& environment = build.pack->environment();
    if (environment.has_ambient()) {
        const ScenePack::Color& c = environment.ambient();
        // The stored alpha is never used: ambient is opaque.
        build.hasAmbient = true;
        build.ambient = PackColor(c.r(), c.g(), c.b(), 1.0f);
        m_ambientColor = build.ambient;
    }
    build.ambientExcluded.assign(environment.ambientexcludedobject().begin(),
                                 environment.ambientexcludedobject().end());
}

void Scene::BuildLights(PackBuild& build) {
    for (const ScenePack::Light& packLight : build.pack->light()) {
        const std::string& name = packLight.object().name();
        FireLoadCallbacks(name, 1);
        auto* light = new Light(packLight);
        build.objects.emplace(light->GetName(), light);
        build.lights.push_back(light);
        FireLoadCallbacks(name, 0);
        Progress(build);
    }
}

void Scene::BuildGeometry(PackBuild& build) {
    for (const ScenePack::GeomObject& packObject : build.pack->geomobject()) {
        const std::string& name = packObject.object().name();
        FireLoadCallbacks(name, 1);
        auto* object = new GeomObject(packObject, this);
        FireLoadCallbacks(name, 0);
        const std::string& objectName = object->Object::GetName();
        if (build.hasAmbient &&
            std::find(build.ambientExcluded.begin(), build.ambientExcluded.end(), objectName) ==
                build.ambientExcluded.end())
            object->SetAmbient(build.ambient);
        // Only this pack's lights exclude this pack's objects.
        for (Light* light : build.lights)
            if (light->IsObjectExcluded(objectName)) object->AddExcludedLight(light);
        build.objects.emplace(objectName, object);
        Progress(build);
    }
}

void Scene::BuildCameras(PackBuild& build) {
    for (const ScenePack::Camera& packCamera : build.pack->camera()) {
        const std::string& name = packCamera.object().name();
        FireLoadCallbacks(name, 1);
        auto* camera = new Camera(packCamera);
        build.objects.emplace(camera->GetName(), camera);
        FireLoadCallbacks(name, 0);
        Progress(build);
        if (!m_pCurrentCamera) m_pCurrentCamera = camera;
    }
}

void Scene::LinkObjects(PackBuild& build) {
    for (auto& [name, object] : build.objects) {
        const std::string parentName = object->GetParentName();
        Object* parent = nullptr;
        // This pack first, then what earlier packs registered, else the root.
        const auto inPack = build.objects.find(parentName);
        if (inPack != build.objects.end()) {
            parent = inPack->second;
        } else {
            const auto registered = m_objects.find(parentName);
            if (registered != m_objects.end()) parent = registered->second ? registered->second : m_pRoot;
        }
        if (!parent) parent = m_pRoot;
        // A parent that would make a cycle is refused (Link logs it): the object goes under the root.
        if (!parent->Link(object)) m_pRoot->Link(object);
        AddObject(object);
    }
}
