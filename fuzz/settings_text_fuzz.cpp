// The settings tree's text form: any file loads; once loaded, a save and a load give the same
// text again (for lines within the reader's line length).
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "AppCommon/Node.h"
#include "FuzzSupport.h"

namespace {

std::string Folder() { return getenv("PELAGOR_HOME"); }

std::string ReadBack(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool LinesFit(const std::string& text) {
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (end - start >= 198) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelagor::fuzz::UsePrivateFolders();
    const std::string input = Folder() + "/input.txt", first = Folder() + "/first.txt",
                      second = Folder() + "/second.txt";
    std::ofstream(input, std::ios::binary | std::ios::trunc) << pelagor::fuzz::Text(data, size);
    Node loaded;
    loaded.LoadFromFile(input);
    loaded.SaveToFile(first);
    Node again;
    again.LoadFromFile(first);
    again.SaveToFile(second);
    const std::string a = ReadBack(first), b = ReadBack(second);
    if (LinesFit(a)) pelagor::fuzz::Require(a == b, "a save and a load changed the settings");
    return 0;
}
