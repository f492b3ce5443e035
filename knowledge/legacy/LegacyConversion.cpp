/*
 * Copies the rows of an old Access table into a store and compares the copy with what was read
 * before it counts as done. Converting in place and importing both end in copyRows(), which
 * inserts, reads back and commits in one transaction. When a new file is needed, writeNewStore()
 * fills a temporary one and hands it to the caller as an UnfinishedStore. The caller renames it
 * into place and then calls keep(); if it returns earlier, the destructor removes the temporary
 * file. Failures travel as returned errors carrying a ConversionFailure code.
 */
#include "knowledge/legacy/LegacyConversion.h"

#include "knowledge/KnowledgeMessages.h"
#include "knowledge/legacy/EntryImport.h"
#include "platform/digest/Sha256.h"
#include "platform/legacy/LegacyFormat.h"
#include "platform/legacy/LegacyTableReader.h"
#include "platform/system/FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QtEndian>
#include <array>
#include <limits>

using platform::Error;
using platform::LegacyRow;
using platform::LegacyTableReader;
using platform::Result;
using platform::Status;

namespace knowledge {

namespace {

// The order matters: entryOf() takes the key from position 0 and the texts from 1 to 3, and uses
// the same positions to name a column in its message.
const QStringList KwibColumns{QStringLiteral("連番"), QStringLiteral("質問"),
                              QStringLiteral("回答"), QStringLiteral("資料")};

Error failure(ConversionFailure kind, const QString& text) {
    return Error{static_cast<int>(kind), text};
}

// An order-free digest of a set of entries: each entry's SHA-256, added up lane by lane. Rows
// read back in key order compare with rows read in the old file's order, and a changed, missing
// or doubled row changes the sum, while memory stays that of one entry.
class EntrySetDigest {
public:
    // Keys are hashed only when the copy keeps them; with new keys the same entry would otherwise
    // give a different digest after reading back.
    explicit EntrySetDigest(bool withKeys)
        : withKeys_(withKeys) {}

    // Hashes one entry on its own and adds the result to the sums. The same hash_ serves entry
    // after entry, which requires finish() to leave it ready for the next.
    void add(const ImportedEntry& entry) {
        if (withKeys_)
            addNumber(static_cast<quint64>(entry.連番));
        for (const auto* text : {&entry.質問, &entry.回答, &entry.資料}) {
            // The length keeps "ab"+"c" apart from "a"+"bc"; NULL is not the empty text.
            addNumber(*text ? static_cast<quint64>((*text)->size()) : ~quint64{0});
            // size() counts UTF-16 units of two bytes, so a text of 3 units adds 6 bytes. They are
            // hashed in the machine's byte order, which does no harm because both digests are made
            // in the same run and never stored.
            if (*text)
                hash_.add(QByteArrayView(reinterpret_cast<const char*>((*text)->utf16()),
                                         (*text)->size() * 2));
        }
        // The 32 bytes are taken as four numbers of 8 bytes, lane 2 being bytes 16 to 23. Unsigned
        // addition wraps around on overflow and does not depend on order.
        const auto digest = hash_.finish();
        if (!digest)
            failed_ = true;
        else
            for (std::size_t lane = 0; lane < sum_.size(); ++lane)
                sum_[lane] += qFromLittleEndian<quint64>(digest->data() + 8 * lane);
        // Counted even when the hash failed, since copyRows() also reports this number as
        // progress.
        ++count_;
    }

    std::int64_t count() const { return count_; }
    // A digest that could not be made matches nothing, not even itself.
    bool operator==(const EntrySetDigest& other) const {
        // copyRows() uses the negated form, so a failed digest makes the copy count as different
        // and it is undone.
        return !failed_ && !other.failed_ && withKeys_ == other.withKeys_ && sum_ == other.sum_ &&
               count_ == other.count_;
    }

private:
    void addNumber(quint64 number) {
        char bytes[8];
        qToLittleEndian(number, bytes);
        hash_.add(QByteArrayView(bytes, 8));
    }

