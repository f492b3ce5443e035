#pragma once

#include <QByteArrayView>
#include <array>
#include <memory>
#include <optional>

namespace platform {

// SHA-256 of data given piece by piece, one digest after another on the same context.
class Sha256 {
public:
    using Digest = std::array<unsigned char, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(QByteArrayView bytes);
    // The digest of everything added since the last one, and a fresh start; nullopt when the
    // library failed anywhere on the way (then no digest can be trusted).
    std::optional<Digest> finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace platform
