#include "platform/transport/OAuthProviders.h"

namespace platform {

namespace {

// Microsoft identity platform v2.0, the "common" authority: both personal accounts
// (Outlook.com, Hotmail, Live) and work or school accounts sign in there. SMTP submission needs
// the Outlook resource's SMTP.Send permission; offline_access brings the refresh token.
OAuthProvider microsoft() {
    OAuthProvider provider;
    provider.id = OAuthProviderId::Microsoft;
    provider.name = QStringLiteral("Microsoft");
    provider.keyName = QStringLiteral("microsoft");
    provider.authorizationEndpoint =
        QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize");
    provider.tokenEndpoint =
        QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token");
    provider.scope = QStringLiteral("https://outlook.office.com/SMTP.Send offline_access");
    provider.smtpHosts = {QStringLiteral("smtp-mail.outlook.com"),
                          QStringLiteral("smtp.office365.com"), QStringLiteral("smtp.live.com")};
    provider.clientIdSetting = QStringLiteral("KWIB_OAUTH_MICROSOFT_CLIENT_ID");
    return provider;
}

// Google's OAuth 2.0 for installed applications; SMTP needs the full mail scope, and a refresh
// token comes only with access_type=offline.
OAuthProvider google() {
    OAuthProvider provider;
    provider.id = OAuthProviderId::Google;
    provider.name = QStringLiteral("Google");
    provider.keyName = QStringLiteral("google");
    provider.authorizationEndpoint = QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth");
    provider.tokenEndpoint = QStringLiteral("https://oauth2.googleapis.com/token");
    provider.scope = QStringLiteral("https://mail.google.com/");
    provider.smtpHosts = {QStringLiteral("smtp.gmail.com")};
    provider.extraAuthorizationParameters = {
        {QStringLiteral("access_type"), QStringLiteral("offline")}};
    provider.clientIdSetting = QStringLiteral("KWIB_OAUTH_GOOGLE_CLIENT_ID");
    provider.clientSecretSetting = QStringLiteral("KWIB_OAUTH_GOOGLE_CLIENT_SECRET");
    return provider;
}

} // namespace

const OAuthProvider& oauthProvider(OAuthProviderId id) {
    static const OAuthProvider providers[] = {microsoft(), google()};
    return providers[id == OAuthProviderId::Microsoft ? 0 : 1];
}

std::optional<OAuthProviderId> oauthProviderForSmtpHost(const QString& host) {
    for (const OAuthProviderId id : {OAuthProviderId::Microsoft, OAuthProviderId::Google}) {
        if (oauthProvider(id).smtpHosts.contains(host, Qt::CaseInsensitive))
            return id;
    }
    return std::nullopt;
}

OAuthProvider withOverrides(OAuthProvider provider, const OAuthClientSettings& settings) {
    if (!settings.authorizationEndpoint.isEmpty())
        provider.authorizationEndpoint = settings.authorizationEndpoint;
    if (!settings.tokenEndpoint.isEmpty())
        provider.tokenEndpoint = settings.tokenEndpoint;
    return provider;
}

} // namespace platform
