/*
 * Computes SHA-256 through OpenSSL's EVP interface. One flag carries a failure at any step on to
 * finish(), the only place that reports it, so callers can add pieces without checking each one.
 */
#include "platform/digest/Sha256.h"

#include <openssl/evp.h>

namespace platform {

namespace {

// Fetched once: looking the algorithm up again for every digest costs more than a short one.
const EVP_MD* sha256() {
    // A failed fetch is remembered too: the pointer then stays null and each start() leaves ok
    // false.
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return algorithm;
}

} // namespace

struct Sha256::Context {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool ok = false;

    Context() { start(); }
    ~Context() { EVP_MD_CTX_free(context); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void start() { ok = context && sha256() && EVP_DigestInit_ex(context, sha256(), nullptr) == 1; }
};

Sha256::Sha256()
    : context_(std::make_unique<Context>()) {}

Sha256::~Sha256() = default;

void Sha256::add(QByteArrayView bytes) {
    if (context_->ok && !bytes.isEmpty())
        context_->ok = EVP_DigestUpdate(context_->context, bytes.data(),
                                        static_cast<std::size_t>(bytes.size())) == 1;
}

std::optional<Sha256::Digest> Sha256::finish() {
    Digest digest{};
    unsigned int size = 0;
    const bool whole = context_->ok &&
                       EVP_DigestFinal_ex(context_->context, digest.data(), &size) == 1 &&
                       size == digest.size();
    // Restarts after a failure as well, so one failed digest does not spoil the next.
    context_->start();
    if (!whole)
        return std::nullopt;
    return digest;
}

} // namespace platform
