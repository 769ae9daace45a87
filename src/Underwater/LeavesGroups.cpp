// The file-driven seaweed: the groups file ("[name]" lines, then patterns of object names) and
// each group's tuning keys.
#include <boost/regex.hpp>
#include <exception>

#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Underwater/Leaves.h"
#include "Utils/Log.h"
#include "Utils/TextLines.h"
#include "Utils/TuningControl.h"

namespace {

// Each row ties a key suffix to its default and its setter. BindGroupTuning walks the table, so a
// new row is bound without further code.
struct LeavesFloatKey {
    const char* suffix;
    float defaultValue;
    void (Leaves::*set)(float);
};

const LeavesFloatKey kLeavesFloatKeys[] = {
    {".WaveFrequency", 0.02f, &Leaves::SetWaveFrequency},
    {".Wind.ChangeFrequency", 1.0f, &Leaves::SetWindChangeFrequency},
    {".Wind.MaxScale", 0.5f, &Leaves::SetWindMaxScale},
    {".Wind.MinScale", 0.1f, &Leaves::SetWindMinScale},
};

// The four defaults follow the lane order of kLaneSuffixes, as the setter takes all lanes as one
// vector.
struct LeavesVectorKey {
    const char* name;
    float defaults[4];
    void (Leaves::*set)(const D3DXVECTOR4&);
};

const LeavesVectorKey kLeavesVectorKeys[] = {
    {".WaveDirX", {-0.004f, 0.001f, 0.005f, 0.008f}, &Leaves::SetWaveDirX},
    {".WaveDirY", {0.004f, 0.001f, 0.005f, -0.002f}, &Leaves::SetWaveDirY},
    {".WaveSpeed", {0.3f, 0.3f, 0.3f, 0.3f}, &Leaves::SetWaveSpeed},
    {".LightingWaveScale", {0.1f, 0.1f, 0.1f, 0.1f}, &Leaves::SetLightingWaveScale},
    {".LightingScaleBias", {0.5f, 0.9f, 0.4f, 0.4f}, &Leaves::SetLightingScaleBias},
};

const char* const kLaneSuffixes[4] = {".X", ".Y", ".Z", ".W"};

}  // namespace

// Works in two passes: all patterns are matched first, then AddLeaves takes the matched objects
// out of the scene's registration. Starting at the old group count keeps a second load from adding
// the earlier groups' objects again.
void LeavesManager::LoadGroupsFile(const std::string& fileName) {
    std::vector<std::string> lines;
    ReadTextLines(fileName, lines);
    const size_t first = m_groups.size();
    ReadGroups(lines);
    for (size_t g = first; g < m_groups.size(); ++g)
        for (GeomObject* object : m_groups[g].objects) AddLeaves(object->GetName());
}

void LeavesManager::ReadGroups(const std::vector<std::string>& lines) {
    LeavesGroup current;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        if (line[0] == '[') {
            // A header too short to hold a name is skipped, so the patterns after it still go to
            // the group before it.
            if (line.size() < 3) continue;
            // A group is stored once the next header ends it, and only if something matched. A
            // line "[kelp]" then starts a group named "kelp".
            if (!current.objects.empty()) m_groups.push_back(current);
            current.objects.clear();
            current.name = line.substr(1, line.size() - 2);
            continue;
        }
        // A broken pattern or a match the engine gives up on costs that line, not the renderer.
        try {
            const boost::regex pattern(line, boost::regex::ECMAScript);
            // The pattern must cover the whole name: "weed.*" takes "weed01" but not "seaweed01".
            for (const auto& [name, object] : m_pScene->GetObjects())
                if (object && object->GetType() == Object::TypeGeometry && boost::regex_match(name, pattern))
                    current.objects.push_back(static_cast<GeomObject*>(object));
        } catch (const std::exception& e) {
            LogMessage(GetMainLog(), "Error while reading leaves groups. Skipped pattern \"%s\": %s\n", line.c_str(),
                       e.what());
        }
    }
    // No header follows the last group, so it is stored here.
    if (!current.objects.empty()) m_groups.push_back(current);
}

void LeavesManager::BindAllGroupsTuning() {
    if (!m_pTuning) return;
    for (const LeavesGroup& group : m_groups)
        for (GeomObject* object : group.objects) BindGroupTuning(group, object->GetName());
}

// Binds one object to its group's keys: root "A" and group "kelp" give "A.kelp.WaveFrequency". The
// callbacks hold a raw Leaves pointer, so each binding id must go into m_bindings for the
// destructor to undo. An object for which AddLeaves failed has no Leaves and gets no bindings.
void LeavesManager::BindGroupTuning(const LeavesGroup& group, const std::string& objectName) {
    Leaves* leaves = FindLeaves(objectName);
    if (!leaves || !m_pTuning) return;
    TuningControl& tuning = *m_pTuning;
    const std::string prefix = m_tuningRoot + "." + group.name;
    // Hands the default to the tuning store and returns the path, so a binding call can do both
    // within one argument.
    const auto key = [&](const std::string& path, float defaultValue) {
        tuning.GetValue(defaultValue, path);
        return path;
    };
    for (const LeavesFloatKey& k : kLeavesFloatKeys) {
        // Copied so that the callback does not hold a reference to the loop's row.
        const auto set = k.set;
        m_bindings.push_back(
            tuning.BindChange(key(prefix + k.suffix, k.defaultValue), [leaves, set](float v) { (leaves->*set)(v); }));
    }
    m_bindings.push_back(tuning.BindChange3(key(prefix + ".WaveDistort.X", 1.0f), key(prefix + ".WaveDistort.Y", 1.0f),
                                            key(prefix + ".WaveDistort.Z", 1.0f),
                                            [leaves](float x, float y, float z) { leaves->SetWaveDistort(x, y, z); }));
    for (const LeavesVectorKey& k : kLeavesVectorKeys) {
        std::string paths[4];
        for (int lane = 0; lane < 4; ++lane) paths[lane] = key(prefix + k.name + kLaneSuffixes[lane], k.defaults[lane]);
        const auto set = k.set;
        m_bindings.push_back(tuning.BindChange4(paths[0], paths[1], paths[2], paths[3],
                                                [leaves, set](float x, float y, float z, float w) {
                                                    (leaves->*set)(D3DXVECTOR4(x, y, z, w));
                                                }));
    }
    // The colour's fourth lane repeats its blue.
    const std::string colour = "Ambient.Leaves." + objectName;
    // This path uses the object's name, not the group's, so objects in one group share wave
    // settings but keep their own colour.
    m_bindings.push_back(tuning.BindChange3(key(colour + ".R", 1.0f), key(colour + ".G", 1.0f), key(colour + ".B", 1.0f),
                                            [leaves](float r, float g, float b) {
                                                leaves->SetAmbientColor(D3DXVECTOR4(r, g, b, b));
                                            }));
}
