#pragma once

#include "platform/transport/OAuthProviders.h"

#include <QString>
#include <chrono>

namespace reportmail {

// Transports and their settings, handed in so tests can point them at servers of their own.
struct SendEnvironment {
    QString caFile; // KWIB_CA_FILE: trusted besides the system's store
    QString sendmailProgram = QStringLiteral("/usr/sbin/sendmail"); // KWIB_SENDMAIL
    // KWIB_MAIL_COMPOSER: the desktop's composer.
    QString composerProgram = QStringLiteral("xdg-email");
    QString programFiles; // the environment variable "programfiles"
    // KWIB_MAIL_FROM: the sender of a report handed to the sendmail program (its From header,
    // envelope sender and read-receipt address). Unset, it is the login name at the host's
    // name, the address the local mail system gives the user by default.
    QString senderAddress;
    std::chrono::milliseconds connectTimeout{60'000};
    // The longest silence of a send, the same as the connection timeout: a server or a
    // sendmail program that takes no byte and says nothing for this long has stopped.
    std::chrono::milliseconds deadline{60'000};
    // The applications registered with the services whose accounts sign in with OAuth 2.0
    // (KWIB_OAUTH_MICROSOFT_*, KWIB_OAUTH_GOOGLE_*), and how long a browser sign-in may take.
    platform::OAuthClientSettings microsoftOAuth;
    platform::OAuthClientSettings googleOAuth;
    std::chrono::milliseconds signInTimeLimit{300'000};
};

} // namespace reportmail
