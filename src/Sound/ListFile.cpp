// Playlist files: reading, checking the paths on disk, writing and joining.
#include "Sound/ListFile.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/CRT.h"
#include "platform/Win32.h"

namespace {
// The count includes the terminating zero, so a line holds at most 2022 characters before its line
// feed.
constexpr size_t kLineBuffer = 2023;

// Only the presence of the path is tested, so a directory passes as well as a file.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The next line without its line feed; false at the end, on an error, or for a line longer than
// the buffer holds (that line and all after it are dropped).
bool ReadLine(FILE* file, std::string& line) {
    char buffer[kLineBuffer];
    if (!std::fgets(buffer, sizeof(buffer), file)) return false;
    size_t n = std::strlen(buffer);
    if (n > 0 && buffer[n - 1] == '\n') {
        line.assign(buffer, n - 1);
        return true;
    }
    // The buffer is full and no line feed was seen. With exactly 2022 characters the line may
    // still end here, so one more character is read: a line feed is consumed, which puts the next
    // call at the next line, and any other character means the line is too long.
    if (n == kLineBuffer - 1) {
        const int next = std::fgetc(file);
        if (next != '\n' && next != EOF) return false;
    }
    line.assign(buffer, n);
    return true;
}
}  // namespace

bool LoadListFile(CPathList& list, const std::string& listFile) {
    const size_t slash = listFile.find_last_of('\\');
    // The folder keeps its last backslash so that a name can be appended directly: "music\a.lst"
    // gives "music\". Without a backslash it is empty and both lookups in ReadListFile test the
    // same path.
    const std::string folder = slash == std::string::npos ? std::string() : listFile.substr(0, slash + 1);
    std::string text;
    if (FILE* file = fopen(listFile.c_str(), "r")) {
        std::string line;
        while (ReadLine(file, line)) text += line + "\n";
        std::fclose(file);
    }
    return ReadListFile(list, folder, text);
}

bool ReadListFile(CPathList& list, const std::string& folder, const std::string& text) {
    // Long lists repeat their lines: each distinct line is looked up on disk once.
    enum class Found : char { kNowhere, kBesideList, kAsWritten };
    // The keys are views into text, which is not changed while the map lives.
    std::unordered_map<std::string_view, Found> looked;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view piece(text.data() + start, end - start);
        // A last line without a line feed ends at text.size(), so start becomes size + 1 and the
        // loop ends.
        start = end + 1;
        if (piece.empty() || piece[0] == '#') continue;
        auto [at, fresh] = looked.try_emplace(piece, Found::kNowhere);
        if (fresh) {
            // The path beside the list is tried first and wins when both exist. Lines found in
            // neither place stay kNowhere and are dropped, while repeated lines are still added
            // each time, in order.
            if (Exists(folder + std::string(piece)))
                at->second = Found::kBesideList;
            else if (Exists(std::string(piece)))
                at->second = Found::kAsWritten;
        }
        if (at->second == Found::kBesideList)
            list.push_back(folder + std::string(piece));
        else if (at->second == Found::kAsWritten)
            list.emplace_back(piece);
    }
    // Entries the list held before the call count too.
    return !list.empty();
}

bool WriteListFile(const CPathList& list, const std::string& file) {
    FILE* out = fopen(file.c_str(), "w");
    if (!out) return false;
    for (const std::string& path : list) {
        std::fputs(path.c_str(), out);
        std::fputs("\n", out);
        // Flushing after each path hands the finished lines to the system even if the program ends
        // before fclose.
        std::fflush(out);
    }
    std::fclose(out);
    return true;
}

void JoinListText(const CPathList& list, std::string& text) {
    for (const std::string& path : list) text += path + "\n";
}

std::string GetListItem(const CPathList& list, int index) {
    // An index out of range gives an empty string instead of an error.
    if (index < 0 || size_t(index) >= list.size()) return std::string();
    return list[size_t(index)];
}

void AddListItem(CPathList& list, const std::string& path) { list.push_back(path); }

void RemoveListItem(CPathList& list, int index) {
    if (index < 0 || size_t(index) >= list.size()) return;
    list.erase(list.begin() + index);
}

int GetListCount(const CPathList& list) { return int(list.size()); }
