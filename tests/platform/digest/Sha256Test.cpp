/*
 * Feeds one hash object several messages in turn and compares each digest, as hex, with a known
 * value or with Qt's result. A finish that left state behind would spoil the next digest.
 */
#include "platform/digest/Sha256.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

namespace {

QByteArray hex(const std::optional<platform::Sha256::Digest>& digest) {
    // No hex digest equals this text, so a failed hash cannot pass a comparison.
    if (!digest)
        return "(failed)";
    return QByteArray(reinterpret_cast<const char*>(digest->data()),
                      static_cast<qsizetype>(digest->size()))
        .toHex();
}

TEST(Sha256, GivesTheStandardDigestsPieceByPieceAndAgainAfterEachOne) {
    platform::Sha256 hash;
    // FIPS 180-2's examples; one context, each digest starting afresh.
    EXPECT_EQ(hex(hash.finish()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    hash.add("a");
    hash.add("");
    hash.add("bc");
    EXPECT_EQ(hex(hash.finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const QByteArray million(1'000'000, 'a');
    // Pieces of 4093 bytes do not line up with SHA-256's 64-byte blocks, so block borders fall at
    // varying places within them. The last piece is 1308 bytes.
    for (qsizetype at = 0; at < million.size(); at += 4093)
        hash.add(
            QByteArrayView(million).sliced(at, std::min<qsizetype>(4093, million.size() - at)));
    EXPECT_EQ(hex(hash.finish()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

    // Bytes of every value, as Qt's own SHA-256 reads them.
    QByteArray all;
    // 37 is odd, so each run of 256 steps gives every byte value once.
    for (int byte = 0; byte < 256 * 5; ++byte)
        all.append(static_cast<char>(byte * 37));
    hash.add(all);
    EXPECT_EQ(hex(hash.finish()),
              QCryptographicHash::hash(all, QCryptographicHash::Sha256).toHex());
}

} // namespace
