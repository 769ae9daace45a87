#include "LuaLoadText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <lua.hpp>

#include "LuaSandbox/LuaLimits.h"

namespace {

constexpr size_t kLuaParsedBytesPerInstruction = 4;
// A text is fed to the parser this much at a time, so its bounds are looked at between pieces.
constexpr size_t kLuaLoadPieceBytes = 1024;
// Comparisons of the parser's label and goto lookups worth one instruction.
constexpr uint64_t kLuaLabelPairsPerInstruction = 4;

// What the parser's label and goto lookups may cost. Each label or goto is compared with the
// entries of its function (its locals, labels and gotos, also those of blocks already closed)
// when it is made, and each label again with every entry after it when its block closes, which
// is one go with no piece read in between: quadratic in a text of many labels or gotos. Counted
// from the text as it comes, before the parser sees it: every word may make an entry, every "::"
// or "goto" a label or goto, and each pair of the two is charged (more than the parser can do,
// never less).
struct LuaLabelCount {
    uint64_t words = 0;
    uint64_t jumps = 0;     // "::" and "goto" so far
    char start[4] = {};     // the first letters of the word under way (it may go on in the next piece)
    size_t wordLength = 0;  // of the word under way
    bool colon = false;     // the last character was a ':' not yet paired
};

bool LuaIsWordCharacter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Ends the word under way; the pairs it makes.
uint64_t LuaEndWord(LuaLabelCount& count) {
    if (count.wordLength == 0) return 0;
    const bool jump = count.wordLength == 4 && std::memcmp(count.start, "goto", 4) == 0;
    count.wordLength = 0;
    ++count.words;
    uint64_t pairs = count.jumps;
    if (jump) {
        pairs += count.words;
        ++count.jumps;
    }
    return pairs;
}

// The pairs the piece makes with what came before it.
uint64_t LuaCountPiece(LuaLabelCount& count, const char* piece, size_t size) {
    uint64_t pairs = 0;
    for (size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(piece[i]);
        if (LuaIsWordCharacter(c)) {
            if (count.wordLength < sizeof count.start) count.start[count.wordLength] = char(c);
            ++count.wordLength;
            count.colon = false;
            continue;
        }
        pairs += LuaEndWord(count);
        if (c == ':' && count.colon) {
            pairs += count.words;
            ++count.jumps;
            count.colon = false;
        } else {
            count.colon = c == ':';
        }
    }
    return pairs;
}

// Charges the parse of a piece before the parser gets it; past a bound this ends the script with
// a Lua error, which ends the parse too (load answers it, and the script ends at its next
// instruction).
void LuaChargePiece(lua_State* L, LuaLabelCount& count, const char* piece, size_t size) {
    const uint64_t pairs = LuaCountPiece(count, piece, size);
    LuaLimits::ChargeWork(L, size / kLuaParsedBytesPerInstruction + pairs / kLuaLabelPairsPerInstruction);
}

// A string given to load, fed in pieces.
struct LuaTextPieces {
    const char* text;
    size_t left;
    LuaLabelCount count;
};

const char* LuaReadTextPiece(lua_State* L, void* data, size_t* size) {
    auto* pieces = static_cast<LuaTextPieces*>(data);
    *size = std::min(pieces->left, kLuaLoadPieceBytes);
    if (*size == 0) {
        LuaLimits::ChargeWork(L, LuaEndWord(pieces->count) / kLuaLabelPairsPerInstruction);
        return nullptr;
    }
    const char* piece = pieces->text;
    pieces->text += *size;
    pieces->left -= *size;
    LuaChargePiece(L, pieces->count, piece, *size);
    return piece;
}

// A script's reader function, with what the pieces so far made.
struct LuaFunctionPieces {
    bool failed = false;
    LuaLabelCount count;
};

// load's reader: each piece the script's function gives is parsed as it comes and then dropped,
// so the engine gathers nothing outside the state's memory bound. The piece is kept in slot 5
// while the parser reads it. The function runs protected: the parser's own protection would
// catch an end the hook raised without letting the hook fire again, so an error ends the text
// here and is kept in slot 4 for load to answer (a bound passed ends the script at its next
// instruction).
const char* LuaReadFunctionPiece(lua_State* L, void* data, size_t* size) {
    auto* pieces = static_cast<LuaFunctionPieces*>(data);
    *size = 0;
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    if (lua_pcall(L, 0, 1, 0) != 0) {
        lua_replace(L, 4);
        pieces->failed = true;
        return nullptr;
    }
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        LuaLimits::ChargeWork(L, LuaEndWord(pieces->count) / kLuaLabelPairsPerInstruction);
        return nullptr;
    }
    if (!lua_isstring(L, -1)) {
        lua_pop(L, 1);
        lua_pushliteral(L, "reader function must return a string");
        lua_replace(L, 4);
        pieces->failed = true;
        return nullptr;
    }
    lua_replace(L, 5);
    const char* piece = lua_tolstring(L, 5, size);
    // Parsing a piece is work the hook does not see (a long comment is one token).
    LuaChargePiece(L, pieces->count, piece, *size);
    return piece;
}

}  // namespace

namespace LuaLoadText {

int Load(lua_State* L) {
    int status;
    if (lua_type(L, 1) == LUA_TSTRING) {
        LuaTextPieces pieces{};
        pieces.text = lua_tolstring(L, 1, &pieces.left);
        // The string stays in slot 1 while the parser reads it.
        status = lua_loadx(L, &LuaReadTextPiece, &pieces, luaL_optstring(L, 2, pieces.text), "t");
    } else {
        luaL_checktype(L, 1, LUA_TFUNCTION);
        const char* name = luaL_optstring(L, 2, "=(load)");
        lua_settop(L, 5);
        LuaFunctionPieces pieces;
        status = lua_loadx(L, &LuaReadFunctionPiece, &pieces, name, "t");
        if (pieces.failed) {
            lua_pushnil(L);
            lua_pushvalue(L, 4);
            return 2;
        }
    }
    if (status != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    return 1;
}

}  // namespace LuaLoadText
