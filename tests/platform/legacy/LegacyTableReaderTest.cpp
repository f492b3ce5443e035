/*
 * Reads sample Access files through LegacyTableReader and checks that rows come back exactly or
 * that the read ends in a definite failure. Most reads go through readAll, which folds opening and
 * reading into one status and collects the rows; these are sorted by their first column before
 * they are compared with expected ones. The header check and the text decoding are also tested
 * alone, on bytes built in memory. The last tests damage the file or kill the reading process, and
 * the test process has to survive both.
 */
#include "LegacyFixtures.h"
#include "platform/legacy/JetText.h"
#include "platform/legacy/LegacyFormat.h"
#include "support/FileBytes.h"
#include "support/TestFolder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <csignal>

using platform::LegacyFormat;
using platform::LegacyReadFailure;
using platform::LegacyRow;
using platform::LegacyTableReader;

namespace {

// Rows gathered before a failure stay beside the failed status, so rows alone do not prove a
// complete read; callers check the status first.
struct ReadOutcome {
    platform::Status status = platform::success();
    std::vector<LegacyRow> rows;
};

// A failure to open and a failure while reading come back in the same status. The damage tests
// rely on this, since they do not care at which of the two steps the damage is noticed.
ReadOutcome readAll(const QString& path, const QString& table, const QStringList& columns) {
    auto reader = LegacyTableReader::open(path, table, columns);
    if (!reader)
        return {reader.error(), {}};
    ReadOutcome outcome;
    // Returning true asks for the next row; returning false cancels the read.
    outcome.status = reader->readRows([&](const LegacyRow& row) {
        outcome.rows.push_back(row);
        return true;
    });
    return outcome;
}

LegacyReadFailure failureOf(const platform::Error& error) {
    return static_cast<LegacyReadFailure>(error.code);
}

// The size check must be fatal, because the loops index both lists by the expected size. ASSERT
// leaves only this helper, though, and the calling test runs on.
void expectRowsEqual(const std::vector<LegacyRow>& actual, const std::vector<LegacyRow>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (std::size_t c = 0; c < expected[i].size(); ++c)
            EXPECT_TRUE(actual[i][c] == expected[i][c])
                << "row " << i << " column " << c << ": " << legacytest::show(actual[i][c])
                << " expected " << legacytest::show(expected[i][c]);
}

} // namespace

TEST(LegacyFormat, TellsAccessFilesApartByTheirHeader) {
    struct Case {
        const char* file;
        LegacyFormat format;
    };
    for (const Case& c : {Case{"kwib-jet4-password.mdb", LegacyFormat::Jet4},
                          Case{"access2000-rc4-encoded.mdb", LegacyFormat::Jet4},
                          Case{"access2010-emoticons.accdb", LegacyFormat::Ace},
                          Case{"README.md", LegacyFormat::None}})
        EXPECT_EQ(platform::legacyFormatOfFile(legacytest::fixture(QString::fromLatin1(c.file))),
                  c.format)
            << c.file;

    // One real header is altered step by step, and the changes add up. Zeroing the byte at 0x14
    // turns a Jet4 header into a Jet3 one; cutting at 0x14 keeps bytes 0 to 0x13 and so loses that
    // very byte, which must give None rather than a guess.
    QByteArray header = reportmailtest::readBytes(legacytest::fixture("kwib-jet4-password.mdb"))
                            .left(platform::LegacyHeaderSize);
    header[0x14] = 0x00;
    EXPECT_EQ(platform::legacyFormatOfHeader(header), LegacyFormat::Jet3);
    EXPECT_EQ(platform::legacyFormatOfHeader(header.left(0x14)), LegacyFormat::None);
    // The version byte is still the valid Jet3 one here, so None can only come from the damaged
    // signature.
    header[5] = 'X';
    EXPECT_EQ(platform::legacyFormatOfHeader(header), LegacyFormat::None);
    // Our own store starts with a random salt; an empty file has no header at all.
    EXPECT_EQ(platform::legacyFormatOfHeader(QByteArray(4096, '\x5a')), LegacyFormat::None);
    EXPECT_EQ(platform::legacyFormatOfHeader({}), LegacyFormat::None);
}

