// Font files from disk are outside input: the packed "fnt0" reader and the descriptor reader.
// No device exists here, so the packed reader runs up to the texture creation and stops there;
// a text is measured and queued with kerning on the parsed glyph table too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Engine/Font.h"
#include "Engine/PackedFont.h"
#include "Engine/TextBatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PackedFont packed;
    packed.LoadFromMemory(data, size);
    TextBatch batch;
    batch.SetFont(&packed);
    const std::string_view text(reinterpret_cast<const char*>(data), size < 64 ? size : 64);
    batch.AddTextAligned(text, D3DXVECTOR2(1.5f, 2.5f), D3DXVECTOR2(0.5f, 0.5f), D3DXCOLOR(1.f, 1.f, 1.f, 1.f), 1.f);

    Font descriptor;
    descriptor.ParseDescriptor(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)descriptor.GetTextWidth(text);
    return 0;
}
