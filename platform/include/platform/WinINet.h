#pragma once
// WinINet: HTTP and HTTPS requests, synchronous or asynchronous, on libcurl.
//   - Asynchronous sessions (INTERNET_FLAG_ASYNC) run each request on the platform's network
//     thread, one after the other in the order they were sent; HttpSendRequestA then returns FALSE
//     with ERROR_IO_PENDING and the status callback receives INTERNET_STATUS_REQUEST_COMPLETE
//     (an INTERNET_ASYNC_RESULT) on that thread when the request has ended.
//   - Certificates and host names are always verified; INTERNET_FLAG_IGNORE_CERT_CN_INVALID and
//     the other certificate-ignoring flags have no effect.
//   - INTERNET_OPEN_TYPE_PRECONFIG takes proxies from the environment as libcurl reads them
//     (https_proxy, no_proxy, ...).
//   - Tests: $PELAGOR_CONNECT_TO holds libcurl connection redirects ("HOST:PORT:TO-HOST:TO-PORT",
//     several separated by ','); while it is set no proxy is used. $PELAGOR_CA_FILE names one more
//     trusted CA file (PEM) beside the system's.
//   - Responses are read and dropped: nothing reads them here.
// Requests still running when the process ends normally get up to five seconds to finish.
#include "platform/win32/Types.h"

typedef LPVOID HINTERNET;
typedef WORD INTERNET_PORT;

#define INTERNET_OPEN_TYPE_PRECONFIG 0
#define INTERNET_OPEN_TYPE_DIRECT 1
#define INTERNET_FLAG_ASYNC 0x10000000

#define INTERNET_DEFAULT_HTTP_PORT 80
#define INTERNET_DEFAULT_HTTPS_PORT 443
#define INTERNET_SERVICE_HTTP 3

#define INTERNET_FLAG_RELOAD 0x80000000
#define INTERNET_FLAG_KEEP_CONNECTION 0x00400000
#define INTERNET_FLAG_SECURE 0x00800000
#define INTERNET_FLAG_NO_COOKIES 0x00080000
#define INTERNET_FLAG_IGNORE_CERT_CN_INVALID 0x00001000
#define INTERNET_FLAG_IGNORE_CERT_DATE_INVALID 0x00002000

#define INTERNET_STATUS_REQUEST_COMPLETE 100
#define INTERNET_STATUS_COOKIE_HISTORY 327

#define ERROR_INTERNET_TIMEOUT 12002L
#define ERROR_INTERNET_INTERNAL_ERROR 12004L
#define ERROR_INTERNET_NAME_NOT_RESOLVED 12007L
#define ERROR_INTERNET_INCORRECT_HANDLE_TYPE 12018L
#define ERROR_INTERNET_CANNOT_CONNECT 12029L
#define ERROR_INTERNET_CONNECTION_ABORTED 12030L
#define ERROR_INTERNET_SEC_CERT_CN_INVALID 12038L
#define ERROR_INTERNET_INVALID_CA 12045L
#define ERROR_INTERNET_SECURITY_CHANNEL_ERROR 12157L

typedef struct {
    DWORD_PTR dwResult;
    DWORD dwError;
} INTERNET_ASYNC_RESULT, *LPINTERNET_ASYNC_RESULT;

typedef struct {
    BOOL fAccepted;
    BOOL fLeashed;
    BOOL fDowngraded;
    BOOL fRejected;
} InternetCookieHistory;

typedef void(CALLBACK* INTERNET_STATUS_CALLBACK)(HINTERNET handle, DWORD_PTR context, DWORD status,
                                                 LPVOID statusInformation, DWORD statusInformationLength);
typedef INTERNET_STATUS_CALLBACK* LPINTERNET_STATUS_CALLBACK;
#define INTERNET_INVALID_STATUS_CALLBACK ((INTERNET_STATUS_CALLBACK)(-1L))

HINTERNET WINAPI InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR proxy, LPCSTR proxyBypass, DWORD flags);
// Sets the callback of a session (its connections and requests use the session's callback at the
// moment a request is sent); returns the previous one (null when none).
INTERNET_STATUS_CALLBACK WINAPI InternetSetStatusCallback(HINTERNET internet, INTERNET_STATUS_CALLBACK callback);
HINTERNET WINAPI InternetConnectA(HINTERNET internet, LPCSTR serverName, INTERNET_PORT serverPort, LPCSTR userName,
                                  LPCSTR password, DWORD service, DWORD flags, DWORD_PTR context);
HINTERNET WINAPI HttpOpenRequestA(HINTERNET connect, LPCSTR verb, LPCSTR objectName, LPCSTR version, LPCSTR referrer,
                                  LPCSTR* acceptTypes, DWORD flags, DWORD_PTR context);
// Headers: lines ended by CR LF or LF; length (DWORD)-1 means zero-terminated. The body is copied.
BOOL WINAPI HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID optional,
                             DWORD optionalLength);
// A running request goes on to its end (its callback still comes) when its handle is closed.
BOOL WINAPI InternetCloseHandle(HINTERNET internet);

// urlmon: the system's default user agent. There is none here: E_FAIL.
HRESULT WINAPI ObtainUserAgentString(DWORD option, LPSTR userAgent, DWORD* size);
