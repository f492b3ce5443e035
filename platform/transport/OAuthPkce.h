#pragma once

#include <QByteArray>

namespace platform {

// Random text for `state` and the PKCE code verifier: `bytes` bytes from the system's secure
// generator, base64url without padding (RFC 7636 §4.1: 32 bytes give the 43 characters asked).
QByteArray randomUrlSafeText(int bytes = 32);

// The S256 code challenge of a verifier: BASE64URL(SHA256(ASCII(verifier))), no padding
// (RFC 7636 §4.2).
QByteArray pkceS256Challenge(const QByteArray& verifier);

} // namespace platform
