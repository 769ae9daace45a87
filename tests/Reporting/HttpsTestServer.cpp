/*
 * Runs a TLS server on a loopback port so that tests can inspect the HTTPS requests a client
 * really sends. The constructor makes a certificate authority and a server certificate, opens the
 * listener and starts a thread that takes one connection at a time, reads one request, answers 204
 * and stores it. Tests call Route to put the redirect and the authority's file in the environment,
 * then wait for requests and split their targets into pairs. The request list is shared between
 * threads under m_lock, and m_arrived signals each addition.
 */
#include "HttpsTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace pelagor::test {
namespace {

void Require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test server: ") + what);
}

// Adds one extension from OpenSSL's text form. The context supplies the certificates that "hash"
// and "keyid" are worked out from, so the subject's public key and the issuer's key identifier
// must be in place first. X509_add_ext stores a copy, which is why ext is freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Require(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for key, valid from an hour ago for a day, signed by issuerKey (itself when
// issuer is null).
X509* MakeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey, long serial) {
    X509* cert = X509_new();
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert;
    if (!issuer) {
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        AddExtension(cert, signer, NID_subject_key_identifier, "hash");
    } else {
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert, signer, NID_subject_alt_name, ("DNS:" + commonName).c_str());
        AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert, signer, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    Require(X509_sign(cert, issuerKey, EVP_sha256()) > 0, "sign");
    return cert;
}

bool ReadMore(SSL* ssl, std::string& data) {
    char buf[4096];
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, size_t(n));
    return true;
}

}  // namespace

HttpsTestServer::HttpsTestServer(const std::string& certificateHost) {
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    EVP_PKEY* serverKey = EVP_EC_gen("P-256");
    Require(caKey && serverKey, "keys");
    X509* ca = MakeCertificate(caKey, "Pelagor Test CA", nullptr, caKey, 1);
    X509* server = MakeCertificate(serverKey, certificateHost, ca, caKey, 2);

    m_caFile = m_dir.Path() + "/ca.pem";
    FILE* f = fopen(m_caFile.c_str(), "w");
    Require(f != nullptr, "CA file");
    PEM_write_X509(f, ca);
    fclose(f);

    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    Require(context && SSL_CTX_use_certificate(context, server) == 1 && SSL_CTX_use_PrivateKey(context, serverKey) == 1,
            "context");
    m_context = context;
    // The context holds its own references to the server certificate and key, so the local ones
    // can be released.
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(serverKey);
    EVP_PKEY_free(caKey);

    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one; getsockname then reads it back for
    // Route.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Require(bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(m_listener, 16) == 0,
            "listen");
    socklen_t length = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // A client that refuses the certificate leaves mid-handshake; OpenSSL's next write to it
    // must fail with EPIPE, not end the test process.
    signal(SIGPIPE, SIG_IGN);
    // Started last, because Serve uses the listener and the context. Connections made before the
    // thread runs wait in the listen queue.
    m_thread = std::thread([this] { Serve(); });
}

HttpsTestServer::~HttpsTestServer() {
    m_stop = true;
    // Join before closing or freeing anything: the thread may still be using the listener or the
    // context.
    m_thread.join();
    close(m_listener);
    SSL_CTX_free(static_cast<SSL_CTX*>(m_context));
}

void HttpsTestServer::Serve() {
    while (!m_stop) {
        pollfd p = {m_listener, POLLIN, 0};
        // Waking after 50 ms lets an idle thread notice m_stop; a blocking accept would keep the
        // destructor waiting in join.
        if (poll(&p, 1, 50) <= 0) continue;
        const int fd = accept(m_listener, nullptr, nullptr);
        if (fd < 0) continue;
        HandleConnection(fd);
        close(fd);
    }
}

