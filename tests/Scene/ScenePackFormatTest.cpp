/*
 * Checks how pack bytes become a scene message: what ParseScenePack accepts, what it refuses, and
 * what it leaves in the caller's scene and in the log. Well-formed input comes from
 * ScenePackWriter, input that breaks the schema is put together with the wire helpers, and packs
 * too large to build in memory come from a generated stream. NewLog returns the text since SetUp,
 * so several parses within one test share one log.
 */
#include <google/protobuf/io/zero_copy_stream.h>

#include <cstring>

#include "SceneTestSupport.h"
#include "Scene/ScenePackReader.h"
#include "Packs/ScenePackWriter.h"

using namespace pelagor::test;
using namespace pelagor::packs;

namespace {

class ScenePackFormatTest : public SceneTest {
protected:
    // Builds a pack with one material, object, mesh, light and camera plus the ambient colour; the
    // mesh hangs on the object that AddGeomObject returns and names the material added before it.
    static std::string GoodPack() {
        ScenePackWriter writer;
        writer.AddMaterial("Rock");
        writer.AddMesh(writer.AddGeomObject("Boulder", Translation(1, 2, 3)), "Rock", kFvfPositionNormal, 4);
        writer.AddLight("Sun", ScenePack::Light::DIRECTIONAL, Translation(0, 100, 0));
        writer.AddCamera("Camera01", Translation(0, 0, -10));
        writer.SetAmbient(255, 255, 255, 1);
        return writer.Bytes();
    }
};

// An endless run of Scene.metadata fields, served from one buffer: a pack of any size in
// constant memory (each occurrence replaces the last).
class RepeatedFieldStream : public google::protobuf::io::ZeroCopyInputStream {
public:
    // The chunk is one whole field: tag, length and 2^20 bytes of payload, so it is slightly
    // longer than 1 MiB. A total that must end between two fields has to be a multiple of
    // ChunkSize, not of 1 MiB.
    RepeatedFieldStream(int64_t total) : m_left(total) {
        m_chunk = wire::BytesField(7, std::string(1 << 20, 'x'));
    }
    bool Next(const void** data, int* size) override {
        if (m_left <= 0) return false;
        // Takes the rest of the budget or the rest of the chunk, whichever is smaller. Both are
        // above zero here, so a successful call hands out at least one byte.
        const int64_t n = std::min<int64_t>(m_left, int64_t(m_chunk.size()) - m_offset);
        *data = m_chunk.data() + m_offset;
        *size = int(n);
        m_offset = (m_offset + n) % int64_t(m_chunk.size());
        m_left -= n;
        m_count += n;
        return true;
    }
    void BackUp(int count) override {
        // Next may have wrapped the offset to 0, and % keeps the sign of a negative value, so the
        // chunk size is added first: offset 0 and count 10 give size - 10.
        m_offset = (m_offset - count + int64_t(m_chunk.size())) % int64_t(m_chunk.size());
        // Returned bytes go back into the budget and are served again by the next call.
        m_left += count;
        m_count -= count;
    }
    // Refuses to skip, so a parser has to take the bytes through Next.
    bool Skip(int) override { return false; }
    int64_t ByteCount() const override { return m_count; }
    size_t ChunkSize() const { return m_chunk.size(); }

private:
    std::string m_chunk;
    int64_t m_left, m_offset = 0, m_count = 0;
};

}  // namespace

TEST_F(ScenePackFormatTest, GoodPackParsesWithEveryItem) {
    const std::string bytes = GoodPack();
    ScenePack::Scene scene;
    ASSERT_TRUE(ParseScenePack(bytes.data(), bytes.size(), "Good.SSS", &scene));
    EXPECT_EQ(scene.material_size(), 1);
    ASSERT_EQ(scene.geomobject_size(), 1);
    EXPECT_EQ(scene.geomobject(0).meshframe(0).mesh(0).numvertices(), 4);
    EXPECT_EQ(scene.light(0).type(), ScenePack::Light::DIRECTIONAL);
    EXPECT_EQ(scene.camera(0).projectionmatrix().values_size(), 16);
    EXPECT_TRUE(scene.environment().has_ambient());
    EXPECT_EQ(NewLog(), "");
}

TEST_F(ScenePackFormatTest, EmptyFileIsAnEmptyScene) {
    ScenePack::Scene scene;
    EXPECT_TRUE(ParseScenePack("", 0, "Empty.SSS", &scene));
    // Zero bytes are a valid message with no fields set, so the scene must serialize to nothing as
    // well.
    EXPECT_EQ(scene.ByteSizeLong(), 0u);
}

