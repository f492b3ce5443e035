/*
 * Turns a browser sign-in or a kept refresh token into access tokens. Both entry points first
 * insist on https endpoints, then build a form, post it with libcurl and let one shared step turn
 * the JSON answer into tokens or a failure. The browser path does more beforehand: it starts a
 * loopback listener, makes a fresh state and PKCE verifier, sends the user to the service and
 * judges each redirect that comes in. State, verifier and redirect address live only in that
 * call's locals, and the last two must reach the token request unchanged.
 */
#include "platform/transport/OAuthSignIn.h"

#include "platform/transport/CurlSupport.h"
#include "platform/transport/OAuthLoopback.h"
#include "platform/transport/OAuthPkce.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace platform {

namespace {

using Form = QList<QPair<QString, QString>>;

// Checked before a chunk is appended, so a body held in memory never exceeds 1,048,576 bytes.
constexpr qsizetype LongestTokenReply = qsizetype{1024} * 1024;
constexpr qsizetype LongestExcerpt = 300; // characters of a service's error text that are shown

// `code` is libcurl's result when the transfer failed and the HTTP status when the service
// refused; it stays 0 where the text alone tells the story.
MailFailure failure(MailErrorKind kind, const QString& text, int code = 0) {
    return MailFailure{kind, Error{code, text}};
}

// application/x-www-form-urlencoded, every byte outside the unreserved set percent-encoded: a
// "+" or "&" in a code or secret must arrive as itself.
QByteArray formEncoded(const Form& form) {
    QByteArray encoded;
    for (const auto& [name, value] : form) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return encoded;
}

// A service's own words for a refusal, fit for a message box and the send log: its printable
// characters only, runs of blanks and line breaks as one blank, and at most LongestExcerpt of
// them (whole characters, never half a surrogate pair), "…" marking a cut. The text comes from
// outside and may be of any length or hold control characters.
QString excerpt(const QString& text) {
    QString shown;
    qsizetype kept = 0;
    bool blank = false;
    // Going through UCS-4 makes an emoji one step of the loop, where UTF-16 would give two halves.
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isSpace(c)) {
            // A blank is only remembered here and written before the next printable character, so
            // leading and trailing blanks vanish and "a \n b" becomes "a b".
            blank = !shown.isEmpty();
            continue;
        }
        // Dropped without leaving a blank: a bell between "a" and "b" gives "ab".
        if (!QChar::isPrint(c))
            continue;
        // Counts the waiting blank together with the character after it. With 299 kept, one more
        // character fits (300), but a blank and a character would make 301, so the text is cut
        // before both and never ends in a blank ahead of the "…".
        if (kept + (blank ? 1 : 0) + 1 > LongestExcerpt)
            return shown + QStringLiteral("…");
        if (blank) {
            shown += QLatin1Char(' ');
            ++kept;
            blank = false;
        }
        shown += QString::fromUcs4(&c, 1);
        // Counted apart from shown.size(), which grows by two for a character outside the basic
        // plane.
        ++kept;
    }
    return shown;
}

// Compares a secret in time that does not depend on where the texts first differ, so that a
// local program trying answers cannot learn the state a character at a time.
bool sameSecret(const QByteArray& given, const QByteArray& expected) {
    // Starts at 1 for unequal lengths, so a longer text that merely begins with the expected one
    // still fails.
    unsigned char differences = given.size() == expected.size() ? 0 : 1;
    // Runs over the whole expected text whatever was given. Past the end of a shorter answer the
    // complement stands in, which gives 0xFF and keeps the index in range.
    for (qsizetype i = 0; i < expected.size(); ++i)
        differences |= static_cast<unsigned char>(
            expected[i] ^ (i < given.size() ? given[i] : static_cast<char>(~expected[i])));
    return differences == 0;
}

