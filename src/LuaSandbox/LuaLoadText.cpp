#include "LuaLoadText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <lua.hpp>

#include "LuaSandbox/LuaLimits.h"

namespace {

constexpr size_t kLuaParsedBytesPerInstruction = 4;
// A text is fed to the parser this much at a time, whether it came as a string or as a reader's
// pieces, so its bounds are looked at between pieces.
constexpr size_t kLuaLoadPieceBytes = 1024;
// Comparisons of the parser's label and goto lookups worth one instruction.
constexpr uint64_t kLuaLabelPairsPerInstruction = 4;

// What the parser's label and goto lookups may cost. The parser keeps an entry for each local,
// parameter, label, goto and break of the function under way (hidden ones too: three for each for
// loop), and drops them when the function ends. Each label or goto is compared with the entries
// made since its block began (also those of blocks already closed inside it) when it is made; when
// a block closes, it and the scopes the parser wraps round it (a for loop's two, the loop's one run
// over them twice) run over those entries at most four times, and each label of the block once
// more, which is one go with no piece read in between: quadratic in a block of many labels or
// gotos. Counted from the text as it comes, before the parser sees it, by following its tokens
// (strings and comments skipped), its functions and blocks, and the names that declare: those
// after "local" (a list, or a local function's name), a function's parameters and its self (any
// function counted as a method), a for's names, a label's, and every "goto" and "break". The counts
// are never below what the parser does with a text it accepts; what follows a text's first error is
// never parsed.
struct LuaLabelScope {
    uint64_t start = 0;          // the function's entries when the block began
    uint64_t labels = 0;         // labels made in the block itself
    uint64_t outerEntries = 0;   // a function's: the enclosing function's entries
    bool function = false;
};

// More blocks than the parser's nesting allows are refused by it: deeper ones are counted as part
// of the deepest kept, which only counts more.
constexpr int kLuaMaxScopes = 256;

enum class LuaLexState : uint8_t {
    kStart,          // the text's first character, which may begin a "#" line the parser skips
    kCode,
    kDash,           // a '-' in code
    kCommentStart,   // "--"
    kCommentLevel,   // "--[" and '='s
    kLineComment,
    kOpenLevel,      // a '[' in code and '='s
    kLong,           // a long string or comment
    kLongClose,      // a ']' in one, and '='s
    kString,
    kStringEscape,   // after a '\'
    kStringLineEnd,  // after an escaped line end, whose pair may follow
    kStringSpace,    // after "\z", skipping blanks
};

// What the names that come next declare.
enum class LuaDeclaring : uint8_t {
    kNothing,
    kLocal,         // "local" or a ',' after a local's name: a name is an entry
    kLocalComma,    // after a local's name: only a ',' goes on
    kFunctionName,  // after "function": names up to the parameters are not entries
    kParameters,    // inside a function's parentheses
    kFor,           // a for's names, up to its "=" or "in"
};

struct LuaLabelCount {
    LuaLexState state = LuaLexState::kStart;
    LuaDeclaring declaring = LuaDeclaring::kNothing;
    char quote = 0;            // of the string under way
    char lineEnd = 0;          // the escaped line end character in a string
    uint32_t level = 0;        // '='s of a long bracket
    uint32_t closeLevel = 0;   // '='s after a ']' in a long bracket
    bool colon = false;        // the last code character was a ':' not yet paired
    bool inLabel = false;      // between a label's two "::"
    bool firstSlice = true;
    char word[9] = {};         // the first letters of the word under way (it may go on in the next piece)
    size_t wordLength = 0;
    uint64_t entries = 0;      // of the function under way
    int depth = 0;             // scopes kept; scopes[0] is the text's own function
    int deeper = 0;            // blocks open beyond those kept
    LuaLabelScope scopes[kLuaMaxScopes];
};

bool LuaIsWordCharacter(unsigned char c) {
    // The lexer takes every byte past ASCII as part of a name.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

bool LuaIsLineEnd(unsigned char c) { return c == '\n' || c == '\r'; }

bool LuaIsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

LuaLabelScope& LuaTopScope(LuaLabelCount& count) { return count.scopes[count.depth]; }

// A block opens; its entries are counted from here (a function's from none).
void LuaOpenScope(LuaLabelCount& count, bool function) {
    if (count.depth + 1 >= kLuaMaxScopes) {
        ++count.deeper;
        return;
    }
    LuaLabelScope& scope = count.scopes[++count.depth];
    scope = LuaLabelScope{};
    scope.function = function;
    if (function) {
        scope.outerEntries = count.entries;
        count.entries = 0;
    }
    scope.start = count.entries;
}

// A block closes: its scopes run over its entries, each of its labels again. The text's own
// function closes only at its end.
uint64_t LuaCloseScope(LuaLabelCount& count, bool atEnd = false) {
    if (count.deeper > 0) {
        --count.deeper;
        return 0;
    }
    if (count.depth == 0 && !atEnd) return 0;  // an "end" too many, which the parser refuses
    const LuaLabelScope& scope = LuaTopScope(count);
    const uint64_t pairs = (count.entries - scope.start) * (4 + scope.labels);
    if (scope.function) count.entries = scope.outerEntries;
    if (count.depth > 0) --count.depth;
    return pairs;
}

// A new entry of the function under way: it is also run over once more when the function ends,
// and once by a loop's scope that begins before the block.
uint64_t LuaAddEntries(LuaLabelCount& count, uint64_t entries) {
    count.entries += entries;
    return 2 * entries;
}

// A label or goto is compared with its block's entries when made, a label twice (a goto is counted
// as one).
uint64_t LuaJump(LuaLabelCount& count) {
    return 2 * (count.entries - LuaTopScope(count).start);
}

bool LuaWordIs(const LuaLabelCount& count, const char* keyword) {
    const size_t length = std::strlen(keyword);
    return count.wordLength == length && std::memcmp(count.word, keyword, length) == 0;
}

// Ends the word under way; the comparisons it brings.
uint64_t LuaEndWord(LuaLabelCount& count) {
    if (count.wordLength == 0) return 0;
    uint64_t pairs = 0;
    const unsigned char first = static_cast<unsigned char>(count.word[0]);
    const LuaDeclaring declaring = count.declaring;
    if (declaring == LuaDeclaring::kLocalComma) count.declaring = LuaDeclaring::kNothing;
    if (first >= '0' && first <= '9') {
        // A number (the lexer takes the whole run, letters too): no entry, no keyword.
    } else if (LuaWordIs(count, "function")) {
        // A local function's name is an entry of the function it is declared in.
        if (declaring == LuaDeclaring::kLocal) pairs += LuaAddEntries(count, 1);
        LuaOpenScope(count, true);
        pairs += LuaAddEntries(count, 1);  // a method's self
        count.declaring = LuaDeclaring::kFunctionName;
    } else if (LuaWordIs(count, "do") || LuaWordIs(count, "then") || LuaWordIs(count, "repeat")) {
        LuaOpenScope(count, false);
    } else if (LuaWordIs(count, "else")) {
        pairs += LuaCloseScope(count);
        LuaOpenScope(count, false);
    } else if (LuaWordIs(count, "elseif") || LuaWordIs(count, "end") || LuaWordIs(count, "until")) {
        pairs += LuaCloseScope(count);
    } else if (LuaWordIs(count, "local")) {
        count.declaring = LuaDeclaring::kLocal;
    } else if (LuaWordIs(count, "for")) {
        pairs += LuaAddEntries(count, 3);  // the loop's hidden locals
        count.declaring = LuaDeclaring::kFor;
    } else if (declaring == LuaDeclaring::kFor && LuaWordIs(count, "in")) {
        count.declaring = LuaDeclaring::kNothing;
    } else if (LuaWordIs(count, "goto")) {
        // Also a name where no label follows: counted as a goto.
        pairs += LuaAddEntries(count, 1) + LuaJump(count);
    } else if (LuaWordIs(count, "break") || count.inLabel || declaring == LuaDeclaring::kParameters ||
               declaring == LuaDeclaring::kFor) {
        pairs += LuaAddEntries(count, 1);
    } else if (declaring == LuaDeclaring::kLocal) {
        pairs += LuaAddEntries(count, 1);
        count.declaring = LuaDeclaring::kLocalComma;
    }
    count.wordLength = 0;
    return pairs;
}

// A character of code other than a blank, past the word it ends: where a list of declared names
// goes on or ends.
void LuaDeclaringPunctuation(LuaLabelCount& count, unsigned char c) {
    switch (count.declaring) {
        case LuaDeclaring::kLocalComma:
            count.declaring = c == ',' ? LuaDeclaring::kLocal : LuaDeclaring::kNothing;
            break;
        case LuaDeclaring::kFunctionName:
            if (c == '(') count.declaring = LuaDeclaring::kParameters;
            else if (c != '.' && c != ':') count.declaring = LuaDeclaring::kNothing;
            break;
        case LuaDeclaring::kParameters:
            if (c != ',' && c != '.') count.declaring = LuaDeclaring::kNothing;
            break;
        case LuaDeclaring::kFor:
            if (c != ',') count.declaring = LuaDeclaring::kNothing;
            break;
        case LuaDeclaring::kLocal:
        case LuaDeclaring::kNothing:
            count.declaring = LuaDeclaring::kNothing;
            break;
    }
}

// A character of code; the comparisons it brings.
uint64_t LuaCodeCharacter(LuaLabelCount& count, unsigned char c) {
    if (LuaIsWordCharacter(c)) {
        if (count.wordLength < sizeof count.word) count.word[count.wordLength] = char(c);
        ++count.wordLength;
        count.colon = false;
        return 0;
    }
    uint64_t pairs = LuaEndWord(count);
    if (c == ':' && count.colon) {
        if (!count.inLabel) {
            pairs += LuaJump(count);
            ++LuaTopScope(count).labels;
        }
        count.inLabel = !count.inLabel;
        count.colon = false;
        return pairs;
    }
    count.colon = c == ':';
    // A '-' may begin a comment, which a list of names may span: it is known at the next character.
    if (!LuaIsBlank(c) && c != '-') LuaDeclaringPunctuation(count, c);
    switch (c) {
        case '-':
            count.state = LuaLexState::kDash;
            break;
        case '[':
            count.level = 0;
            count.state = LuaLexState::kOpenLevel;
            break;
        case '\'':
        case '"':
            count.quote = char(c);
            count.state = LuaLexState::kString;
            break;
        default:
            break;
    }
    return pairs;
}

// One character, in the lexer's state; the comparisons it brings.
uint64_t LuaCountCharacter(LuaLabelCount& count, unsigned char c) {
    switch (count.state) {
        case LuaLexState::kStart:
            count.state = LuaLexState::kCode;
            if (c == '#') {
                count.state = LuaLexState::kLineComment;
                return 0;
            }
            return LuaCodeCharacter(count, c);
        case LuaLexState::kCode:
            return LuaCodeCharacter(count, c);
        case LuaLexState::kDash:
            if (c == '-') {
                count.state = LuaLexState::kCommentStart;
                return 0;
            }
            count.state = LuaLexState::kCode;
            LuaDeclaringPunctuation(count, '-');
            return LuaCodeCharacter(count, c);
        case LuaLexState::kCommentStart:
            if (c == '[') {
                count.level = 0;
                count.state = LuaLexState::kCommentLevel;
                return 0;
            }
            count.state = LuaLexState::kLineComment;
            return LuaCountCharacter(count, c);
        case LuaLexState::kCommentLevel:
            if (c == '=') {
                ++count.level;
            } else if (c == '[') {
                count.state = LuaLexState::kLong;
            } else {
                count.state = LuaLexState::kLineComment;
                return LuaCountCharacter(count, c);
            }
            return 0;
        case LuaLexState::kLineComment:
            if (LuaIsLineEnd(c)) count.state = LuaLexState::kCode;
            return 0;
        case LuaLexState::kOpenLevel:
            if (c == '=') {
                ++count.level;
                return 0;
            }
            if (c == '[') {
                count.state = LuaLexState::kLong;
                return 0;
            }
            // An index (or, after '='s, a bad delimiter the lexer refuses).
            count.state = LuaLexState::kCode;
            return LuaCodeCharacter(count, c);
        case LuaLexState::kLong:
            if (c == ']') {
                count.closeLevel = 0;
                count.state = LuaLexState::kLongClose;
            }
            return 0;
        case LuaLexState::kLongClose:
            if (c == '=') {
                ++count.closeLevel;
            } else if (c == ']') {
                if (count.closeLevel == count.level) count.state = LuaLexState::kCode;
                count.closeLevel = 0;  // else this ']' may begin the close
            } else {
                count.state = LuaLexState::kLong;
            }
            return 0;
        case LuaLexState::kString:
            if (c == '\\') {
                count.state = LuaLexState::kStringEscape;
            } else if (c == static_cast<unsigned char>(count.quote) || LuaIsLineEnd(c)) {
                count.state = LuaLexState::kCode;  // a line end unescaped is refused by the lexer
            }
            return 0;
        case LuaLexState::kStringEscape:
            if (LuaIsLineEnd(c)) {
                count.lineEnd = char(c);
                count.state = LuaLexState::kStringLineEnd;
            } else {
                count.state = c == 'z' ? LuaLexState::kStringSpace : LuaLexState::kString;
            }
            return 0;
        case LuaLexState::kStringLineEnd:
            count.state = LuaLexState::kString;
            if (LuaIsLineEnd(c) && c != static_cast<unsigned char>(count.lineEnd)) return 0;  // "\r\n" is one
            return LuaCountCharacter(count, c);
        case LuaLexState::kStringSpace:
            if (LuaIsBlank(c)) return 0;
            count.state = LuaLexState::kString;
            return LuaCountCharacter(count, c);
    }
    return 0;
}

// The comparisons the slice brings with what came before it.
uint64_t LuaCountSlice(LuaLabelCount& count, const char* slice, size_t size) {
    size_t i = 0;
    // The lexer skips a byte order mark when the first piece it reads holds it whole.
    if (count.firstSlice && size >= 3 && std::memcmp(slice, "\xEF\xBB\xBF", 3) == 0) i = 3;
    if (size > 0) count.firstSlice = false;
    uint64_t pairs = 0;
    for (; i < size; ++i) pairs += LuaCountCharacter(count, static_cast<unsigned char>(slice[i]));
    return pairs;
}

// The text has ended: the word under way and every open block (the parser closes them before it
// finds an "end" missing) and the text's own function.
uint64_t LuaCountEnd(LuaLabelCount& count) {
    uint64_t pairs = LuaEndWord(count);
    while (count.deeper > 0 || count.depth > 0) pairs += LuaCloseScope(count);
    return pairs + LuaCloseScope(count, true);
}

// The slices of a text or of a reader's piece, fed to the parser one at a time.
struct LuaSlices {
    const char* text = nullptr;
    size_t left = 0;
    LuaLabelCount count;
};

// The next slice of what is left, charged to the bounds before the parser gets it: past a bound
// this ends the script with a Lua error, which ends the parse too (load answers it, and the script
// ends at its next instruction). Null when nothing is left.
const char* LuaNextSlice(lua_State* L, LuaSlices& slices, size_t* size) {
    *size = std::min(slices.left, kLuaLoadPieceBytes);
    if (*size == 0) return nullptr;
    const char* slice = slices.text;
    slices.text += *size;
    slices.left -= *size;
    // Parsing a slice is work the hook does not see (a long comment is one token).
    const uint64_t pairs = LuaCountSlice(slices.count, slice, *size);
    LuaLimits::ChargeWork(L, *size / kLuaParsedBytesPerInstruction + pairs / kLuaLabelPairsPerInstruction);
    return slice;
}

const char* LuaEndText(lua_State* L, LuaSlices& slices, size_t* size) {
    *size = 0;
    LuaLimits::ChargeWork(L, LuaCountEnd(slices.count) / kLuaLabelPairsPerInstruction);
    return nullptr;
}

// A string given to load, kept in slot 1 while the parser reads it.
const char* LuaReadTextPiece(lua_State* L, void* data, size_t* size) {
    auto* slices = static_cast<LuaSlices*>(data);
    const char* slice = LuaNextSlice(L, *slices, size);
    return slice ? slice : LuaEndText(L, *slices, size);
}

// The stack slots of load with a reader: its arguments, then what the reader keeps.
constexpr int kLuaEnvironmentSlot = 4;
constexpr int kLuaErrorSlot = 5;
constexpr int kLuaPieceSlot = 6;

// A script's reader function, with what its pieces so far made.
struct LuaFunctionPieces {
    bool failed = false;
    LuaSlices slices;
};

// load's reader: each piece the script's function gives is parsed as it comes and then dropped,
// so the engine gathers nothing outside the state's memory bound; the piece is kept in its slot
// while the parser reads its slices. The function runs protected: the parser's own protection
// would catch an end the hook raised without letting the hook fire again, so an error ends the
// text here and is kept in its slot for load to answer (a bound passed ends the script at its next
// instruction).
const char* LuaReadFunctionPiece(lua_State* L, void* data, size_t* size) {
    auto* pieces = static_cast<LuaFunctionPieces*>(data);
    if (const char* slice = LuaNextSlice(L, pieces->slices, size)) return slice;
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    if (lua_pcall(L, 0, 1, 0) != 0) {
        lua_replace(L, kLuaErrorSlot);
        pieces->failed = true;
        *size = 0;
        return nullptr;
    }
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return LuaEndText(L, pieces->slices, size);
    }
    if (!lua_isstring(L, -1)) {
        lua_pop(L, 1);
        lua_pushliteral(L, "reader function must return a string");
        lua_replace(L, kLuaErrorSlot);
        pieces->failed = true;
        *size = 0;
        return nullptr;
    }
    lua_replace(L, kLuaPieceSlot);
    pieces->slices.text = lua_tolstring(L, kLuaPieceSlot, &pieces->slices.left);
    // An empty piece ends the text, as it does for the parser.
    return LuaReadTextPiece(L, &pieces->slices, size);
}

}  // namespace

