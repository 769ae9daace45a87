/*
 * Checks the item-by-item pass over a parsed pack: ValidateScenePack removes unusable meshes,
 * frames, objects, lights and cameras from the message in place, returns how many items it refused
 * and logs the reasons. The tests build a pack with ScenePackWriter, spoil chosen parts through
 * the pointers the writer returns, run the pass on the writer's own message and look at what is
 * left. The last test goes through ParseScenePack instead, to show that the reader runs the same
 * checks.
 */
#include <functional>

#include "SceneTestSupport.h"
#include "Scene/ScenePackReader.h"
#include "Packs/ScenePackWriter.h"

using namespace pelagor::test;
using namespace pelagor::packs;

namespace {

class ScenePackValidatorTest : public SceneTest {};

// Stores a 16-bit index low byte first, at byte 2 * position: position 4 with value 6 writes 06 00
// to bytes 8 and 9. The index data must already reach that far, since nothing is resized here.
void SetIndex(ScenePack::Mesh* mesh, int position, uint16_t value) {
    std::string* indices = mesh->mutable_indices();
    (*indices)[size_t(2 * position)] = char(value & 0xFF);
    (*indices)[size_t(2 * position + 1)] = char(value >> 8);
}

// Adds a three-vertex mesh with two bones numbered 0 and 1. The mesh still belongs to the object,
// so the returned pointer serves for further edits and must not be deleted.
ScenePack::Mesh* SkinnedMesh(ScenePackWriter& writer, ScenePack::GeomObject* object) {
    ScenePack::Mesh* mesh = writer.AddMesh(object, "Skin", kFvfSkinned, 3);
    for (int i = 0; i < 2; ++i) {
        ScenePack::Bone* bone = mesh->add_bone();
        bone->set_name("Bone" + std::to_string(i));
        bone->set_index(i);
    }
    return mesh;
}

}  // namespace

// Each case spoils one mesh of a two-mesh object: only that mesh goes.
TEST_F(ScenePackValidatorTest, BadMeshesAreSkippedAndTheRestKept) {
    // Each spoil function gets a mesh that was valid with 6 vertices, and logged is the part of
    // the refusal text that belongs to its fault. A count of 70000 also makes the vertex data too
    // short, yet the message looked for is the one about the count.
    const struct {
        const char* what;
        std::function<void(ScenePack::Mesh*)> spoil;
        const char* logged;
    } cases[] = {
        {"short vertex data", [](ScenePack::Mesh* m) { m->mutable_vertices()->resize(m->vertices().size() - 1); },
         "vertex data is shorter"},
        {"vertex count too large", [](ScenePack::Mesh* m) { m->set_numvertices(70000); }, "bad vertex count"},
        {"short index data", [](ScenePack::Mesh* m) { m->set_numindices(m->numindices() + 3); },
         "index data is shorter"},
        {"index at the vertex count", [](ScenePack::Mesh* m) { SetIndex(m, 4, uint16_t(m->numvertices())); },
         "an index lies past the vertices"},
        {"bone byte past the bones",
         [](ScenePack::Mesh* m) {
             // The format is changed along with the data: a skinned vertex takes 56 bytes and its
             // bone bytes start at offset 24, so the byte set below is the third bone byte of the
             // second vertex.
             m->set_vertexformat(kFvfSkinned);
             m->set_vertices(std::string(size_t(m->numvertices()) * 56, '\0'));
             (*m->mutable_vertices())[56 + 24 + 2] = 2;  // two bones: 0 and 1 only
             for (int i = 0; i < 2; ++i) m->add_bone()->set_index(i);
         },
         "a vertex names a bone past the bone list"},
        {"bone number past the bones",
         [](ScenePack::Mesh* m) {
             m->set_vertexformat(kFvfSkinned);
             // Zeroed vertices name bone 0, which one bone satisfies, so the bone number 5 is the
             // fault left to find.
             m->set_vertices(std::string(size_t(m->numvertices()) * 56, '\0'));
             m->add_bone()->set_index(5);
         },
         "a bone number lies past the bone list"},
    };
    for (const auto& c : cases) {
        ScenePackWriter writer;
        ScenePack::GeomObject* object = writer.AddGeomObject("Reef", Translation(0, 0, 0));
        writer.AddMesh(object, "Good", kFvfPositionNormal, 6);
        // The good mesh is added first and the spoiled one second; the material names tell them
        // apart after the pass.
        c.spoil(writer.AddMesh(object, "Bad", kFvfPositionNormal, 6));
        EXPECT_EQ(ValidateScenePack(&writer.Pack(), "Test.SSS"), 1) << c.what;
        ASSERT_EQ(writer.Pack().geomobject_size(), 1) << c.what;
        ASSERT_EQ(writer.Pack().geomobject(0).meshframe(0).mesh_size(), 1) << c.what;
        EXPECT_EQ(writer.Pack().geomobject(0).meshframe(0).mesh(0).materialname(), "Good") << c.what;
        EXPECT_NE(NewLog().find(c.logged), std::string::npos) << c.what;
    }
}

