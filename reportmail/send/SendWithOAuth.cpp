/*
 * Sends a message over SMTP with a bearer token in place of a password, and gets that token with
 * as little trouble to the user as possible. sendWithOAuth checks the client registration and the
 * session's sign-in store first, then asks a TokenSource for the kept access token, or for a fresh
 * one when none is kept. The fresh path tries the refresh token and falls back to the browser. New
 * tokens go into the KeptSignIns store that the session points to, so a later send can start from
 * them.
 */
#include "reportmail/send/SendWithOAuth.h"

#include "reportmail/send/KeptSignIns.h"

namespace reportmail {

namespace {

using platform::MailErrorKind;
using platform::MailFailure;

MailFailure failure(MailErrorKind kind, const QString& text) {
    return MailFailure{kind, platform::Error{0, text}};
}

// An id other than Microsoft gets the Google settings, so a further provider needs its own branch
// here. The result refers into `environment`, which must outlive it.
const platform::OAuthClientSettings& clientSettings(platform::OAuthProviderId id,
                                                    const SendEnvironment& environment) {
    return id == platform::OAuthProviderId::Microsoft ? environment.microsoftOAuth
                                                      : environment.googleOAuth;
}

// Gets and renews the token of one account with one provider. The constructor dereferences
// session.signIns(), so the caller must have checked that it is not null. The session and the
// store are held by reference and must outlive this object.
class TokenSource {
public:
    TokenSource(platform::OAuthClient client, QString account, SendSession& session)
        : client_(std::move(client))
        , account_(std::move(account))
        , session_(session)
        , signIns_(*session.signIns()) {}

    // A token kept from earlier in this run, if one is still good.
    QString kept() const { return signIns_.accessToken(client_.provider, account_); }

