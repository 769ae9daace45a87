#include "HttpClient.h"

#include <cstring>

#include "platform/win32/Errors.h"

namespace {

char* CopyBody(const char* body) {
    if (!body) return nullptr;
    const size_t size = strlen(body) + 1;
    char* copy = new char[size];
    memcpy(copy, body, size);
    return copy;
}

void FreeRecord(HttpRequestRecord* record) {
    delete[] record->body;
    delete record;
}

}  // namespace

CHttpClient::CHttpClient(bool secure, const char* host, const char* headers, const std::string& userAgent)
    : m_bSecure(secure), m_strHost(host ? host : "localhost"), m_strHeaders(headers ? headers : ""),
      m_strUserAgent(userAgent) {}

void CHttpClient::Fail() { m_dwLastError = GetLastError(); }

bool CHttpClient::SendRequest(const char* verb, const char* objectPath, const char* body, const char* referrer) {
    if (!m_hInternet)
        m_hInternet = InternetOpenA(m_strUserAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                    INTERNET_FLAG_ASYNC);
    if (m_hInternet) InternetSetStatusCallback(m_hInternet, &InternetStatusCallback);
    if (!m_hInternet) {
        Fail();
        return false;
    }
    if (!m_hConnection) {
        m_hConnection = InternetConnectA(m_hInternet, m_strHost.c_str(),
                                         m_bSecure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT, nullptr,
                                         nullptr, INTERNET_SERVICE_HTTP, 0, DWORD_PTR(this));
        if (!m_hConnection) {
            Fail();
            return false;
        }
    }
    auto* record = new HttpRequestRecord;
    record->body = CopyBody(body);
    // The certificate's host name is always checked: no INTERNET_FLAG_IGNORE_CERT_CN_INVALID.
    const DWORD flags = m_bSecure ? INTERNET_FLAG_RELOAD | INTERNET_FLAG_SECURE | INTERNET_FLAG_KEEP_CONNECTION |
                                        INTERNET_FLAG_NO_COOKIES
                                  : INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES;
    LPCSTR noTypes[] = {nullptr};
    m_hRequest = HttpOpenRequestA(m_hConnection, verb, objectPath, nullptr, referrer, noTypes, flags,
                                  DWORD_PTR(record));
    record->request = m_hRequest;
    if (!m_hRequest) {
        Fail();
        FreeRecord(record);
        return false;
    }
    const DWORD bodyLength = record->body ? DWORD(strlen(record->body)) : 0;
    if (!HttpSendRequestA(m_hRequest, m_strHeaders.c_str(), DWORD(-1), record->body, bodyLength)) {
        Fail();
        if (m_dwLastError == ERROR_IO_PENDING) return false;  // the completion frees the record
        InternetCloseHandle(m_hRequest);
        m_hRequest = nullptr;
        FreeRecord(record);
        return false;
    }
    // Completed at once: no completion follows.
    InternetCloseHandle(m_hRequest);
    m_hRequest = nullptr;
    FreeRecord(record);
    return true;
}

void CALLBACK InternetStatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
    // Nothing reaches the terminal: a completed hit or a cookie is nothing its user needs to see.
    if (status != INTERNET_STATUS_REQUEST_COMPLETE) return;
    auto* record = reinterpret_cast<HttpRequestRecord*>(context);
    if (!record) return;
    InternetCloseHandle(record->request);
    FreeRecord(record);
}
