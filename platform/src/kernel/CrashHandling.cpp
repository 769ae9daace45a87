// The error mode, and the unhandled-exception filter run from the crash signals. Everything the
// handler touches is reserved before any crash: the crashing thread may hold the allocator's lock.
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "kernel/CrashContext.h"
#include "platform/win32/Kernel.h"

namespace platform::kernel {
namespace {

std::atomic<UINT> g_errorMode{0};
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<bool> g_installed{false};
std::atomic<pid_t> g_crashingThread{0};
EXCEPTION_RECORD g_record;
CONTEXT g_context;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Long enough for the filter to write the dump and start the relaunch, short enough that a
// filter stuck on a lock the crashing thread held does not leave the process hanging.
constexpr unsigned kWatchdogSeconds = 30;
// The filter runs here with the whole file and registry layer below it (more under the sanitizers).
constexpr size_t kSignalStackBytes = 512 * 1024;
// A fault this close below the stack pointer is the stack running out.
constexpr uintptr_t kStackOverflowReach = 64 * 1024;

struct SignalStack {
    void* mapping = nullptr;
    size_t size = 0;
    ~SignalStack() {
        if (!mapping) return;
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(mapping, size);
    }
};
thread_local SignalStack t_signalStack;

DWORD AccessKind(const ucontext_t& machine) {
    // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
    const greg_t error = machine.uc_mcontext.gregs[REG_ERR];
    if (error & 0x10) return 8;
    return (error & 0x2) ? 1 : 0;
}

void FillRecord(int sig, const siginfo_t& info, const ucontext_t& machine) {
    memset(&g_record, 0, sizeof g_record);
    ContextFromMachine(machine, &g_context);
    g_record.ExceptionAddress = reinterpret_cast<PVOID>(g_context.Rip);
    const auto address = reinterpret_cast<uintptr_t>(info.si_addr);
    auto access = [&](DWORD code) {
        g_record.ExceptionCode = code;
        g_record.NumberParameters = 2;
        g_record.ExceptionInformation[0] = AccessKind(machine);
        g_record.ExceptionInformation[1] = address;
    };
    switch (sig) {
        case SIGSEGV: {
            const uintptr_t sp = g_context.Rsp;
            const bool overflow = address + kStackOverflowReach >= sp && address <= sp + 4096 && address != 0;
            access(DWORD(overflow ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_ACCESS_VIOLATION));
            break;
        }
        case SIGBUS:
            if (info.si_code == BUS_ADRALN) g_record.ExceptionCode = DWORD(EXCEPTION_DATATYPE_MISALIGNMENT);
            else access(DWORD(EXCEPTION_IN_PAGE_ERROR));
            break;
        case SIGILL:
            g_record.ExceptionCode =
                DWORD(info.si_code == ILL_PRVOPC ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION);
            break;
        case SIGFPE:
            switch (info.si_code) {
                case FPE_INTDIV: g_record.ExceptionCode = DWORD(EXCEPTION_INT_DIVIDE_BY_ZERO); break;
                case FPE_INTOVF: g_record.ExceptionCode = DWORD(EXCEPTION_INT_OVERFLOW); break;
                case FPE_FLTDIV: g_record.ExceptionCode = DWORD(EXCEPTION_FLT_DIVIDE_BY_ZERO); break;
                case FPE_FLTOVF: g_record.ExceptionCode = DWORD(EXCEPTION_FLT_OVERFLOW); break;
                case FPE_FLTUND: g_record.ExceptionCode = DWORD(EXCEPTION_FLT_UNDERFLOW); break;
                case FPE_FLTRES: g_record.ExceptionCode = DWORD(EXCEPTION_FLT_INEXACT_RESULT); break;
                default: g_record.ExceptionCode = DWORD(EXCEPTION_FLT_INVALID_OPERATION); break;
            }
            break;
        default: g_record.ExceptionCode = DWORD(STATUS_FATAL_APP_EXIT); break;
    }
}

// Lets the signal take its default action: a fault repeats when the handler returns, a signal
// that was sent (abort, kill) is raised again and delivered once the handler has returned.
void LeaveToDefault(int sig, const siginfo_t& info) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(sig, &action, nullptr);
    if (info.si_code <= 0 || sig == SIGABRT) raise(sig);
}

void OnCrashSignal(int sig, siginfo_t* info, void* machine) {
    const auto self = pid_t(syscall(SYS_gettid));
    pid_t first = 0;
    if (!g_crashingThread.compare_exchange_strong(first, self)) {
        if (first == self) return LeaveToDefault(sig, *info);  // the filter itself crashed
        for (;;) pause();  // another thread is reporting; the process ends with it
    }
    const LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
    if (!filter) return LeaveToDefault(sig, *info);
    FillRecord(sig, *info, *static_cast<const ucontext_t*>(machine));
    struct sigaction alarmDefault = {};
    alarmDefault.sa_handler = SIG_DFL;
    sigaction(SIGALRM, &alarmDefault, nullptr);
    alarm(kWatchdogSeconds);
    EXCEPTION_POINTERS pointers = {&g_record, &g_context};
    // The system call itself: a sanitized build's _exit runs a leak check, which needs the
    // allocator the crash may hold.
    if (filter(&pointers) == EXCEPTION_EXECUTE_HANDLER) syscall(SYS_exit_group, int(g_record.ExceptionCode));
    LeaveToDefault(sig, *info);
}

void InstallHandlers() {
    if (g_installed.exchange(true)) return;
    struct sigaction action = {};
    action.sa_sigaction = OnCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int sig : kCrashSignals) sigaction(sig, &action, nullptr);
}

}  // namespace

