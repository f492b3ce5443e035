/*
 * Opens the knowledge base, searches it and edits it, keeping an in-memory index in step with a
 * local file. A local search first compares the file's data version with the one the index was
 * read at and reloads on a difference; a server search asks the server for keys instead. Edits go
 * to the database first and reach the index only after they succeeded. The index is an immutable
 * snapshot that is replaced as a whole, so results handed out earlier keep the one they were found
 * in.
 */
#include "knowledge/store/KnowledgeStore.h"

#include "knowledge/search/SearchCondition.h"
#include "knowledge/store/StoreDialect.h"
#include "platform/legacy/LegacyFormat.h"
#include "platform/store/SqlTransaction.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

using platform::Error;
using platform::Result;
using platform::Status;

namespace knowledge {

namespace {

// A file that is not a readable store may still be an old Access knowledge base, which can be
// converted; anything else is broken.
Error unreadableFile(const QString& path, const QString& detail) {
    // Jet4 keeps the error text of the failed open, while the other two Access formats get a text
    // that names the format.
    switch (platform::legacyFormatOfFile(path)) {
    case platform::LegacyFormat::Jet4:
        return openFailure(OpenFailure::Legacy, detail);
    case platform::LegacyFormat::Jet3:
        return openFailure(OpenFailure::LegacyUnsupported,
                           QStringLiteral("Access 97 (Jet 3) 形式のファイルです"));
    case platform::LegacyFormat::Ace:
        return openFailure(OpenFailure::LegacyUnsupported,
                           QStringLiteral("Access 2007 以降 (ACE, .accdb) 形式のファイルです"));
    case platform::LegacyFormat::None:
        break;
    }
    return openFailure(OpenFailure::Broken, detail);
}

// A file we created and could not finish holds nothing of the user's: remove it, so the next
// start does not take it for a broken knowledge base.
void removeUnfinishedFile(const QString& path) {
    QFile::remove(path);
    // SQLite could take a journal left behind for one that belongs to the next file of this name,
    // and roll it back into that file.
    QFile::remove(path + QStringLiteral("-journal"));
}

// A file that is there but does not open for a reason other than its contents: held by
// another program past the busy wait, or something else.
OpenFailure failureOfExistingFile(const Error& error) {
    return platform::storeErrorKind(error) == platform::StoreErrorKind::Busy
               ? OpenFailure::Busy
               : OpenFailure::CannotOpen;
}

// The view borrows the bytes, so the array must outlive it; callers therefore keep the toUtf8()
// results in named locals instead of passing temporaries.
std::string_view utf8View(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

Entry entryFromRow(const platform::SqlRow& row) {
    // Columns are read by position, so a statement used with this must return the key first and
    // then the three texts in Entry's order.
    return Entry{row.integer(0), row.text(1).value_or(QString()), row.text(2).value_or(QString()),
                 row.text(3).value_or(QString())};
}

Result<KnowledgeStore> KnowledgeStore::open(const StoreSettings& settings) {
    if (settings.onServer())
        return openOnServer(settings, true);
    const QString path = settings.path();
    // Must be asked before opening, which may create the file. The answer decides whether creating
    // is allowed, whether a failure may delete the file, and which failure is reported.
    const bool existed = QFileInfo::exists(path);
    platform::SqlDatabase::OpenOptions options;
    options.path = path;
    options.key = settings.password;
    options.busyTimeoutMs = settings.busyTimeoutMs;
    options.create = !existed;
    options.sessionSetup = dialectOf(platform::Engine::SqlCipher).sessionSetup;

    auto opened = platform::SqlDatabase::open(options);
    if (!opened) {
        const Error& error = opened.error();
        if (!existed) {
            removeUnfinishedFile(path);
            return openFailure(OpenFailure::CannotCreate, error.message);
        }
        // Only an existing file gets here. Broken contents lead to a look at the file's format;
        // other errors say nothing about the contents and are sorted by failureOfExistingFile().
        if (platform::storeErrorKind(error) == platform::StoreErrorKind::Broken)
            return unreadableFile(path, error.message);
        return openFailure(failureOfExistingFile(error), error.message);
    }
    platform::SqlDatabase db = std::move(opened).value();

    // This read can also be the one that finds the contents unreadable, so its errors are sorted
    // the same way as those of the open.
    auto hasTable = db.hasTable(QStringLiteral("T_Kwib"));
    if (!hasTable) {
        if (platform::storeErrorKind(hasTable.error()) == platform::StoreErrorKind::Broken)
            return unreadableFile(path, hasTable.error().message);
        return openFailure(failureOfExistingFile(hasTable.error()), hasTable.error().message);
    }
    if (!hasTable.value()) {
        if (auto made = db.execute(dialectOf(db.engine()).createTable.front()); !made) {
            // The connection is closed before the file is removed, because Windows normally
            // refuses to delete a file that is open.
            db.close();
            if (!existed)
                removeUnfinishedFile(path);
            // A file that was there before is kept even though the table could not be made in it,
            // and gets its own failure code.
            return openFailure(existed ? OpenFailure::CannotMakeTable : OpenFailure::CannotCreate,
                               made.error().message);
        }
    }
    return KnowledgeStore(std::move(db), settings.matching);
}

Result<KnowledgeStore> KnowledgeStore::connect(const StoreSettings& settings) {
    if (settings.onServer()) {
        auto opened = openOnServer(settings, false);
        // Whatever went wrong on the server, the caller sees Unreachable with the original
        // message, so connect() reports store error kinds on both paths.
        if (!opened)
            return platform::storeError(platform::StoreErrorKind::Unreachable,
                                        opened.error().message);
        return opened;
    }
    platform::SqlDatabase::OpenOptions options;
    options.path = settings.path();
    options.key = settings.password;
    options.busyTimeoutMs = settings.busyTimeoutMs;
    options.sessionSetup = dialectOf(platform::Engine::SqlCipher).sessionSetup;
    // Checked separately so that a missing file is reported as NotFound with its path, not as a
    // general failure to open.
    if (!QFileInfo::exists(options.path))
        return platform::storeError(platform::StoreErrorKind::NotFound,
                                    QStringLiteral("%1 が見つかりません").arg(settings.path()));
    auto opened = platform::SqlDatabase::open(options);
    if (!opened)
        return opened.error();
    return KnowledgeStore(std::move(opened).value(), settings.matching);
}

Status KnowledgeStore::search(const SqlStatement& statement,
                              const std::function<void(Entry&&)>& onEntry) {
    return db_.query(statement.text, statement.params,
                     [&](const platform::SqlRow& row) { onEntry(entryFromRow(row)); });
}

Status KnowledgeStore::search(const SearchInput& input,
                              const std::function<void(Entry&&)>& onEntry) {
    return search(buildSearchStatement(input, db_.engine()), onEntry);
}

const StoreDialect& KnowledgeStore::dialect() const {
    return dialectOf(db_.engine());
}

bool KnowledgeStore::hasIndex() const {
    return dialect().searchesInMemory;
}

Result<std::int64_t> KnowledgeStore::dataVersion() {
    std::int64_t version = 0;
    auto read = db_.query(dialect().dataVersion, {},
                          [&](const platform::SqlRow& row) { version = row.integer(0); });
    if (!read)
        return read.error();
    return version;
}

Status KnowledgeStore::loadIndex() {
    // Cleared first, so a load that fails midway leaves the index marked as out of step and the
    // next prepareIndex() loads again.
    indexVersion_.reset();
    // One read transaction: the version read first belongs to the rows read after it.
    platform::SqlTransaction transaction(db_, platform::TransactionKind::Read);
    if (!transaction.begun())
        return transaction.begun();
    auto version = dataVersion();
    if (!version)
        return version.error();
    IndexLoader loader(matching_, index_);
    auto read = db_.query(dialect().allEntries, {}, [&](const platform::SqlRow& row) {
        // Interrupting a connection affects only statements already running. The flag stays set,
        // so a stop requested before this statement began still ends it at its first row.
        if (stopping_->load())
            db_.interrupt();
        loader.add(StoredTexts{row.integer(0), row.utf8(1), row.utf8(2), row.utf8(3)});
    });
    if (!read)
        return read.error();
    // Replaced only after every row was read; until then index_ keeps the previous snapshot.
    index_ = loader.finish();
    indexVersion_ = version.value();
    return transaction.commit();
}

Result<bool> KnowledgeStore::fileMovedOnSince(const std::optional<std::int64_t>& readAt) {
    if (!readAt)
        return true;
    auto version = dataVersion();
    if (!version)
        return version.error();
    // Any difference counts, not just a higher number: an index read at version 7 is kept while
    // the file says 7 and reloaded when it says 9.
    return version.value() != *readAt;
}

Status KnowledgeStore::prepareIndex() {
    if (!hasIndex())
        return platform::success();
    // Without an index the version is passed as nullopt, which counts as moved, so the first call
    // loads without asking for the version here.
    auto moved = fileMovedOnSince(index_ ? indexVersion_ : std::nullopt);
    if (!moved)
        return moved.error();
    return moved.value() ? loadIndex() : platform::success();
}

Result<SearchResult> KnowledgeStore::search(const SearchInput& input, std::size_t entriesRead) {
    SearchResult result;
    if (!hasIndex()) {
        auto keys = serverSearchKeys(input);
        if (!keys)
            return keys.error();
        result.keys = std::move(keys).value();
        // With 300 hits and entriesRead at 128, the result has 300 keys and the entries of the
        // first 128; with 3 hits it has all 3. The entries come in no particular order, so they
        // must be matched to the keys by their own key.
        const std::size_t first = std::min(entriesRead, result.keys.size());
        if (first == 0)
            return result;
        auto entries = entriesByKey(std::vector<std::int64_t>(
            result.keys.begin(), result.keys.begin() + static_cast<std::ptrdiff_t>(first)));
        if (!entries)
            return entries.error();
        result.entries = std::move(entries).value();
        return result;
    }
    if (auto prepared = prepareIndex(); !prepared)
        return prepared.error();
    // The positions mean something only in this very snapshot, so the result shares ownership of
    // it; a later edit or reload replaces index_ and leaves the result usable.
    result.snapshot = index_;
    result.positions =
        SearchCondition(input, matching_, &index_->byteCounts()).positionsIn(*index_);
    return result;
}

void KnowledgeStore::indexEntry(const StoredTexts& texts) {
    // With no index yet there is nothing to update: the first build reads the entry from the file.
    // Otherwise a new snapshot takes the old one's place.
    if (index_)
        index_ = index_->withEntry(texts);
}

void KnowledgeStore::takeInEntry(const Entry& entry) {
    const QByteArray question = entry.質問.toUtf8(), answer = entry.回答.toUtf8(),
                     materials = entry.資料.toUtf8();
    indexEntry(StoredTexts{entry.連番, utf8View(question), utf8View(answer), utf8View(materials)});
}

Result<Entry> KnowledgeStore::addEntry(const QString& question, const QString& answer,
                                       const std::optional<QString>& materials) {
    const StoreDialect& dialect = this->dialect();
    // The two statements take different numbers of parameters: three with materials, two without,
    // which leaves 資料 NULL. The parameters below must follow the same choice.
    const QString& insert =
        materials ? dialect.insertWithMaterials : dialect.insertWithoutMaterials;
    const platform::SqlParams params = materials ? platform::SqlParams{question, answer, *materials}
                                                 : platform::SqlParams{question, answer};
    std::optional<Entry> added;
    const auto keep = [&](const platform::SqlRow& row) { added = entryFromRow(row); };
    // Where the insert itself returns the stored row, one statement does both jobs and no explicit
    // transaction is needed.
    if (dialect.insertReturnsEntry) {
        if (auto inserted = db_.query(insert, params, keep); !inserted)
            return inserted.error();
    } else {
        // Holding the write lock from the insert to the read-back keeps another program's
        // insert from coming in between.
        platform::SqlTransaction transaction(db_, platform::TransactionKind::Write);
        if (!transaction.begun())
            return transaction.begun().error();
        if (auto inserted = db_.execute(insert, params); !inserted)
            return inserted.error();
        if (auto read = db_.query(dialect.newestEntry, {}, keep); !read)
            return read.error();
        if (auto committed = transaction.commit(); !committed)
            return committed.error();
    }
    // The statements can succeed without delivering a row; that is reported as a failure, though
    // the insert itself was not refused.
    if (!added)
        return platform::storeError(platform::StoreErrorKind::Other,
                                    QStringLiteral("追加した項目を読み出せません"));
    // The index is fed from the row read back, not from the arguments, so it holds the key and
    // texts the store returned.
    const QByteArray question8 = added->質問.toUtf8(), answer8 = added->回答.toUtf8(),
                     materials8 = added->資料.toUtf8();
    // entryFromRow() has turned a NULL 資料 into an empty text, so the argument decides whether the
    // index gets NULL or a text.
    indexEntry(StoredTexts{added->連番, utf8View(question8), utf8View(answer8),
                           materials ? std::optional(utf8View(materials8)) : std::nullopt});
    return *added;
}

Result<int> KnowledgeStore::rewriteEntry(std::int64_t key, const QString& question,
                                         const QString& answer, const QString& materials) {
    // The key is bound last, after the three new texts.
    auto changed = db_.execute(dialect().rewrite, {question, answer, materials, key});
    // Success with 0 changed rows means the key is gone; the index is then left alone, so a
    // deleted entry is not brought back into it.
    if (changed && changed.value() > 0) {
        const QByteArray question8 = question.toUtf8(), answer8 = answer.toUtf8(),
                         materials8 = materials.toUtf8();
        indexEntry(StoredTexts{key, utf8View(question8), utf8View(answer8), utf8View(materials8)});
    }
    return changed;
}

Result<int> KnowledgeStore::deleteEntry(std::int64_t key) {
    auto deleted = db_.execute(dialect().remove, {key});
    // The index drops the key only once the database has deleted a row, and only if an index has
    // been built.
    if (deleted && deleted.value() > 0 && index_)
        index_ = index_->without(key);
    return deleted;
}

} // namespace knowledge
