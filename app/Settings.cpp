#include "app/Settings.h"

#include "platform/system/AccountName.h"
#include "platform/system/ComputerName.h"

namespace app {

namespace {

// An unset or empty variable gives the fallback.
QString setting(const char* variable, const QString& fallback = QString()) {
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? fallback : value;
}

// The login name at the host's name: the address the local mail system gives the user.
QString defaultSenderAddress() {
    QString login = qEnvironmentVariable("USER");
    if (login.isEmpty())
        login = qEnvironmentVariable("LOGNAME");
    if (login.isEmpty())
        login = platform::accountName();
    return login + QLatin1Char('@') +
           QString::fromLocal8Bit(platform::systemHostName().value_or(QByteArray()));
}

// KWIB_OAUTH_<SERVICE>_CLIENT_ID, _CLIENT_SECRET, _AUTHORIZATION_ENDPOINT, _TOKEN_ENDPOINT.
platform::OAuthClientSettings oauthClient(const char* service) {
    const auto read = [service](const char* name) {
        const QByteArray variable = QByteArray("KWIB_OAUTH_") + service + '_' + name;
        return setting(variable.constData());
    };
    return {read("CLIENT_ID"), read("CLIENT_SECRET"), read("AUTHORIZATION_ENDPOINT"),
            read("TOKEN_ENDPOINT")};
}

} // namespace

Settings readSettings(const QString& startFolder) {
    Settings settings;
    knowledge::StoreSettings& store = settings.store;
    store.folder = startFolder;
    store.password = setting("KWIB_DATABASE_PASSWORD", QStringLiteral("30417265"));
    store.serverConnection = setting("KWIB_DATABASE_URL");
    // 1: the search matches as the statement does, blind to ASCII case only.
    if (qEnvironmentVariable("KWIB_SEARCH_EXACT") == QLatin1String("1"))
        store.matching = knowledge::SearchMatching::Exact;

    reportmail::SendEnvironment& send = settings.send;
    send.caFile = setting("KWIB_CA_FILE");
    send.sendmailProgram = setting("KWIB_SENDMAIL", send.sendmailProgram);
    send.composerProgram = setting("KWIB_MAIL_COMPOSER", send.composerProgram);
    send.senderAddress = setting("KWIB_MAIL_FROM", defaultSenderAddress());
    send.programFiles = qEnvironmentVariable("programfiles");
    send.microsoftOAuth = oauthClient("MICROSOFT");
    send.googleOAuth = oauthClient("GOOGLE");
    return settings;
}

} // namespace app