    bool withKeys_;
    platform::Sha256 hash_;
    // The sums start at zero, so an old table without rows matches an empty read-back and converts
    // with a count of 0.
    std::array<quint64, 4> sum_{};
    std::int64_t count_ = 0;
    // Never reset: one entry that could not be hashed spoils the whole set.
    bool failed_ = false;
};

// Expects the four values in the order of KwibColumns. A NULL text stays absent, but a value of
// another type is refused and not converted: the later comparison starts from the entry made here
// and could not notice a loss at this point.
Result<ImportedEntry> entryOf(const LegacyRow& row) {
    ImportedEntry entry;
    const auto* key = std::get_if<std::int64_t>(&row[0]);
    if (!key)
        return failure(ConversionFailure::Unreadable, QStringLiteral("連番のない行があります"));
    entry.連番 = *key;
    // Pairs each text with its column: index 0 is 質問 in row[1], index 2 is 資料 in row[3].
    std::optional<QString>* texts[] = {&entry.質問, &entry.回答, &entry.資料};
    for (std::size_t i = 0; i < 3; ++i) {
        const platform::LegacyValue& value = row[i + 1];
        if (const auto* text = std::get_if<QString>(&value))
            *texts[i] = *text;
        else if (!std::holds_alternative<std::nullptr_t>(value))
            return failure(
                ConversionFailure::Unreadable,
                QStringLiteral("列「%1」がテキストではありません").arg(KwibColumns[i + 1]));
    }
    return entry;
}

// Copies every row of `reader` into `store` in one transaction and commits only when the store
// holds exactly what was read.
Result<std::int64_t> copyRows(LegacyTableReader& reader, KnowledgeStore& store, bool keepKeys,
                              const ConversionProgress& progress) {
    EntryImport import(store);
    if (auto begun = import.begin(); !begun)
        return failure(ConversionFailure::CannotWrite, begun.error().message);
    // Every failure after begin() goes through here, so the transaction is rolled back before the
    // error is returned.
    const auto undo = [&](Error error) -> Result<std::int64_t> {
        import.rollback();
        return error;
    };

    // Read inside the transaction and before the first insert, because it marks where the new rows
    // will begin.
    auto highest = import.highestKey();
    if (!highest)
        return undo(failure(ConversionFailure::CannotWrite, highest.error().message));
    // The read-back covers the keys above this one. With kept keys it starts from the smallest
    // number, so that negative keys are included too. With new keys it starts after the existing
    // entries: if the highest is 120, rows from 121 on are compared.
    const std::int64_t keysBefore =
        keepKeys ? std::numeric_limits<std::int64_t>::min() : highest.value().value_or(0);

    EntrySetDigest written(keepKeys);
    // The row callback can only answer true or false, so the reason for stopping is kept here.
    std::optional<Error> stopped;
    const std::int64_t total = reader.facts().rowCount;
    auto read = reader.readRows([&](const LegacyRow& row) {
        auto entry = entryOf(row);
        if (!entry) {
            stopped = entry.error();
            return false;
        }
        if (auto inserted = import.insert(entry.value(), keepKeys); !inserted) {
            stopped = failure(ConversionFailure::CannotWrite, inserted.error().message);
            return false;
        }
        // Fed with the entry as it was read from the old file, not as the store holds it, so that
        // the comparison below covers the writing as well.
        written.add(entry.value());
        // The entry is already counted, so the first call reports 1. The call after the last row
        // can still cancel, as nothing is committed yet. An empty function means no reporting.
        if (progress && !progress(written.count(), total)) {
            stopped = failure(ConversionFailure::Cancelled, QStringLiteral("中止しました"));
            return false;
        }
        return true;
    });
    // Looked at before `read`, so that the exact reason, such as a cancellation, wins over
    // whatever readRows() returns after being stopped.
    if (stopped)
        return undo(*stopped);
    if (!read)
        return undo(failure(ConversionFailure::Unreadable, read.error().message));

    // The old table may have handed out numbers above its highest remaining row: with rows up to
    // 95 and a last autonumber of 100, the next entry gets 101. Done inside the transaction, so it
    // is undone together with the rows. New keys already come from the store's own counter and
    // need no such step.
    if (keepKeys) {
        if (auto kept = import.keepNewKeysAbove(reader.facts().lastAutonumber); !kept)
            return undo(failure(ConversionFailure::CannotWrite, kept.error().message));
    }
    if (auto whole = import.checkIntegrity(); !whole)
        return undo(failure(ConversionFailure::CheckFailed, whole.error().message));
    EntrySetDigest readBack(keepKeys);
    if (auto reread = import.readEntriesAfter(
            keysBefore, [&](const ImportedEntry& entry) { readBack.add(entry); });
        !reread)
        return undo(failure(ConversionFailure::CheckFailed, reread.error().message));
    // The two counts in the message can be equal, namely when a text or a key differs and not the
    // number of rows.
    if (readBack != written)
        return undo(
            failure(ConversionFailure::CheckFailed,
                    QStringLiteral("書き込んだ %1 件を読み返すと %2 件で、内容が一致しません")
                        .arg(written.count())
                        .arg(readBack.count())));
    if (auto committed = import.commit(); !committed)
        return undo(failure(ConversionFailure::CannotWrite, committed.error().message));
    return written.count();
}

Result<LegacyTableReader> openLegacy(const QString& path) {
    auto reader = LegacyTableReader::open(path, QStringLiteral("T_Kwib"), KwibColumns);
    if (!reader)
        return failure(ConversionFailure::Unreadable, reader.error().message);
    return reader;
}

// A store file being made: removed with its journal unless it was put in place. It is locked
// while it lives, so that another program does not take it for one left by a conversion that was
// killed (removeAbandonedConversions).
class UnfinishedStore {
public:
    UnfinishedStore(QString path, platform::FileLock lock)
        : path_(std::move(path))
        , lock_(std::move(lock)) {}
    // The body runs before the members are destroyed, so lock_ is still held while the files are
    // removed.
    ~UnfinishedStore() {
        if (path_.isEmpty())
            return;
        QFile::remove(path_);
        QFile::remove(path_ + QStringLiteral("-journal"));
    }
    UnfinishedStore(const UnfinishedStore&) = delete;
    UnfinishedStore& operator=(const UnfinishedStore&) = delete;

