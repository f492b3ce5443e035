// Byte-level checks of the pure pieces of the LZH writer: CRC-16, the level-2 header, Huffman
// lengths, bit joining and the -lh5- block layout.
#include "platform/archive/Crc16.h"
#include "platform/archive/LzhBitWriter.h"
#include "platform/archive/LzhEncoder.h"
#include "platform/archive/LzhHeader.h"
#include "platform/archive/LzhHuffman.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <random>

using namespace platform;

namespace {

// "0101 1..." (spaces ignored) as the bytes -lh5- would hold: most significant bit first.
LzhBitString bits(const std::string& text) {
    LzhBitWriter w;
    for (char c : text)
        if (c == '0' || c == '1')
            w.put(c == '1' ? 1 : 0, 1);
    return w.finish();
}

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// `header` is `expected` once the end of the chain, the size and the header CRC are filled in.
void expectHeader(const QByteArray& header, QByteArray expected) {
    expected += bytes({0, 0});
    expected[0] = static_cast<char>(expected.size());
    const std::uint16_t crc =
        crc16(expected.constData(), static_cast<std::size_t>(expected.size()));
    expected[27] = static_cast<char>(crc & 0xFF);
    expected[28] = static_cast<char>(crc >> 8);
    EXPECT_EQ(header.toHex(' ').toStdString(), expected.toHex(' ').toStdString());
}

} // namespace

TEST(Crc16, MatchesTheCatalogueCheckValueAndKnownVectors) {
    EXPECT_EQ(crc16("123456789", 9), 0xBB3D);
    EXPECT_EQ(crc16("", 0), 0x0000);
    EXPECT_EQ(crc16("A", 1), 0x30C0);
    // The odd and even paths of the two-bytes-at-a-time loop must agree with one another.
    const std::string text = "The quick brown fox jumps over the lazy dog";
    std::uint16_t stepwise = 0;
    for (char c : text)
        stepwise = crc16Update(stepwise, &c, 1);
    EXPECT_EQ(crc16(text.data(), text.size()), stepwise);
    EXPECT_EQ(stepwise, 0xFCDF);
}

TEST(Crc16, CombinesPiecesIntoTheCrcOfTheWhole) {
    std::mt19937 random(7);
    std::vector<unsigned char> data(5000);
    for (auto& b : data)
        b = static_cast<unsigned char>(random());
    const std::uint16_t whole = crc16(data.data(), data.size());
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{255},
                            std::size_t{4096}, std::size_t{4999}, std::size_t{5000}}) {
        const std::uint16_t a = crc16(data.data(), cut);
        const std::uint16_t b = crc16(data.data() + cut, data.size() - cut);
        EXPECT_EQ(crc16Combine(a, b, data.size() - cut), whole) << "cut at " << cut;
    }
}

TEST(LzhHeader, LaysOutALevelTwoHeaderByteForByte) {
    LzhMemberHeader m;
    m.method = "-lh5-";
    m.compressedSize = 0x01020304;
    m.originalSize = 0x0A0B0C0D;
    m.modifiedTime = 0x5F5E1000;
    m.dataCrc = 0xBEEF;
    m.fileName = "a.txt";
    m.folders = {"d1", "\x95\x5C"}; // 表: a trail byte that equals '\'
    auto header = lzhLevel2Header(m);
    ASSERT_TRUE(header.ok());

    QByteArray expected = bytes({0, 0}); // size, filled below
    expected += "-lh5-";
    expected += bytes({0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x00, 0x10, 0x5E, 0x5F});
    expected += bytes({0x20, 0x02, 0xEF, 0xBE, 'M'});
    expected += bytes({5, 0, 0x00, 0, 0});                  // common header, CRC filled below
    expected += bytes({8, 0, 0x01}) + "a.txt";              // file name
    expected += bytes({9, 0, 0x02}) + "d1\xFF\x95\x5C\xFF"; // folders, each ending in 0xFF
    expectHeader(header.value(), expected);
}

TEST(LzhHeader, LaysOutAFolderEntryWithAnEmptyNameAndItsPath) {
    LzhMemberHeader m;
    m.method = "-lhd-";
    m.modifiedTime = 0x5F5E1000;
    m.folders = {"\x90\x56\x8B\x4B"}; // 新規: trail bytes that are upper-case letters
    auto header = lzhLevel2Header(m);
    ASSERT_TRUE(header.ok());

    QByteArray expected = bytes({0, 0});
    expected += "-lhd-";
    expected += bytes({0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x10, 0x5E, 0x5F});
    expected += bytes({0x20, 0x02, 0, 0, 'W'});
    expected += bytes({5, 0, 0x00, 0, 0});                    // common header
    expected += bytes({3, 0, 0x01});                          // no file name
    expected += bytes({8, 0, 0x02}) + "\x90\x56\x8B\x4B\xFF"; // the folder itself
    expectHeader(header.value(), expected);
}

