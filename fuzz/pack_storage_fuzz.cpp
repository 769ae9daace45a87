// Pack storage: a pack of any bytes is opened, listed with the effect loader's pattern and read.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Utils/ResourceStorage.h"
#include "Utils/SSSFileStorage.h"
#include "Utils/Storage.h"
#include "platform/Testing.h"

// Registers the input as a resource, opens it as a pack and reads each entry that opens twice,
// first by copying into a buffer and then through the pointer interface. A pack that doesn't open
// ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelagor::fuzz::UsePrivateFolders();
    platform::testing::AddResource("#10", "FUZZ.SSS", pelagor::fuzz::Text(data, size));
    Storage::CResourceStorage resources;
    Storage::CSSSFileStorage pack;
    if (!pack.OpenPack(&resources, "FUZZ.SSS")) return 0;
    std::vector<std::string> names;
    pack.FindFiles(".*\\.xml", &names);
    pack.FindFiles(".*", &names);
    for (const std::string& name : names) {
        Storage::IStorageFile* file = pack.Open(name.c_str());
        if (!file) continue;
        std::vector<char> bytes(file->GetSize());
        file->Read(bytes.data(), DWORD(bytes.size()));
        // Read has moved the position on, so it goes back to the start before the whole size is
        // asked for again.
        file->Seek(0);
        file->GetData(file->GetSize());
        file->ReleaseData();
        pack.Close(file);
    }
    return 0;
}