std::optional<MailFailure> refuseUnlessHttps(const OAuthClient& client) {
    for (const QString& endpoint :
         {client.provider.authorizationEndpoint, client.provider.tokenEndpoint}) {
        const QUrl url(endpoint, QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
            return failure(MailErrorKind::Other,
                           QStringLiteral("%1 のサインイン先 \"%2\" は https:// で始まる"
                                          "アドレスでなければなりません。")
                               .arg(client.provider.name, endpoint));
    }
    return std::nullopt;
}

// Shared by the two libcurl callbacks through their user pointers; it has to outlive
// curl_easy_perform.
struct Transfer {
    QByteArray body;
    const CancelFlag* cancel = nullptr;
    // Tells our own stop for length apart from other write errors, which libcurl reports with the
    // same code.
    bool tooLong = false;
};

size_t collect(char* data, size_t size, size_t count, void* userdata) {
    auto* transfer = static_cast<Transfer*>(userdata);
    // curl hands at most CURL_MAX_WRITE_SIZE bytes at a time: the product fits.
    const qsizetype bytes = static_cast<qsizetype>(size) * static_cast<qsizetype>(count);
    // With 1,048,000 bytes held, a chunk of 1,000 would make 1,049,000, so the chunk is refused
    // whole.
    if (transfer->body.size() + bytes > LongestTokenReply) {
        transfer->tooLong = true;
        // A count other than the one offered makes libcurl end the transfer with
        // CURLE_WRITE_ERROR.
        return 0;
    }
    transfer->body.append(data, bytes);
    return size * count;
}

// Any result but 0 makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which kindOf reports as
// Cancelled. Without a flag the transfer is never stopped from here.
int checkCancel(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<Transfer*>(userdata);
    return transfer->cancel && transfer->cancel->load() ? 1 : 0;
}

MailErrorKind kindOf(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return MailErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return MailErrorKind::Timeout;
    case CURLE_ABORTED_BY_CALLBACK:
        return MailErrorKind::Cancelled;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return MailErrorKind::Tls;
    // An answer over the length limit lands here as well, as CURLE_WRITE_ERROR.
    default:
        return MailErrorKind::Other;
    }
}

