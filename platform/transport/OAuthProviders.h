#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// The services whose mail accounts sign in with OAuth 2.0 instead of a password.
enum class OAuthProviderId { Microsoft, Google };

// What the program needs to know of one service: where its user signs in, where codes become
// tokens, and what access a mail program asks for.
struct OAuthProvider {
    OAuthProviderId id = OAuthProviderId::Microsoft;
    QString name;                  // as the user knows it: "Microsoft", "Google"
    QString keyName;               // short and stable, for the keyring: "microsoft", "google"
    QString authorizationEndpoint; // opened in the browser
    QString tokenEndpoint;         // code and refresh token exchanged here
    QString scope;
    // Further parameters of the sign-in address that the service needs to hand out a
    // refresh token.
    QList<QPair<QString, QString>> extraAuthorizationParameters;
    QStringList smtpHosts;       // the service's submission servers
    QString clientIdSetting;     // the setting that names the registered application
    QString clientSecretSetting; // empty: the service issues no secret to installed programs
};

const OAuthProvider& oauthProvider(OAuthProviderId id);
// The service whose submission server `host` is (letter case ignored), if any.
std::optional<OAuthProviderId> oauthProviderForSmtpHost(const QString& host);

// A desk (or whoever hands Kwib out) registers the application with each service: the client
// ID (and Google's client secret, which Google does not treat as secret for installed
// programs) come from settings, as may other endpoints (a test server, a tenant's authority).
struct OAuthClientSettings {
    QString clientId; // empty: not registered, no sign-in possible
    QString clientSecret;
    QString authorizationEndpoint; // empty: the table's
    QString tokenEndpoint;         // empty: the table's
};

// The provider with the endpoints that the settings override.
OAuthProvider withOverrides(OAuthProvider provider, const OAuthClientSettings& settings);

} // namespace platform
