/*
 * Parses a material's JSON metadata and reads the colour-mix settings from it, logging malformed
 * input instead of throwing.
 */
#include "MaterialMetadata.h"

#include <cmath>

#include "Utils/Log.h"

void Material::Metadata::Parse(const std::string& text, const std::string& materialName) {
    // The false argument turns exceptions off, so bad text yields a discarded value that is tested
    // below.
    value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_discarded()) return;
    LogMessage(GetMainLog(), "Error: metadata of material %s is not valid JSON, ignored\n", materialName.c_str());
    value = nullptr;
}

bool Material::Metadata::GetColorMix(const std::string& materialName, std::string& mode, int32_t& index) const {
    if (!value.is_object() || !value.contains("diffuseMixMode")) return false;
    const nlohmann::json& modeValue = value["diffuseMixMode"];
    if (!modeValue.is_string()) {
        LogMessage(GetMainLog(), "Error: diffuseMixMode of material %s is not a string, no color mix\n",
                   materialName.c_str());
        return false;
    }
    // Written before the index is checked, so the outputs count only when the result is true. A
    // missing index means 0.
    mode = modeValue.get<std::string>();
    index = 0;
    if (!value.contains("diffuseMixIndex")) return true;
    const nlohmann::json& indexValue = value["diffuseMixIndex"];
    if (indexValue.is_boolean()) {
        index = indexValue.get<bool>() ? 1 : 0;
    } else if (indexValue.is_number_integer()) {
        index = int32_t(indexValue.get<int64_t>());
    } else if (indexValue.is_number_float() && std::isfinite(indexValue.get<double>()) &&
               std::fabs(indexValue.get<double>()) < 2147483648.0) {
        // The fraction is cut toward zero, so 2.7 gives 2. The checks above keep out NaN,
        // infinities and magnitudes from 2^31 up, whose conversion to int32_t would be undefined.
        index = int32_t(indexValue.get<double>());
    } else {
        LogMessage(GetMainLog(), "Error: diffuseMixIndex of material %s is not a number, no color mix\n",
                   materialName.c_str());
        return false;
    }
    return true;
}
