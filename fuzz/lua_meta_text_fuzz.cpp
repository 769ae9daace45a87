// Lua meta text: splitting any text into plain parts and Lua blocks, and a meta effect's load,
// which reads its single-line Name and Condition blocks. The blocks are not run: running the
// code of an effect file is its job.
#include <cstdint>
#include <string>

#include "Engine/Effect.h"
#include "FuzzSupport.h"
#include "Graphics/LuaMetaText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelagor::fuzz::UsePrivateFolders();
    const char* text = reinterpret_cast<const char*>(data);
    CLuaMetaText meta;
    meta.SetSource(text, size);
    meta.SetText();
    size_t plain = 0;
    for (const std::string& part : meta.GetPlainParts()) plain += part.size();
    pelagor::fuzz::Require(plain <= size, "plain parts longer than the text");
    Effect effect;
    effect.LoadMetaText(text, size);
    return 0;
}
