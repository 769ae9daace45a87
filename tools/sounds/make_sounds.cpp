// make_sounds [--pcm] <folder> <score>: synthesises "ambient01.ogg" and, from the score,
// "Shark_loop.ogg" into the folder; --pcm also writes the 16-bit PCM each was encoded from
// ("<name>.pcm", for the tests). A file whose bytes would not change is left alone, so the
// build embeds nothing anew.
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "OggWriter.h"
#include "Sounds.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteIfChanged(const std::filesystem::path& path, const std::string& bytes) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == bytes.size() && !ec && ReadAll(path.string()) == bytes) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void Write(const std::filesystem::path& folder, const std::string& name, const sounds::Stereo& sound, bool pcm) {
    // Quality 0.7 keeps the decoded noise beds within 25 dB of what was synthesised.
    WriteIfChanged(folder / (name + ".ogg"), sounds::EncodeOgg(sound, 0.7f));
    if (pcm) WriteIfChanged(folder / (name + ".pcm"), sounds::Pcm16(sound));
}

}  // namespace

int main(int argc, char** argv) {
    // The buffers are tens of MiB: keep freed ones for reuse instead of mapping fresh pages each
    // time, which costs more than the synthesis on some machines.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    bool pcm = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--pcm") pcm = true;
        else args.emplace_back(argv[i]);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: make_sounds [--pcm] <folder> <score>\n");
        return 2;
    }
    try {
        const std::filesystem::path folder = args[0];
        std::filesystem::create_directories(folder);
        const std::string score = ReadAll(args[1]);
        Write(folder, "ambient01", sounds::RenderAmbient(), pcm);
        Write(folder, "Shark_loop", sounds::RenderMusic(score), pcm);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_sounds: %s\n", e.what());
        return 1;
    }
    return 0;
}
