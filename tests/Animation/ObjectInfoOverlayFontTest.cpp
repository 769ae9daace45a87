/*
 * Checks how the process-wide info overlay gets its font from NewFont.fnt in the working
 * directory. The fixture moves the process into a temporary folder and resets the overlay, so a
 * test's first GetObjectInfoOverlay() call decides what is loaded: a font meant to be there at
 * creation has to be written before that call. Teardown resets the overlay again and returns to
 * the earlier folder.
 */
#include <unistd.h>

#include <string>

#include "Animation/ObjectInfoOverlay.h"
#include "Engine/PackedFont.h"
#include "Engine/TextBatch.h"
#include "Graphics/FontTestSupport.h"
#include "Utils/ProcessWideTesting.h"

using namespace pelagor::test;

namespace {

// The overlay reads its font from the current folder when it is first made.
class ObjectInfoOverlayFontTest : public FontDeviceTest {
protected:
    void SetUp() override {
        FontDeviceTest::SetUp();
        char previous[4096];
        ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
        m_previous = previous;
        ASSERT_EQ(0, chdir(m_folder.Path().c_str()));
        // Comes after the folder change, so the overlay made next looks in the temporary folder
        // and not where the run began.
        ResetProcessWide<ObjectInfoOverlay>();
    }
    void TearDown() override {
        // The overlay goes while the base fixture is still up, because its font can hold a
        // texture.
        ResetProcessWide<ObjectInfoOverlay>();
        // m_folder is a member and outlives TearDown, so the process has left the folder before
        // its TempDir is destroyed.
        EXPECT_EQ(0, chdir(m_previous.c_str()));
        FontDeviceTest::TearDown();
    }

    TempDir m_folder;
    std::string m_previous;
};

TEST_F(ObjectInfoOverlayFontTest, TheFirstOverlayLoadsNewFontFromTheCurrentFolder) {
    FntFile file;
    file.lineHeight = 43;
    file.glyphs.push_back(Glyph8('A', 6, 7));
    const Bytes bytes = file.Build();
    m_folder.Write("NewFont.fnt", std::string(bytes.begin(), bytes.end()));
    ObjectInfoOverlay* overlay = GetObjectInfoOverlay();
    EXPECT_EQ(43u, overlay->GetFont().GetLineHeight());
    EXPECT_TRUE(overlay->GetFont().GetGlyph('A').valid);
    EXPECT_NE(nullptr, overlay->GetFont().GetTexture());
    EXPECT_EQ(&overlay->GetFont(), overlay->GetTextBatch().GetFont());
    EXPECT_TRUE(overlay->GetObjects().empty());
    EXPECT_EQ(-1, overlay->GetCycleIndex());
    EXPECT_EQ(overlay, GetObjectInfoOverlay());
}

TEST_F(ObjectInfoOverlayFontTest, WithoutTheFileTheFontStaysEmpty) {
    ObjectInfoOverlay* overlay = GetObjectInfoOverlay();
    EXPECT_EQ(0u, overlay->GetFont().GetLineHeight());
    EXPECT_EQ(nullptr, overlay->GetFont().GetTexture());
    EXPECT_FALSE(overlay->GetFont().GetGlyph('A').valid);
    EXPECT_EQ(&overlay->GetFont(), overlay->GetTextBatch().GetFont());
}

TEST_F(ObjectInfoOverlayFontTest, ReloadingReadsAFileCopiedInLater) {
    ObjectInfoOverlay* overlay = GetObjectInfoOverlay();
    // The overlay must exist with an empty font before the file is written; otherwise creation
    // would load it and the reload would prove nothing.
    ASSERT_EQ(0u, overlay->GetFont().GetLineHeight());
    FntFile file;
    file.lineHeight = 21;
    file.glyphs.push_back(Glyph8('B', 5, 9));
    const Bytes bytes = file.Build();
    m_folder.Write("NewFont.fnt", std::string(bytes.begin(), bytes.end()));
    overlay->ReloadFont();
    EXPECT_EQ(21u, overlay->GetFont().GetLineHeight());
    EXPECT_TRUE(overlay->GetFont().GetGlyph('B').valid);
    EXPECT_EQ(&overlay->GetFont(), overlay->GetTextBatch().GetFont());
    // A file gone again leaves the font empty, never the batch pointing at a freed one.
    ASSERT_EQ(0, unlink("NewFont.fnt"));
    overlay->ReloadFont();
    EXPECT_EQ(0u, overlay->GetFont().GetLineHeight());
    EXPECT_EQ(&overlay->GetFont(), overlay->GetTextBatch().GetFont());
}

}  // namespace
