// The libsecret functions the keyring calls, each forwarding to the library opened at its first
// use. The program does not link libsecret, whose cryptography library would otherwise load at
// every start, so these definitions are the ones its calls reach; the library's own functions
// are looked up in its handle alone. Without the library every call fails with the reason.
#include "platform/system/LazyLibrary.h"

#include <QByteArray>
#include <libsecret/secret.h>

namespace {

// The soname of the ABI that secret.h describes.
constinit platform::LazyLibrary libsecret("libsecret-1.so.0");

void setMissingLibrary(GError** error) {
    g_set_error_literal(error, g_quark_from_static_string("kwib-keyring"), 1,
                        libsecret.failureText());
}

} // namespace

extern "C" {

gchar* secret_password_lookupv_sync(const SecretSchema* schema, GHashTable* attributes,
                                    GCancellable* cancellable, GError** error) {
    static auto* const f =
        libsecret.function<decltype(secret_password_lookupv_sync)>("secret_password_lookupv_sync");
    if (f)
        return f(schema, attributes, cancellable, error);
    setMissingLibrary(error);
    return nullptr;
}

gboolean secret_password_storev_sync(const SecretSchema* schema, GHashTable* attributes,
                                     const gchar* collection, const gchar* label,
                                     const gchar* password, GCancellable* cancellable,
                                     GError** error) {
    static auto* const f =
        libsecret.function<decltype(secret_password_storev_sync)>("secret_password_storev_sync");
    if (f)
        return f(schema, attributes, collection, label, password, cancellable, error);
    setMissingLibrary(error);
    return FALSE;
}

gboolean secret_password_clearv_sync(const SecretSchema* schema, GHashTable* attributes,
                                     GCancellable* cancellable, GError** error) {
    static auto* const f =
        libsecret.function<decltype(secret_password_clearv_sync)>("secret_password_clearv_sync");
    if (f)
        return f(schema, attributes, cancellable, error);
    setMissingLibrary(error);
    return FALSE;
}

void secret_password_free(gchar* password) {
    static auto* const f =
        libsecret.function<decltype(secret_password_free)>("secret_password_free");
    if (f)
        f(password);
}

} // extern "C"
