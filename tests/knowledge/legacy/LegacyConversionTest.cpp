// Converting an old Access knowledge base into the store: nothing lost, nothing changed when it
// fails, and the start-up question and progress through the prompt seam.
#include "knowledge/legacy/LegacyConversion.h"

#include "../store/StoreFixture.h"
#include "knowledge/KnowledgeMessages.h"
#include "knowledge/legacy/EntryImport.h"
#include "knowledge/legacy/LegacyStartup.h"
#include "platform/legacy/LegacyFixtures.h"
#include "platform/system/FileLock.h"
#include "support/FileBytes.h"
#include "support/ScriptedPrompter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>

using knowledge::ConversionFailure;
using knowledge::ImportedEntry;
using knowledge::KnowledgeStore;
using knowledge::OpenFailure;
using testsupport::TestFolder;

namespace {

QString sample(const char* name) {
    return legacytest::fixture(QString::fromLatin1(name));
}

// Reads the rows that a converted store has to hold. Each row is the key followed by question,
// answer and materials; a field that holds no text stays NULL in the entry.
std::vector<ImportedEntry> expectedEntries(const char* jsonName) {
    std::vector<ImportedEntry> entries;
    for (const auto& row : legacytest::expectedRows(QString::fromLatin1(jsonName))) {
        ImportedEntry entry{std::get<std::int64_t>(row[0]), {}, {}, {}};
        std::optional<QString>* texts[] = {&entry.質問, &entry.回答, &entry.資料};
        // Field 0 is the key, so text i is field i + 1. get_if returns a null pointer for a field
        // that is not a text, and the optional then keeps no value.
        for (std::size_t i = 0; i < 3; ++i)
            if (const auto* text = std::get_if<QString>(&row[i + 1]))
                *texts[i] = *text;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Opens the store anew from its settings, so the tests compare what was written and not the state
// of a store object used for the conversion. If it cannot be opened, the failure is recorded and
// the list comes back empty.
std::vector<ImportedEntry> storedEntries(const knowledge::StoreSettings& settings) {
    auto store = KnowledgeStore::open(settings);
    EXPECT_TRUE(store) << store.error().message.toStdString();
    std::vector<ImportedEntry> entries;
    if (store) {
        // Starting at the lowest 64-bit value keeps zero and negative keys in the listing, which a
        // start at 0 would leave out.
        auto read =
            knowledge::EntryImport(store.value())
                .readEntriesAfter(std::numeric_limits<std::int64_t>::min(),
                                  [&](const ImportedEntry& entry) { entries.push_back(entry); });
        EXPECT_TRUE(read);
    }
    return entries;
}

void expectSameEntries(const std::vector<ImportedEntry>& actual,
                       const std::vector<ImportedEntry>& expected) {
    // The loop indexes actual by the size of expected, so unequal sizes have to stop here.
    // ASSERT_EQ leaves only this function; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(actual[i] == expected[i]) << "entry " << i << " (連番 " << expected[i].連番
                                              << ") differs; stored 連番 " << actual[i].連番;
}

QByteArray hashOf(const QString& path) {
    return QCryptographicHash::hash(reportmailtest::readBytes(path), QCryptographicHash::Sha256);
}

// A folder whose Kwib.mdb is a copy of a sample file.
struct LegacyFolder {
    // Declared before settings, which is initialised from its path. Members are initialised in the
    // order of declaration, so swapping them would use a folder not yet constructed.
    TestFolder folder;
    knowledge::StoreSettings settings = testsupport::storeSettingsIn(folder.path());

    explicit LegacyFolder(const char* name) {
        // EXPECT_TRUE, as ASSERT_TRUE contains a return with a value and does not compile in a
        // constructor.
        EXPECT_TRUE(QFile::copy(sample(name), settings.path()));
        // QFile::copy carries over the sample's permissions, and a read-only sample would give a
        // file that cannot be written. This also fixes the permissions that the converted store
        // has to take over.
        QFile::setPermissions(settings.path(), QFile::ReadOwner | QFile::WriteOwner);
    }
    QStringList files() const { return QDir(folder.path()).entryList(QDir::Files, QDir::Name); }
};

} // namespace

TEST(LegacyConversion, ConvertsTheSampleKnowledgeBasesWithNothingLost) {
    struct Case {
        const char* mdb;
        const char* expected;
        std::int64_t nextKey; // above the highest key and the table's last autonumber
    };
    // The first sample has 8 entries and still leads to key 1002, so the next key cannot come from
    // counting entries.
    for (const Case& c :
         {Case{"kwib-jet4-password.mdb", "kwib-jet4-password.expected.json", 1002},
          Case{"kwib-jet4-overflow.mdb", "kwib-jet4-overflow.expected.json", 261}}) {
        SCOPED_TRACE(c.mdb);
        LegacyFolder legacy(c.mdb);
        std::vector<std::pair<std::int64_t, std::int64_t>> reports;
        // Called with the number copied so far and the total; returning true lets the conversion
        // go on, false cancels it.
        auto done = knowledge::convertLegacyStore(legacy.settings, [&](auto copied, auto total) {
            reports.emplace_back(copied, total);
            return true;
        });
        ASSERT_TRUE(done) << done.error().message.toStdString();

        const auto expected = expectedEntries(c.expected);
        EXPECT_EQ(done->copied, static_cast<std::int64_t>(expected.size()));
        // One report for each entry, the last with copied equal to the total, so a progress bar
        // driven by them ends full.
        ASSERT_EQ(reports.size(), expected.size());
        EXPECT_EQ(reports.back(), std::make_pair(done->copied, done->copied));
        EXPECT_EQ(done->backupPath, legacy.folder.file("Kwib.mdb.jet4"));
        EXPECT_EQ(hashOf(done->backupPath), hashOf(sample(c.mdb)))
            << "the old file is kept as it was";
        EXPECT_EQ(legacy.files(), (QStringList{"Kwib.mdb", "Kwib.mdb.jet4"}));
        // The new store has to take the permissions of the file it replaces, so that the same
        // users can open it as before.
        EXPECT_EQ(QFileInfo(legacy.settings.path()).permissions(),
                  QFileInfo(done->backupPath).permissions());
        expectSameEntries(storedEntries(legacy.settings), expected);

        auto store = KnowledgeStore::open(legacy.settings);
        ASSERT_TRUE(store);
        auto added =
            store->addEntry(QStringLiteral("新しい質問"), QStringLiteral("回答"), std::nullopt);
        ASSERT_TRUE(added) << added.error().message.toStdString();
        // Staying above the last autonumber, and not just above the highest key, keeps the key of
        // a deleted entry from being given to a new one.
        EXPECT_EQ(added->連番, c.nextKey);
    }
}

TEST(LegacyConversion, ASearchFindsAnOldEntryByAWordOfItsLongMemo) {
    LegacyFolder legacy("kwib-jet4-password.mdb");
    ASSERT_TRUE(knowledge::convertLegacyStore(legacy.settings, {}));
    auto store = KnowledgeStore::open(legacy.settings);
    ASSERT_TRUE(store);
    knowledge::SearchInput input;
    // Only the 70,000-character answer of 連番 8 holds this word, far past libmdb's bind size.
    input.keywords[0] = QStringLiteral("混じり文");
    std::vector<knowledge::Entry> hits;
    ASSERT_TRUE(store->search(knowledge::buildSearchStatement(input),
                              [&](knowledge::Entry&& entry) { hits.push_back(std::move(entry)); }));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].連番, 8);
    EXPECT_EQ(hits[0].回答.size(), 70000);
}