// One POST to the token endpoint; the JSON object it answered with and the HTTP status.
MailResult<std::pair<long, QJsonObject>>
postToTokenEndpoint(const OAuthClient& client, const Form& form, const CancelFlag* cancel) {
    ensureCurlInitialised();
    CURL* h = curl_easy_init();
    if (!h)
        return failure(MailErrorKind::Other,
                       QString::fromUtf8(curl_easy_strerror(CURLE_OUT_OF_MEMORY)),
                       CURLE_OUT_OF_MEMORY);
    // Frees the handle on every return below; `h` remains the plain pointer for the calls.
    const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(h, &curl_easy_cleanup);
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(
        headers, &curl_slist_free_all);

    Transfer transfer;
    transfer.cancel = cancel;
    QByteArray caBlob;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const QByteArray url = client.provider.tokenEndpoint.toUtf8();
    // libcurl does not copy POSTFIELDS, so this array must stay alive and unchanged until the
    // transfer is over.
    const QByteArray body = formEncoded(form);
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    // Keeps libcurl from using signals for timeouts, which would be unsuitable in a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Sets the lowest version accepted; newer ones may still be negotiated.
    curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    trustCaFile(h, client.caFile, caBlob);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
    // Covers the exchange from start to end, connecting included: with the default 60,000 ms the
    // two limits do not add up to 120 seconds. libcurl takes 0 as no overall limit.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(client.timeout.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(client.timeout.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // libcurl calls the progress function only when this is 0; without it cancelling would have no
    // effect.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &checkCancel);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(h);
    // HTTP error statuses do not come this way, because CURLOPT_FAILONERROR is not set. A 400 with
    // a JSON body has to get through, as its "error" member decides the kind of failure.
    if (code != CURLE_OK) {
        QString text = QString::fromUtf8(errorBuffer).trimmed();
        if (text.isEmpty())
            text = QString::fromUtf8(curl_easy_strerror(code));
        // Replaces libcurl's wording, which would speak only of a failed write.
        if (transfer.tooLong)
            text = QStringLiteral("応答が長すぎます。");
        return failure(
            kindOf(code),
            QStringLiteral("%1 のトークンを受け取れませんでした: ").arg(client.provider.name) +
                text,
            code);
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    QJsonParseError parseError{};
    const QJsonDocument json = QJsonDocument::fromJson(transfer.body, &parseError);
    // Only the status is shown: the unreadable body could contain a token.
    if (parseError.error != QJsonParseError::NoError || !json.isObject())
        return failure(MailErrorKind::Other,
                       QStringLiteral("%1 のトークンの応答を読めません（HTTP %2）。")
                           .arg(client.provider.name)
                           .arg(status));
    return std::pair{status, json.object()};
}

// The tokens of a successful answer (RFC 6749 §5.1), or the service's refusal (§5.2).
MailResult<OAuthTokens> tokensFrom(const OAuthClient& client, const QString& previousRefresh,
                                   const MailResult<std::pair<long, QJsonObject>>& posted) {
    // A transfer failure passes through with its kind and code unchanged.
    if (!posted)
        return posted.failure();
    const auto& [status, object] = posted.value();
    const QString accessToken = object.value(QStringLiteral("access_token")).toString();
    // Both are required: a 200 without a token is handled below as a refusal.
    if (status == 200 && !accessToken.isEmpty()) {
        OAuthTokens tokens;
        tokens.accessToken = accessToken;
        tokens.refreshToken = object.value(QStringLiteral("refresh_token")).toString();
        // A refresh answer may leave this out, meaning the old token still holds; losing it would
        // force a new sign-in. A first sign-in passes an empty text, so the result may be empty.
        if (tokens.refreshToken.isEmpty())
            tokens.refreshToken = previousRefresh;
        // Without expires_in the service gives no lifetime; an hour is what both services use.
        const int seconds = object.value(QStringLiteral("expires_in")).toVariant().toInt();
        // Counted from the moment the answer is read. Going through QVariant accepts 3599 both as
        // a number and as the text "3599"; a missing, zero, negative or unreadable value gives
        // 3600.
        tokens.expiresAt =
            std::chrono::system_clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 3600);
        return tokens;
    }
    // Kept uncut for the comparison with "invalid_grant" below; only the displayed copy goes
    // through excerpt.
    const QString error = object.value(QStringLiteral("error")).toString();
    const QString description =
        excerpt(object.value(QStringLiteral("error_description")).toString());
    QString text =
        QStringLiteral("%1 がサインインを受け付けませんでした（HTTP %2: %3）。")
            .arg(client.provider.name)
            .arg(status)
            .arg(error.isEmpty() ? QStringLiteral("応答にトークンがありません") : excerpt(error));
    if (!description.isEmpty())
        text += QLatin1Char(' ') + description;
    // invalid_grant: the code or refresh token is no longer good; a new sign-in is the cure.
    return failure(error == QLatin1String("invalid_grant") ? MailErrorKind::Authentication
                                                           : MailErrorKind::Other,
                   text, static_cast<int>(status));
}

// The secret is left out altogether when unset, rather than sent as an empty parameter.
void addClient(Form& form, const OAuthClient& client) {
    form.append({QStringLiteral("client_id"), client.clientId});
    if (!client.clientSecret.isEmpty())
        form.append({QStringLiteral("client_secret"), client.clientSecret});
}

// Carries only the challenge. The verifier stays in this process until the code is exchanged, so a
// code seen on its way is of no use without it.
QString signInAddress(const OAuthClient& client, const QString& redirectUri, const QString& state,
                      const QString& challenge, const QString& loginHint) {
    Form form{{QStringLiteral("response_type"), QStringLiteral("code")},
              {QStringLiteral("client_id"), client.clientId},
              {QStringLiteral("redirect_uri"), redirectUri},
              {QStringLiteral("scope"), client.provider.scope},
              {QStringLiteral("state"), state},
              {QStringLiteral("code_challenge"), challenge},
              {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}};
    if (!loginHint.isEmpty())
        form.append({QStringLiteral("login_hint"), loginHint});
    form.append(client.provider.extraAuthorizationParameters);
    const QString& endpoint = client.provider.authorizationEndpoint;
    // An endpoint that already has a query is extended: one ending in "?p=1" continues with
    // "&response_type=code".
    return endpoint + (endpoint.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) +
           QString::fromLatin1(formEncoded(form));
}

} // namespace

