#pragma once
// "fnt0" files built in memory, and a device fixture that gives each test fresh shared buffers.
#include <cstdint>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "Engine/BufferManager.h"
#include "Graphics/FontRectBuffers.h"
#include "Utils/ProcessWideTesting.h"
#include "common/ImageFiles.h"

namespace pelagor::test {

struct FntGlyph {
    uint16_t code;
    int32_t xoffset, yoffset, x, y, width, height, xadvance;
};
struct FntKerning {
    uint16_t first, second;
    int32_t amount;
};

// A font file; the counts in the header can be overridden to describe more than the data holds.
struct FntFile {
    char version = '0';
    uint32_t lineHeight = 20, scaleW = 64, scaleH = 32;
    std::vector<FntGlyph> glyphs;
    std::vector<FntKerning> kerning;
    Bytes image = MakeTga(4, 4, 32, std::vector<uint32_t>(16, 0xFFFFFFFF), false, true);
    int64_t glyphCount = -1, kerningCount = -1, imageSize = -1;  // -1: the real count

    Bytes Build() const {
        Bytes b{'f', 'n', 't', '0', uint8_t(version), 0xCC, 0xCC, 0xCC};
        Put32(b, lineHeight), Put32(b, scaleW), Put32(b, scaleH);
        Put32(b, uint32_t(imageSize < 0 ? image.size() : imageSize));
        Put32(b, uint32_t(glyphCount < 0 ? glyphs.size() : glyphCount));
        Put32(b, uint32_t(kerningCount < 0 ? kerning.size() : kerningCount));
        for (const FntGlyph& g : glyphs) {
            Put16(b, g.code);
            b.insert(b.end(), {0xCC, 0xCC});
            for (int32_t v : {g.xoffset, g.yoffset, g.x, g.y, g.width, g.height, g.xadvance}) Put32(b, uint32_t(v));
        }
        for (const FntKerning& k : kerning) Put16(b, k.first), Put16(b, k.second), Put32(b, uint32_t(k.amount));
        b.insert(b.end(), image.begin(), image.end());
        return b;
    }
};

// 0xCC in byte 1 of a version 0 record, as the shipped files have it.
inline FntGlyph Glyph8(uint8_t code, int32_t width, int32_t xadvance, int32_t xoffset = 0, int32_t yoffset = 0) {
    return {uint16_t(0xCC00 | code), xoffset, yoffset, 8, 4, width, 20, xadvance};
}

class FontDeviceTest : public DeviceTest {
protected:
    void TearDown() override {
        // Handles first, then the managers, whose buffers must go before the device.
        ResetProcessWide<CFontRectBuffers>();
        ResetProcessWide<CVertexBufferManager>();
        ResetProcessWide<CIndexBufferManager>();
        DeviceTest::TearDown();
    }
    size_t CountCalls(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& call : Calls()) n += call.rfind(prefix, 0) == 0;
        return n;
    }
    bool HasCall(const std::string& call) const {
        for (const std::string& c : Calls())
            if (c == call) return true;
        return false;
    }
};

}  // namespace pelagor::test
