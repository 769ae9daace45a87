// "Pelagor_Shark.SSS": three sharks, each a skinned body on the skeleton the shark code drives.
// A shark is about 100 units from snout to the tip of its upper tail lobe; the three differ in
// girth, snout, fins and skin. Shapes and bones are laid out from the snout (y = 0), but each unit's
// origin is at "Bone_Body01": the shark code keeps its path through the root's position and lays
// the body along it from that bone back, so the two must coincide.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "CreatureShapes.h"
#include "Creatures.h"

namespace pelagor::packs::creatures {

namespace {

namespace cu = creature_unwrap;

struct SharkLook {
    const char* name;
    float girth;          // largest half height
    float width;          // half width against half height
    float snoutPower;     // below 1: a sharper snout
    float dorsalHeight, dorsalChord, dorsalSweep;
    float pectoralSpan, pectoralChord;
    float upperLobe, lowerLobe;
};

constexpr SharkLook kSharks[] = {
    {"Shark01", 9.0f, 0.78f, 0.62f, 15.0f, 11.0f, 6.0f, 20.0f, 8.0f, 27.0f, 9.0f},
    // Slim, with long pectorals and a long upper lobe.
    {"Shark02", 7.6f, 0.74f, 0.55f, 13.0f, 9.5f, 7.5f, 25.0f, 7.5f, 30.0f, 8.0f},
    // Stocky, a blunter snout, a broad upright dorsal.
    {"Shark03", 10.4f, 0.84f, 0.75f, 16.5f, 13.0f, 4.5f, 19.0f, 8.5f, 25.0f, 10.0f},
};

constexpr float kTailRoot = 80;  // the body ends here and the lobes begin
constexpr float kMouthCorner = 14;

BodyShape SharkBody(const SharkLook& look) {
    BodyShape body;
    body.snout = 0, body.tailRoot = kTailRoot;
    body.rings = 96, body.segments = 28;
    body.belly = 0.85f;
    // The five gill slits on each flank, where the skins paint them (tools/textures Sharks.cpp):
    // narrow grooves a little slanted and bowed, shorter towards the back.
    body.denseFrom = 0.19f, body.denseTo = 0.3f, body.denseFactor = 4;
    body.dent = [look](float f, float angle) {
        const float down = angle <= cu::kPi ? angle / cu::kPi : 2 - angle / cu::kPi;
        float depth = 0;
        for (int i = 0; i < 5; ++i) {
            // Later slits are shorter, lower and closer to the pectoral fin; each bows a little.
            const float top = 0.33f + 0.02f * float(i), bottom = 0.66f - 0.012f * float(i);
            if (down < top || down > bottom) continue;
            const float reach = SmoothStep01((down - top) / 0.06f) * (1 - SmoothStep01((down - (bottom - 0.06f)) / 0.06f));
            const float middle = (down - (top + bottom) * 0.5f) / (bottom - top);
            const float centre = 0.2f + 0.018f * float(i) - 0.006f * (1 - 4 * middle * middle) + 0.01f * (down - 0.45f);
            const float d = (f - centre) * kTailRoot / 0.35f;
            depth += std::exp(-d * d) * reach;
        }
        return 0.045f * look.girth * depth;
    };
    body.scalesAlong = 12, body.scalesAround = 3;
    body.section = [look](float f) {
        // Rises quickly behind the snout, deepest a third back, tapering to a slender stalk.
        const float front = std::pow(std::min(f / 0.34f, 1.0f), look.snoutPower);
        const float taper = 1 - 0.8f * std::pow(SmoothStep01((f - 0.34f) / 0.66f), 1.1f);
        const float close = std::sqrt(std::max(0.0f, 1 - std::pow(f, 14.0f)));
        const float height = look.girth * front * taper * close;
        // The snout is flattened and wider than deep; the stalk narrower than deep.
        const float ratio = 1.2f + (look.width - 1.2f) * SmoothStep01(f / 0.3f) - 0.1f * SmoothStep01((f - 0.7f) / 0.3f);
        // The snout sits a little above the mouth.
        const float centre = look.girth * 0.12f * (1 - SmoothStep01(f / 0.3f));
        return Section{height * ratio, height, centre};
    };
    return body;
}

Skeleton SharkSkeleton(const SharkLook& look, const BodyShape& body) {
    const float g = look.girth;
    const float pectoralY = 23;
    const Section atFins = body.At(body.Fraction(pectoralY));
    Skeleton s;
    s.bones = {
        {"Bone_Body01", "", {0, 24, 0}},
        {"Bone_Body02", "Bone_Body01", {0, 35, 0}},
        {"Bone_Body03", "Bone_Body02", {0, 46, 0}},
        {"Bone_Body04", "Bone_Body03", {0, 57, 0}},
        {"Bone_Body05", "Bone_Body04", {0, 67, 0}},
        {"Bone_Head01", "Bone_Body01", {0, 15, 0.1f * g}},
        {"Bone_Head02", "Bone_Head01", {0, 6, 0.2f * g}},
        {"Bone_Jaw01", "Bone_Head01", {0, kMouthCorner, -0.45f * g}},
        {"Bone_LHand01", "Bone_Body01", {0.8f * atFins.halfWidth, pectoralY, -0.5f * g}},
        {"Bone_LHand02", "Bone_LHand01", {0.8f * atFins.halfWidth + 0.5f * look.pectoralSpan, pectoralY + 6, -0.5f * g - 0.3f * look.pectoralSpan}},
        {"Bone_RHand01", "Bone_Body01", {-0.8f * atFins.halfWidth, pectoralY, -0.5f * g}},
        {"Bone_RHand02", "Bone_RHand01", {-0.8f * atFins.halfWidth - 0.5f * look.pectoralSpan, pectoralY + 6, -0.5f * g - 0.3f * look.pectoralSpan}},
        {"Bone_Spin01", "Bone_Body02", {0, 39, 0.9f * g}},
        {"Bone_Spin02", "Bone_Spin01", {0, 39 + 0.6f * look.dorsalSweep, 0.9f * g + 0.6f * look.dorsalHeight}},
        {"Bone_UTale01", "Bone_Body05", {0, 78, 1}},
        {"Bone_UTale02", "Bone_UTale01", {0, 78 + 0.35f * look.upperLobe, 1 + 0.2f * look.upperLobe}},
        {"Bone_UTale03", "Bone_UTale02", {0, 78 + 0.65f * look.upperLobe, 1 + 0.38f * look.upperLobe}},
        {"Bone_DTale01", "Bone_Body05", {0, 79, -2}},
    };
    // The eyes sit on the head's flanks, a little above its middle.
    const float eyeY = 9.5f;
    const Vec3 left = body.Point(body.Fraction(eyeY), 1.1f);
    s.bones.push_back({"EyeLeft01", "Bone_Head01", {left.x - 0.35f, eyeY, left.z}});
    s.bones.push_back({"EyeRight01", "Bone_Head01", {-(left.x - 0.35f), eyeY, left.z}});
    return s;
}

struct SharkFins {
    FinShape dorsal, second, leftPectoral, rightPectoral, leftPelvic, rightPelvic, anal, upperLobe, lowerLobe;
};

SharkFins SharkFinShapes(const SharkLook& look, const BodyShape& body) {
    const float g = look.girth;
    SharkFins fins;
    // The first dorsal: tall, its leading edge swept back, its trailing edge hollow.
    FinShape& d = fins.dorsal;
    // It stands behind Body02's joint, so it swings with the body behind it.
    d.root = {0, 36, body.At(body.Fraction(36)).halfHeight * 0.8f + body.At(body.Fraction(36)).centre};
    d.chord = {0, 1, 0}, d.spanDirection = {0, 0, 1};
    d.span = look.dorsalHeight;
    const float dc = look.dorsalChord, ds = look.dorsalSweep;
    d.leading = [ds](float s) { return ds * std::pow(s, 1.3f); };
    d.trailing = [dc, ds](float s) { return dc * (1 - s) + ds * s - 1.5f * std::sin(cu::kPi * s) ; };
    d.thickness = 1.6f;
    d.box = cu::Fin::kDorsal;
    // A small second dorsal far back.
    FinShape& d2 = fins.second;
    d2 = d;
    d2.root = {0, 62, body.At(body.Fraction(62)).halfHeight * 0.8f + body.At(body.Fraction(62)).centre};
    d2.span = 0.25f * look.dorsalHeight;
    d2.leading = [](float s) { return 2.0f * s; };
    d2.trailing = [](float s) { return 4.0f - 1.5f * s; };
    d2.thickness = 0.6f;
    d2.chords = 4, d2.spans = 3;
    // Pectorals: long, swept back and down, set low behind the gills.
    for (int side = 0; side < 2; ++side) {
        const float x = side == 0 ? 1.0f : -1.0f;
        // Rooted ahead of Body02's joint, so the fin moves with Body01 alone.
        const Section at = body.At(body.Fraction(23));
        FinShape& p = side == 0 ? fins.leftPectoral : fins.rightPectoral;
        p.root = {x * 0.7f * at.halfWidth, 22, at.centre - 0.5f * at.halfHeight};
        p.chord = Normalized({0, 1, 0.05f});
        p.spanDirection = Normalized({x * 0.82f, 0.38f, -0.42f});
        p.span = look.pectoralSpan;
        const float pc = look.pectoralChord;
        p.leading = [](float s) { return 3.0f * s * s; };
        p.trailing = [pc](float s) { return pc * (1 - 0.85f * s) + 3.0f * s * s + 0.2f * pc * std::sin(cu::kPi * s); };
        p.thickness = 1.4f;
        p.box = cu::Fin::kPectoral;
        // Small pelvics under the belly.
        const Section under = body.At(body.Fraction(55));
        FinShape& v = side == 0 ? fins.leftPelvic : fins.rightPelvic;
        v.root = {x * 0.4f * under.halfWidth, 53, under.centre - 0.8f * under.halfHeight};
        v.chord = {0, 1, 0};
        v.spanDirection = Normalized({x * 0.6f, 0.5f, -0.62f});
        v.span = 0.28f * look.pectoralSpan;
        v.leading = [](float s) { return 1.0f * s; };
        v.trailing = [](float s) { return 4.5f - 2.5f * s; };
        v.thickness = 0.6f;
        v.chords = 4, v.spans = 3;
        v.box = cu::Fin::kPelvic;
    }
    FinShape& a = fins.anal;
    const Section under = body.At(body.Fraction(66));
    a.root = {0, 64, under.centre - 0.8f * under.halfHeight};
    a.chord = {0, 1, 0}, a.spanDirection = Normalized({0, 0.4f, -1});
    a.span = 0.2f * look.dorsalHeight;
    a.leading = [](float s) { return 1.5f * s; };
    a.trailing = [](float s) { return 3.5f - 1.2f * s; };
    a.thickness = 0.5f;
    a.chords = 4, a.spans = 3;
    a.box = cu::Fin::kAnal;
    // The upper lobe: long and swept up and back, with a notch near its tip.
    FinShape& u = fins.upperLobe;
    u.root = {0, 72, 0.6f};
    u.chord = Normalized({0, 1, -0.45f});
    u.spanDirection = Normalized({0, 0.86f, 0.5f});
    u.span = look.upperLobe;
    u.leading = [](float s) { return -1.0f * s; };
    u.trailing = [g](float s) { return 0.95f * g * (1 - s) - 1.5f * std::sin(cu::kPi * s) + 2.5f * std::exp(-std::pow((s - 0.78f) / 0.08f, 2.0f)); };
    u.thickness = 1.4f;
    u.spans = 9;
    u.box = cu::Fin::kTailUpper;
    // The lower lobe: shorter, down and back.
    FinShape& l = fins.lowerLobe;
    l.root = {0, 74, -0.2f};
    l.chord = Normalized({0, 1, 0.5f});
    l.spanDirection = Normalized({0, 0.62f, -0.78f});
    l.span = look.lowerLobe;
    l.leading = [](float s) { return 0.5f * s; };
    l.trailing = [g](float s) { return 0.7f * g * (1 - s) + 0.5f * s; };
    l.thickness = 1.0f;
    l.box = cu::Fin::kTailLower;
    return fins;
}

SkinnedMesh SharkSkin(const SharkLook& look, const BodyShape& body, const Skeleton& skeleton) {
    auto bone = [&](const char* name) { return skeleton.Index(name); };
    auto y = [&](const char* name) { return skeleton.Bone(name).at.y; };
    // Snout to tail along the body.
    ChainWeights spine;
    spine.members = {{bone("Bone_Head02"), y("Bone_Head02")}, {bone("Bone_Head01"), y("Bone_Head01")}};
    for (const char* b : {"Bone_Body01", "Bone_Body02", "Bone_Body03", "Bone_Body04", "Bone_Body05"})
        spine.members.push_back({bone(b), y(b)});
    const int jaw = bone("Bone_Jaw01");

    SkinnedMesh skin;
    skin.Add(Body(body), [&](const Vertex& v) {
        Influences w = spine.At(v.position.y);
        // The lower jaw: below the mouth line, from just behind the snout tip to the corners.
        const Section s = body.At(body.Fraction(v.position.y));
        const float below = s.halfHeight > 0 ? (s.centre - v.position.z) / s.halfHeight : 0;
        if (v.position.y > 3 && v.position.y < kMouthCorner + 2 && below > 0.3f) {
            const float jawShare = 1 - SmoothStep01((v.position.y - kMouthCorner) / 2);
            w = Mix(w, Blend({{jaw, 1}}), jawShare);
        }
        return w;
    });
    // A fin follows the body at its root and its own bones towards its tip.
    auto addFin = [&](const FinShape& fin, std::vector<std::pair<int, float>> members) {
        ChainWeights own;
        own.members = std::move(members);
        skin.Add(Fin(fin), [&](const Vertex& v) {
            const float s = SpanFraction(fin, v.position);
            const Influences root = spine.At(v.position.y);
            if (own.members.empty()) return root;
            return Mix(root, own.At(s), SmoothStep01(s / own.members.front().second));
        });
    };
    const SharkFins fins = SharkFinShapes(look, body);
    addFin(fins.dorsal, {{bone("Bone_Spin01"), 0.35f}, {bone("Bone_Spin02"), 0.75f}});
    addFin(fins.second, {});
    addFin(fins.leftPectoral, {{bone("Bone_LHand01"), 0.15f}, {bone("Bone_LHand02"), 0.6f}});
    addFin(fins.rightPectoral, {{bone("Bone_RHand01"), 0.15f}, {bone("Bone_RHand02"), 0.6f}});
    addFin(fins.leftPelvic, {});
    addFin(fins.rightPelvic, {});
    addFin(fins.anal, {});
    addFin(fins.upperLobe, {{bone("Bone_UTale01"), 0.15f}, {bone("Bone_UTale02"), 0.45f}, {bone("Bone_UTale03"), 0.75f}});
    addFin(fins.lowerLobe, {{bone("Bone_DTale01"), 0.25f}});
    for (const char* eye : {"EyeLeft01", "EyeRight01"}) {
        const int index = bone(eye);
        skin.Add(Eye(skeleton.Bone(eye).at, 0.9f), [index](const Vertex&) { return Blend({{index, 1}}); });
    }
    return skin;
}

// The tuning deals riders at 0.5 to 0.7 of their size.
constexpr float kRiderScales[] = {0.5f, 0.7f};

// A rider's frame on the skin at (y, angle): the disc on the surface, +z into the shark along the
// surface's normal, +y backwards along it and tilted about x so that the rider's straight back
// lies on the curving skin behind the disc at every scale the tuning deals (the body narrows
// towards the tail: a rider kept parallel to the axis hangs clear of it).
Frame RiderFrame(const BodyShape& body, float y, float angle) {
    auto at = [&](float along, float around) { return body.Point(body.Fraction(y + along), angle + around); };
    const Vec3 origin = at(0, 0);
    const Vec3 tangent = Normalized(at(1, 0) - at(-1, 0));
    Vec3 out = Normalized(Cross(tangent, at(0, 0.05f) - at(0, -0.05f)));
    const Section s = body.At(body.Fraction(y));
    if (Dot(out, origin - Vec3{0, y, s.centre}) < 0) out = out * -1;
    std::vector<Vec3> skin;  // from just ahead of the disc to beyond the largest rider's tail
    for (int i = -16; i <= 104; ++i) skin.push_back(at(0.25f * float(i), 0) - origin);
    // The tilt that keeps the widest gap or overlap between back and skin smallest.
    float bestTilt = 0, best = 1e9f;
    for (float tilt = -0.5f; tilt <= 0.5f; tilt += 0.002f) {
        const Vec3 along = tangent * std::cos(tilt) + out * std::sin(tilt);
        const Vec3 in = (out * std::cos(tilt) - tangent * std::sin(tilt)) * -1;
        float worst = 0;
        for (const Vec3& point : skin) {
            for (float scale : kRiderScales) {
                const float riderY = Dot(point, along) / scale;
                if (riderY < kSharksuckerSnout || riderY > kSharksuckerTailRoot) continue;
                worst = std::max(worst, std::fabs(Dot(point, in) - scale * kSharksuckerBack));
            }
        }
        if (worst < best) best = worst, bestTilt = tilt;
    }
    Frame frame = At(origin);
    frame.y = tangent * std::cos(bestTilt) + out * std::sin(bestTilt);
    frame.z = (out * std::cos(bestTilt) - tangent * std::sin(bestTilt)) * -1;
    frame.x = Cross(frame.y, frame.z);
    return frame;
}

// Where sharksuckers ride: under the belly and low on the flanks, each on an inner member of the
// chain Head02, Head01, Body01..Body05, and all behind the deepest girth (y = 27), where the
// outline bends: a straight rider across it cannot lie on the skin.
void AddSharksuckerPoints(ScenePackWriter& writer, const std::string& name, const Skeleton& skeleton,
                          const BodyShape& body) {
    struct Point {
        const char* bone;
        float y;
        float angle;  // body angle of the surface point
    };
    const Point points[] = {{"Bone_Body02", 40, cu::kPi}, {"Bone_Body03", 50, 0.62f * cu::kPi},
                            {"Bone_Body02", 38, 1.38f * cu::kPi}, {"Bone_Body01", 30, cu::kPi},
                            {"Bone_Body01", 31, 0.75f * cu::kPi}};
    int number = 1;
    for (const Point& p : points) {
        Frame frame = RiderFrame(body, p.y, p.angle);
        frame.origin = frame.origin - skeleton.Bone(p.bone).at;
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "_SharksuckerPoint%02d", number++);
        writer.AddGeomObject(name + suffix, frame.Matrix(), name + p.bone);
    }
}

}  // namespace

ScenePackWriter SharkPack(TextureFolder& textures) {
    ScenePackWriter writer;
    MaterialMaker materials(writer, textures);
    for (const SharkLook& look : kSharks) {
        const std::string name = look.name;
        const std::string material = name + "_Skin";
        materials.Add(material, {{"Diffuse", {name + "Skin.dds"}, 0, true},
                                 {"Bump", {name + "SkinNormal.dds"}, 0, true},
                                 {"Environment", {"SkinEnv01.dds"}},
                                 {"EnvAlpha", {name + "SkinMask.dds"}, 0, true}});
        const BodyShape body = SharkBody(look);
        const Skeleton skeleton = SharkSkeleton(look, body);
        AddSkinnedCreature(writer, name, skeleton, SharkSkin(look, body, skeleton), material,
                           skeleton.Bone("Bone_Body01").at);
        AddSharksuckerPoints(writer, name, skeleton, body);
    }
    return writer;
}

}  // namespace pelagor::packs::creatures
