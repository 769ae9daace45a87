// WinINet on libcurl. Each request copies what it needs when it is sent, so closing its handle
// (or its session) while it runs on the network thread is harmless.
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/WinINet.h"
#include "platform/win32/Errors.h"

namespace {

enum class HandleKind { Session, Connection, Request };

// Shared by the session's own handle and by the connections and requests opened from it. The
// callback is atomic because InternetSetStatusCallback may swap it on one thread while
// HttpSendRequestA loads it on another.
struct Session {
    std::string agent;
    bool async = false;
    bool preconfiguredProxy = true;
    std::atomic<INTERNET_STATUS_CALLBACK> callback{nullptr};
};

struct Handle {
    HandleKind kind = HandleKind::Session;
    std::shared_ptr<Session> session;
    // Connections and requests
    std::string host;
    INTERNET_PORT port = 0;
    DWORD_PTR context = 0;
    // Requests
    std::string verb, path, referrer;
    DWORD flags = 0;
};

std::mutex g_handlesLock;
std::unordered_map<void*, std::shared_ptr<Handle>> g_handles;

// The record's address becomes the handle value, read before the pointer is moved into the map.
// The map owns the record, so a value stays unique while it is registered, but a later record may
// get the value of a closed one.
HINTERNET Register(std::shared_ptr<Handle> handle) {
    void* key = handle.get();
    std::lock_guard<std::mutex> lock(g_handlesLock);
    g_handles.emplace(key, std::move(handle));
    return key;
}

// Gives out a shared copy, so the record outlives a concurrent InternetCloseHandle for as long as
// the caller holds it.
std::shared_ptr<Handle> Find(HINTERNET internet) {
    std::lock_guard<std::mutex> lock(g_handlesLock);
    auto it = g_handles.find(internet);
    return it == g_handles.end() ? nullptr : it->second;
}

// Tells an unknown handle from a known one of another kind, such as a session passed to
// HttpSendRequestA. The last error is set here, so callers just return their failure value.
std::shared_ptr<Handle> Lookup(HINTERNET internet, HandleKind kind) {
    std::shared_ptr<Handle> handle = Find(internet);
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (handle->kind != kind) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
        return nullptr;
    }
    return handle;
}

// One request as it goes to libcurl.
struct Transfer {
    std::string url, verb, agent, referrer, body, caFile;
    bool hasBody = false;
    bool useProxyFromEnvironment = true;
    std::vector<std::string> headers, connectTo;
    // Delivery of the completion
    HINTERNET request = nullptr;
    DWORD_PTR context = 0;
    INTERNET_STATUS_CALLBACK callback = nullptr;
};

// Empty parts are dropped, which is what lets two-character line ends work: "A: 1\r\nB: 2\r\n" is
// cut at each \r and each \n and still yields just "A: 1" and "B: 2".
std::vector<std::string> Split(const std::string& text, const char* separators) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find_first_of(separators, start);
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) parts.push_back(part);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

std::string Environment(const char* name) {
    const char* value = getenv(name);
    return value ? value : "";
}

// Without a write callback libcurl prints the body to stdout. The full byte count must be
// returned, since a smaller one makes libcurl fail the transfer.
size_t DropResponse(char*, size_t size, size_t count, void*) { return size * count; }

// A non-zero return makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which ErrorOf turns into
// the same error that Perform gives a transfer not yet started.
int CheckAbort(void* abortFlag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<std::atomic<bool>*>(abortFlag)->load() ? 1 : 0;
}

