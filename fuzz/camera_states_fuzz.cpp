// The controlled cameras' poses file from outside (any "ControlledCameraStates.bin" in the
// current folder): read, every stored pose restored and viewed, stored again and written back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Scene/ControlledCamera.h"
#include "Utils/Timer.h"
#include "platform/CRT.h"

namespace {

// The folder is made on the first call and reused for every later input in the process. mkdtemp
// fills in the X's in place, so the path has to be a writable array.
std::string Folder() {
    static const std::string folder = [] {
        pelagor::fuzz::UsePrivateFolders();
        char path[] = "/tmp/pelagor-fuzz-camera-XXXXXX";
        pelagor::fuzz::Require(mkdtemp(path) != nullptr, "temporary folder");
        return std::string(path);
    }();
    return folder;
}

// A file that can't be opened gives an empty vector, so the size checks below also catch an output
// that was never written.
std::vector<unsigned char> Bytes(const std::string& name) {
    std::vector<unsigned char> bytes;
    if (FILE* file = fopen(name.c_str(), "rb")) {
        unsigned char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        fclose(file);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetDebugTimerMode(1);
    // Both names stay the same between inputs; opening with "wb" empties in.bin, so no bytes of a
    // longer earlier input remain.
    const std::string in = Folder() + "/in.bin", out = Folder() + "/out.bin";
    FILE* file = fopen(in.c_str(), "wb");
    pelagor::fuzz::Require(file != nullptr, "input file");
    fwrite(data, 1, size, file);
    fclose(file);

    CControlledCamera camera(false);
    camera.ReadStates(in);
    camera.WriteStates(out);
    const std::vector<unsigned char> written = Bytes(out);
    pelagor::fuzz::Require(written.size() == 1280, "ten records written");
    // Only complete 128-byte records are compared, ten at most: 300 bytes give 2 records, so 256
    // bytes must match and the 44-byte tail is ignored; 2000 bytes give 1280.
    const size_t whole = std::min<size_t>(size / 128, 10) * 128;
    pelagor::fuzz::Require(whole == 0 || std::memcmp(written.data(), data, whole) == 0, "whole records kept");

    for (int i = 0; i < CControlledCamera::kStateCount; ++i) {
        camera.RestoreState(i);
        camera.UpdateView();
        camera.UpdateFrustumPlanes();
        camera.StoreState(i);
    }
    camera.WriteStates(out);
    // Only the size is checked this time, not the bytes.
    pelagor::fuzz::Require(Bytes(out).size() == 1280, "ten records written again");
    return 0;
}