    // A new token: refreshed with the kept refresh token, or from a new sign-in.
    platform::MailResult<QString> fresh() {
        // This also runs after the server refused the kept token, so that token is dropped first.
        // Otherwise kept() could hand it out again if the renewal below fails.
        signIns_.forgetAccessToken(client_.provider, account_);
        const QString refreshToken = signIns_.refreshToken(client_.provider, account_);
        if (!refreshToken.isEmpty()) {
            const auto refreshed =
                platform::refreshAccessToken(client_, refreshToken, session_.cancel());
            if (refreshed)
                return keep(refreshed.value());
            // Only an authentication failure means that the refresh token itself was refused. A
            // failure of another kind is returned as it is: the refresh token stays in the store
            // for a later try, and the user is not sent to the browser for nothing.
            if (refreshed.kind() != MailErrorKind::Authentication)
                return refreshed.failure();
            // Revoked, expired or the password changed: only a new sign-in helps.
            signIns_.forget(client_.provider, account_);
            session_.log(QStringLiteral("%1 アカウント %2 のサインインが無効になったため、もう一度"
                                        "サインインします: ")
                             .arg(client_.provider.name, account_) +
                         refreshed.error().message);
        }
        return signIn();
    }

private:
    platform::MailResult<QString> signIn() {
        SignInPrompt* prompt = session_.signInPrompt();
        if (!prompt)
            return failure(MailErrorKind::Other,
                           QStringLiteral("ブラウザーでサインインできないため、送信できません。"));
        // Rounds up, so that the text never promises less than the real limit: 90,000 ms gives
        // 149,999 / 60,000 = 2 minutes, and exactly 120,000 ms also gives 2.
        const qint64 minutes = (session_.environment().signInTimeLimit.count() + 59'999) / 60'000;
        const QString& name = client_.provider.name;
        platform::OAuthSignInWait wait;
        // Captures locals of signIn() by reference, so it may only be called while
        // signInWithBrowser() is running.
        wait.openBrowser = [&](const QString& url) {
            session_.log(
                QStringLiteral("%1 アカウント %2 のサインインを始めます。").arg(name, account_));
            prompt->begin(
                QStringLiteral("%1 アカウント %2 へのサインインが必要です。OK を押すとブラウザーが"
                               "開きますので、サインインしてください。")
                    .arg(name, account_),
                QStringLiteral("ブラウザーで %1 アカウント %2 にサインインしてください。"
                               "サインインが終わるとメールを送信します（%3 分まで待ちます）。")
                    .arg(name, account_)
                    .arg(minutes),
                url);
        };
        const std::atomic<bool>* cancel = session_.cancel();
        // Either the prompt's own cancel or the session's flag ends the wait. The session may have
        // no flag, hence the null test.
        wait.cancelled = [prompt, cancel] { return prompt->cancelled() || (cancel && *cancel); };
        wait.timeLimit = session_.environment().signInTimeLimit;
        const auto signedIn = platform::signInWithBrowser(client_, account_, wait);
        // Ended before the result is looked at, so the prompt also closes after a failed or
        // cancelled sign-in.
        prompt->end();
        if (!signedIn)
            return signedIn.failure();
        session_.log(QStringLiteral("%1 アカウント %2 にサインインしました。").arg(name, account_));
        return keep(signedIn.value());
    }

    // A notice from the store does not stop the send. The user is told, and the access token is
    // still returned and used for this message.
    QString keep(const platform::OAuthTokens& tokens) {
        if (const auto notice = signIns_.keep(client_.provider, account_, tokens)) {
            session_.log(notice->text + QLatin1Char(' ') + notice->reason);
            session_.tell(notice->text, notice->reason);
        }
        return tokens.accessToken;
    }

    platform::OAuthClient client_;
    QString account_;
    SendSession& session_;
    KeptSignIns& signIns_;
};

} // namespace

std::optional<platform::OAuthProviderId> oauthProviderForLine(const WebMailParameters& line,
                                                              const ProviderRoute* route) {
    if (!route)
        return platform::oauthProviderForSmtpHost(line.SmtpHost);
    // The numbers are the `order` values of providerRoutes(), so the two must change together.
    // Routes 3 and 5 have no OAuth provider here and give nothing.
    switch (route->order) {
    case 1: // Hotmail
    case 2: // Windows Live, Outlook
        return platform::OAuthProviderId::Microsoft;
    case 4:
        return platform::OAuthProviderId::Google;
    default:
        return std::nullopt;
    }
}

platform::MailStatus sendWithOAuth(platform::OAuthProviderId providerId,
                                   platform::SmtpSettings settings, const WebMailParameters& line,
                                   const platform::MailEnvelope& envelope,
                                   const platform::MailMessageSource& message,
                                   SendSession& session) {
    const SendEnvironment& environment = session.environment();
    const platform::OAuthClientSettings& registered = clientSettings(providerId, environment);
    const platform::OAuthProvider& provider = platform::oauthProvider(providerId);
    // Both checks come before any token request, so a missing registration is reported without
    // opening a browser.
    if (registered.clientId.isEmpty())
        return failure(MailErrorKind::Other,
                       QStringLiteral("%1 アカウントにサインインするためのアプリケーション登録が"
                                      "設定されていません。環境変数 %2 に、%1 に登録した"
                                      "アプリケーションのクライアント ID を設定してください。")
                           .arg(provider.name, provider.clientIdSetting));
    if (!session.signIns())
        return failure(MailErrorKind::Other,
                       QStringLiteral("サインインを保てないため、送信できません。"));

    platform::OAuthClient client;
    client.provider = platform::withOverrides(provider, registered);
    client.clientId = registered.clientId;
    client.clientSecret = registered.clientSecret;
    client.caFile = environment.caFile;
    client.timeout = environment.connectTimeout;
    TokenSource tokens(client, line.Account, session);

    QString token = tokens.kept();
    // Remembers where the token came from, because that decides below whether a refusal is worth a
    // second attempt.
    const bool keptToken = !token.isEmpty();
    if (!keptToken) {
        const auto fresh = tokens.fresh();
        if (!fresh)
            return fresh.failure();
        token = fresh.value();
    }
    settings.user = line.Account;
    // `settings` is this function's own copy. The password is emptied so that the token is the
    // only credential handed to the transport.
    settings.password.clear();
    settings.bearerToken = token;
    auto sent = platform::sendSmtp(settings, envelope, message, session.cancel());
    // A second attempt needs an authentication failure and a kept token. A token obtained moments
    // ago would gain nothing from another renewal, so its refusal is final.
    if (sent || sent.kind() != MailErrorKind::Authentication || !keptToken)
        return sent;
    // The service may end a token before its time (a password change, a sign-out elsewhere).
    const auto fresh = tokens.fresh();
    if (!fresh)
        return fresh.failure();
    // The same envelope and message are handed over again, so the message source must be able to
    // produce its content a second time.
    settings.bearerToken = fresh.value();
    return platform::sendSmtp(settings, envelope, message, session.cancel());
}

} // namespace reportmail