TEST(LzhHeader, PadsAHeaderWhoseSizeWouldStartWithTheEndMark) {
    // 24 fixed bytes + 2 + 5 (common) + 3 + name = 256 for a 222-byte name.
    LzhMemberHeader m;
    m.method = "-lh0-";
    m.fileName = QByteArray(222, 'n');
    auto header = lzhLevel2Header(m);
    ASSERT_TRUE(header.ok());
    ASSERT_EQ(header->size(), 257);
    EXPECT_EQ(static_cast<unsigned char>(header->at(0)), 0x01);
    EXPECT_EQ(static_cast<unsigned char>(header->at(1)), 0x01);
    EXPECT_EQ(header->at(256), '\0');
    // The header CRC covers the padding as well.
    QByteArray zeroed = header.value();
    zeroed[27] = zeroed[28] = '\0';
    const std::uint16_t crc = crc16(zeroed.constData(), 257);
    EXPECT_EQ(static_cast<unsigned char>(header->at(27)), crc & 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(header->at(28)), crc >> 8);

    m.fileName = QByteArray(70000, 'n');
    EXPECT_FALSE(lzhLevel2Header(m).ok());
}

TEST(LzhHeader, ReadsBackMembersOfEveryLevelAndRefusesDamage) {
    LzhMemberHeader m;
    m.method = "-lh0-";
    m.compressedSize = m.originalSize = 3;
    m.fileName = "\x83\x5C.txt"; // ソ.txt
    m.folders = {"\x95\x5C"};
    QByteArray level2 = lzhLevel2Header(m).value() + "xyz";

    // Level 1, as older archivers write it: a base header with the name (here with a '\' path),
    // then one extended header (type 0x40, attributes), counted in the compressed size.
    QByteArray level1 = bytes({0, 0}) + "-lh0-" + bytes({3 + 5, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0});
    level1 += bytes({0x20, 0x01, 5}) + "d\\x.c" + bytes({0, 0, 'M', 5, 0});
    level1[0] = static_cast<char>(level1.size() - 2);
    unsigned sum = 0;
    for (qsizetype i = 2; i < level1.size(); ++i)
        sum += static_cast<unsigned char>(level1[i]);
    level1[1] = static_cast<char>(sum);
    level1 += bytes({0x40, 0x20, 0x00, 0, 0}) + "abc";

    QByteArray archive = level2 + level1 + QByteArray(1, '\0');
    QBuffer device(&archive);
    device.open(QIODevice::ReadOnly);
    auto members = lzhReadMembers(device);
    ASSERT_TRUE(members.ok()) << members.error().message.toStdString();
    ASSERT_EQ(members->size(), 2u);
    EXPECT_EQ(members->at(0).path, QByteArray("\x95\x5C/\x83\x5C.txt"));
    EXPECT_EQ(members->at(0).offset, 0);
    EXPECT_EQ(members->at(0).size, level2.size());
    EXPECT_EQ(members->at(1).path, QByteArray("d/x.c"));
    EXPECT_EQ(members->at(1).offset, level2.size());
    EXPECT_EQ(members->at(1).size, level1.size());
    device.close();

    struct Damage {
        const char* what;
        qsizetype at;
    };
    for (const Damage& d : {Damage{"a byte of the level-2 header", 30},
                            Damage{"a byte of the level-1 header", level2.size() + 23}}) {
        QByteArray broken = archive;
        broken[d.at] = static_cast<char>(broken[d.at] ^ 0x01);
        QBuffer b(&broken);
        b.open(QIODevice::ReadOnly);
        EXPECT_FALSE(lzhReadMembers(b).ok()) << d.what;
    }
    QByteArray cut = archive.left(archive.size() - 3);
    QBuffer c(&cut);
    c.open(QIODevice::ReadOnly);
    EXPECT_FALSE(lzhReadMembers(c).ok()) << "a member cut short";
}