TEST(JetText, DecodesPlainAndCompressedText) {
    struct Case {
        QByteArray stored;
        std::optional<QString> text;
    };
    // Plain text is UTF-16, low byte first: 87 65 is U+6587. After the mark FF FE each byte is one
    // character until a zero byte switches to two-byte characters, and the next zero switches
    // back, as in "ab文c". Half a character left over in either form gives nullopt, not a shortened
    // text. The literals are split after \xfe because a hex escape would swallow the letters a, b
    // and c as further digits.
    const Case cases[] = {
        {QByteArray(), QString()},
        {QByteArray("A\0\x87\x65", 4), QStringLiteral("A文")},
        // U+20B9F as a surrogate pair stays one character.
        {QByteArray("\x42\xd8\x9f\xdf", 4), QString::fromUcs4(U"\U00020B9F")},
        {QByteArray("\xff\xfe"
                    "abc",
                    5),
         QStringLiteral("abc")},
        {QByteArray("\xff\xfe"
                    "ab\0\x87\x65\0"
                    "c",
                    9),
         QStringLiteral("ab文c")},
        {QByteArray("\xff\xfe"
                    "\xe4\xfc",
                    4),
         QStringLiteral("äü")},
        {QByteArray("A\0B", 3), std::nullopt},
        {QByteArray("\xff\xfe"
                    "a\0\x87",
                    5),
         std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::decodeJetText(c.stored), c.text) << c.stored.toHex().toStdString();
}

TEST(LegacyTableReader, ReadsEveryRowOfTheKwibTablesExactly) {
    for (const char* name : {"kwib-jet4-password", "kwib-jet4-overflow"}) {
        SCOPED_TRACE(name);
        const QString base = QString::fromLatin1(name);
        auto outcome = readAll(legacytest::fixture(base + ".mdb"), QStringLiteral("T_Kwib"),
                               legacytest::KwibColumns);
        ASSERT_TRUE(outcome.status) << outcome.status.error().message.toStdString();
        // The .expected.json rows are ordered by 連番, while the reader's order is not relied on.
        legacytest::sortByFirstColumn(outcome.rows);
        expectRowsEqual(outcome.rows, legacytest::expectedRows(base + ".expected.json"));
    }
}

TEST(LegacyTableReader, KnowsTheTablesCountAndLastAutonumber) {
    auto reader = LegacyTableReader::open(legacytest::fixture("kwib-jet4-password.mdb"),
                                          QStringLiteral("T_Kwib"), legacytest::KwibColumns);
    ASSERT_TRUE(reader) << reader.error().message.toStdString();
    // The facts are there after open, before any row is read. The two numbers are independent: 8
    // rows remain although the numbering has reached 1001.
    EXPECT_EQ(reader->facts().rowCount, 8);
    EXPECT_EQ(reader->facts().lastAutonumber, 1001);
}

TEST(LegacyTableReader, ReadsRealAccessFiles) {
    // Compressed and uncompressed Text, RC4-encoded pages.
    auto unicode =
        readAll(legacytest::fixture("access2003-unicode-compression.mdb"), QStringLiteral("Table"),
                {QStringLiteral("ID"), QStringLiteral("Unicode")});
    ASSERT_TRUE(unicode.status) << unicode.status.error().message.toStdString();
    legacytest::sortByFirstColumn(unicode.rows);
    ASSERT_EQ(unicode.rows.size(), 8u);
    EXPECT_EQ(std::get<QString>(unicode.rows[1][1]), QStringLiteral("ääkkösiä"));
    EXPECT_EQ(std::get<QString>(unicode.rows[4][1]), QStringLiteral("漢字仮名交じり文"));
    QString allLatin1;
    // Characters U+0001 to U+00FF, 255 in all; zero is left out.
    for (char16_t c = 1; c <= 0xff; ++c)
        allLatin1.append(QChar(c));
    EXPECT_EQ(std::get<QString>(unicode.rows[7][1]), allLatin1);

    auto encoded =
        readAll(legacytest::fixture("access2000-rc4-encoded.mdb"), QStringLiteral("Table1"),
                {QStringLiteral("ID"), QStringLiteral("col1"), QStringLiteral("col2")});
    ASSERT_TRUE(encoded.status) << encoded.status.error().message.toStdString();
    legacytest::sortByFirstColumn(encoded.rows);
    expectRowsEqual(encoded.rows, {{std::int64_t{1}, QStringLiteral("hello"), std::int64_t{0}},
                                   {std::int64_t{2}, QStringLiteral("world"), std::int64_t{42}}});
}

TEST(LegacyTableReader, RefusesFilesWithoutTheTableOrInAnotherFormat) {
    struct Case {
        const char* file;
        LegacyReadFailure failure;
    };
    // The .accdb file is recognised as Ace and still refused, with a failure of its own, whereas
    // README.md has no Access header and counts as a file that cannot be opened. The other files
    // open as databases but hold no T_Kwib.
    for (const Case& c : {Case{"access2003-password.mdb", LegacyReadFailure::NoTable},
                          Case{"access2000-memo-msproject.mdb", LegacyReadFailure::NoTable},
                          Case{"access2000-rc4-encoded.mdb", LegacyReadFailure::NoTable},
                          Case{"access2003-unicode-compression.mdb", LegacyReadFailure::NoTable},
                          Case{"access2010-emoticons.accdb", LegacyReadFailure::UnsupportedFormat},
                          Case{"README.md", LegacyReadFailure::CannotOpen}}) {
        auto reader = LegacyTableReader::open(legacytest::fixture(QString::fromLatin1(c.file)),
                                              QStringLiteral("T_Kwib"), legacytest::KwibColumns);
        ASSERT_FALSE(reader) << c.file;
        EXPECT_EQ(failureOf(reader.error()), c.failure) << c.file;
    }
    // 連番 exists and 備考 does not, so one missing column is enough to refuse the table, and the
    // message has to name it.
    auto reader = LegacyTableReader::open(legacytest::fixture("kwib-jet4-password.mdb"),
                                          QStringLiteral("T_Kwib"),
                                          {QStringLiteral("連番"), QStringLiteral("備考")});
    ASSERT_FALSE(reader);
    EXPECT_EQ(failureOf(reader.error()), LegacyReadFailure::NoColumn);
    EXPECT_TRUE(reader.error().message.contains(QStringLiteral("備考")));
}

TEST(LegacyTableReader, StopsWhenTheCallerCancels) {
    auto reader = LegacyTableReader::open(legacytest::fixture("kwib-jet4-overflow.mdb"),
                                          QStringLiteral("T_Kwib"), legacytest::KwibColumns);
    ASSERT_TRUE(reader);
    int seen = 0;
    // The callback returns true nine times and false on the tenth row. Exactly 10 seen means that
    // no row is delivered after the refusal, and the cancelled read must report Cancelled, not
    // success.
    auto status = reader->readRows([&](const LegacyRow&) { return ++seen < 10; });
    ASSERT_FALSE(status);
    EXPECT_EQ(failureOf(status.error()), LegacyReadFailure::Cancelled);
    EXPECT_EQ(seen, 10);
}

TEST(LegacyTableReader, FailsOnADamagedFileInsteadOfLeavingRowsOut) {
    using legacytest::Damage;
    for (const Damage damage : {Damage::Truncated, Damage::BrokenMemoPage, Damage::BrokenSlotTable,
                                Damage::HugeMemoLength}) {
        // The trace shows the enum's number: 0 is Truncated, 3 is HugeMemoLength.
        SCOPED_TRACE(static_cast<int>(damage));
        testsupport::TestFolder folder;
        const QString copy = folder.file(QStringLiteral("Kwib.mdb"));
        legacytest::writeDamagedCopy(QStringLiteral("kwib-jet4-password.mdb"), copy, damage);
        const auto outcome = readAll(copy, QStringLiteral("T_Kwib"), legacytest::KwibColumns);
        ASSERT_FALSE(outcome.status);
        EXPECT_FALSE(outcome.status.error().message.isEmpty());
        // Either kind will do: damage may be met directly on a page, or show only as a row count
        // that differs from the table's own. What must not happen is success with fewer rows.
        const auto kind = failureOf(outcome.status.error());
        EXPECT_TRUE(kind == LegacyReadFailure::Damaged || kind == LegacyReadFailure::CountMismatch)
            << outcome.status.error().message.toStdString();
    }
}

TEST(LegacyTableReader, ADamagedFileThatBreaksLibmdbEndsInAnErrorWithinTheLimits) {
    // libmdb crashes, loops or runs away on these; the reading process takes it, and the test
    // process (in the program's place) goes on.
    for (const auto& sample : legacytest::DamagedSamples) {
        SCOPED_TRACE(sample.file);
        QElapsedTimer clock;
        clock.start();
        // The clock covers opening as well as reading, so a hang in either step counts against the
        // ten seconds.
        const auto outcome = readAll(legacytest::fixture(QString::fromLatin1(sample.file)),
                                     QStringLiteral("T_Kwib"), legacytest::KwibColumns);
        ASSERT_FALSE(outcome.status);
        EXPECT_EQ(failureOf(outcome.status.error()), LegacyReadFailure::Damaged);
        EXPECT_TRUE(outcome.status.error().message.contains(QString::fromUtf8(sample.finding)))
            << outcome.status.error().message.toStdString();
        EXPECT_LT(clock.elapsed(), 10000);
    }
}

TEST(LegacyTableReader, AReadingProcessThatDiesMidwayFailsTheReadInsteadOfEndingItShort) {
    // Its memos (70,000 and 12,000 characters) are more than a pipe holds, so the reading
    // process is still writing when it is killed.
    auto reader = LegacyTableReader::open(legacytest::fixture("kwib-jet4-password.mdb"),
                                          QStringLiteral("T_Kwib"), legacytest::KwibColumns);
    ASSERT_TRUE(reader);
    // The reading process is this test's only child.
    QStringList children;
    // Linux lists children per thread, under the thread that started them, so the lists of all
    // threads are joined in case the reader started its process from another one.
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (list.open(QIODevice::ReadOnly))
            children +=
                QString::fromLatin1(list.readAll()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    // This must hold before the kill: with an empty list front() would be invalid, and with
    // several entries the signal could hit the wrong process. A child that has ended but was not
    // waited for is still listed.
    ASSERT_EQ(children.size(), 1);
    ASSERT_EQ(::kill(children.front().toInt(), SIGKILL), 0);

    int seen = 0;
    // The callback never cancels, since ++seen > 0 is always true, so the failure can come only
    // from the death of the process.
    auto status = reader->readRows([&](const LegacyRow&) { return ++seen > 0; });
    ASSERT_FALSE(status);
    EXPECT_EQ(failureOf(status.error()), LegacyReadFailure::Damaged);
    // Signal 9 is SIGKILL: the message must give the real cause of death, not just say that data
    // is missing.
    EXPECT_TRUE(status.error().message.contains(QStringLiteral("シグナル 9")))
        << status.error().message.toStdString();
    // Rows already in the pipe may still be delivered, so seen need not be 0, but it must stay
    // below the table's 8 rows.
    EXPECT_LT(seen, 8);
}