    const QString& path() const { return path_; }
    // An empty path tells the destructor to remove nothing. Call it only once the file has been
    // renamed into place; path() is empty from then on.
    void keep() { path_.clear(); }

private:
    QString path_;
    platform::FileLock lock_;
};

// Shared by the code that names the temporary file and the code that looks for abandoned ones,
// which must agree.
const QString ConvertingSuffix = QStringLiteral(".converting");

// Makes a new store in a temporary file in settings.folder and copies every entry into it with
// its key. The file is removed again unless the caller keeps it.
Result<std::int64_t> writeNewStore(const QString& legacyPath, LegacyTableReader& reader,
                                   const StoreSettings& settings,
                                   std::unique_ptr<UnfinishedStore>& made,
                                   const ConversionProgress& progress) {
    removeAbandonedConversions(settings);
    // The file lies in the store's own folder, so that putting it in place later is a rename
    // within one folder.
    QTemporaryFile reserved(
        QDir(settings.folder)
            .filePath(settings.fileName + QStringLiteral(".XXXXXX") + ConvertingSuffix));
    // The file has to outlive this function; UnfinishedStore takes over its removal.
    reserved.setAutoRemove(false);
    if (!reserved.open())
        return failure(ConversionFailure::CannotWrite,
                       QStringLiteral("%1 に一時ファイルを作成できません: %2")
                           .arg(QDir::toNativeSeparators(settings.folder), reserved.errorString()));
    reserved.close();
    auto lock =
        platform::FileLock::tryTake(reserved.fileName(), platform::FileLock::Kind::Exclusive);
    // No UnfinishedStore exists yet, so the reserved file has to be removed by hand here.
    if (!lock) {
        QFile::remove(reserved.fileName());
        return failure(ConversionFailure::CannotWrite,
                       QStringLiteral("一時ファイル %1 を確保できません")
                           .arg(QDir::toNativeSeparators(reserved.fileName())));
    }
    // From here on the file belongs to the caller's pointer, and the returns below need no cleanup
    // of their own. The store opened further down is local and is gone before that pointer can
    // remove the file.
    made = std::make_unique<UnfinishedStore>(reserved.fileName(), std::move(*lock));
    // Whoever could read and write the old knowledge base can do so with the new one; and the
    // user can always write it, also when the old file was kept read-only.
    QFile::setPermissions(made->path(), QFileInfo(legacyPath).permissions() | QFile::ReadOwner |
                                            QFile::WriteOwner);

    // Only the file name differs, so the temporary store is opened with the same settings as the
    // final one.
    StoreSettings temporary = settings;
    temporary.fileName = QFileInfo(made->path()).fileName();
    auto store = KnowledgeStore::open(temporary);
    if (!store)
        return failure(ConversionFailure::CannotWrite, openFailureMessage(store.error()).text +
                                                           QLatin1Char(' ') +
                                                           store.error().message);
    // Must come before copyRows() begins its transaction, because SQLite does not change the
    // journal mode inside one. The mode belongs to the connection and so outlasts this temporary
    // EntryImport.
    if (auto journal = EntryImport(store.value()).journalInMemory(); !journal)
        return failure(ConversionFailure::CannotWrite, journal.error().message);
    auto copied = copyRows(reader, store.value(), true, progress);
    // Closed after success and failure alike, because the caller renames or removes the file next
    // and Windows may refuse that while it is open.
    store->close();
    return copied;
}

QString nativeName(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

void removeAbandonedConversions(const StoreSettings& settings) {
    if (settings.onServer())
        return;
    const QDir folder(settings.folder);
    const QString prefix = settings.fileName + QLatin1Char('.');
    // The temporary name's random part has six characters (QTemporaryFile's XXXXXX).
    const qsizetype length = prefix.size() + 6 + ConvertingSuffix.size();
    // Hidden and system files are left out of the list unless asked for. The list is taken once,
    // so removing files does not disturb the loop.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        // For "Kwib.mdb" the length is 9 + 6 + 11 = 26. The exact length keeps out the files of a
        // store with a longer name, such as "Kwib.mdb.old.AbC123.converting" with 30.
        if (name.size() != length || !name.startsWith(prefix) || !name.endsWith(ConvertingSuffix))
            continue;
        const QString path = folder.filePath(name);
        // Removed while the lock says nobody converts into it; a conversion under way holds an
        // exclusive lock, so the shared one is refused.
        if (const auto unused =
                platform::FileLock::tryTake(path, platform::FileLock::Kind::Shared)) {
            // The shared lock lasts to the end of this block, so no conversion can take its
            // exclusive lock on the file during the removal.
            QFile::remove(path);
            QFile::remove(path + QStringLiteral("-journal"));
        }
    }
}

QString legacyBackupPath(const QString& legacyPath) {
    const QString base = QFileInfo(legacyPath).absoluteFilePath();
    QString candidate = base + QStringLiteral(".jet4");
    // exists() follows a link and is false when its target is gone, so links are asked about
    // separately. With ".jet4" and ".2.jet4" taken, the result ends in ".3.jet4".
    for (int number = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++number)
        candidate = base + QStringLiteral(".%1.jet4").arg(number);
    return candidate;
}

Result<ConversionDone> convertLegacyStore(const StoreSettings& settings,
                                          const ConversionProgress& progress) {
    const QString legacyPath = settings.path();
    auto reader = openLegacy(legacyPath);
    if (!reader)
        return reader.error();
    // Declared here so that the temporary file and its lock last through both renames below.
    std::unique_ptr<UnfinishedStore> made;
    auto copied = writeNewStore(legacyPath, reader.value(), settings, made, progress);
    if (!copied)
        return copied.error();

    const QString backup = legacyBackupPath(legacyPath);
    // The old file has to move away first, since QFile::rename() does not replace an existing
    // file. If this fails, nothing has been moved and the temporary store is removed on return.
    if (!QFile::rename(legacyPath, backup))
        return failure(ConversionFailure::CannotRename,
                       QStringLiteral("%1 の名前を %2 に変えられません")
                           .arg(nativeName(legacyPath), nativeName(backup)));
    if (!QFile::rename(made->path(), legacyPath)) {
        QFile::rename(backup, legacyPath);
        return failure(
            ConversionFailure::CannotRename,
            QStringLiteral("新しいナレッジベースを %1 に置けません").arg(nativeName(legacyPath)));
    }
    // Reached only after both renames succeeded; the returns above leave the temporary file to the
    // destructor.
    made->keep();
    return ConversionDone{copied.value(), backup};
}

Result<ConversionDone> importLegacyFile(const QString& legacyPath, const StoreSettings& settings,
                                        bool append, const ConversionProgress& progress) {
    // The checks and the key sequence are those of the file store; a server store is filled
    // from a converted file with --copy-store.
    if (settings.onServer())
        return failure(ConversionFailure::CannotWrite,
                       QStringLiteral("サーバーのナレッジベースには直接取り込めません。ファイルに"
                                      "取り込んでから kwib --copy-store で移してください"));
    const QString target = settings.path();
    // canonicalFilePath() resolves links and relative parts, so the same file is recognised under
    // another spelling. It is empty for a missing file, and without the exists() test two missing
    // files would count as the same one.
    const QFileInfo legacyInfo(legacyPath);
    if (legacyInfo.exists() &&
        legacyInfo.canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        return convertLegacyStore(settings, progress);

    auto reader = openLegacy(legacyPath);
    if (!reader)
        return reader.error();

    // Without a store there are no keys to collide with, so the old ones are kept and `append`
    // plays no part.
    if (!QFileInfo::exists(target)) {
        std::unique_ptr<UnfinishedStore> made;
        auto copied = writeNewStore(legacyPath, reader.value(), settings, made, progress);
        if (!copied)
            return copied.error();
        // Fails if a file of that name has appeared since the check above, as rename() does not
        // overwrite it.
        if (!QFile::rename(made->path(), target))
            return failure(
                ConversionFailure::CannotRename,
                QStringLiteral("新しいナレッジベースを %1 に置けません").arg(nativeName(target)));
        made->keep();
        return ConversionDone{copied.value(), {}};
    }

    if (platform::legacyFormatOfFile(target) != platform::LegacyFormat::None)
        return failure(ConversionFailure::TargetIsLegacy,
                       QStringLiteral("%1 も以前の形式のファイルです。先にそれを変換してください")
                           .arg(nativeName(target)));
    auto store = KnowledgeStore::open(settings);
    if (!store)
        return failure(ConversionFailure::CannotWrite, openFailureMessage(store.error()).text +
                                                           QLatin1Char(' ') +
                                                           store.error().message);
    auto highest = EntryImport(store.value()).highestKey();
    if (!highest)
        return failure(ConversionFailure::CannotWrite, highest.error().message);
    // No highest key means no entries. This also decides about the keys below.
    const bool empty = !highest.value().has_value();
    if (!empty && !append)
        return failure(ConversionFailure::StoreNotEmpty,
                       QStringLiteral("%1 にはすでに項目があります").arg(nativeName(target)));
    // An empty store takes over the old keys. Otherwise the entries get new ones: in a store whose
    // highest key is 40, an old entry 7 gets a key above 40.
    auto copied = copyRows(reader.value(), store.value(), empty, progress);
    if (!copied)
        return copied.error();
    return ConversionDone{copied.value(), {}};
}

} // namespace knowledge