TEST(LegacyConversion, AFileItCannotReadWholeIsLeftByteForByte) {
    struct Case {
        const char* mdb;
        // No value means an undamaged copy of the sample, which the conversion has to refuse as it
        // stands.
        std::optional<legacytest::Damage> damage;
        const char* finding;
    };
    using legacytest::Damage;
    const Case cases[] = {
        {"access2003-password.mdb", std::nullopt, "T_Kwib"},
        {"access2000-memo-msproject.mdb", std::nullopt, "T_Kwib"},
        {"access2000-rc4-encoded.mdb", std::nullopt, "T_Kwib"},
        {"access2003-unicode-compression.mdb", std::nullopt, "T_Kwib"},
        {"access2010-emoticons.accdb", std::nullopt, "ACE"},
        {"kwib-jet4-password.mdb", Damage::Truncated, ""},
        {"kwib-jet4-password.mdb", Damage::BrokenMemoPage, "長いテキスト"},
        {"kwib-jet4-overflow.mdb", Damage::BrokenSlotTable, "ページ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mdb) + (c.damage ? " damaged" : ""));
        TestFolder folder;
        const auto settings = testsupport::storeSettingsIn(folder.path());
        if (c.damage)
            legacytest::writeDamagedCopy(QString::fromLatin1(c.mdb), settings.path(), *c.damage);
        else
            ASSERT_TRUE(QFile::copy(sample(c.mdb), settings.path()));
        // Taken after any damage was done, so the comparison is with the file as the conversion
        // found it.
        const QByteArray before = hashOf(settings.path());

        auto done = knowledge::convertLegacyStore(settings, {});
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().code, static_cast<int>(ConversionFailure::Unreadable));
        EXPECT_TRUE(done.error().message.contains(QString::fromUtf8(c.finding)))
            << done.error().message.toStdString();
        EXPECT_EQ(hashOf(settings.path()), before);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"Kwib.mdb"})
            << "no half-made file is left";
    }
}

