// Where this build tree put the HLSL helper, the fallback for programs run from the tree. Alone
// in its file, so that no other compile depends on where the tree lives (ccache hits in a clone).
#include "HlslIsolation.h"

namespace platform::shader {

const char* BuiltHlslHelperPath() { return PELAGOR_HLSL_HELPER; }

}  // namespace platform::shader
