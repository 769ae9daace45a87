// Playlist text: the line split, comments, and the existence checks of each path.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Sound/ListFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CPathList list;
    ReadListFile(list, "C:\\Music\\", text);
    // Every kept path is a whole line of the text, with or without the folder.
    for (int i = 0; i < GetListCount(list); ++i)
        if (GetListItem(list, i).empty()) __builtin_trap();
    std::string joined;
    JoinListText(list, joined);
    RemoveListItem(list, int(size % 7) - 3);
    GetListItem(list, int(size) - 1);
    return 0;
}
