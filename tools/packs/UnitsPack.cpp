// "Units.SSS": the four smaller kinds, each a unit with one chain of body bones from head to
// tail: the herring (20 units long, slender, deeply forked), the mackerel (30, a torpedo with two
// dorsals and a narrow fork), the pilot fish (24, deep-bodied and blunt) and the sharksucker (40,
// flat-headed and long, its origin at the suction disc on top of its head, its body below z = 0).
#include <cmath>
#include <cstdio>
#include <string>

#include "CreatureShapes.h"
#include "Creatures.h"

namespace pelagor::packs::creatures {

namespace {

namespace cu = creature_unwrap;

struct FishLook {
    const char* name;
    const char* material;
    const char* skin;  // texture stem: "<skin>Skin.dds", "<skin>SkinMask.dds", ...
    bool bump;         // a normal map, or the scale layer
    float snout, tailRoot, tailTip;  // y of the snout, the tail fin's root and its tips
    float girth, width;              // largest half height; half width against it
    float deepest;                   // fraction of the length where the body is deepest
    float snoutPower;                // below 1: pointed
    float stalk;                     // the tail stalk's depth against the girth
    int bones;
    // Fins: where (fractions of the body length) and how big (of the girth).
    float dorsalAt, dorsalChord, dorsalHeight;
    float secondDorsalAt;  // 0: none
    float analAt, analChord, analDepth;
    float pectoralAt, pectoralSpan;
    float pelvicAt;
    float lobeSpread;  // how far the tail lobes open up and down (radians from the axis)
    bool disc = false;  // a suction disc on top: the origin there, the body hanging below
};

constexpr FishLook kFish[] = {
    {"Herring01", "Herring01_Skin", "Herring01", false, 0, 16.5f, 20.5f, 2.0f, 0.5f, 0.38f, 0.7f, 0.35f, 4,
     0.42f, 0.16f, 1.1f, 0, 0.72f, 0.1f, 0.5f, 0.28f, 0.11f, 0.5f, 0.75f},
    {"Scomber01", "Scomber01_Skin", "Scomber01", true, 0, 25, 30.5f, 3.0f, 0.72f, 0.4f, 0.6f, 0.22f, 5,
     0.3f, 0.14f, 0.9f, 0.58f, 0.62f, 0.1f, 0.45f, 0.25f, 0.1f, 0.38f, 0.62f},
    {"Pilotfish01", "Pilotfish01_Skin", "Pilotfish01", false, 0, 19.5f, 24, 3.2f, 0.45f, 0.42f, 0.9f, 0.28f, 4,
     0.38f, 0.32f, 0.9f, 0, 0.6f, 0.22f, 0.7f, 0.3f, 0.12f, 0.4f, 0.7f},
};

// The sharksucker's numbers; its body and fins are shaped apart below.
constexpr FishLook kSharksucker = {"Sharksucker01", "Remora01_Skin", "Remora01", false, kSharksuckerSnout,
                                   kSharksuckerTailRoot, 36, 2.8f, 1.2f, 0.3f, 0.85f, 0.3f, 5, 0.55f, 0.3f, 0.55f, 0,
                                   0.56f, 0.28f, 0.55f, 0.26f, 0.1f, 0.4f, 0.3f, true};

BodyShape FishBody(const FishLook& look, bool flatTop) {
    BodyShape body;
    body.snout = look.snout, body.tailRoot = look.tailRoot;
    body.rings = 44, body.segments = 20;
    body.belly = flatTop ? 1.0f : 0.95f;
    body.scalesAlong = 10, body.scalesAround = 4;
    body.section = [look, flatTop](float f) {
        const float front = std::pow(std::min(f / look.deepest, 1.0f), look.snoutPower);
        const float back = f <= look.deepest ? 1.0f
                                             : 1 - (1 - look.stalk) * std::pow(SmoothStep01((f - look.deepest) / (1 - look.deepest)), 0.9f);
        const float close = std::sqrt(std::max(0.0f, 1 - std::pow(f, 16.0f)));
        const float height = look.girth * front * back * close;
        float width = height * look.width;
        float centre = 0;
        if (flatTop) {
            // A broad flat head and a straight back that ride on the shark.
            width = std::max(width, height * (1.25f - 0.6f * SmoothStep01(f / 0.5f)));
            centre = kSharksuckerBack - height;
        }
        return Section{width, height, centre};
    };
    return body;
}

Skeleton FishSkeleton(const FishLook& look) {
    Skeleton s;
    const float length = look.tailRoot - look.snout;
    // From behind the head to just before the tail fin's root.
    const float first = look.snout + 0.22f * length, last = look.snout + 0.9f * length;
    for (int b = 0; b < look.bones; ++b) {
        char name[32];
        std::snprintf(name, sizeof name, "Bone_Body%02d", b + 1);
        const float y = first + (last - first) * float(b) / float(look.bones - 1);
        s.bones.push_back({name, b == 0 ? "" : s.bones.back().name, {0, y, 0}});
        if (look.disc) s.bones.back().at.z = -look.girth;  // the sharksucker's axis lies below its disc
    }
    return s;
}

// A fin on the back or belly, from `at` (fraction of the length), `chord` long.
FinShape MedianFin(const BodyShape& body, float at, float chord, float height, bool top, float sweep, cu::Fin box) {
    const float length = body.tailRoot - body.snout;
    const float y = body.snout + at * length;
    const Section s = body.At(at);
    FinShape fin;
    fin.root = {0, y, s.centre + (top ? 0.8f : -0.8f) * s.halfHeight};
    fin.chord = {0, 1, 0};
    fin.spanDirection = Normalized({0, sweep, top ? 1.0f : -1.0f});
    fin.span = height;
    const float c = chord * length;
    fin.leading = [c](float s) { return 0.35f * c * s; };
    fin.trailing = [c](float s) { return c * (1 - 0.55f * s); };
    fin.thickness = 0.12f * height;
    fin.chords = 5, fin.spans = 4;
    fin.box = box;
    return fin;
}

SkinnedMesh FishSkin(const FishLook& look, const BodyShape& body, const Skeleton& skeleton) {
    ChainWeights chain;
    for (size_t b = 0; b < skeleton.bones.size(); ++b) chain.members.push_back({int(b), skeleton.bones[b].at.y});
    auto byLength = [&](const Vertex& v) { return chain.At(v.position.y); };
    SkinnedMesh skin;
    skin.Add(Body(body), byLength);
    const float length = look.tailRoot - look.snout;
    const float g = look.girth;
    const bool sharksucker = look.disc;
    // Dorsal and anal fins; the sharksucker's are long and low at the back, the mackerel has a
    // second dorsal.
    skin.Add(Fin(MedianFin(body, look.dorsalAt, look.dorsalChord,
                           look.dorsalHeight * g, true, sharksucker ? 1.6f : 0.5f, cu::Fin::kDorsal)),
             byLength);
    if (look.secondDorsalAt > 0)
        skin.Add(Fin(MedianFin(body, look.secondDorsalAt, 0.08f, 0.7f * look.dorsalHeight * g, true, 0.6f, cu::Fin::kDorsal)),
                 byLength);
    skin.Add(Fin(MedianFin(body, look.analAt, look.analChord, look.analDepth * g, false, 0.6f, cu::Fin::kAnal)), byLength);
    for (float side : {1.0f, -1.0f}) {
        const float py = look.snout + look.pectoralAt * length;
        const Section at = body.At(look.pectoralAt);
        FinShape p;
        p.root = {side * 0.8f * at.halfWidth, py, at.centre - 0.35f * at.halfHeight};
        p.chord = {0, 1, 0};
        p.spanDirection = Normalized({side * 0.55f, 0.75f, -0.3f});
        p.span = look.pectoralSpan * length;
        const float c = 0.45f * p.span;
        p.leading = [](float) { return 0.0f; };
        p.trailing = [c](float s) { return c * (1 - 0.6f * s); };
        p.thickness = 0.1f * c;
        p.chords = 4, p.spans = 4;
        p.box = cu::Fin::kPectoral;
        skin.Add(Fin(p), byLength);
        const Section under = body.At(look.pelvicAt);
        FinShape v = p;
        v.root = {side * 0.3f * under.halfWidth, look.snout + look.pelvicAt * length, under.centre - 0.85f * under.halfHeight};
        v.spanDirection = Normalized({side * 0.35f, 0.7f, -0.6f});
        v.span = 0.6f * look.pectoralSpan * length;
        v.box = cu::Fin::kPelvic;
        skin.Add(Fin(v), byLength);
    }
    // The forked tail: two lobes from the stalk.
    for (int lobe = 0; lobe < 2; ++lobe) {
        const float up = lobe == 0 ? 1.0f : -1.0f;
        const Section stalk = body.At(0.96f);
        FinShape t;
        t.root = {0, look.tailRoot - 0.06f * length, stalk.centre + up * 0.3f * stalk.halfHeight};
        float along = std::cos(look.lobeSpread), rise = up * std::sin(look.lobeSpread), slant = 0.8f;
        if (look.disc) {
            // The sharksucker's tail hangs: the upper lobe runs on along its straight back, the
            // lower one twice the spread down, its root slanting less, so nothing rises above it.
            const float angle = (up - 1) * look.lobeSpread;
            along = std::cos(angle), rise = std::sin(angle), slant = up > 0 ? 0.8f : 0.3f;
        }
        t.chord = Normalized({0, 1, -up * slant});
        t.spanDirection = Normalized({0, along, rise});
        t.span = (look.tailTip - look.tailRoot) / along + 0.03f * length;
        const float c = 0.9f * g;
        t.leading = [](float s) { return -0.2f * s; };
        t.trailing = [c](float s) { return c * (1 - 0.9f * s); };
        t.thickness = 0.25f;
        t.chords = 5, t.spans = 6;
        t.box = lobe == 0 ? cu::Fin::kTailUpper : cu::Fin::kTailLower;
        skin.Add(Fin(t), byLength);
    }
    const float eyeY = look.snout + 0.09f * length;
    const Vec3 eye = body.Point(body.Fraction(eyeY), sharksucker ? 1.25f : 1.35f);
    const float radius = (sharksucker ? 0.12f : 0.2f) * g;
    for (float side : {1.0f, -1.0f})
        skin.Add(Eye({side * (eye.x - 0.3f * radius), eyeY, eye.z}, radius), byLength);
    return skin;
}

}  // namespace

ScenePackWriter UnitsPack(TextureFolder& textures) {
    ScenePackWriter writer;
    MaterialMaker materials(writer, textures);
    std::vector<FishLook> all(std::begin(kFish), std::end(kFish));
    all.push_back(kSharksucker);
    for (const FishLook& look : all) {
        const std::string skin = look.skin;
        // The bump-mapped mackerel takes the sharks' map set; the others a scale layer that only
        // a skinned effect takes.
        std::vector<MapLayer> maps = {{"Diffuse", {skin + "Skin.dds"}, 0, true}};
        if (look.bump) maps.push_back({"Bump", {skin + "SkinNormal.dds"}, 0, true});
        else maps.push_back({"Diffuse2", {"FishScales01.dds"}, 1});
        maps.push_back({"Environment", {"SkinEnv01.dds"}});
        maps.push_back({"EnvAlpha", {skin + "SkinMask.dds"}, 0, true});
        materials.Add(look.material, maps);
        const BodyShape body = FishBody(look, look.disc);
        const Skeleton skeleton = FishSkeleton(look);
        AddSkinnedCreature(writer, look.name, skeleton, FishSkin(look, body, skeleton), look.material);
    }
    return writer;
}

}  // namespace pelagor::packs::creatures
