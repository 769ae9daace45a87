#pragma once
// The minidump writer of "DBGHELP.DLL", which LoadLibraryA finds by that name. It writes the
// documented minidump layout for the current process: system info (Linux, AMD64), the exception,
// the calling thread with its registers and stack, the loaded modules with their ELF build ids,
// the stack memory, the process id and the memory maps. Other threads are left out. As readers of
// Linux dumps expect, the exception's code in the file is the signal (SIGSEGV for an access
// violation or a stack overflow, SIGABRT for an abort, ...). Everything it needs is reserved
// before it is called: it runs from the crash handler.
#include "platform/Win32.h"

typedef enum _MINIDUMP_TYPE {
    MiniDumpNormal = 0x00000000,
    MiniDumpWithDataSegs = 0x00000001,
    MiniDumpWithFullMemory = 0x00000002,
} MINIDUMP_TYPE;

typedef struct _MINIDUMP_EXCEPTION_INFORMATION {
    DWORD ThreadId;
    PEXCEPTION_POINTERS ExceptionPointers;
    BOOL ClientPointers;
} MINIDUMP_EXCEPTION_INFORMATION, *PMINIDUMP_EXCEPTION_INFORMATION;

// Neither user streams nor callbacks are written; the types exist for the signature.
typedef struct _MINIDUMP_USER_STREAM_INFORMATION MINIDUMP_USER_STREAM_INFORMATION,
    *PMINIDUMP_USER_STREAM_INFORMATION;
typedef struct _MINIDUMP_CALLBACK_INFORMATION MINIDUMP_CALLBACK_INFORMATION, *PMINIDUMP_CALLBACK_INFORMATION;

// Only the current process (its pseudo handle or id) can be dumped. Without exception
// information the calling thread is written as it is at the call.
BOOL WINAPI MiniDumpWriteDump(HANDLE process, DWORD processId, HANDLE file, MINIDUMP_TYPE dumpType,
                              PMINIDUMP_EXCEPTION_INFORMATION exceptionParam,
                              PMINIDUMP_USER_STREAM_INFORMATION userStreamParam,
                              PMINIDUMP_CALLBACK_INFORMATION callbackParam);

typedef BOOL(WINAPI* MINIDUMPWRITEDUMP)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                        PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

// Not of the Windows library: the dump file of an unhandled-exception filter, which may run on a
// thread that crashed inside the allocator or holding a lock of this layer. PrepareDumpFile maps
// the path while nothing has crashed (FALSE when it cannot be kept); CreatePreparedDumpFile then
// creates or truncates the file without allocating or locking. Its handle goes to
// MiniDumpWriteDump and CloseHandle. One file per process: preparing again names another.
BOOL WINAPI PrepareDumpFile(LPCSTR path);
HANDLE WINAPI CreatePreparedDumpFile(void);
