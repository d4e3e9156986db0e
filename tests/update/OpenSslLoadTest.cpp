// The program's own way to OpenSSL. This test is linked without OpenSSL, as the program is, so the
// library and every function in it come from dlopen and dlsym alone.
#include "update/OpenSslLibrary.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

TEST(OpenSslLoadTest, EveryFunctionIsFoundInTheLibraryLoadedWhenFirstNeeded) {
    ASSERT_EQ(::dlopen(OpenSslLibrary::kSystemName, RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "OpenSSL is loaded before it is asked for";
    // Throws with the first function that is missing.
    const OpenSslFunctions& lib = OpenSslLibrary::System().Functions();
    // One call into libssl and one into the libcrypto that it brought.
    SSL_CTX* context = lib.SSL_CTX_new(lib.TLS_client_method());
    ASSERT_NE(context, nullptr);
    lib.SSL_CTX_free(context);
    EXPECT_STREQ(lib.X509_verify_cert_error_string(X509_V_ERR_CERT_HAS_EXPIRED), "certificate has expired");
}
