#pragma once
// A display table's modes as "WxH/format" texts, so a test compares a device's whole list at once.
#include <string>
#include <vector>

#include "AppCommon/DisplayEnumeration.h"

namespace pelagor::test {

inline std::vector<std::string> ModeTexts(const DeviceEntry& device) {
    std::vector<std::string> texts;
    for (DWORD i = 0; i < device.dwNumModes; ++i)
        texts.push_back(std::to_string(device.modes[i].Width) + "x" + std::to_string(device.modes[i].Height) + "/" +
                        std::to_string(int(device.modes[i].Format)));
    return texts;
}

}  // namespace pelagor::test