namespace LuaLoadText {

int LoadBuffer(lua_State* L, const char* text, size_t size, const char* chunkName) {
    LuaSlices slices;
    slices.text = text;
    slices.left = size;
    return lua_loadx(L, &LuaReadTextPiece, &slices, chunkName, "t");
}

int Load(lua_State* L) {
    int status;
    if (lua_type(L, 1) == LUA_TSTRING) {
        lua_settop(L, kLuaEnvironmentSlot);
        size_t size = 0;
        const char* text = lua_tolstring(L, 1, &size);
        // The string stays in slot 1 while the parser reads it.
        status = LoadBuffer(L, text, size, luaL_optstring(L, 2, text));
    } else {
        luaL_checktype(L, 1, LUA_TFUNCTION);
        const char* name = luaL_optstring(L, 2, "=(load)");
        lua_settop(L, kLuaPieceSlot);
        LuaFunctionPieces pieces;
        status = lua_loadx(L, &LuaReadFunctionPiece, &pieces, name, "t");
        if (pieces.failed) {
            lua_pushnil(L);
            lua_pushvalue(L, kLuaErrorSlot);
            return 2;
        }
    }
    if (status != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    // As the runtime's own load: a table given as the environment becomes the chunk's.
    if (lua_istable(L, kLuaEnvironmentSlot)) {
        lua_pushvalue(L, kLuaEnvironmentSlot);
        lua_setfenv(L, -2);
    }
    return 1;
}

}  // namespace LuaLoadText