// The test CA is trusted beside the system's.
CURLcode AddTrustedCa(CURL*, void* sslContext, void* caFile) {
    // An error returned from here ends the TLS set-up, so an unreadable file fails the request
    // with ERROR_INTERNET_INVALID_CA instead of going on with the system's certificates alone.
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (!store || X509_STORE_load_file(store, static_cast<const char*>(caFile)) != 1) return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

// HTTP status codes do not show up here: Perform does not ask libcurl to fail on them, so a 404
// arrives as CURLE_OK and counts as success.
DWORD ErrorOf(CURLcode code) {
    switch (code) {
        case CURLE_OK: return ERROR_SUCCESS;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
        case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
        case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE: return ERROR_INTERNET_INVALID_CA;
        case CURLE_SSL_CONNECT_ERROR: return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
        case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

// libcurl (and with it OpenSSL) is set up once, before the network thread object exists, so
// their exit clean-up runs after that thread has ended.
void SetUpLibcurl() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

// One transfer on curl, a handle that may have run others before (it keeps the parsed CA store).
DWORD Perform(CURL* curl, const Transfer& t, std::atomic<bool>* abortFlag) {
    // Lets the rest of the queue drain at once after an abort, with no connection attempted.
    if (abortFlag && abortFlag->load()) return ERROR_INTERNET_CONNECTION_ABORTED;
    if (!curl) return ERROR_INTERNET_INTERNAL_ERROR;
    // Clears the options of the previous transfer, such as NOBODY or a CA file, which would
    // otherwise carry over. Open connections survive the reset.
    curl_easy_reset(curl);
    curl_slist* headers = nullptr;
    for (const std::string& line : t.headers) headers = curl_slist_append(headers, line.c_str());
    curl_slist* connectTo = nullptr;
    for (const std::string& entry : t.connectTo) connectTo = curl_slist_append(connectTo, entry.c_str());

    curl_easy_setopt(curl, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    // Covers the whole transfer. As the network thread runs one at a time, the third of three
    // queued requests may wait about 60 seconds before it starts.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!t.caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &AddTrustedCa);
        // libcurl keeps this pointer, not a copy, so t must outlive curl_easy_perform.
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, t.caFile.c_str());
    }
    if (connectTo) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo);
    // The pattern * matches every host, so the proxy variables of the environment have no effect.
    if (!t.useProxyFromEnvironment) curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    if (!t.agent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, t.agent.c_str());
    if (!t.referrer.empty()) curl_easy_setopt(curl, CURLOPT_REFERER, t.referrer.c_str());
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (t.verb == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // The size is given apart from the data so that a body with zero bytes inside goes out
        // whole.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(t.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, t.body.c_str());
    } else if (t.verb == "HEAD") {
        // Also keeps libcurl from waiting for a body, which a HEAD response may announce but does
        // not carry.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (t.verb != "GET") {
        // Changes just the verb; it is POSTFIELDS below that makes the request carry a body, as
        // for a PUT.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, t.verb.c_str());
        if (t.hasBody) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(t.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, t.body.c_str());
        }
    }
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &DropResponse);
    if (abortFlag) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CheckAbort);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, abortFlag);
    }
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_slist_free_all(connectTo);
    return ErrorOf(code);
}

// Called on the network thread with the queue unlocked. The result lives on this stack, so a
// callback may read it only until it returns.
void Complete(const Transfer& t, DWORD error) {
    if (!t.callback) return;
    INTERNET_ASYNC_RESULT result = {error == ERROR_SUCCESS ? DWORD_PTR(TRUE) : DWORD_PTR(FALSE), error};
    t.callback(t.request, t.context, INTERNET_STATUS_REQUEST_COMPLETE, &result, sizeof result);
}

// The network thread: requests of asynchronous sessions, one at a time in the order sent. At exit
// it gets a short time to finish what is queued, then the rest is cut off (each request still
// gets its completion).
class NetworkThread {
public:
    // The thread starts with the first asynchronous send; a process that sends only synchronously
    // has none.
    static NetworkThread& Get() {
        SetUpLibcurl();
        static NetworkThread thread;
        return thread;
    }

    // The lock is not held during transfers or callbacks, so a completion callback may itself send
    // another request.
    void Post(Transfer transfer) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_queue.push_back(std::move(transfer));
        m_wake.notify_all();
    }

    ~NetworkThread() {
        if (getpid() != m_owner) {  // a forked child has no such thread
            // Destroying a std::thread that is still joinable would terminate the process.
            m_thread.detach();
            return;
        }
        std::unique_lock<std::mutex> lock(m_lock);
        // Main ends only when this is set and the queue is empty, so queued requests still go out
        // during the wait below. Once m_abort is set, the running transfer is stopped and those
        // left fail at once.
        m_stopping = true;
        m_wake.notify_all();
        if (!m_idle.wait_for(lock, std::chrono::seconds(5), [this] { return m_queue.empty() && !m_busy; }))
            m_abort = true;
        // Main needs the lock to finish, so joining while holding it would deadlock.
        lock.unlock();
        m_thread.join();
    }

private:
    NetworkThread() : m_owner(getpid()), m_thread([this] { Main(); }) {}

    void Main() {
        CURL* curl = curl_easy_init();
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) break;
            Transfer transfer = std::move(m_queue.front());
            m_queue.pop_front();
            // Set before the lock is released: the queue may be empty while this transfer still
            // runs, and the destructor must not take that for idle.
            m_busy = true;
            lock.unlock();
            Complete(transfer, Perform(curl, transfer, &m_abort));
            lock.lock();
            m_busy = false;
            m_idle.notify_all();
        }
        lock.unlock();
        curl_easy_cleanup(curl);
    }

    pid_t m_owner;
    std::mutex m_lock;
    std::condition_variable m_wake, m_idle;
    std::deque<Transfer> m_queue;
    bool m_stopping = false, m_busy = false;
    std::atomic<bool> m_abort{false};
    // Declared last: members are initialised in order, and Main uses those above as soon as the
    // thread starts.
    std::thread m_thread;
};

}  // namespace

HINTERNET WINAPI InternetOpenA(LPCSTR agent, DWORD accessType, LPCSTR, LPCSTR, DWORD flags) {
    auto handle = std::make_shared<Handle>();
    handle->kind = HandleKind::Session;
    handle->session = std::make_shared<Session>();
    handle->session->agent = agent ? agent : "";
    handle->session->async = (flags & INTERNET_FLAG_ASYNC) != 0;
    handle->session->preconfiguredProxy = accessType != INTERNET_OPEN_TYPE_DIRECT;
    return Register(std::move(handle));
}

