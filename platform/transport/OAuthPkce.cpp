/*
 * Makes the random text and the SHA-256 digest that a PKCE sign-in sends, both as unpadded
 * base64url so that URLs and form fields carry them unchanged.
 */
#include "platform/transport/OAuthPkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace platform {

namespace {

constexpr auto Base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

} // namespace

QByteArray randomUrlSafeText(int bytes) {
    QByteArray random(bytes, '\0');
    // QRandomGenerator::system() draws from the operating system's cryptographic source.
    for (char& byte : random)
        byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    // 16 bytes become 22 characters, 32 become 43.
    return random.toBase64(Base64Url);
}

QByteArray pkceS256Challenge(const QByteArray& verifier) {
    return QCryptographicHash::hash(verifier, QCryptographicHash::Sha256).toBase64(Base64Url);
}

} // namespace platform