TEST(LegacyConversion, ACancelledConversionChangesNothing) {
    LegacyFolder legacy("kwib-jet4-overflow.mdb");
    const QByteArray before = hashOf(legacy.settings.path());
    // Cancels from inside the progress callback: it returns true for reports 1 to 99 and false at
    // 100, well before the sample's 259 entries are through, so that there is a half-filled store
    // to clear away.
    auto done = knowledge::convertLegacyStore(
        legacy.settings, [](std::int64_t copied, auto) { return copied < 100; });
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, static_cast<int>(ConversionFailure::Cancelled));
    EXPECT_EQ(hashOf(legacy.settings.path()), before);
    EXPECT_EQ(legacy.files(), QStringList{"Kwib.mdb"});
}

TEST(LegacyConversion, KeepsTheOldFileUnderAFreeNumberedName) {
    LegacyFolder legacy("kwib-jet4-password.mdb");
    // With Kwib.mdb.jet4 and Kwib.mdb.2.jet4 taken, the first free name is Kwib.mdb.3.jet4.
    // Numbering starts at 2, as the name without a number counts as the first, and neither
    // existing file may be overwritten.
    reportmailtest::writeBytes(legacy.folder.file("Kwib.mdb.jet4"), "first");
    reportmailtest::writeBytes(legacy.folder.file("Kwib.mdb.2.jet4"), "second");
    auto done = knowledge::convertLegacyStore(legacy.settings, {});
    ASSERT_TRUE(done) << done.error().message.toStdString();
    EXPECT_EQ(done->backupPath, legacy.folder.file("Kwib.mdb.3.jet4"));
    EXPECT_EQ(reportmailtest::readBytes(legacy.folder.file("Kwib.mdb.jet4")), "first");
    EXPECT_EQ(reportmailtest::readBytes(legacy.folder.file("Kwib.mdb.2.jet4")), "second");
    EXPECT_EQ(hashOf(done->backupPath), hashOf(sample("kwib-jet4-password.mdb")));
}

// Each file is put where the store is expected and then opened as a store. The error code has to
// tell three cases apart: Legacy for a file that can be converted, LegacyUnsupported for an Access
// file that cannot, and Broken for a damaged store of the program's own.
TEST(LegacyConversion, TheStoreTellsAnOldAccessFileFromABrokenOne) {
    struct Case {
        const char* what;
        std::function<void(const QString& path)> make;
        OpenFailure failure;
        const char* text;
    };
    const Case cases[] = {
        {"Jet 4 knowledge base",
         [](const QString& path) {
             ASSERT_TRUE(QFile::copy(sample("kwib-jet4-password.mdb"), path));
         },
         OpenFailure::Legacy, "以前の形式"},
        {"ACE file",
         [](const QString& path) {
             ASSERT_TRUE(QFile::copy(sample("access2010-emoticons.accdb"), path));
         },
         OpenFailure::LegacyUnsupported, "変換できない形式"},
        {"our store with its first page overwritten",
         [](const QString& path) {
             knowledge::StoreSettings made;
             made.folder = QFileInfo(path).path();
             made.password = testsupport::TestPassword;
             // Opening a path without a file creates the store. The result is a temporary and is
             // destroyed within this statement, so the store is closed before its bytes are read
             // and overwritten.
             ASSERT_TRUE(KnowledgeStore::open(made));
             QByteArray bytes = reportmailtest::readBytes(path);
             // Puts in as many bytes as it takes out, so the file keeps its length and only its
             // first 4,096 bytes differ.
             bytes.replace(0, 4096, QByteArray(4096, '\x01'));
             reportmailtest::writeBytes(path, bytes);
         },
         OpenFailure::Broken, "Kwib.mdbが壊れています"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFolder folder;
        const auto settings = testsupport::storeSettingsIn(folder.path());
        c.make(settings.path());
        const QByteArray before = hashOf(settings.path());
        auto store = KnowledgeStore::open(settings);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().code, static_cast<int>(c.failure));
        EXPECT_TRUE(
            knowledge::openFailureMessage(store.error()).text.contains(QString::fromUtf8(c.text)));
        EXPECT_EQ(hashOf(settings.path()), before);
    }
}

