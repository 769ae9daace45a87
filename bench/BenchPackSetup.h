/*
 * Prepares and later undoes the global state a benchmark needs to load one scene pack and draw
 * with it. The constructor writes the bytes under the pack's name, registers the folder with the
 * main storage, then creates the device and hands it to the state manager. The destructor
 * withdraws both from those globals before it frees them.
 */
#pragma once
// A scene pack written into a private folder that the main storage looks in first, and a
// reference device handed to the state cache; all undone at the end.
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "BenchDevice.h"
#include "Engine/StateManager.h"
#include "Utils/DiskStorage.h"
#include "Utils/MainStorage.h"
#include "platform/Direct3D9.h"

class BenchPackSetup {
public:
    BenchPackSetup(const std::string& packName, const std::string& bytes) : m_packName(packName) {
        char folder[] = "/tmp/pelagor_bench_pack_XXXXXX";
        m_folder = mkdtemp(folder);
        FILE* file = std::fopen((m_folder + "/" + packName).c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        m_disk.SetRoot(m_folder.c_str());
        GetMainStorage()->AddStorage(&m_disk, true);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        m_device = CreateBenchDevice(m_d3d, 320, 240, true);
        GetStateManager()->SetDevice(m_device);
    }
    ~BenchPackSetup() {
        GetMainStorage()->RemoveStorage(&m_disk);
        GetStateManager()->SetDevice(nullptr);
        if (m_device) m_device->Release();
        m_d3d->Release();
        std::remove((m_folder + "/" + m_packName).c_str());
        // Removes only an empty folder, so the pack file has to go first.
        std::remove(m_folder.c_str());
    }
    // A copy would release the same device and delete the same folder twice.
    BenchPackSetup(const BenchPackSetup&) = delete;
    BenchPackSetup& operator=(const BenchPackSetup&) = delete;
    IDirect3DDevice9* Device() const { return m_device; }

private:
    std::string m_packName, m_folder;
    Storage::CDiskStorage m_disk;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
};
