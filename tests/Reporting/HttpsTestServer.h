#pragma once
// A loopback HTTPS server for the usage-statistics tests. At construction it makes a test CA and
// a certificate for one host name signed by it, both fresh, and listens on an ephemeral port of
// 127.0.0.1. It records every request it reads in full and answers "204 No Content".
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/TempFolders.h"

namespace pelagor::test {

struct ReceivedRequest {
    std::string method, target, body;
    std::vector<std::string> headers;  // "Name: value", as sent
};

class HttpsTestServer {
public:
    // certificateHost: the DNS name the server's certificate is made for.
    explicit HttpsTestServer(const std::string& certificateHost);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    int Port() const { return m_port; }
    // The PEM file of the test CA.
    const std::string& CaFile() const { return m_caFile; }
    // Waits until at least count requests have arrived; false after the timeout.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    std::vector<ReceivedRequest> Requests();
    // The query parameters of the first count requests, once they have all arrived (a test
    // failure when they do not).
    std::vector<std::vector<std::pair<std::string, std::string>>> Queries(size_t count);
    // Sends this process's connections to host:443 here and trusts the test CA.
    void Route(const std::string& host) const;
    // Connections that ended without a whole request (a client that refused the certificate).
    int RefusedConnections() const { return m_refusedConnections; }

private:
    void Serve();
    void HandleConnection(int fd);

    TempDir m_dir;
    std::string m_caFile;
    void* m_context = nullptr;  // SSL_CTX
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_refusedConnections{0};
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<ReceivedRequest> m_requests;
    std::thread m_thread;
};

// The query parameters of a request target "path?k=v&k=v", in order, values still encoded.
std::vector<std::pair<std::string, std::string>> QueryOf(const std::string& target);
// The first value of key among the parameters, if any.
std::optional<std::string> QueryValue(const std::vector<std::pair<std::string, std::string>>& query,
                                      const std::string& key);

}  // namespace pelagor::test