TEST(LegacyImport, IntoAStoreWithEntriesOnlyWhenAskedToAppend) {
    TestFolder folder;
    const auto settings = testsupport::storeSettingsIn(folder.path());
    {
        // The enclosing braces close this store before the import opens the same file.
        auto store = KnowledgeStore::open(settings);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->addEntry(QStringLiteral("既存"), QStringLiteral("項目"), std::nullopt));
    }
    const QString old = sample("kwib-jet4-password.mdb");
    auto refused = knowledge::importLegacyFile(old, settings, false, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, static_cast<int>(ConversionFailure::StoreNotEmpty));
    EXPECT_EQ(storedEntries(settings).size(), 1u);

    auto appended = knowledge::importLegacyFile(old, settings, true, {});
    ASSERT_TRUE(appended) << appended.error().message.toStdString();
    EXPECT_EQ(appended->copied, 8);
    // Empty, as an import from another path leaves the old file in place and has nothing to back
    // up.
    EXPECT_TRUE(appended->backupPath.isEmpty());
    const auto stored = storedEntries(settings);
    ASSERT_EQ(stored.size(), 9u);
    // The old entries follow the existing one with new keys, in the old file's order.
    auto expected = expectedEntries("kwib-jet4-password.expected.json");
    // The existing entry is stored[0] with key 1, so old entry i is stored[i + 1] with key i + 2.
    // Its old key is put back before the comparison, which leaves the texts as the only thing that
    // can differ.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ImportedEntry entry = stored[i + 1];
        EXPECT_EQ(entry.連番, static_cast<std::int64_t>(i) + 2);
        entry.連番 = expected[i].連番;
        EXPECT_TRUE(entry == expected[i]) << "entry " << i;
    }
}

TEST(LegacyImport, IntoAMissingOrEmptyStoreKeepsTheKeysAndLeavesTheOldFileAlone) {
    const QString old = sample("kwib-jet4-overflow.mdb");
    const QByteArray before = hashOf(old);
    // Once the import creates the store itself, once it finds one already there without entries;
    // either way the old keys are kept and append need not be asked for.
    for (const bool storeExists : {false, true}) {
        SCOPED_TRACE(storeExists);
        TestFolder folder;
        const auto settings = testsupport::storeSettingsIn(folder.path());
        if (storeExists) {
            ASSERT_TRUE(KnowledgeStore::open(settings));
        }
        auto done = knowledge::importLegacyFile(old, settings, false, {});
        ASSERT_TRUE(done) << done.error().message.toStdString();
        EXPECT_EQ(done->copied, 259);
        expectSameEntries(storedEntries(settings),
                          expectedEntries("kwib-jet4-overflow.expected.json"));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"Kwib.mdb"});
    }
    EXPECT_EQ(hashOf(old), before);

    TestFolder folder;
    const auto settings = testsupport::storeSettingsIn(folder.path());
    // Here the target is itself an old Access file. Even with append allowed the import refuses
    // it, and the error names the target as the reason rather than the file to be read.
    ASSERT_TRUE(QFile::copy(sample("kwib-jet4-password.mdb"), settings.path()));
    auto intoLegacy = knowledge::importLegacyFile(old, settings, true, {});
    ASSERT_FALSE(intoLegacy);
    EXPECT_EQ(intoLegacy.error().code, static_cast<int>(ConversionFailure::TargetIsLegacy));

    auto onServer = testsupport::storeSettingsIn(folder.path());
    // With a server connection set, the target is no longer the file in the folder; the refusal
    // points to --copy-store instead.
    onServer.serverConnection = QStringLiteral("host=127.0.0.1 dbname=kwib");
    auto intoServer = knowledge::importLegacyFile(old, onServer, true, {});
    ASSERT_FALSE(intoServer);
    EXPECT_TRUE(intoServer.error().message.contains(QStringLiteral("--copy-store")));
}

