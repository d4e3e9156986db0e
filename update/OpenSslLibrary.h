#pragma once

#include <QString>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <memory>

// Every OpenSSL function the TLS client calls, by the name OpenSSL exports it under. OpenSSL's macros
// (SSL_set_tlsext_host_name, BIO_set_retry_read and the like) expand to calls of others, so those
// others are the ones listed.
#define PELNAVI_OPENSSL_FUNCTIONS(F)                                                                         \
    F(BIO_clear_flags)                                                                                       \
    F(BIO_free)                                                                                              \
    F(BIO_get_data)                                                                                          \
    F(BIO_get_new_index)                                                                                     \
    F(BIO_meth_new)                                                                                          \
    F(BIO_meth_set_ctrl)                                                                                     \
    F(BIO_meth_set_destroy)                                                                                  \
    F(BIO_meth_set_read)                                                                                     \
    F(BIO_meth_set_write)                                                                                    \
    F(BIO_new)                                                                                               \
    F(BIO_set_data)                                                                                          \
    F(BIO_set_flags)                                                                                         \
    F(BIO_set_init)                                                                                          \
    F(BIO_test_flags)                                                                                        \
    F(ERR_clear_error)                                                                                       \
    F(ERR_error_string_n)                                                                                    \
    F(ERR_get_error)                                                                                         \
    F(ERR_peek_error)                                                                                        \
    F(SSL_CTX_ctrl)                                                                                          \
    F(SSL_CTX_free)                                                                                          \
    F(SSL_CTX_load_verify_dir)                                                                               \
    F(SSL_CTX_load_verify_file)                                                                              \
    F(SSL_CTX_new)                                                                                           \
    F(SSL_CTX_set_default_read_buffer_len)                                                                   \
    F(SSL_CTX_set_default_verify_paths)                                                                      \
    F(SSL_CTX_set_verify)                                                                                    \
    F(SSL_connect)                                                                                           \
    F(SSL_ctrl)                                                                                              \
    F(SSL_free)                                                                                              \
    F(SSL_get0_param)                                                                                        \
    F(SSL_get0_peer_certificate)                                                                             \
    F(SSL_get_error)                                                                                         \
    F(SSL_get_rbio)                                                                                          \
    F(SSL_get_verify_result)                                                                                 \
    F(SSL_is_init_finished)                                                                                  \
    F(SSL_new)                                                                                               \
    F(SSL_peek_ex)                                                                                           \
    F(SSL_pending)                                                                                           \
    F(SSL_read_ex)                                                                                           \
    F(SSL_set_bio)                                                                                           \
    F(SSL_set_connect_state)                                                                                 \
    F(SSL_shutdown)                                                                                          \
    F(SSL_write_ex)                                                                                          \
    F(TLS_client_method)                                                                                     \
    F(X509_VERIFY_PARAM_set1_host)                                                                           \
    F(X509_VERIFY_PARAM_set1_ip_asc)                                                                         \
    F(X509_VERIFY_PARAM_set_hostflags)                                                                       \
    F(X509_verify_cert_error_string)

// The functions of one loaded library: call them as lib.SSL_new(...).
struct OpenSslFunctions {
// A member's name cannot stand in parentheses.
#define PELNAVI_OPENSSL_POINTER(name) decltype(&::name) name = nullptr; // NOLINT(bugprone-macro-parentheses)
    PELNAVI_OPENSSL_FUNCTIONS(PELNAVI_OPENSSL_POINTER)
#undef PELNAVI_OPENSSL_POINTER
};

// libssl and the libcrypto it brings, loaded at run time: linked, the two cost every start of the
// program some milliseconds and page faults, though only an https update needs them.
class OpenSslLibrary final {
public:
    static constexpr const char* kSystemName = "libssl.so.3";

    // Loads the library and resolves every function. Never throws: a failure is kept, and Functions
    // reports it. A library once loaded stays in the process, so its functions never dangle.
    explicit OpenSslLibrary(const char* name);

    // The system's libssl.so.3, loaded by the first call from any thread.
    static const OpenSslLibrary& System();

    // Throws TlsError ("could not load <name>: <reason>") when the library or a function is missing.
    const OpenSslFunctions& Functions() const;

private:
    struct Unload {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, Unload> handle_;
    OpenSslFunctions functions_;
    QString problem_;
};
