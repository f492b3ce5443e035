#pragma once

#include "platform/system/Result.h"

#include <QString>

namespace reportmail {

// When a server has refused a password login because the service no longer takes passwords
// (Microsoft's "535 5.7.139 ... basic authentication is disabled" and "550 5.7.30 Basic
// authentication is not supported for Client Submission"), a Japanese sentence that says the
// account needs OAuth 2.0 sign-in and how to write the line; empty for any other failure.
QString passwordLoginRefusedAdvice(const platform::Error& error);

// `errorText` with that advice in front of it when it applies.
QString withPasswordLoginAdvice(const QString& errorText, const platform::Error& error);

} // namespace reportmail