TEST(LegacyStartup, YesConvertsUnderAProgressDialogAndSaysWhereTheOldFileIs) {
    LegacyFolder legacy("kwib-jet4-password.mdb");
    testsupport::ScriptedPrompter prompter;
    prompter.answerNext(platform::Answer::Yes);
    EXPECT_EQ(knowledge::offerLegacyConversion(legacy.settings, prompter),
              knowledge::LegacyStartOutcome::Converted);

    const auto messages = prompter.takeMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, knowledge::legacytext::ConvertQuestion);
    EXPECT_EQ(messages[0].title, QStringLiteral("Kwib"));
    EXPECT_EQ(messages[0].icon, platform::MessageIcon::Question);
    EXPECT_EQ(prompter.defaultsAsked, std::vector{platform::Answer::Yes});
    EXPECT_EQ(messages[1].icon, platform::MessageIcon::Information);
    EXPECT_TRUE(messages[1].text.contains(QStringLiteral("8件")));
    EXPECT_TRUE(
        messages[1].text.contains(QDir::toNativeSeparators(legacy.folder.file("Kwib.mdb.jet4"))));

    const auto progress = prompter.takeProgressRequests();
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].title, QStringLiteral("Kwib"));
    EXPECT_EQ(progress[0].label, knowledge::legacytext::Converting);
    ASSERT_EQ(prompter.progressReports.size(), 8u);
    // The first report comes after the first entry, as 1 of 8, not as 0 of 8 at the start.
    EXPECT_EQ(prompter.progressReports.front(), std::make_pair(std::int64_t{1}, std::int64_t{8}));
    EXPECT_EQ(storedEntries(legacy.settings).size(), 8u);
}

TEST(LegacyStartup, NoOrACancelLeavesTheOldFileUntouched) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled in the middle" : "No");
        LegacyFolder legacy("kwib-jet4-overflow.mdb");
        const QByteArray before = hashOf(legacy.settings.path());
        testsupport::ScriptedPrompter prompter;
        prompter.answerNext(cancel ? platform::Answer::Yes : platform::Answer::No);
        if (cancel)
            prompter.cancelProgressAfter(50);
        const auto outcome = knowledge::offerLegacyConversion(legacy.settings, prompter);
        // A cancel counts as Failed, since the question was answered with Yes and the store is
        // still in the old form; Declined is kept for the answer No.
        EXPECT_EQ(outcome, cancel ? knowledge::LegacyStartOutcome::Failed
                                  : knowledge::LegacyStartOutcome::Declined);
        auto messages = prompter.takeMessages();
        ASSERT_EQ(messages.size(), cancel ? 2u : 1u);
        if (cancel) {
            EXPECT_EQ(messages[1].text, knowledge::legacytext::Cancelled);
            EXPECT_EQ(messages[1].icon, platform::MessageIcon::Exclamation);
            EXPECT_EQ(prompter.takeProgressRequests().size(), 1u);
            // No report follows the one at which the dialog was cancelled, so copying stopped at
            // once.
            EXPECT_EQ(prompter.progressReports.size(), 50u);
        }
        EXPECT_EQ(hashOf(legacy.settings.path()), before);
        EXPECT_EQ(legacy.files(), QStringList{"Kwib.mdb"});
    }
}

TEST(LegacyStartup, AFailureSaysWhatWasFoundAndThatNothingChanged) {
    LegacyFolder legacy("access2003-password.mdb");
    testsupport::ScriptedPrompter prompter;
    prompter.answerNext(platform::Answer::Yes);
    EXPECT_EQ(knowledge::offerLegacyConversion(legacy.settings, prompter),
              knowledge::LegacyStartOutcome::Failed);
    const auto messages = prompter.takeMessages();
    ASSERT_EQ(messages.size(), 2u);
    // The main text is fixed; what was found in this file, here the name T_Kwib, goes into the
    // informative text.
    EXPECT_EQ(messages[1].text, knowledge::legacytext::Failed);
    EXPECT_EQ(messages[1].icon, platform::MessageIcon::Stop);
    EXPECT_TRUE(messages[1].informativeText.contains(QStringLiteral("T_Kwib")));
    // The dialog is opened before the file is known to be unreadable, so a failed conversion has
    // had one too.
    EXPECT_EQ(prompter.takeProgressRequests().size(), 1u);
    EXPECT_EQ(hashOf(legacy.settings.path()), hashOf(sample("access2003-password.mdb")));
}

