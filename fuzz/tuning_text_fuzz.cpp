// Tuning text: every line through the reader; whatever the tree then holds, the writer writes
// lines the reader takes back without a message.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "Utils/LogWrites.h"
#include "Utils/TuningControl.h"

namespace {

// Reads the input line by line into a tuning tree, writes the tree out as text and reads that text
// into a second tree. The second reading must accept each line and write nothing to the log. The
// first may refuse lines, and its result is ignored.
std::string Written(const TuningControl::CBranch& root) {
    FILE* file = tmpfile();
    if (!file) return std::string();
    root.WriteValues(file, std::string());
    root.WriteTags(file, std::string());
    // The position after writing is the length of the text, so it is taken before the rewind.
    std::string text(size_t(ftell(file)), '\0');
    rewind(file);
    const size_t n = fread(text.data(), 1, text.size(), file);
    fclose(file);
    text.resize(n);
    return text;
}

void ReadLines(TuningControl& control, const std::string& text, int mode, bool mustAccept) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // The extra character passes the line break along; on a last line without one, substr
        // stops at the end of the text.
        const bool accepted = control.GetLoader().ParseLine(text.substr(start, end - start + 1), mode);
        if (mustAccept) pelagor::fuzz::Require(accepted, "a written line is refused");
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelagor::fuzz::UsePrivateFolders();
    if (size == 0) return 0;
    const int mode = data[0] % 3;
    TuningControl control;
    ReadLines(control, pelagor::fuzz::Text(data + 1, size - 1), mode, false);
    const std::string written = Written(control.GetRoot());
    // Taken after the first reading, whose messages don't count.
    const uint64_t mark = LogWriteCount();
    TuningControl again;
    ReadLines(again, written, 2, true);
    pelagor::fuzz::Require(LogWriteCount() == mark, "a written line is read with a message");
    return 0;
}
