#pragma once
// Fire-and-forget HTTP requests over WinINet in asynchronous mode: a request completes on the
// network thread, where its handle and its copy of the body are released. Nothing reads a
// response.
#include <string>

#include "platform/WinINet.h"

class CHttpClient {
public:
    // secure: HTTPS on port 443 with the certificate checked against the host, else HTTP on 80.
    // A null host is "localhost"; headers are the lines sent with every request ("\n" ended).
    CHttpClient(bool secure, const char* host, const char* headers, const std::string& userAgent);
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // False when the request is still running (the usual case) or failed; true when it completed
    // at once. Failures only set LastError().
    bool SendRequest(const char* verb, const char* objectPath, const char* body, const char* referrer);
    // Replaces the header block as a whole.
    void SetHeaders(const std::string& headers) { m_strHeaders = headers; }
    const std::string& Headers() const { return m_strHeaders; }
    DWORD LastError() const { return m_dwLastError; }

private:
    void Fail();

    HINTERNET m_hInternet = nullptr;
    HINTERNET m_hConnection = nullptr;
    HINTERNET m_hRequest = nullptr;
    DWORD m_dwLastError = 0;
    bool m_bSecure;
    std::string m_strHost;
    std::string m_strHeaders;
    std::string m_strUserAgent;
};

// One request in flight: its handle and a heap copy of its body (null without one). Allocated by
// SendRequest, freed by the completion (or at once when the request cannot go on).
struct HttpRequestRecord {
    HINTERNET request = nullptr;
    char* body = nullptr;
};

// The status callback of every client's session: on completion it closes the request and frees
// the record; it writes nothing.
void CALLBACK InternetStatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID statusInformation,
                                     DWORD statusInformationLength);
