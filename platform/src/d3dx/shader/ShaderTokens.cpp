/*
 * Reads Direct3D 9 shader bytecode and packs compiled HLSL into a blob of DWORDs. MeasureTokens
 * and DecodeTokens share one pass, Walk, which steps from token to token and succeeds only on
 * reaching the end token. WriteHlslBlob and ReadHlslBlob must agree on one layout: header, SPIR-V
 * words, fixed-size constant records, then a string table the records point into by byte offset.
 * KnownVersion gates both formats when they are read.
 */
#include "platform/d3dx9/ShaderTokens.h"

#include <cstring>

namespace platform::shader {

namespace {

// The minor version is the low byte and the major the next: 0xFFFF0104 is pixel 1.4 and passes,
// while vertex 1.4 is refused.
bool KnownVersion(DWORD v) {
    const DWORD major = (v >> 8) & 0xFF, minor = v & 0xFF;
    if (IsVertexVersion(v)) return (major == 1 && minor == 1) || (major == 2 && minor <= 1) ||
                                   (major == 3 && minor == 0);
    if (IsPixelVersion(v)) return (major == 1 && minor >= 1 && minor <= 4) ||
                                  (major == 2 && minor <= 1) || (major == 3 && minor == 0);
    return false;
}

// Token count after an instruction token of a 1.x stream, where no length field exists:
// parameter tokens have bit 31 set, def carries four raw values.
size_t LegacyParamCount(const DWORD* p, size_t left, DWORD opcode) {
    // The raw values of def may have any top bit, so scanning would miscount them. The 5 can
    // exceed `left`; Walk checks the bound afterwards.
    if (opcode == D3DSIO_DEF) return 5;
    size_t n = 0;
    while (n < left && (p[n] & 0x80000000u)) ++n;
    return n;
}

}  // namespace

// Sets `length` only on success. A null `out` measures without storing anything.
static bool Walk(const DWORD* tokens, size_t maxDwords, std::vector<Instruction>* out, size_t& length) {
    if (!tokens || maxDwords < 2 || !KnownVersion(tokens[0])) return false;
    const bool legacy = ((tokens[0] >> 8) & 0xFF) < 2;
    size_t i = 1;
    while (i < maxDwords) {
        const DWORD token = tokens[i];
        const DWORD opcode = token & D3DSI_OPCODE_MASK;
        if (opcode == D3DSIO_END) {
            if (token != D3DSIO_END) return false;
            length = i + 1;
            return true;
        }
        if (opcode == D3DSIO_COMMENT) {
            // The size excludes the comment token itself: 0x0002FFFE has size 2, so the walk
            // advances 3. A comment running past the limit ends the loop and fails.
            const size_t size = (token & D3DSI_COMMENTSIZE_MASK) >> D3DSI_COMMENTSIZE_SHIFT;
            if (token & 0x80000000u) return false;
            i += 1 + size;
            continue;
        }
        // A set top bit marks a parameter, so the walk is not at an instruction here.
        if (token & 0x80000000u) return false;
        size_t count = 0;
        if (opcode == D3DSIO_PHASE) count = 0;
        else if (legacy) count = LegacyParamCount(tokens + i + 1, maxDwords - i - 1, opcode);
        else count = (token & D3DSI_INSTLENGTH_MASK) >> D3DSI_INSTLENGTH_SHIFT;
        if (i + 1 + count > maxDwords) return false;
        if (out) {
            Instruction ins;
            ins.token = token;
            ins.opcode = opcode;
            // Offsets count DWORDs from the version token, so the first instruction can be at 1 at
            // the earliest.
            ins.offset = i;
            ins.params.assign(tokens + i + 1, tokens + i + 1 + count);
            out->push_back(std::move(ins));
        }
        i += 1 + count;
    }
    return false;
}

// The length includes the version and end tokens; 0 means the stream was refused.
size_t MeasureTokens(const DWORD* tokens, size_t maxDwords) {
    size_t length = 0;
    return Walk(tokens, maxDwords, nullptr, length) ? length : 0;
}

// On failure `out` keeps the instructions decoded before the bad token.
bool DecodeTokens(const DWORD* tokens, size_t maxDwords, std::vector<Instruction>& out) {
    out.clear();
    size_t length = 0;
    return Walk(tokens, maxDwords, &out, length);
}

namespace {
constexpr size_t kHeaderDwords = 6;
constexpr size_t kConstantDwords = 9;
}  // namespace

std::vector<DWORD> WriteHlslBlob(const HlslBlob& blob) {
    // The entry point sits at offset 0, so the table is never empty. With "main" and one constant
    // "tint", the name starts at 5 and the 10 bytes are padded to 12.
    std::string strings = blob.entryPoint;
    strings.push_back('\0');
    std::vector<DWORD> nameOffsets;
    for (const HlslConstant& c : blob.constants) {
        nameOffsets.push_back(static_cast<DWORD>(strings.size()));
        strings += c.name;
        strings.push_back('\0');
    }
    while (strings.size() % 4) strings.push_back('\0');
    std::vector<DWORD> out;
    const size_t total = kHeaderDwords + blob.spirv.size() + kConstantDwords * blob.constants.size() +
                         strings.size() / 4;
    out.reserve(total);
    out.push_back(kHlslBlobMagic);
    out.push_back(blob.version);
    out.push_back(static_cast<DWORD>(total));
    out.push_back(static_cast<DWORD>(blob.spirv.size()));
    out.push_back(static_cast<DWORD>(blob.constants.size()));
    out.push_back(static_cast<DWORD>(strings.size()));
    out.insert(out.end(), blob.spirv.begin(), blob.spirv.end());
    for (size_t i = 0; i < blob.constants.size(); ++i) {
        const HlslConstant& c = blob.constants[i];
        // Rows and columns share a word: 4 rows and 3 columns give 0x00030004.
        out.insert(out.end(), {c.registerSet, c.registerIndex, c.registerCount, nameOffsets[i],
                               c.bufferOffset, c.parameterClass, c.parameterType,
                               (c.rows & 0xFFFF) | (c.columns << 16), c.elements});
    }
    const size_t base = out.size();
    out.resize(base + strings.size() / 4);
    std::memcpy(out.data() + base, strings.data(), strings.size());
    return out;
}

// Takes no size, so the caller must supply at least three readable DWORDs. The result is the
// header's own total, not checked here against the contents.
size_t HlslBlobDwords(const DWORD* data) {
    if (!data || data[0] != kHlslBlobMagic || !KnownVersion(data[1])) return 0;
    return data[2];
}

bool ReadHlslBlob(const void* data, size_t maxBytes, HlslBlob& out) {
    if (!data || maxBytes < kHeaderDwords * 4 || maxBytes % 4) return false;
    std::vector<DWORD> words(maxBytes / 4);
    // Copying gives aligned words whatever the alignment of `data`.
    std::memcpy(words.data(), data, maxBytes);
    if (words[0] != kHlslBlobMagic || !KnownVersion(words[1])) return false;
    const size_t total = words[2], spirvWords = words[3], count = words[4], stringBytes = words[5];
    if (total > words.size() || stringBytes % 4 || stringBytes == 0) return false;
    // Each part is checked on its own so that huge counts cannot wrap the sum.
    if (spirvWords > total || count > total || stringBytes / 4 > total) return false;
    if (kHeaderDwords + spirvWords + kConstantDwords * count + stringBytes / 4 != total) return false;
    // Found by counting back from `total`, since the input may have extra words after the blob.
    const char* strings = reinterpret_cast<const char*>(words.data() + total - stringBytes / 4);
    // With a final zero, any name offset below stringBytes yields a string that ends inside the
    // table.
    if (strings[stringBytes - 1] != '\0') return false;
    // Earlier failures leave `out` untouched; a bad name offset below leaves it partly filled.
    out = HlslBlob();
    out.version = words[1];
    out.entryPoint = strings;
    out.spirv.assign(words.begin() + kHeaderDwords, words.begin() + kHeaderDwords + spirvWords);
    const DWORD* c = words.data() + kHeaderDwords + spirvWords;
    for (size_t i = 0; i < count; ++i, c += kConstantDwords) {
        if (c[3] >= stringBytes) return false;
        HlslConstant k;
        k.registerSet = c[0];
        k.registerIndex = c[1];
        k.registerCount = c[2];
        k.name = strings + c[3];
        k.bufferOffset = c[4];
        k.parameterClass = c[5];
        k.parameterType = c[6];
        k.rows = c[7] & 0xFFFF;
        k.columns = c[7] >> 16;
        k.elements = c[8];
        out.constants.push_back(std::move(k));
    }
    return true;
}

}  // namespace platform::shader