TEST(LegacyStartup, AFileThatBreaksLibmdbIsRefusedInTimeAndTheProgramGoesOn) {
    // libmdb crashes, loops or runs away on these files; the conversion runs in this process as
    // it runs in the program, so the test process going on is the program going on.
    for (const auto& damaged : legacytest::DamagedSamples) {
        SCOPED_TRACE(damaged.file);
        LegacyFolder legacy(damaged.file);
        const QByteArray before = hashOf(legacy.settings.path());
        testsupport::ScriptedPrompter prompter;
        prompter.answerNext(platform::Answer::Yes);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(knowledge::offerLegacyConversion(legacy.settings, prompter),
                  knowledge::LegacyStartOutcome::Failed);
        // Milliseconds, for each file on its own. A call that never returned would hang the test
        // before it got here, so this line catches reading that ends but takes far too long.
        EXPECT_LT(clock.elapsed(), 10000);
        const auto messages = prompter.takeMessages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1].text, knowledge::legacytext::Failed);
        EXPECT_EQ(messages[1].icon, platform::MessageIcon::Stop);
        EXPECT_TRUE(messages[1].informativeText.contains(QString::fromUtf8(damaged.finding)))
            << messages[1].informativeText.toStdString();
        EXPECT_EQ(prompter.takeProgressRequests().size(), 1u);
        EXPECT_EQ(hashOf(legacy.settings.path()), before);
        EXPECT_EQ(legacy.files(), QStringList{"Kwib.mdb"});
    }
}

TEST(LegacyConversion, RemovesTheTemporaryStoreAKilledConversionLeftButNotOneInUse) {
    LegacyFolder legacy("kwib-jet4-password.mdb");
    // Near misses that have to stay: a backup, a temporary file of another store, one with four
    // characters in the middle where those removed have six, and one with a different ending.
    const QStringList others{"Kwib.mdb.jet4", "Other.mdb.a1b2c3.converting",
                             "Kwib.mdb.a1b2.converting", "Kwib.mdb.a1b2c3.converted"};
    for (const char* name : {"Kwib.mdb.Ab12Cd.converting", "Kwib.mdb.zz99yy.converting"})
        reportmailtest::writeBytes(legacy.folder.file(name), QByteArray(4096, 'x'));
    // A journal belongs to its temporary store and has to go with it, so it is not in the expected
    // list below.
    reportmailtest::writeBytes(legacy.folder.file("Kwib.mdb.Ab12Cd.converting-journal"), "j");
    for (const QString& name : others)
        reportmailtest::writeBytes(legacy.folder.file(name), "other");
    // A conversion under way holds its file locked; the lock's own open file description stands
    // for another program's, as such locks conflict between descriptions, not processes.
    const QString inUse = legacy.folder.file("Kwib.mdb.InUse1.converting");
    reportmailtest::writeBytes(inUse, "in use");
    auto lock = platform::FileLock::tryTake(inUse, platform::FileLock::Kind::Exclusive);
    ASSERT_TRUE(lock);

    auto done = knowledge::convertLegacyStore(legacy.settings, {});
    ASSERT_TRUE(done) << done.error().message.toStdString();
    // The new backup is Kwib.mdb.2.jet4 because Kwib.mdb.jet4 is already there among the others.
    // Both lists are put through the same sort, as the order from QDir need not be that of
    // QStringList::sort.
    QStringList expected = others;
    expected << "Kwib.mdb"
             << "Kwib.mdb.2.jet4"
             << "Kwib.mdb.InUse1.converting";
    expected.sort();
    QStringList files = legacy.files();
    files.sort();
    EXPECT_EQ(files, expected);

    // Letting go of the lock makes the file an abandoned one, and the cleaning, now called on its
    // own, removes it. The finished store and the backups have to survive this call too.
    lock.reset();
    knowledge::removeAbandonedConversions(legacy.settings);
    expected.removeOne("Kwib.mdb.InUse1.converting");
    files = legacy.files();
    files.sort();
    EXPECT_EQ(files, expected);
}
