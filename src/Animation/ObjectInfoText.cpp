// The overlay's text description of a selected object.
#include <cmath>

#include "Animation/ObjectInfoOverlay.h"
#include "Animation/ObjectInformation.h"
#include "Animation/ViewCamera.h"
#include "Utils/Log.h"

namespace {
// Letters of the map slots by type id.
const char* const kMapLetters[11] = {"D", "D", "D", "B", "E", "A", "L", "Da", "Ea", "P", "S"};

// The masked field is compared as a whole because the codes share bits: XYZB1 has the bits of both
// XYZ and XYZRHW.
std::string PositionKind(DWORD fvf) {
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: return "POSITION ";
    case D3DFVF_XYZRHW: return "POSITION_RHW ";
    case D3DFVF_XYZW: return "POSITION_W ";
    case D3DFVF_XYZB1: return "POSITION_B1 ";
    case D3DFVF_XYZB2: return "POSITION_B2 ";
    case D3DFVF_XYZB3: return "POSITION_B3 ";
    case D3DFVF_XYZB4: return "POSITION_B4 ";
    case D3DFVF_XYZB5: return "POSITION_B5 ";
    default: return "";
    }
}

// Builds the text from the FVF bits, then adds the parts that the mesh reports through its own
// flags. A format of XYZ, NORMAL and one set of two floats reads "S: POSITION NORMAL TEXCOORD0(2)
// ".
std::string VertexFormat(const CObjectInfoMesh& mesh) {
    // Size codes of a texture-coordinate set: 0 two floats, 1 three, 2 four, 3 one.
    static const int kSizes[4] = {2, 3, 4, 1};
    std::string text = "S: " + PositionKind(mesh.fvf);
    if (mesh.fvf & D3DFVF_NORMAL) text += "NORMAL ";
    if (mesh.fvf & D3DFVF_DIFFUSE) text += "COLOR0 ";
    if (mesh.fvf & D3DFVF_SPECULAR) text += "COLOR1 ";
    const int sets = int((mesh.fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    // Each set has a two-bit size code, starting at bit 16. Code 1 in bits 18 and 19 prints as
    // TEXCOORD1(3).
    for (int i = 0; i < sets; ++i)
        text += FormatString("TEXCOORD%i(%i) ", i, kSizes[(mesh.fvf >> (16 + 2 * i)) & 3]);
    if (mesh.needsTangents) text += " S: TANGENT BINORMAL ";
    if (mesh.hasBones) text += " S: TEXCOORD0(3) BLENDINDICES ";
    return text;
}

std::string Colour(const D3DCOLORVALUE& c) { return FormatString("%.2f %.2f %.2f %.2f", c.r, c.g, c.b, c.a); }

// Appends several lines for one mesh. The bracket opened in the first line is closed by the last
// one, so a line added for a mesh belongs between those two.
void DescribeMesh(unsigned index, const CObjectInfoMesh& mesh, std::vector<std::string>* lines) {
    std::string line = FormatString("Mesh %u: [faces: %u   vertices: %u", index, mesh.faces, mesh.vertices);
    if (mesh.hasMaterial) {
        line += FormatString("   material: %s", mesh.materialName.c_str()) + "   maps: ";
        // Bit n of filledMaps stands for map type n: a value of 9 has bits 0 and 3 set and prints
        // "DB". Types 0 to 2 share a letter, so the text does not tell them apart.
        for (unsigned type = 0; type < 11; ++type)
            if (mesh.filledMaps & (1u << type)) line += kMapLetters[type];
    }
    lines->push_back(line);
    if (mesh.hasMaterial) {
        lines->push_back(FormatString("   effect: %s", mesh.effectName.c_str()));
        // The variable is reused for the closing line, which then holds the metadata or nothing
        // but the bracket.
        line.clear();
    }
    lines->push_back("   format: " + VertexFormat(mesh) + "\n");
    if (mesh.hasMaterial) {
        lines->push_back("   material props: (D " + Colour(mesh.diffuse) + ", A " + Colour(mesh.ambient) + ", S " +
                         Colour(mesh.specular) + ")");
        if (mesh.hasMetadata) line = "   metadata: " + mesh.metadataJson;
    }
    // Without a material the mesh line is printed a second time, closed.
    lines->push_back(line + "]");
}
}  // namespace

// The order of the lines is the order shown on screen. The camera may be null, in which case the
// distance line is left out.
std::vector<std::string> ObjectInfoOverlay::Describe(const CObjectInfoDescription& d, IViewCamera* camera) {
    std::vector<std::string> lines;
    lines.push_back(FormatString("Object: %s", d.name.c_str()));
    lines.push_back(FormatString("Position: %f, %f, %f", d.position.x, d.position.y, d.position.z));
    // Stays 0 while no animation is running.
    double animationMs = 0.0;
    if (d.animationRunning) {
        // The time is wrapped into one pass of the animation and moved by its start: time 7.5,
        // length 2 and start 1 give 1.5 + 1 = 2.5 s, printed as 2500. A length of zero skips fmod,
        // which would return NaN.
        const double within = d.animationLength > 0.0 ? std::fmod(d.animationTime, d.animationLength) : d.animationTime;
        animationMs = (within + d.animationStart) * 1000.0;
    }
    lines.push_back(FormatString("Animation time: %f", animationMs));
    if (camera) {
        const D3DXVECTOR3 offset = d.position - camera->GetCameraPosition();
        lines.push_back(FormatString("Distance from camera: %f", double(D3DXVec3Length(&offset))));
    }
    if (d.hasParent) lines.push_back(FormatString("Parent: %s", d.parentName.c_str()));
    lines.push_back(FormatString("Visible: %s", d.visible ? "true" : "false"));
    for (size_t i = 0; i < d.meshes.size(); ++i) DescribeMesh(unsigned(i), d.meshes[i], &lines);
    return lines;
}