TEST(LzhHeader, NormalisesSeparatorsOutsideDoubleByteCharacters) {
    EXPECT_EQ(lzhNormalisePath("a\\b/c\xFF"), QByteArray("a/b/c"));
    EXPECT_EQ(lzhNormalisePath("\\\\a\xFF\xFF"), QByteArray("a"));
    EXPECT_EQ(lzhNormalisePath("\x95\x5C\\\x83\x5C"), QByteArray("\x95\x5C/\x83\x5C"));
}

TEST(LzhHuffman, KeepsLengthsWithinTheLimitAndTheCodeComplete) {
    // Fibonacci frequencies make the deepest possible tree: 30 symbols would need 29 bits.
    std::vector<std::uint32_t> freq(30);
    freq[0] = freq[1] = 1;
    for (std::size_t i = 2; i < freq.size(); ++i)
        freq[i] = freq[i - 1] + freq[i - 2];
    std::vector<std::uint8_t> lengths(freq.size());
    lzhCodeLengths(freq.data(), 30, 16, lengths.data());
    double kraft = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        EXPECT_GE(lengths[i], 1);
        EXPECT_LE(lengths[i], 16);
        kraft += 1.0 / static_cast<double>(1u << lengths[i]);
        if (i > 0) {
            EXPECT_LE(lengths[i], lengths[i - 1]) << "a more frequent symbol got a longer code";
        }
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0);

    // Canonical codes: shorter first, then by symbol number.
    const std::uint8_t lens[] = {3, 3, 0, 2, 2, 3, 3};
    std::uint16_t codes[7];
    lzhCanonicalCodes(lens, 7, codes);
    EXPECT_EQ(codes[3], 0b00);
    EXPECT_EQ(codes[4], 0b01);
    EXPECT_EQ(codes[0], 0b100);
    EXPECT_EQ(codes[1], 0b101);
    EXPECT_EQ(codes[5], 0b110);
    EXPECT_EQ(codes[6], 0b111);

    std::uint32_t one[4] = {0, 9, 0, 0};
    std::uint8_t none[4] = {7, 7, 7, 7};
    lzhCodeLengths(one, 4, 16, none);
    EXPECT_EQ(std::vector<int>(none, none + 4), std::vector<int>(4, 0));
}

TEST(LzhBitJoiner, JoinsStringsAtAnyBitOffset) {
    const std::vector<std::string> parts = {"101",     "11110000 1", "",
                                            "0000000", "1",          "11001100 10101010 111"};
    std::string all;
    LzhBitJoiner joiner;
    std::vector<std::uint8_t> out;
    for (const std::string& p : parts) {
        all += p;
        joiner.append(bits(p), out);
    }
    joiner.finish(out);
    EXPECT_EQ(out, bits(all).bytes);
}

TEST(LzhEncoder, WritesASingleSymbolBlockWithoutTables) {
    const LzhToken literal{'a', 0};
    // Block size 1; code-length table "none, symbol 0"; literal table "none, symbol 'a'";
    // position table "none, symbol 0"; then the literal itself, which takes no bits.
    const LzhBitString expected =
        bits("0000000000000001 00000 00000 000000000 001100001 0000 0000");
    const LzhBitString block = lzhEncodeBlock({&literal, 1});
    EXPECT_EQ(block.bitCount, expected.bitCount);
    EXPECT_EQ(block.bytes, expected.bytes);
}

TEST(LzhEncoder, WritesTablesAndCodesAsTheFormatLaysThemOut) {
    // "ababa": 'a', 'b', then a 3-byte match at distance 2 (position value 1).
    const std::uint8_t data[5 + kLzhInputSlack] = {'a', 'b', 'a', 'b', 'a'};
    const LzhBitString encoded = lzhEncode(data, 0, 5);
    // Literal/length lengths: 'a' 2, 'b' 2, length-3 code (256) 1. Sent as code-length symbols:
    // 97 zeros (symbol 2, 9 bits 77), 2 (symbol 4), 2 (symbol 4), 157 zeros (symbol 2, 137),
    // 1 (symbol 3). That table: symbol 4 length 1, symbols 2 and 3 length 2.
    const LzhBitString expected = bits("0000000000000011"       // three codes in the block
                                       "00101"                  // five code-length lengths:
                                       "000 000 010 00 010 001" // 0 0 2 (no zeros skipped) 2 1
                                       "100000001"              // 257 literal/length lengths
                                       "10 001001101 0 0 10 010001001 11"
                                       "0000 0001" // one position code: 1
                                       "10 11 0"); // 'a' 'b' match (no extra bits)
    EXPECT_EQ(encoded.bitCount, expected.bitCount);
    EXPECT_EQ(encoded.bytes, expected.bytes);
}
