#pragma once

#include "platform/keyring/Keyring.h"
#include "platform/transport/OAuthProviders.h"
#include "platform/transport/OAuthSignIn.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace reportmail {

// A notice for the user, with the reason behind it.
struct SignInNotice {
    QString text;
    QString reason;
};

// The OAuth 2.0 sign-ins of this run of the program, shared by every send: access tokens in
// memory until they expire, refresh tokens in the desktop's keyring, one item per service and
// account. Without a usable keyring the refresh tokens are kept in memory for this run only,
// and the user is told so once. Never written to a file. Safe to use from any thread.
class KeptSignIns {
public:
    explicit KeptSignIns(std::shared_ptr<platform::Keyring> keyring); // null: no keyring

    // An access token good for at least another minute, or empty.
    QString accessToken(const platform::OAuthProvider& provider, const QString& account) const;
    // The kept refresh token, or empty.
    QString refreshToken(const platform::OAuthProvider& provider, const QString& account);
    // Keeps what a sign-in or a refresh gave; the notice to give when the keyring could not
    // keep it (once in the run).
    std::optional<SignInNotice> keep(const platform::OAuthProvider& provider,
                                     const QString& account, const platform::OAuthTokens& tokens);
    // The service has refused the sign-in: forget all of it.
    void forget(const platform::OAuthProvider& provider, const QString& account);
    // The server refused the access token: forget that, keep the refresh token.
    void forgetAccessToken(const platform::OAuthProvider& provider, const QString& account);

private:
    struct Entry {
        QString accessToken;
        std::chrono::system_clock::time_point expiresAt;
        QString refreshToken; // only while the keyring cannot be used
    };
    static QString entryKey(const platform::OAuthProvider& provider, const QString& account);
    bool keyringUsable() const { return keyring_ && keyringError_.isEmpty(); }

    mutable std::mutex mutex_;
    std::shared_ptr<platform::Keyring> keyring_;
    QString keyringError_; // the first failure; from then on this run's memory keeps them
    bool told_ = false;
    QHash<QString, Entry> entries_;
};

} // namespace reportmail