// Blocks the calling thread through the wait for the browser and the token exchange after it.
MailResult<OAuthTokens> signInWithBrowser(const OAuthClient& client, const QString& loginHint,
                                          const OAuthSignInWait& wait) {
    if (auto refused = refuseUnlessHttps(client))
        return *refused;
    // Must listen before the browser opens, since the redirect address contains the port the
    // system picked.
    OAuthLoopbackListener listener;
    QString listenError;
    if (!listener.listen(listenError))
        return failure(MailErrorKind::Other, listenError);

    // Verifier and state are new for each sign-in, so an answer to an earlier attempt does not
    // match this one.
    const QString verifier = QString::fromLatin1(randomUrlSafeText(32));
    const QString state = QString::fromLatin1(randomUrlSafeText(16));
    const QString challenge = QString::fromLatin1(pkceS256Challenge(verifier.toLatin1()));
    // Taken now: the listener stops listening once the redirect has come.
    const QString redirectUri = listener.redirectUri();
    // Needs a callable `openBrowser`: calling an empty std::function throws.
    wait.openBrowser(signInAddress(client, redirectUri, state, challenge, loginHint));

    // The order matters: state is checked first, so a request without it can neither end the wait
    // with a made-up "error" nor hand in a code.
    const auto judge = [&](const QUrlQuery& query) {
        // Fully decoded, so "%2F" in a code becomes "/" here and formEncoded encodes it exactly
        // once for the token request.
        const auto value = [&](const char* name) {
            return query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
        };
        // RFC 6749 §10.12: an answer without our state may be forged; nothing of it is used,
        // and it does not end the wait either: any local program can send one, and the
        // browser's own answer may still be on its way.
        if (!sameSecret(value("state").toUtf8(), state.toUtf8()))
            return RedirectVerdict::notOurs(
                QStringLiteral("サインインの応答が正しくありません（state が一致しません）。"));
        if (!value("error").isEmpty())
            return RedirectVerdict::refused(
                QStringLiteral("%1 でのサインインができませんでした: %2 %3")
                    .arg(client.provider.name, excerpt(value("error")),
                         excerpt(value("error_description")))
                    .trimmed());
        if (value("code").isEmpty())
            return RedirectVerdict::refused(
                QStringLiteral("サインインの応答に認可コードがありません。"));
        return RedirectVerdict::taken();
    };
    const auto redirect = listener.waitForRedirect(judge, wait.cancelled, wait.timeLimit);
    if (!redirect)
        return redirect.failure();

    // The service compares redirect_uri with the one from the sign-in address and hashes
    // code_verifier to check it against the challenge, so both must be the very texts used above.
    Form form{{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
              {QStringLiteral("code"),
               redirect.value().queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded)},
              {QStringLiteral("redirect_uri"), redirectUri},
              {QStringLiteral("code_verifier"), verifier}};
    addClient(form, client);
    // No cancel flag is passed: `wait.cancelled` applies up to the redirect, and from here
    // client.timeout bounds the exchange.
    return tokensFrom(client, QString(), postToTokenEndpoint(client, form, nullptr));
}

MailResult<OAuthTokens> refreshAccessToken(const OAuthClient& client, const QString& refreshToken,
                                           const CancelFlag* cancel) {
    if (auto refused = refuseUnlessHttps(client))
        return *refused;
    Form form{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
              {QStringLiteral("refresh_token"), refreshToken},
              {QStringLiteral("scope"), client.provider.scope}};
    addClient(form, client);
    // Hands over the old refresh token as the fallback, so a success without a new one still
    // returns a token to keep.
    return tokensFrom(client, refreshToken, postToTokenEndpoint(client, form, cancel));
}

} // namespace platform