void HttpsTestServer::HandleConnection(int fd) {
    // As patient as the client (30 s in all): a starved client thread on a loaded machine may
    // take seconds between its handshake's steps, and a refused hit is not sent again.
    timeval timeout = {30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(m_context));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
        ++m_refusedConnections;
        // OpenSSL's error queue belongs to the thread, which goes on to serve the next connection,
        // so leftovers could be mistaken for that one's errors.
        ERR_clear_error();
        SSL_free(ssl);
        return;
    }
    std::string data;
    size_t headEnd;
    // The head may arrive in pieces, so the search repeats after each read. A closed connection or
    // a timeout ends the loop with headEnd still npos.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos)
        if (!ReadMore(ssl, data)) break;
    if (headEnd == std::string::npos) {
        // The client checks the host name after the handshake, then leaves.
        ++m_refusedConnections;
        ERR_clear_error();
    } else {
        ReceivedRequest request;
        size_t contentLength = 0;
        size_t lineStart = 0;
        for (bool first = true; lineStart < headEnd; first = false) {
            const size_t lineEnd = data.find("\r\n", lineStart);
            const std::string line = data.substr(lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 2;
            if (first) {
                const size_t space = line.find(' ');
                request.method = line.substr(0, space);
                // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so this takes 6 characters
                // from position 4: "/a?b=1".
                request.target = line.substr(space + 1, line.rfind(' ') - space - 1);
                continue;
            }
            request.headers.push_back(line);
            if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0) contentLength = std::stoul(line.substr(15));
        }
        // Part of the body may have come with the head, so only the rest is read. The 4 skips the
        // two line ends that close the head.
        while (data.size() < headEnd + 4 + contentLength)
            if (!ReadMore(ssl, data)) break;
        request.body = data.substr(headEnd + 4, contentLength);
        const char answer[] = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
        SSL_write(ssl, answer, int(sizeof answer - 1));
        // Stored after the answer is sent, so a client can finish before its request is listed;
        // tests have to wait for it rather than look at once.
        std::lock_guard<std::mutex> lock(m_lock);
        m_requests.push_back(std::move(request));
        m_arrived.notify_all();
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
}

bool HttpsTestServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_arrived.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

std::vector<ReceivedRequest> HttpsTestServer::Requests() {
    // The list is copied under the lock, so callers can walk the result while the server thread
    // adds more.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}

std::vector<std::pair<std::string, std::string>> QueryOf(const std::string& target) {
    std::vector<std::pair<std::string, std::string>> query;
    const size_t start = target.find('?');
    if (start == std::string::npos) return query;
    size_t pos = start + 1;
    while (pos < target.size()) {
        size_t end = target.find('&', pos);
        if (end == std::string::npos) end = target.size();
        const std::string part = target.substr(pos, end - pos);
        const size_t eq = part.find('=');
        // "/c?v=1&t" gives (v, 1) and (t, empty). Only the first equals sign splits, and percent
        // escapes stay as sent.
        query.emplace_back(part.substr(0, eq), eq == std::string::npos ? std::string() : part.substr(eq + 1));
        pos = end + 1;
    }
    return query;
}

std::vector<std::vector<std::pair<std::string, std::string>>> HttpsTestServer::Queries(size_t count) {
    // A non-fatal check: after a timeout the test is marked failed but still gets the queries that
    // did arrive.
    EXPECT_TRUE(WaitForRequests(count)) << "requests arrived: " << Requests().size();
    std::vector<std::vector<std::pair<std::string, std::string>>> queries;
    for (const ReceivedRequest& r : Requests()) queries.push_back(QueryOf(r.target));
    return queries;
}

void HttpsTestServer::Route(const std::string& host) const {
    const std::string redirect = host + ":443:127.0.0.1:" + std::to_string(m_port);
    // The value names the host and port asked for, then the host and port to connect to. The final
    // 1 replaces an earlier value, so the last Route call wins.
    setenv("PELAGOR_CONNECT_TO", redirect.c_str(), 1);
    setenv("PELAGOR_CA_FILE", m_caFile.c_str(), 1);
}

std::optional<std::string> QueryValue(const std::vector<std::pair<std::string, std::string>>& query,
                                      const std::string& key) {
    for (const auto& [k, v] : query)
        if (k == key) return v;
    return std::nullopt;
}

}  // namespace pelagor::test