void ContextFromMachine(const ucontext_t& machine, CONTEXT* context) {
    memset(context, 0, sizeof *context);
    const greg_t* g = machine.uc_mcontext.gregs;
    context->ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS | CONTEXT_FLOATING_POINT;
    context->Rax = DWORD64(g[REG_RAX]);
    context->Rcx = DWORD64(g[REG_RCX]);
    context->Rdx = DWORD64(g[REG_RDX]);
    context->Rbx = DWORD64(g[REG_RBX]);
    context->Rsp = DWORD64(g[REG_RSP]);
    context->Rbp = DWORD64(g[REG_RBP]);
    context->Rsi = DWORD64(g[REG_RSI]);
    context->Rdi = DWORD64(g[REG_RDI]);
    context->R8 = DWORD64(g[REG_R8]);
    context->R9 = DWORD64(g[REG_R9]);
    context->R10 = DWORD64(g[REG_R10]);
    context->R11 = DWORD64(g[REG_R11]);
    context->R12 = DWORD64(g[REG_R12]);
    context->R13 = DWORD64(g[REG_R13]);
    context->R14 = DWORD64(g[REG_R14]);
    context->R15 = DWORD64(g[REG_R15]);
    context->Rip = DWORD64(g[REG_RIP]);
    context->EFlags = DWORD(g[REG_EFL]);
    // cs, gs, fs and ss, 16 bits each from the low end.
    const auto selectors = uint64_t(g[REG_CSGSFS]);
    context->SegCs = WORD(selectors);
    context->SegGs = WORD(selectors >> 16);
    context->SegFs = WORD(selectors >> 32);
    context->SegSs = WORD(selectors >> 48);
    context->SegDs = context->SegEs = context->SegSs;
    if (machine.uc_mcontext.fpregs) {
        static_assert(sizeof(*machine.uc_mcontext.fpregs) == sizeof(XMM_SAVE_AREA32), "both are the FXSAVE image");
        memcpy(&context->FltSave, machine.uc_mcontext.fpregs, sizeof(XMM_SAVE_AREA32));
        context->MxCsr = context->FltSave.MxCsr;
    }
}

void EnsureSignalStack() {
    stack_t current = {};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= kSignalStackBytes)
        return;
    if (t_signalStack.mapping) return;
    // One guard page below, so that overflowing this stack too faults instead of writing on.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    const size_t size = kSignalStackBytes + page;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) return;
    mprotect(mapping, page, PROT_NONE);
    stack_t stack = {};
    stack.ss_sp = static_cast<char*>(mapping) + page;
    stack.ss_size = kSignalStackBytes;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(mapping, size);
        return;
    }
    t_signalStack.mapping = mapping;
    t_signalStack.size = size;
}

}  // namespace platform::kernel

UINT WINAPI SetErrorMode(UINT mode) { return platform::kernel::g_errorMode.exchange(mode); }

UINT WINAPI GetErrorMode(void) { return platform::kernel::g_errorMode.load(); }

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    if (filter) {
        platform::kernel::EnsureSignalStack();
        platform::kernel::InstallHandlers();
    }
    return platform::kernel::g_filter.exchange(filter);
}
