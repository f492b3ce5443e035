/*
 * Stores, finds and removes secrets with libsecret's blocking password calls. Each operation turns
 * its key into an attribute table, makes one call with it and converts a reported GError into the
 * Error it returns. No cancellable is passed, so a call holds its thread until the secret service
 * has answered.
 */
#include "platform/keyring/Keyring.h"

#include <QByteArray>
#include <libsecret/secret.h>
#include <memory>

namespace platform {

namespace {

// The schema's name identifies Kwib's items in the keyring; it must never change, or kept
// sign-ins would be lost.
const SecretSchema* schema() {
    // The entry with the null name ends the attribute list. The names before it must match the
    // keys that ItemAttributes inserts, because libsecret checks a table against the schema.
    static const SecretSchema kwibSchema = {"jp.kwib.SignIn",
                                            SECRET_SCHEMA_NONE,
                                            {
                                                {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                                {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                                {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            },
                                            0,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr,
                                            nullptr};
    return &kwibSchema;
}

struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};

// An item's attributes as libsecret takes them; the table borrows the texts it holds.
class ItemAttributes {
public:
    explicit ItemAttributes(const KeyringKey& key)
        : service_(key.service.toUtf8())
        , account_(key.account.toUtf8())
        , table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table_, const_cast<char*>("service"), service_.data());
        g_hash_table_insert(table_, const_cast<char*>("account"), account_.data());
    }
    // The table was made without destroy functions, so this frees no texts. It runs before the
    // byte arrays are destroyed, so the table never points at freed text.
    ~ItemAttributes() { g_hash_table_unref(table_); }
    ItemAttributes(const ItemAttributes&) = delete;
    ItemAttributes& operator=(const ItemAttributes&) = delete;

    GHashTable* table() const { return table_; }

private:
    QByteArray service_;
    QByteArray account_;
    GHashTable* table_;
};

// Takes ownership of `raw` and frees it once the message is copied. Null is allowed, since a store
// can fail without setting an error; the result then has code 0 and the text for an unknown error.
Error keyringError(GError* raw) {
    const std::unique_ptr<GError, ErrorDeleter> error(raw);
    return Error{error ? error->code : 0,
                 QStringLiteral("キーリングを使えません: ") +
                     (error ? QString::fromUtf8(error->message) : QStringLiteral("不明なエラー"))};
}

} // namespace

Result<std::optional<QString>> SecretServiceKeyring::lookup(const KeyringKey& key) {
    GError* error = nullptr;
    const ItemAttributes attributes(key);
    gchar* secret = secret_password_lookupv_sync(schema(), attributes.table(), nullptr, &error);
    // Must come before the null test: a null secret means either a failure or no matching item,
    // and only the error tells them apart.
    if (error)
        return keyringError(error);
    if (!secret)
        return std::optional<QString>();
    QString value = QString::fromUtf8(secret);
    secret_password_free(secret); // overwrites the memory before freeing it
    return std::optional<QString>(std::move(value));
}

Status SecretServiceKeyring::store(const KeyringKey& key, const QString& label,
                                   const QString& secret) {
    GError* error = nullptr;
    const ItemAttributes attributes(key);
    // The temporary UTF-8 arrays last until the end of this full expression, so their pointers
    // stay valid throughout the call.
    const gboolean stored = secret_password_storev_sync(
        schema(), attributes.table(), SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(),
        secret.toUtf8().constData(), nullptr, &error);
    if (error || !stored)
        return keyringError(error);
    return success();
}

Status SecretServiceKeyring::remove(const KeyringKey& key) {
    GError* error = nullptr;
    const ItemAttributes attributes(key);
    // The result is not used because FALSE also means that nothing matched. Removing an absent
    // item therefore succeeds.
    secret_password_clearv_sync(schema(), attributes.table(), nullptr, &error);
    if (error)
        return keyringError(error);
    return success();
}

} // namespace platform
