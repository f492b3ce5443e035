#pragma once

#include "platform/transport/SmtpClient.h"
#include "reportmail/send/SendSession.h"
#include "reportmail/send/WebMailLine.h"

#include <optional>

namespace reportmail {

// The service an OAUTH2 line signs in with: Microsoft for the Hotmail, Live and Outlook
// routes, Google for the Gmail route, and for a line of no listed service the one whose
// submission server the line names. Nothing for any other line.
std::optional<platform::OAuthProviderId> oauthProviderForLine(const WebMailParameters& line,
                                                              const ProviderRoute* route);

// Sends the message with AUTH XOAUTH2 for the line's account. The access token comes from the
// run's kept sign-ins, else from the kept refresh token, else from a sign-in in the browser
// (the user told first, a wait with a Cancel button and a time limit). A token the server
// refuses is refreshed once; a refusal after that ends the send with the server's reason. A
// refresh token that the service no longer honours leads to a new sign-in.
platform::MailStatus sendWithOAuth(platform::OAuthProviderId providerId,
                                   platform::SmtpSettings settings, const WebMailParameters& line,
                                   const platform::MailEnvelope& envelope,
                                   const platform::MailMessageSource& message,
                                   SendSession& session);

} // namespace reportmail
