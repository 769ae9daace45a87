#pragma once
// The adapter the GL driver really is. A display nobody described (the desktop's monitors or the
// lone default) takes the driver's name, vendor and memory, so the program's start-up rule sees
// the machine it runs on; a software rasteriser has no video memory of its own.
#include <optional>
#include <string>
#include <string_view>

#include "platform/Displays.h"

namespace platform::d3d9 {

struct DriverFacts {
    std::string vendor;     // GL_VENDOR
    std::string renderer;  // GL_RENDERER
    UINT64 dedicatedKiB = 0;  // where GL tells it (GL_NVX_gpu_memory_info); 0: unknown
};

bool IsSoftwareRenderer(std::string_view renderer);
// What a software rasteriser reports as its video memory.
inline constexpr UINT kSoftwareVideoMemoryMiB = 64;
// Makes `display` the driver's adapter; `systemMiB` is the machine's memory, which a software
// rasteriser draws in.
void DescribeDriverAdapter(const DriverFacts& facts, UINT64 systemMiB, VirtualDisplay& display);

// False while $PELAGOR_ADAPTER is "reference" (tests pin the reference adapter so) or devices draw
// with the counting back end, which is the reference adapter.
bool AdapterFromDriver();
// The driver's facts, read once per process; nothing where no GL context can be made.
const std::optional<DriverFacts>& GlDriverFacts();
// The machine's physical memory in MiB.
UINT64 SystemMemoryMiB();

}  // namespace platform::d3d9
