#pragma once

#include "platform/system/Result.h"

#include <QString>
#include <optional>

namespace platform {

// One kept secret: which service it is for and whose it is.
struct KeyringKey {
    QString service; // e.g. "microsoft"
    QString account; // the mail account
};

// Secrets kept for the user by the desktop, never in a file of ours. Errors say why in words;
// any error means the keyring cannot be used now (none on the bus, locked, refused).
class Keyring {
public:
    virtual ~Keyring() = default;
    virtual Result<std::optional<QString>> lookup(const KeyringKey& key) = 0;
    virtual Status store(const KeyringKey& key, const QString& label, const QString& secret) = 0;
    virtual Status remove(const KeyringKey& key) = 0;
};

// The desktop's keyring through the Secret Service API (libsecret), items of Kwib's own schema
// with the service and account as attributes. Safe to use from any one thread at a time.
class SecretServiceKeyring final : public Keyring {
public:
    Result<std::optional<QString>> lookup(const KeyringKey& key) override;
    Status store(const KeyringKey& key, const QString& label, const QString& secret) override;
    Status remove(const KeyringKey& key) override;
};

} // namespace platform
