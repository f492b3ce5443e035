#include "GeneratedStore.h"

#include "SupportDeskText.h"
#include "knowledge/store/KnowledgeStore.h"
#include "platform/store/SqlDatabase.h"

#include <QDir>
#include <QFile>

using platform::Error;
using platform::Result;

namespace searchbench {

namespace {

// Changing the generated texts must not reuse stores made by an older generator.
constexpr int GeneratorVersion = 1;
constexpr int RowsPerTransaction = 50000;

Result<platform::SqlDatabase> connect(const knowledge::StoreSettings& settings) {
    platform::SqlDatabase::OpenOptions options;
    options.path = settings.path();
    options.key = settings.password;
    return platform::SqlDatabase::open(options);
}

Result<std::int64_t> entryCount(const knowledge::StoreSettings& settings) {
    auto db = connect(settings);
    if (!db)
        return db.error();
    std::int64_t count = -1;
    if (auto counted =
            db.value().query(QStringLiteral("SELECT count(*) FROM T_Kwib"), {},
                             [&](const platform::SqlRow& row) { count = row.integer(0); });
        !counted)
        return counted.error();
    return count;
}

platform::Status fill(const knowledge::StoreSettings& settings, int entries,
                      const std::function<void(int)>& progress) {
    // The program's own opening makes the file, its 4 KiB cipher pages and the table.
    auto made = knowledge::KnowledgeStore::open(settings);
    if (!made)
        return made.error();
    made.value().close();

    auto opened = connect(settings);
    if (!opened)
        return opened.error();
    platform::SqlDatabase& db = opened.value();
    // A half-written file is thrown away, so it need not survive a crash while it is made.
    if (auto fast = db.execute(QStringLiteral("PRAGMA synchronous = OFF")); !fast)
        return fast.error();

    SupportDeskText text(0x4b776962u + static_cast<std::uint64_t>(entries));
    const QString insert = QStringLiteral("INSERT INTO T_Kwib (質問,回答,資料) VALUES (?,?,?)");
    for (int done = 0; done < entries;) {
        if (auto begun = db.execute(QStringLiteral("BEGIN")); !begun)
            return begun.error();
        const int end = std::min(entries, done + RowsPerTransaction);
        for (; done < end; ++done) {
            const QString question = text.question();
            // Most entries have no materials; every 50th lists two files.
            const platform::SqlParam materials =
                done % 50 == 0
                    ? platform::SqlParam(
                          QStringLiteral("C:\\資料\\手順書_%1.pdf\r\nC:\\資料\\画面_%1.png")
                              .arg(done))
                    : platform::SqlParam(nullptr);
            if (auto added = db.execute(insert, {question, text.answer(), materials}); !added)
                return added.error();
        }
        if (auto committed = db.execute(QStringLiteral("COMMIT")); !committed)
            return committed.error();
        if (progress)
            progress(done);
    }
    return platform::success();
}

} // namespace

Result<knowledge::StoreSettings> generatedStore(const QString& cacheFolder, int entries,
                                                const std::function<void(int)>& progress) {
    const QString folder =
        QDir(cacheFolder).filePath(QStringLiteral("v%1-%2").arg(GeneratorVersion).arg(entries));
    if (!QDir().mkpath(folder))
        return Error{1, QStringLiteral("フォルダーを作れません: ") + folder};
    knowledge::StoreSettings settings;
    settings.folder = folder;
    // The program's default key, so the program itself can open a generated store as well.
    settings.password = QStringLiteral("30417265");

    if (QFile::exists(settings.path())) {
        if (auto count = entryCount(settings); count && count.value() == entries)
            return settings;
        QFile::remove(settings.path());
    }

    // Made under another name and renamed when complete, so an interrupted run leaves no file
    // that looks finished.
    knowledge::StoreSettings partial = settings;
    partial.fileName = settings.fileName + QStringLiteral(".partial");
    QFile::remove(partial.path());
    QFile::remove(partial.path() + QStringLiteral("-journal"));
    if (auto filled = fill(partial, entries, progress); !filled)
        return filled.error();
    if (!QFile::rename(partial.path(), settings.path()))
        return Error{1, QStringLiteral("名前を変えられません: ") + partial.path()};
    return settings;
}

} // namespace searchbench
