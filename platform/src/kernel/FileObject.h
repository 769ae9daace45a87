#pragma once
// File handles from CreateFileA: the descriptor behind one, for writers that must not allocate.
#include "platform/win32/Types.h"

namespace platform::kernel {

// -1 when the handle is not a file handle.
int FileDescriptor(HANDLE file);

}  // namespace platform::kernel
