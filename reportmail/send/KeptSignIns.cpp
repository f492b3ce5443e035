/*
 * Holds access tokens in entries_ and refresh tokens in the keyring, or in entries_ too once the
 * keyring is out of use. keyringError_ is the switch: a missing keyring or a failed lookup or
 * store sets it, and nothing clears it. The public methods hold mutex_ throughout, keyring calls
 * included, so they must not call one another, and a slow keyring makes other threads wait.
 */
#include "reportmail/send/KeptSignIns.h"

namespace reportmail {

namespace {

// A token that runs out in the middle of a send is as good as gone.
constexpr std::chrono::seconds ExpiryMargin{60};

platform::KeyringKey keyringKey(const platform::OAuthProvider& provider, const QString& account) {
    return {provider.keyName, account};
}

} // namespace

KeptSignIns::KeptSignIns(std::shared_ptr<platform::Keyring> keyring)
    : keyring_(std::move(keyring)) {
    // Besides marking the keyring unusable, this text becomes the reason in the notice that keep()
    // returns.
    if (!keyring_)
        keyringError_ = QStringLiteral("キーリングがありません。");
}

// The line break keeps pairs apart that would otherwise join to the same text, such as "ab" with
// "c" and "a" with "bc".
QString KeptSignIns::entryKey(const platform::OAuthProvider& provider, const QString& account) {
    return provider.keyName + QLatin1Char('\n') + account;
}

QString KeptSignIns::accessToken(const platform::OAuthProvider& provider,
                                 const QString& account) const {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.constFind(entryKey(provider, account));
    // A token that expires at 12:00:00 is handed out until just before 11:59:00 and counts as gone
    // from then on.
    if (found == entries_.constEnd() || found->accessToken.isEmpty() ||
        found->expiresAt - ExpiryMargin <= std::chrono::system_clock::now())
        return {};
    return found->accessToken;
}

QString KeptSignIns::refreshToken(const platform::OAuthProvider& provider, const QString& account) {
    const std::lock_guard lock(mutex_);
    const Entry entry = entries_.value(entryKey(provider, account));
    // A refresh token in memory comes first: it is there because the keyring could not take it, so
    // an item still in the keyring may be older.
    if (!entry.refreshToken.isEmpty() || !keyringUsable())
        return entry.refreshToken;
    const auto kept = keyring_->lookup(keyringKey(provider, account));
    // A failed lookup puts the keyring out of use for the run. A lookup that works but finds no
    // item is no failure: it gives an empty text and the keyring stays in use.
    if (!kept) {
        keyringError_ = kept.error().message;
        return {};
    }
    return kept.value().value_or(QString());
}

std::optional<SignInNotice> KeptSignIns::keep(const platform::OAuthProvider& provider,
                                              const QString& account,
                                              const platform::OAuthTokens& tokens) {
    const std::lock_guard lock(mutex_);
    Entry& entry = entries_[entryKey(provider, account)];
    entry.accessToken = tokens.accessToken;
    entry.expiresAt = tokens.expiresAt;
    // A refresh may bring no new refresh token. The one already kept then stays, instead of being
    // overwritten with an empty text.
    if (tokens.refreshToken.isEmpty())
        return std::nullopt;
    if (keyringUsable()) {
        const platform::Status stored = keyring_->store(
            keyringKey(provider, account),
            QStringLiteral("Kwib: %1 アカウント %2 のサインイン").arg(provider.name, account),
            tokens.refreshToken);
        if (stored)
            return std::nullopt;
        keyringError_ = stored.error().message;
    }
    // Reached when the keyring was already out of use or the store above has just failed.
    entry.refreshToken = tokens.refreshToken;
    // exchange sets told_ and returns its old value, so the first call to get here goes on to the
    // notice and later ones, for whichever account, return nothing.
    if (std::exchange(told_, true))
        return std::nullopt;
    return SignInNotice{QStringLiteral("キーリング（Secret Service）を使えないため、サインインは "
                                       "Kwib を終了するまでの間だけ保たれます。次に Kwib を"
                                       "起動したときは、もう一度サインインが必要です。"),
                        keyringError_};
}

// A failed removal is not recorded in keyringError_, so the keyring stays in use for the next
// keep().
void KeptSignIns::forget(const platform::OAuthProvider& provider, const QString& account) {
    const std::lock_guard lock(mutex_);
    entries_.remove(entryKey(provider, account));
    // A refresh token the service refuses is worth nothing; a keyring that cannot remove it
    // now gets the new one written over it after the next sign-in.
    if (keyringUsable())
        (void)keyring_->remove(keyringKey(provider, account));
}

void KeptSignIns::forgetAccessToken(const platform::OAuthProvider& provider,
                                    const QString& account) {
    const std::lock_guard lock(mutex_);
    // find, unlike operator[], adds no entry for an unknown account. Clearing the token is enough,
    // since accessToken() treats an empty one as missing.
    const auto found = entries_.find(entryKey(provider, account));
    if (found != entries_.end())
        found->accessToken.clear();
}

} // namespace reportmail
