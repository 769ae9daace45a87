#pragma once
// File handles from CreateFileA: the descriptor behind one, for writers that must not allocate.
#include "platform/win32/Types.h"

namespace platform::kernel {

// -1 when the handle is not a file handle.
int FileDescriptor(HANDLE file);

// The handle of CreatePreparedDumpFile: known without the handle table, whose lock a crashed
// thread may hold.
bool IsPreparedFile(HANDLE file);
int PreparedFileDescriptor();
void ClosePreparedFile();

}  // namespace platform::kernel
