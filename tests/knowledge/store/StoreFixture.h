#pragma once

#include "knowledge/store/KnowledgeStore.h"
#include "knowledge/store/StoreSettings.h"
#include "platform/store/SqlDatabase.h"
#include "support/TestFolder.h"

#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace testsupport {

inline const QString TestPassword = QStringLiteral("30417265");

inline knowledge::StoreSettings storeSettingsIn(const QString& folder, int busyTimeoutMs = 5000) {
    knowledge::StoreSettings settings;
    settings.folder = folder;
    settings.password = TestPassword;
    settings.busyTimeoutMs = busyTimeoutMs;
    return settings;
}

// A second, raw connection to a store's file, as another program would hold it.
inline platform::SqlDatabase rawConnection(const knowledge::StoreSettings& settings,
                                           int busyTimeoutMs = 0) {
    platform::SqlDatabase::OpenOptions options;
    options.path = settings.path();
    options.key = settings.password;
    options.busyTimeoutMs = busyTimeoutMs;
    auto db = platform::SqlDatabase::open(options);
    EXPECT_TRUE(db) << db.error().message.toStdString();
    return std::move(db).value();
}

struct RawEntry {
    std::optional<QString> question, answer, materials;
};

// Inserts rows with exact NULLs, which the program's own commands never write.
inline void insertRaw(platform::SqlDatabase& db, const std::vector<RawEntry>& entries) {
    auto value = [](const std::optional<QString>& text) -> platform::SqlParam {
        if (text)
            return *text;
        return nullptr;
    };
    for (const auto& entry : entries) {
        auto inserted =
            db.execute(QStringLiteral("INSERT INTO T_Kwib (質問,回答,資料) VALUES (?,?,?)"),
                       {value(entry.question), value(entry.answer), value(entry.materials)});
        ASSERT_TRUE(inserted) << inserted.error().message.toStdString();
    }
}

inline std::vector<knowledge::Entry> allEntries(platform::SqlDatabase& db) {
    std::vector<knowledge::Entry> entries;
    auto read = db.query(
        QStringLiteral("SELECT * FROM T_Kwib ORDER BY 連番"), {},
        [&](const platform::SqlRow& row) { entries.push_back(knowledge::entryFromRow(row)); });
    EXPECT_TRUE(read) << read.error().message.toStdString();
    return entries;
}

// The keys of a search's hits, in their order: from the local index, or a server's keys.
inline std::vector<std::int64_t> keysOf(const knowledge::SearchResult& result) {
    std::vector<std::int64_t> keys = result.keys;
    for (const std::uint32_t position : result.positions)
        keys.push_back(result.snapshot->key(position));
    return keys;
}

#ifdef KWIB_STORE_CHILD
// Another program on the same file: store_child makes one change and waits to be killed.
inline void changeFromAnotherProcess(const QString& folder, const QString& command,
                                     std::int64_t key) {
    QProcess child;
    child.start(QStringLiteral(KWIB_STORE_CHILD), {folder, command, QString::number(key)});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForReadyRead(20000));
    EXPECT_EQ(child.readLine().trimmed(), QByteArray("done"));
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished());
}
#endif

} // namespace testsupport
