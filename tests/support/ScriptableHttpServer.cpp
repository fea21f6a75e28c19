/*
 * Answers HTTP requests on loopback from replies scripted at run time, and produces raw TCP faults
 * beneath the HTTP level. Catch-all handlers pass requests to dispatch(), which records them,
 * looks up the method and exact path, and runs the handler found or answers 404. The caller's
 * thread and the server's threads share the routes and the recorded requests under one mutex,
 * while two atomic flags end stalled replies. The raw listener works on bare sockets and, in its
 * accepting modes, a polling thread that its destructor joins before closing descriptors.
 */
#include "support/ScriptableHttpServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <chrono>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <strings.h>

namespace vexa::test {

std::string RecordedRequest::header(const std::string& name) const
{
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0)
            return v;
    return {};
}

ScriptableHttpServer::ScriptableHttpServer()
    : _server(std::make_unique<httplib::Server>())
{
    start();
}

ScriptableHttpServer::ScriptableHttpServer(const std::string& certPath, const std::string& keyPath)
    : _server(std::make_unique<httplib::SSLServer>(certPath.c_str(), keyPath.c_str()))
    , _tls(true)
{
    // SSLServer reports files it could not load only through is_valid(), so this is checked before
    // start() launches the thread.
    if (!_server->is_valid())
        throw std::runtime_error("TLS server could not load its certificate");
    start();
}

void ScriptableHttpServer::start()
{
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        dispatch(req, res);
    };
    _server->Get(".*", handler);
    _server->Post(".*", handler);
    _server->Put(".*", handler);
    _server->Delete(".*", handler);
    _server->Patch(".*", handler);
    // Binding is separate from listening, so the port is known before the thread starts and a
    // failed bind can throw to the caller.
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port <= 0)
        throw std::runtime_error("scriptable server could not bind 127.0.0.1");
    _thread = std::thread([this] { _server->listen_after_bind(); });
    // stop() before the listen loop has started is lost, and the destructor's join would hang.
    while (!_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ScriptableHttpServer::~ScriptableHttpServer()
{
    // Both flags go up before stop() and join(): a handler still in its stall loop would otherwise
    // keep the listening thread from finishing.
    _stopping = true;
    _released = true;
    _server->stop();
    if (_thread.joinable())
        _thread.join();
}

QString ScriptableHttpServer::url() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(_port);
}

