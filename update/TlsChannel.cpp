#include "update/TlsChannel.h"

#include "platform/Logging.h"
#include "platform/SystemMessage.h"
#include "update/HttpErrors.h"
#include "update/OpenSslLibrary.h"

#include <QStringList>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/socket.h>

// OpenSSL is called only through the library loaded at run time. Its macros (SSL_CTX_set_read_ahead,
// BIO_set_retry_read and the like) would call the functions they stand for by their linked names, so
// their expansions are written out here, the macro named beside each.

namespace {

// ---- The socket BIO ----

// OpenSSL hands the socket BIO's callbacks nothing but the BIO, so they call through this copy of
// the functions of the library that made the method; it is set before any BIO of the method exists.
OpenSslFunctions bioLibrary;

struct SocketBioState {
    int fd = -1;
    int error = 0; // errno of the last failed call
};

SocketBioState& StateOf(BIO* bio) {
    return *static_cast<SocketBioState*>(bioLibrary.BIO_get_data(bio));
}

// BIO_clear_retry_flags
void ClearRetry(BIO* bio) {
    bioLibrary.BIO_clear_flags(bio, BIO_FLAGS_RWS | BIO_FLAGS_SHOULD_RETRY);
}

int SocketWrite(BIO* bio, const char* data, int size) {
    SocketBioState& state = StateOf(bio);
    ClearRetry(bio);
    for (;;) {
        const ssize_t rc = ::send(state.fd, data, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (rc >= 0)
            return static_cast<int>(rc);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            bioLibrary.BIO_set_flags(bio, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY); // BIO_set_retry_write
        else
            state.error = errno;
        return -1;
    }
}

int SocketRead(BIO* bio, char* into, int size) {
    SocketBioState& state = StateOf(bio);
    ClearRetry(bio);
    for (;;) {
        const ssize_t rc = ::recv(state.fd, into, static_cast<size_t>(size), MSG_DONTWAIT);
        if (rc > 0)
            return static_cast<int>(rc);
        if (rc == 0) {
            // Tells OpenSSL that the peer has gone, so that it can tell a close without close-notify.
            bioLibrary.BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            bioLibrary.BIO_set_flags(bio, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY); // BIO_set_retry_read
        else
            state.error = errno;
        return -1;
    }
}

long SocketControl(BIO* bio, int command, long, void*) {
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        return bioLibrary.BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
    default:
        return 0;
    }
}

int SocketDestroy(BIO* bio) {
    delete static_cast<SocketBioState*>(bioLibrary.BIO_get_data(bio));
    bioLibrary.BIO_set_data(bio, nullptr);
    return 1;
}

BIO_METHOD* SocketBioMethod(const OpenSslFunctions& lib) {
    static BIO_METHOD* const method = [&lib] {
        bioLibrary = lib;
        BIO_METHOD* made = lib.BIO_meth_new(
            lib.BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "pelnavi socket");
        lib.BIO_meth_set_write(made, SocketWrite);
        lib.BIO_meth_set_read(made, SocketRead);
        lib.BIO_meth_set_ctrl(made, SocketControl);
        lib.BIO_meth_set_destroy(made, SocketDestroy);
        return made;
    }();
    return method;
}

BIO* MakeSocketBio(const OpenSslFunctions& lib, int descriptor) {
    BIO* bio = lib.BIO_new(SocketBioMethod(lib));
    if (bio == nullptr)
        return nullptr;
    lib.BIO_set_data(bio, new SocketBioState{descriptor, 0});
    lib.BIO_set_init(bio, 1);
    return bio;
}

// ---- The client context ----

// Everything OpenSSL queued for this thread, oldest first; the queue is left empty.
QString TakeErrorQueue(const OpenSslFunctions& lib) {
    QStringList reasons;
    while (const unsigned long error = lib.ERR_get_error()) {
        char text[256];
        lib.ERR_error_string_n(error, text, sizeof text);
        reasons << QString::fromLatin1(text);
    }
    return reasons.isEmpty() ? QStringLiteral("no reason given") : reasons.join(QStringLiteral("; "));
}

struct ContextFree {
    const OpenSslFunctions* lib;
    void operator()(SSL_CTX* context) const { lib->SSL_CTX_free(context); }
};

// The trusted authorities are read for every connection: a fetch always sees the store as it is now.
void LoadAuthorities(const OpenSslFunctions& lib, SSL_CTX* context) {
    const QByteArray file = qgetenv("SSL_CERT_FILE");
    const QByteArray folder = qgetenv("SSL_CERT_DIR");
    if (file.isEmpty() && folder.isEmpty()) {
        if (lib.SSL_CTX_set_default_verify_paths(context) != 1)
            qCWarning(lcUpdate).noquote()
                << "the system's certificate store cannot be read:" << TakeErrorQueue(lib);
        return;
    }
    // What cannot be read trusts nothing, and every certificate then fails with its reason.
    if (!file.isEmpty() && lib.SSL_CTX_load_verify_file(context, file.constData()) != 1)
        qCWarning(lcUpdate).noquote() << "SSL_CERT_FILE cannot be read:" << file << TakeErrorQueue(lib);
    if (!folder.isEmpty() && lib.SSL_CTX_load_verify_dir(context, folder.constData()) != 1)
        qCWarning(lcUpdate).noquote() << "SSL_CERT_DIR cannot be read:" << folder << TakeErrorQueue(lib);
}

std::unique_ptr<SSL_CTX, ContextFree> NewClientContext(const OpenSslFunctions& lib) {
    std::unique_ptr<SSL_CTX, ContextFree> context(lib.SSL_CTX_new(lib.TLS_client_method()),
                                                  ContextFree{&lib});
    if (!context)
        throw TlsError(TakeErrorQueue(lib));
    // SSL_CTX_set_min_proto_version
    lib.SSL_CTX_ctrl(context.get(), SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    lib.SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // Records are read ahead in large blocks, not with two system calls each. The waits stay right:
    // a wait only follows a read that OpenSSL answered with "want read", and then no whole record is
    // left in its buffer.
    lib.SSL_CTX_ctrl(context.get(), SSL_CTRL_SET_READ_AHEAD, 1, nullptr); // SSL_CTX_set_read_ahead
    lib.SSL_CTX_set_default_read_buffer_len(context.get(), size_t{256} * 1024);
    LoadAuthorities(lib, context.get());
    return context;
}

bool IsIpLiteral(const QByteArray& host) {
    unsigned char address[16];
    return ::inet_pton(AF_INET, host.constData(), address) == 1 ||
           ::inet_pton(AF_INET6, host.constData(), address) == 1;
}

// The name the certificate must carry, and SNI sends: an absolute name's final dot is no part of it.
QByteArray CheckedName(QByteArray host) {
    if (host.endsWith('.'))
        host.chop(1);
    return host;
}

// SSL_set_tlsext_host_name
long SetServerName(const OpenSslFunctions& lib, SSL* ssl, const QByteArray& name) {
    return lib.SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                        const_cast<char*>(name.constData()));
}

} // namespace

BIO* NewSocketBio(int descriptor) {
    return MakeSocketBio(OpenSslLibrary::System().Functions(), descriptor);
}

void TlsChannel::SslFree::operator()(SSL* ssl) const {
    lib->SSL_free(ssl);
}

TlsChannel::TlsChannel(TcpSocket socket, const QByteArray& host)
    : TlsChannel(std::move(socket), host, OpenSslLibrary::System()) {}

TlsChannel::TlsChannel(TcpSocket socket, const QByteArray& host, const OpenSslLibrary& library)
    : socket_(std::move(socket)), lib_(library.Functions()), ssl_(nullptr, SslFree{&lib_}) {
    lib_.ERR_clear_error();
    const auto context = NewClientContext(lib_);
    ssl_.reset(lib_.SSL_new(context.get()));
    BIO* bio = MakeSocketBio(lib_, socket_.Descriptor());
    if (!ssl_ || bio == nullptr) {
        lib_.BIO_free(bio);
        throw TlsError(TakeErrorQueue(lib_));
    }
    lib_.SSL_set_bio(ssl_.get(), bio, bio);
    lib_.SSL_set_connect_state(ssl_.get());

    const QByteArray name = CheckedName(host);
    X509_VERIFY_PARAM* check = lib_.SSL_get0_param(ssl_.get());
    lib_.X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    bool named = false;
    if (IsIpLiteral(name)) {
        // No SNI for an address (RFC 6066, 3): the certificate must list the address itself.
        named = lib_.X509_VERIFY_PARAM_set1_ip_asc(check, name.constData()) == 1;
    } else {
        named = lib_.X509_VERIFY_PARAM_set1_host(check, name.constData(), static_cast<size_t>(name.size())) ==
                    1 &&
                SetServerName(lib_, ssl_.get(), name) == 1;
    }
    if (!named)
        throw TlsError(QStringLiteral("The host name cannot be checked: %1").arg(QString::fromLatin1(host)));
}

TlsChannel::~TlsChannel() {
    // A close-notify for the server, when the session is sound; without waiting for its answer.
    if (ssl_ && !broken_ && lib_.SSL_is_init_finished(ssl_.get()) == 1) {
        lib_.SSL_shutdown(ssl_.get());
        lib_.ERR_clear_error();
    }
}

TlsChannel::Outcome TlsChannel::Judge(int result) {
    switch (lib_.SSL_get_error(ssl_.get(), result)) {
    case SSL_ERROR_NONE:
        return Outcome::Done;
    case SSL_ERROR_WANT_READ:
        wantsWrite_ = false;
        return Outcome::WantRead;
    case SSL_ERROR_WANT_WRITE:
        wantsWrite_ = true;
        return Outcome::WantWrite;
    case SSL_ERROR_ZERO_RETURN:
        return Outcome::CleanClose;
    case SSL_ERROR_SYSCALL:
        if (lib_.ERR_peek_error() == 0) {
            broken_ = true;
            const int error = StateOf(lib_.SSL_get_rbio(ssl_.get())).error;
            if (error == 0)
                return Outcome::CutClose;
            throw SocketError(error, ErrnoMessageText(error));
        }
        break;
    default:
        break;
    }
    broken_ = true;
    if (ERR_GET_REASON(lib_.ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        lib_.ERR_clear_error();
        return Outcome::CutClose;
    }
    throw TlsError(TakeErrorQueue(lib_));
}

bool TlsChannel::WaitFor(short events, std::chrono::milliseconds wait) {
    pollfd fd{socket_.Descriptor(), events, 0};
    const int rc = ::poll(&fd, 1, wait.count() < 0 ? -1 : static_cast<int>(wait.count()));
    if (rc < 0) {
        if (errno == EINTR)
            return false;
        throw SocketError(errno, ErrnoMessageText(errno));
    }
    return rc > 0;
}

void TlsChannel::Handshake(std::chrono::milliseconds limit, std::chrono::milliseconds step,
                           const std::function<void()>& afterStep) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        lib_.ERR_clear_error();
        Outcome outcome = Outcome::Done;
        try {
            outcome = Judge(lib_.SSL_connect(ssl_.get()));
        } catch (const TlsError&) {
            const long verdict = lib_.SSL_get_verify_result(ssl_.get());
            if (verdict != X509_V_OK)
                throw TlsCertificateError(QString::fromLatin1(lib_.X509_verify_cert_error_string(verdict)));
            throw;
        }
        switch (outcome) {
        case Outcome::Done:
            if (lib_.SSL_get0_peer_certificate(ssl_.get()) == nullptr ||
                lib_.SSL_get_verify_result(ssl_.get()) != X509_V_OK) {
                broken_ = true;
                throw TlsCertificateError(QStringLiteral("no certificate"));
            }
            return;
        case Outcome::CleanClose:
        case Outcome::CutClose:
            broken_ = true;
            throw TlsError(QStringLiteral("The server closed the connection in the handshake"));
        case Outcome::WantRead:
        case Outcome::WantWrite:
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw ConnectTimeoutError();
        if (!WaitFor(outcome == Outcome::WantWrite ? POLLOUT : POLLIN, std::min(step, left)) && afterStep)
            afterStep();
    }
}

void TlsChannel::SendAll(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return;
    for (;;) {
        lib_.ERR_clear_error();
        size_t written = 0;
        // Only whole: a write that must wait is repeated with the same bytes, as OpenSSL asks.
        const int rc =
            lib_.SSL_write_ex(ssl_.get(), bytes.constData(), static_cast<size_t>(bytes.size()), &written);
        if (rc == 1)
            return;
        switch (Judge(rc)) {
        case Outcome::WantRead:
            WaitFor(POLLIN, std::chrono::milliseconds(-1));
            break;
        case Outcome::WantWrite:
            WaitFor(POLLOUT, std::chrono::milliseconds(-1));
            break;
        case Outcome::Done:
            return;
        case Outcome::CleanClose:
        case Outcome::CutClose:
            throw ConnectionClosedError();
        }
    }
}

qsizetype TlsChannel::ReceiveNow(char* into, qsizetype limit) {
    lib_.ERR_clear_error();
    size_t received = 0;
    const int rc = lib_.SSL_read_ex(ssl_.get(), into, static_cast<size_t>(limit), &received);
    if (rc == 1)
        return static_cast<qsizetype>(received);
    switch (Judge(rc)) {
    case Outcome::Done:
    case Outcome::WantRead:
    case Outcome::WantWrite:
        return -1;
    case Outcome::CleanClose:
        return 0;
    case Outcome::CutClose:
        break;
    }
    throw ConnectionClosedError();
}

int TlsChannel::PeekNow() {
    lib_.ERR_clear_error();
    char byte = 0;
    size_t received = 0;
    const int rc = lib_.SSL_peek_ex(ssl_.get(), &byte, 1, &received);
    if (rc == 1)
        return 1;
    switch (Judge(rc)) {
    case Outcome::Done:
    case Outcome::WantRead:
    case Outcome::WantWrite:
        return -1;
    case Outcome::CleanClose:
    case Outcome::CutClose:
        // Only a body that may be skipped is waited for this way: its end needs no proof.
        return 0;
    }
    return 0;
}

bool TlsChannel::WaitReadable(std::chrono::milliseconds wait) {
    // Bytes OpenSSL has already decrypted are there without the socket's say.
    if (lib_.SSL_pending(ssl_.get()) > 0)
        return true;
    return WaitFor(wantsWrite_ ? static_cast<short>(POLLIN | POLLOUT) : static_cast<short>(POLLIN),
                   std::max(wait, std::chrono::milliseconds(0)));
}
