// The main of a fuzz target's replay program: runs the target's entry over every file of the
// folders (or files) named on the command line, and fails when one run does.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int ReplayFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fprintf(stderr, "replaying %s\n", path.c_str());
    const int result = LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    if (result != 0) fprintf(stderr, "%s: the target answered %d\n", path.c_str(), result);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    int failed = 0, replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path named(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(named, error)) {
            for (const auto& entry : std::filesystem::directory_iterator(named))
                if (entry.is_regular_file()) {
                    failed += ReplayFile(entry.path()) != 0;
                    ++replayed;
                }
        } else if (std::filesystem::exists(named, error)) {
            failed += ReplayFile(named) != 0;
            ++replayed;
        }
    }
    printf("replayed %d inputs, %d failed\n", replayed, failed);
    return failed ? 1 : 0;
}
