// Moving the tuning tree between its text and its homes: the CONTROLFILE resource and files.
#include <cstdio>
#include <sstream>
#include <string>

#include "Utils/Log.h"
#include "Utils/TuningControl.h"
#include "platform/CRT.h"
#include "platform/Win32.h"

namespace {

const int kControlFileId = 108;
const char kControlFileType[] = "CONTROLFILE";
// fgets pieces: at most 1023 characters each.
const int kPieceBuffer = 1024;
// Lines of a resource read as a text stream: at most 1022 characters each.
const std::streamsize kLineBuffer = 1023;

// The bytes of a CONTROLFILE resource of this program, or false when there is none.
bool ReadControlResource(int id, std::string& text) {
    // Resource ids are 16-bit; anything else names no resource rather than a wrapped one.
    if (id <= 0 || id > 0xFFFF) return false;
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), kControlFileType);
    if (!resource) return false;
    HGLOBAL data = LoadResource(module, resource);
    const char* bytes = static_cast<const char*>(LockResource(data));
    const DWORD size = SizeofResource(module, resource);
    text.assign(bytes ? bytes : "", bytes ? size : 0);
    FreeResource(data);
    return true;
}

}  // namespace

void TuningControl::FinishLoad() {
    m_root.SetExpanded(true);
    MoveCursor(m_pLoader->GetCursorPath(), -1);
}

bool TuningControl::LoadControlFile() {
    std::string text;
    bool result = ReadControlResource(kControlFileId, text);
    if (result) {
        // Pieces keep any carriage return; the piece after the last line break is empty.
        size_t start = 0;
        for (;;) {
            const size_t end = text.find('\n', start);
            const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!m_pLoader->ParseLine(piece, CStructLoader::MODE_LOAD_HIDDEN)) {
                result = false;
                break;
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    FinishLoad();
    return result;
}

bool TuningControl::LoadFile(const std::string& name, int mode) {
    FILE* file = fopen(name.c_str(), "rb");
    if (!file) {
        LogMessage(GetMainLog(), "ERROR: File '%s' not found\n", name.c_str());
        FinishLoad();
        return false;
    }
    bool result = true;
    char piece[kPieceBuffer];
    int count = 0;
    while (fgets(piece, sizeof piece, file)) {
        ++count;
        if (!m_pLoader->ParseLine(piece, mode)) {
            LogMessage(GetMainLog(), "ошибка описания параметра в строке %i '%s'\n", count, piece);
            result = false;
        }
    }
    fclose(file);
    FinishLoad();
    return result;
}

bool TuningControl::LoadFileOrResource(const std::string& name, int resourceId, int mode) {
    bool result = true;
    std::string text;
    if (FILE* file = fopen(name.c_str(), "rb")) {
        char piece[kPieceBuffer];
        while (result && fgets(piece, sizeof piece, file)) result = m_pLoader->ParseLine(piece, mode);
        fclose(file);
    } else if (ReadControlResource(resourceId, text)) {
        std::istringstream stream(text);
        char line[kLineBuffer];
        // A line too long for the buffer fails the stream and ends the reading.
        while (result && stream.getline(line, kLineBuffer)) result = m_pLoader->ParseLine(line, mode);
    }
    FinishLoad();
    return result;
}

bool TuningControl::Save(const std::string& name) {
    const std::string temporary = name + ".tmp";
    FILE* file = fopen(temporary.c_str(), "w");
    if (!file) return false;
    bool written = m_root.WriteValues(file, std::string()) && m_root.WriteTags(file, std::string());
    if (written && !m_cursorPath.empty()) written = fprintf(file, "(%s) \n", m_cursorPath.c_str()) >= 0;
    written = written && !ferror(file);
    // A full disk often shows only when the buffers are flushed on close.
    if (fclose(file) != 0) written = false;
    if (!written) {
        // The good file and its backups stay as they were.
        DeleteFileA(temporary.c_str());
        return false;
    }

    // Backup n is "%s.bak%i" of the name and n; 1 is the newest.
    auto backup = [&name](int n) { return name + ".bak" + std::to_string(n); };
    DeleteFileA(backup(5).c_str());
    for (int n = 4; n >= 1; --n) MoveFileA(backup(n).c_str(), backup(n + 1).c_str());
    MoveFileA(name.c_str(), backup(1).c_str());
    // Should the last step fail, the new text stays in the ".tmp" file and the caller hears of it.
    return MoveFileA(temporary.c_str(), name.c_str()) != FALSE;
}
