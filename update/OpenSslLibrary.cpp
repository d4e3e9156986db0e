#include "update/OpenSslLibrary.h"

#include "update/HttpErrors.h"

#include <dlfcn.h>

namespace {

QString LastLoadError() {
    const char* reason = ::dlerror();
    return reason != nullptr ? QString::fromLocal8Bit(reason) : QStringLiteral("no reason given");
}

} // namespace

void OpenSslLibrary::Unload::operator()(void* handle) const {
    ::dlclose(handle);
}

OpenSslLibrary::OpenSslLibrary(const char* name) {
    // RTLD_NODELETE: the socket BIO's method, and OpenSSL's own clean-up at exit, outlive this handle.
    handle_.reset(::dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    // A handle's lookups take in the libraries it brought, so libcrypto's functions are found too.
    // The first function missing stops the lookups, so that dlerror names it.
    bool whole = handle_ != nullptr;
#define PELNAVI_OPENSSL_RESOLVE(function)                                                                    \
    whole = whole && (functions_.function = reinterpret_cast<decltype(functions_.function)>(                 \
                          ::dlsym(handle_.get(), #function))) != nullptr;
    PELNAVI_OPENSSL_FUNCTIONS(PELNAVI_OPENSSL_RESOLVE)
#undef PELNAVI_OPENSSL_RESOLVE
    if (!whole) {
        problem_ = QStringLiteral("could not load %1: %2").arg(QString::fromLocal8Bit(name), LastLoadError());
        handle_.reset();
    }
}

const OpenSslLibrary& OpenSslLibrary::System() {
    static const OpenSslLibrary library(kSystemName);
    return library;
}

const OpenSslFunctions& OpenSslLibrary::Functions() const {
    if (!handle_)
        throw TlsError(problem_);
    return functions_;
}