TEST_F(ScenePackValidatorTest, GoodSkinnedMeshPasses) {
    ScenePackWriter writer;
    ScenePack::GeomObject* object = writer.AddGeomObject("Shark", Translation(0, 0, 0));
    // Two bones make 0 and 1 valid. The second vertex gets 1, the highest valid number, and then
    // 255, which marks an unused slot and must not be taken for a bone past the list.
    ScenePack::Mesh* mesh = SkinnedMesh(writer, object);
    (*mesh->mutable_vertices())[56 + 24] = 1;
    (*mesh->mutable_vertices())[56 + 25] = char(255);  // no bone
    EXPECT_EQ(ValidateScenePack(&writer.Pack(), "Test.SSS"), 0);
    EXPECT_EQ(writer.Pack().geomobject(0).meshframe(0).mesh_size(), 1);
}

TEST_F(ScenePackValidatorTest, ObjectsWithoutAFullMatrixAreSkipped) {
    ScenePackWriter writer;
    writer.AddGeomObject("NoFrame", Translation(0, 0, 0))->mutable_object()->clear_matrixframe();
    // Leaves a frame with 15 values, one short of a full matrix.
    writer.AddGeomObject("Short", Translation(0, 0, 0))
        ->mutable_object()->mutable_matrixframe(0)->mutable_matrix()->mutable_values()->RemoveLast();
    writer.AddGeomObject("Kept", Translation(0, 0, 0));
    writer.AddLight("Dark", ScenePack::Light::POINT, Translation(0, 0, 0))->mutable_object()->clear_matrixframe();
    writer.AddLight("Lamp", ScenePack::Light::POINT, Translation(0, 0, 0));
    // A camera needs its projection as well as its frame; here the frame stays intact and the
    // projection is emptied.
    writer.AddCamera("Squashed", Translation(0, 0, 0))->mutable_projectionmatrix()->clear_values();
    writer.AddCamera("Camera01", Translation(0, 0, 0));

    // NoFrame, Short, Dark and Squashed are refused, and one good item of each kind remains.
    EXPECT_EQ(ValidateScenePack(&writer.Pack(), "Test.SSS"), 4);
    ASSERT_EQ(writer.Pack().geomobject_size(), 1);
    EXPECT_EQ(writer.Pack().geomobject(0).object().name(), "Kept");
    ASSERT_EQ(writer.Pack().light_size(), 1);
    EXPECT_EQ(writer.Pack().light(0).object().name(), "Lamp");
    ASSERT_EQ(writer.Pack().camera_size(), 1);
    EXPECT_EQ(writer.Pack().camera(0).object().name(), "Camera01");
    const std::string log = NewLog();
    EXPECT_NE(log.find("Scene file Test.SSS: object NoFrame skipped: it has no matrix frame"), std::string::npos);
    EXPECT_NE(log.find("object Short skipped: a matrix frame holds fewer than 16 values"), std::string::npos);
    EXPECT_NE(log.find("camera Squashed skipped: its projection holds fewer than 16 values"), std::string::npos);
}

