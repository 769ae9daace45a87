#pragma once
// A material's JSON metadata and the colour-mix settings read from it.
#include <nlohmann/json.hpp>
#include <string>

#include "Engine/Material.h"

struct Material::Metadata {
    nlohmann::json value;

    // Text that is not valid JSON is logged and leaves the value null.
    void Parse(const std::string& text, const std::string& materialName);
    // False without "diffuseMixMode"; a non-string mode or a non-numeric "diffuseMixIndex" is
    // logged and also gives false (no colour mix).
    bool GetColorMix(const std::string& materialName, std::string& mode, int32_t& index) const;
};
