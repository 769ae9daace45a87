#pragma once
// Shared by the crash handler and the minidump writer: the processor state of a signal, and the
// alternate signal stack every thread of ours runs its crash handler on.
#include <ucontext.h>

#include <cstdint>

#include "platform/win32/Kernel.h"

namespace platform::kernel {

// Fills the x86-64 CONTEXT (control, integer, segment and floating-point parts) from a signal's
// or getcontext's machine state.
void ContextFromMachine(const ucontext_t& machine, CONTEXT* context);

// Gives the calling thread an alternate signal stack when it has none big enough, so that a
// stack overflow still reaches the filter. Freed when the thread ends.
void EnsureSignalStack();

// Just above the outermost frame of the calling thread when the platform started it (its entry
// function's frame with the return address), else 0: where a dump's copy of its stack ends.
uintptr_t OutermostFrame();

}  // namespace platform::kernel
