#pragma once
// Test hooks for the resource table. Tests only.
#include <string_view>

namespace platform::testing {

// Makes the resource of this type and name absent (an embedded one included) until
// ClearResources; a resource added afterwards with the same key is found again.
void HideResource(std::string_view type, std::string_view name);

}  // namespace platform::testing
