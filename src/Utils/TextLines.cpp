/*
 * Reads a whole file from the main storage and appends its lines to the caller's vector, keeping
 * what the vector already holds. A missing or empty file is logged and adds nothing.
 */
#include "Utils/TextLines.h"

#include "Utils/Log.h"
#include "Utils/MainStorage.h"

void ReadTextLines(const std::string& fileName, std::vector<std::string>& lines) {
    Storage::IStorage* storage = GetMainStorage();
    Storage::IStorageFile* file = storage->Open(fileName.c_str());
    const DWORD size = file ? file->GetSize() : 0;
    if (!file || size == 0) {
        if (file) storage->Close(file);
        LogMessage(GetMainLog(), "Error: Failed to open strings file name \"%s\".\n", fileName.c_str());
        return;
    }
    std::string text(size, '\0');
    text.resize(file->Read(text.data(), size));
    storage->Close(file);
    size_t start = 0;
    // The extra pass at i == text.size() stores the last line. Each '\r' and each '\n' ends a
    // line, so "a\r\nb" gives "a", "" and "b".
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
}