void ScriptableHttpServer::reply(const std::string& method, const std::string& path, ScriptedReply reply)
{
    handle(method, path, [this, reply](const httplib::Request&, httplib::Response& res) {
        if (reply.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
        // With both options set, the reply waits delayMs first and then until either flag rises,
        // read every 5 ms. The scripted status and body are still filled in afterwards.
        if (reply.stall) {
            while (!_released && !_stopping)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        res.status = reply.status;
        res.set_content(reply.body, reply.contentType.c_str());
    });
}

void ScriptableHttpServer::handle(const std::string& method, const std::string& path,
                                  std::function<void(const httplib::Request&, httplib::Response&)> handler)
{
    std::lock_guard lock(_mutex);
    // A later script for the same route replaces the earlier one.
    std::erase_if(_routes, [&](const Route& r) { return r.method == method && r.path == path; });
    _routes.push_back({method, path, std::move(handler)});
}

void ScriptableHttpServer::dispatch(const httplib::Request& req, httplib::Response& res)
{
    RecordedRequest rec{req.method, req.path, {}, req.body, {}};
    // Rebuilt from the parsed parameters, not copied from the request line: a=1 and b=2 give
    // "a=1&b=2", with values left decoded.
    for (const auto& [k, v] : req.params)
        rec.query += (rec.query.empty() ? "" : "&") + k + "=" + v;
    for (const auto& [k, v] : req.headers)
        rec.headers.emplace_back(k, v);

    // Copied under the lock but run after its release, so a stalled handler does not block
    // requests() or handle(), and replacing the route meanwhile leaves the running copy intact.
    std::function<void(const httplib::Request&, httplib::Response&)> handler;
    {
        std::lock_guard lock(_mutex);
        // Recording comes before the handler runs, so a test can already see a request that is
        // still stalled.
        _requests.push_back(std::move(rec));
        for (const Route& r : _routes)
            if (r.method == req.method && r.path == req.path)
                handler = r.handler;
    }
    if (handler) {
        handler(req, res);
        return;
    }
    res.status = 404;
    res.set_content(R"({"message":"Not found"})", "application/json");
}

void ScriptableHttpServer::release()
{
    // Nothing lowers this flag again, so replies scripted to stall after this call no longer hold.
    _released = true;
}

std::vector<RecordedRequest> ScriptableHttpServer::requests() const
{
    std::lock_guard lock(_mutex);
    return _requests;
}

void ScriptableHttpServer::clearRequests()
{
    std::lock_guard lock(_mutex);
    _requests.clear();
}

namespace {

int boundLoopbackSocket(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw std::runtime_error("socket() failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname() reads back below. The caller
    // owns the returned descriptor.
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("bind() failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// The result of connect() is ignored: a non-blocking call returns before the handshake ends, and
// the open descriptor is what keeps the queue slot taken.
int connectNonBlocking(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return fd;
}

} // namespace

RawFaultListener::RawFaultListener(Mode mode)
    : _mode(mode)
{
    _fd = boundLoopbackSocket(_port);
    if (_mode == Mode::NeverAccept) {
        // Backlog 0 leaves room for one queued connection; fill it so that the next SYN is dropped.
        ::listen(_fd, 0);
        for (int i = 0; i < 3; ++i)
            _fillers.push_back(connectNonBlocking(_port));
        // Gives the loopback handshakes time to settle before the constructor returns. No thread
        // runs in this mode.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return;
    }
    ::listen(_fd, 16);
    _thread = std::thread([this] {
        while (!_stop) {
            pollfd p{_fd, POLLIN, 0};
            // The 20 ms limit lets the loop notice _stop even when nobody connects.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int c = ::accept(_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            if (_mode == Mode::AcceptAndClose) {
                // Read what was sent so the close is a plain FIN mid-request, not a reset of unread data.
                char buf[4096];
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 200) > 0)
                    (void)::recv(c, buf, sizeof buf, 0);
                ::close(c);
            } else {
                // Kept open so the client goes on waiting. Only this thread touches the list until
                // the destructor has joined it.
                _accepted.push_back(c);
            }
        }
    });
}

RawFaultListener::~RawFaultListener()
{
    _stop = true;
    if (_thread.joinable())
        _thread.join();
    for (int f : _fillers)
        ::close(f);
    for (int f : _accepted)
        ::close(f);
    ::close(_fd);
}

QString RawFaultListener::url() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(_port);
}

int unusedLoopbackPort()
{
    int port = 0;
    const int fd = boundLoopbackSocket(port);
    ::close(fd); // bound but never listening, then released: connecting is refused
    return port;
}

CertFiles makeSelfSignedCert(const QString& dir)
{
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Valid from one hour ago, which tolerates small clock differences, to 24 hours ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    // Clients match the host they connected to against this extension. It must be added before
    // X509_sign(), whose signature covers it.
    if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost")) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());

    CertFiles files{QDir(dir).filePath(QStringLiteral("cert.pem")).toStdString(),
                    QDir(dir).filePath(QStringLiteral("key.pem")).toStdString()};
    // The folder must already exist: fopen() creates or overwrites the file but not its directory.
    FILE* f = std::fopen(files.certPath.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + files.certPath);
    PEM_write_X509(f, cert);
    std::fclose(f);
    f = std::fopen(files.keyPath.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + files.keyPath);
    // No cipher or passphrase is given, so the key is written unencrypted and loads without a
    // prompt.
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(cert);
    EVP_PKEY_free(key);
    return files;
}

} // namespace vexa::test
