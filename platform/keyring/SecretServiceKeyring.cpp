#include "platform/keyring/Keyring.h"

#include <libsecret/secret.h>
#include <memory>

namespace platform {

namespace {

// The schema's name identifies Kwib's items in the keyring; it must never change, or kept
// sign-ins would be lost.
const SecretSchema* schema() {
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

Error keyringError(GError* raw) {
    const std::unique_ptr<GError, ErrorDeleter> error(raw);
    return Error{error ? error->code : 0,
                 QStringLiteral("キーリングを使えません: ") +
                     (error ? QString::fromUtf8(error->message) : QStringLiteral("不明なエラー"))};
}

} // namespace

Result<std::optional<QString>> SecretServiceKeyring::lookup(const KeyringKey& key) {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service",
                                                key.service.toUtf8().constData(), "account",
                                                key.account.toUtf8().constData(), nullptr);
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
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, label.toUtf8().constData(),
        secret.toUtf8().constData(), nullptr, &error, "service", key.service.toUtf8().constData(),
        "account", key.account.toUtf8().constData(), nullptr);
    if (error || !stored)
        return keyringError(error);
    return success();
}

Status SecretServiceKeyring::remove(const KeyringKey& key) {
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service",
                               key.service.toUtf8().constData(), "account",
                               key.account.toUtf8().constData(), nullptr);
    if (error)
        return keyringError(error);
    return success();
}

} // namespace platform
