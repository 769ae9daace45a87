// The error mode and the unhandled-exception filter: kept for whoever asks for them back.
#include <atomic>

#include "platform/win32/Kernel.h"

namespace {

std::atomic<UINT> g_errorMode{0};
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};

}  // namespace

UINT WINAPI SetErrorMode(UINT mode) { return g_errorMode.exchange(mode); }

UINT WINAPI GetErrorMode(void) { return g_errorMode.load(); }

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    return g_filter.exchange(filter);
}