// Many refused items among good ones: the good ones stay in order, the pass stays linear, and
// the log names the first refusals and counts the rest.
TEST_F(ScenePackValidatorTest, ManyRefusedItemsGoInOnePassWithACountedLog) {
    // This is the number of objects added, four of which are good: those at 0, 50000, 100000 and
    // 150000.
    constexpr int kRefused = 200000;
    ScenePack::Scene pack;
    for (int i = 0; i < kRefused; ++i) {
        ScenePack::GeomObject* object = pack.add_geomobject();
        object->mutable_object()->set_name(i % 50000 == 0 ? "Kept" + std::to_string(i) : "x");
        // The others stay without a matrix frame, and that is what gets them refused.
        if (i % 50000 != 0) continue;
        ScenePack::Matrix* matrix = object->mutable_object()->add_matrixframe()->mutable_matrix();
        // Places 0, 5, 10 and 15 form the diagonal of a 4x4 matrix, so this is the identity.
        for (int v = 0; v < 16; ++v) matrix->add_values(v % 5 == 0 ? 1.f : 0.f);
    }
    EXPECT_EQ(ValidateScenePack(&pack, "Many.SSS"), kRefused - 4);
    ASSERT_EQ(pack.geomobject_size(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pack.geomobject(i).object().name(), "Kept" + std::to_string(i * 50000));
    const std::string log = NewLog();
    size_t listed = 0;
    // Counts the refusals listed one by one; searching on from at + 1 keeps the loop from finding
    // the same place again.
    for (size_t at = log.find("skipped: it has"); at != std::string::npos; at = log.find("skipped: it has", at + 1))
        ++listed;
    EXPECT_EQ(listed, 20u);
    // 199996 refusals less the 20 listed leave 199976 for the closing line.
    EXPECT_NE(log.find("Scene file Many.SSS: " + std::to_string(kRefused - 4 - 20) + " more items skipped\n"),
              std::string::npos);
}

TEST_F(ScenePackValidatorTest, FramesWithDifferentMeshCountsKeepTheFirst) {
    ScenePackWriter writer;
    ScenePack::GeomObject* object = writer.AddGeomObject("Kelp", Translation(0, 0, 0));
    writer.AddMesh(object, "Leaf", kFvfPositionNormal, 4, 0);
    writer.AddMesh(object, "Stem", kFvfPositionNormal, 4, 0);
    writer.AddMesh(object, "Leaf", kFvfPositionNormal, 4, 1);
    writer.AddMesh(object, "Stem", kFvfPositionNormal, 4, 1);
    // The last argument is the frame, so frames 0, 1 and 2 hold 2, 2 and 1 meshes.
    writer.AddMesh(object, "Leaf", kFvfPositionNormal, 4, 2);
    // Dropping the later frames counts as one refusal, and frame 1 goes too although its count
    // matches the first.
    EXPECT_EQ(ValidateScenePack(&writer.Pack(), "Test.SSS"), 1);
    ASSERT_EQ(writer.Pack().geomobject(0).meshframe_size(), 1);
    EXPECT_EQ(writer.Pack().geomobject(0).meshframe(0).mesh_size(), 2);
    EXPECT_NE(NewLog().find("the frames hold different mesh counts"), std::string::npos);
}

TEST_F(ScenePackValidatorTest, ParsingChecksTheItems) {
    ScenePackWriter writer;
    ScenePack::GeomObject* object = writer.AddGeomObject("Reef", Translation(0, 0, 0));
    writer.AddMesh(object, "Good", kFvfPositionNormal, 6);
    writer.AddMesh(object, "Bad", kFvfPositionNormal, 6)->mutable_vertices()->resize(10);
    const std::string bytes = writer.Bytes();
    ScenePack::Scene scene;
    // A refused mesh does not fail the parse; the caller gets true and a scene without that mesh.
    ASSERT_TRUE(ParseScenePack(bytes.data(), bytes.size(), "Reef.SSS", &scene));
    EXPECT_EQ(scene.geomobject(0).meshframe(0).mesh_size(), 1);
    // The mesh number in the log is its place before the removal.
    EXPECT_NE(NewLog().find("Scene file Reef.SSS: mesh 1 of frame 0 of object Reef skipped"), std::string::npos);
}