// Accepts a handle of any kind and changes the whole session, so setting it on one request affects
// its siblings too. Requests already sent keep the callback they were sent with.
INTERNET_STATUS_CALLBACK WINAPI InternetSetStatusCallback(HINTERNET internet, INTERNET_STATUS_CALLBACK callback) {
    std::shared_ptr<Handle> handle = Find(internet);
    if (!handle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INTERNET_INVALID_STATUS_CALLBACK;
    }
    return handle->session->callback.exchange(callback);
}

HINTERNET WINAPI InternetConnectA(HINTERNET internet, LPCSTR serverName, INTERNET_PORT serverPort, LPCSTR, LPCSTR,
                                  DWORD service, DWORD, DWORD_PTR context) {
    std::shared_ptr<Handle> session = Lookup(internet, HandleKind::Session);
    if (!session) return nullptr;
    if (service != INTERNET_SERVICE_HTTP || !serverName || !*serverName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto handle = std::make_shared<Handle>();
    handle->kind = HandleKind::Connection;
    // Shares the session record, so the connection goes on working after the session's own handle
    // is closed.
    handle->session = session->session;
    handle->host = serverName;
    handle->port = serverPort;
    handle->context = context;
    return Register(std::move(handle));
}

HINTERNET WINAPI HttpOpenRequestA(HINTERNET connect, LPCSTR verb, LPCSTR objectName, LPCSTR, LPCSTR referrer,
                                  LPCSTR*, DWORD flags, DWORD_PTR context) {
    std::shared_ptr<Handle> connection = Lookup(connect, HandleKind::Connection);
    if (!connection) return nullptr;
    // The copy gives the request its own host and port while the session stays shared, so the
    // connection may be closed before the request is sent.
    auto handle = std::make_shared<Handle>(*connection);
    handle->kind = HandleKind::Request;
    handle->verb = verb && *verb ? verb : "GET";
    handle->path = objectName && *objectName ? objectName : "/";
    // The path is appended straight after the port, so it must begin with a slash: "a/b" becomes
    // "/a/b".
    if (handle->path[0] != '/') handle->path.insert(0, "/");
    handle->referrer = referrer ? referrer : "";
    handle->flags = flags;
    handle->context = context;
    return Register(std::move(handle));
}

// A synchronous session transfers here, blocks the caller and reports through the return value and
// last error, without the callback. An asynchronous one returns FALSE with ERROR_IO_PENDING, and
// the outcome comes through Complete.
BOOL WINAPI HttpSendRequestA(HINTERNET request, LPCSTR headers, DWORD headersLength, LPVOID optional,
                             DWORD optionalLength) {
    std::shared_ptr<Handle> handle = Lookup(request, HandleKind::Request);
    if (!handle) return FALSE;
    Transfer t;
    const bool secure = (handle->flags & INTERNET_FLAG_SECURE) != 0;
    t.url = std::string(secure ? "https://" : "http://") + handle->host + ":" + std::to_string(handle->port) +
            handle->path;
    t.verb = handle->verb;
    t.agent = handle->session->agent;
    t.referrer = handle->referrer;
    if (headers) {
        // A length of -1 means a null-terminated block; otherwise exactly headersLength bytes are
        // taken.
        const std::string block = headersLength == DWORD(-1) ? std::string(headers) : std::string(headers, headersLength);
        t.headers = Split(block, "\r\n");
    }
    t.hasBody = optional != nullptr;
    if (optional) t.body.assign(static_cast<const char*>(optional), optionalLength);
    // Read here, on the caller's thread: the environment is not safe to read from another one.
    t.connectTo = Split(Environment("PELAGOR_CONNECT_TO"), ",");
    // Any connect-to entry turns the environment's proxy off, so the redirected connection is made
    // directly.
    t.useProxyFromEnvironment = handle->session->preconfiguredProxy && t.connectTo.empty();
    t.caFile = Environment("PELAGOR_CA_FILE");
    // Just a value to hand back to the callback; it is not looked up again, so the handle may be
    // closed by then.
    t.request = request;
    t.context = handle->context;
    t.callback = handle->session->callback.load();
    if (!handle->session->async) {
        SetUpLibcurl();
        CURL* curl = curl_easy_init();
        const DWORD error = Perform(curl, t, nullptr);
        if (curl) curl_easy_cleanup(curl);
        SetLastError(error);
        return error == ERROR_SUCCESS;
    }
    NetworkThread::Get().Post(std::move(t));
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}

BOOL WINAPI InternetCloseHandle(HINTERNET internet) {
    std::shared_ptr<Handle> handle;
    {
        std::lock_guard<std::mutex> lock(g_handlesLock);
        auto it = g_handles.find(internet);
        if (it == g_handles.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // Moved out so that the record is released after the lock. Connections and requests opened
        // from a closed handle stay registered until they are closed themselves.
        handle = std::move(it->second);
        g_handles.erase(it);
    }
    return TRUE;
}

HRESULT WINAPI ObtainUserAgentString(DWORD, LPSTR, DWORD*) { return E_FAIL; }