TEST_F(ScenePackFormatTest, PackedAndUnpackedMatricesParseAlike) {
    D3DXMATRIX value;
    float* places = value;
    // Runs from -3.0 to 19.5 in steps of 1.5, which a float holds exactly, so the comparison below
    // can ask for equality.
    for (int i = 0; i < 16; ++i) places[i] = float(i) * 1.5f - 3.0f;
    ScenePack::Matrix unpacked, packed;
    SetMatrix(&unpacked, value);
    const std::string unpackedBytes = unpacked.SerializeAsString();
    // 0x0D is field 1 with wire type 5, a single 32-bit value; a packed list would start with
    // 0x0A, field 1 with wire type 2.
    ASSERT_EQ(uint8_t(unpackedBytes[0]), 0x0D);  // written one value per field
    ASSERT_TRUE(packed.ParseFromString(wire::PackedMatrix(value)));
    ASSERT_TRUE(unpacked.ParseFromString(unpackedBytes));
    ASSERT_EQ(packed.values_size(), 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(packed.values(i), unpacked.values(i)) << i;
}

TEST_F(ScenePackFormatTest, UnknownFieldsAreSkipped) {
    ScenePackWriter writer;
    writer.AddGeomObject("Dummy", Translation(0, 0, 0));
    const std::string object = writer.Pack().geomobject(0).SerializeAsString() + wire::VarintField(2, 7);
    // Put together by hand because the writer has no call for foreign fields: the extra ones sit
    // both inside the object and beside it at the top level.
    const std::string bytes = wire::BytesField(3, object) + wire::VarintField(8, 1) + wire::BytesField(9, "??");
    ScenePack::Scene scene;
    ASSERT_TRUE(ParseScenePack(bytes.data(), bytes.size(), "Extra.SSS", &scene));
    ASSERT_EQ(scene.geomobject_size(), 1);
    EXPECT_EQ(scene.geomobject(0).object().name(), "Dummy");
}

TEST_F(ScenePackFormatTest, BrokenPacksAreRefusedWhole) {
    ScenePackWriter base;
    base.AddMaterial("Kept");
    const std::string good = base.Bytes();

    ScenePack::Material nameless = base.Pack().material(0);
    nameless.clear_name();
    // With power cleared, the varint appended below is its sole occurrence. Protobuf treats a
    // known field of the wrong wire type as unknown, so power stays unset.
    ScenePack::Material varintPower = base.Pack().material(0);
    varintPower.clear_power();
    ScenePackWriter lights;
    lights.AddLight("Lamp", ScenePack::Light::POINT, Translation(0, 0, 0));
    ScenePack::Light badType = lights.Pack().light(0);
    badType.clear_type();

    // The last two cases break the encoding itself: one announces 1000 bytes and supplies 3, the
    // other runs to 11 bytes where a varint may take 10.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"material without name", wire::BytesField(2, nameless.SerializePartialAsString())},
        {"power as a varint", wire::BytesField(2, varintPower.SerializePartialAsString() + wire::VarintField(6, 1))},
        {"light type 3", wire::BytesField(4, badType.SerializePartialAsString() + wire::VarintField(2, 3))},
        {"length past the end", good + wire::Tag(1, 2) + wire::Varint(1000) + "abc"},
        {"malformed varint", good + wire::Tag(8, 0) + std::string(11, '\xFF')},
    };
    for (const auto& c : cases) {
        ScenePack::Scene scene;
        // The good material comes first, so the parser has already read an item when it meets the
        // fault.
        const std::string bytes = good + c.bytes;
        EXPECT_FALSE(ParseScenePack(bytes.data(), bytes.size(), "Broken.SSS", &scene)) << c.what;
        // What was read before the fault is not handed on.
        EXPECT_EQ(scene.material_size(), 0) << c.what;
    }
    EXPECT_NE(NewLog().find("FAILED to parse scene file: Broken.SSS\n"), std::string::npos);
}

TEST_F(ScenePackFormatTest, LightTypeKeepsTheThreeKinds) {
    for (int type : {0, 1, 2}) {
        ScenePackWriter writer;
        writer.AddLight("Lamp", ScenePack::Light::Type(type), Translation(0, 0, 0));
        const std::string bytes = writer.Bytes();
        ScenePack::Scene scene;
        ASSERT_TRUE(ParseScenePack(bytes.data(), bytes.size(), "Lights.SSS", &scene));
        EXPECT_EQ(int(scene.light(0).type()), type);
    }
    EXPECT_FALSE(ScenePack::Light::Type_IsValid(3));
}

TEST_F(ScenePackFormatTest, SizeLimitRefusesLargerPacks) {
    ScenePack::Scene scene;
    // Within the limit: 600 whole fields.
    RepeatedFieldStream small(int64_t(RepeatedFieldStream(0).ChunkSize()) * 600);
    EXPECT_TRUE(ParseScenePack(&small, "Big.SSS", &scene));
    EXPECT_EQ(scene.metadata().size(), size_t(1) << 20);
    // Just past 640 MiB.
    RepeatedFieldStream large(int64_t(kScenePackByteLimit) + (2 << 20));
    EXPECT_FALSE(ParseScenePack(&large, "Huge.SSS", &scene));
    // The scene still held 1 MiB of metadata from the first parse, so a refusal also clears what
    // the caller passed in.
    EXPECT_TRUE(scene.metadata().empty());
    EXPECT_NE(NewLog().find("FAILED to parse scene file: Huge.SSS"), std::string::npos);
}
