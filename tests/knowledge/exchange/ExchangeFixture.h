#pragma once

// Stores of both engines for the exchange tests (a local file, or a database of its own on a
// PostgreSQL server this test program starts), filled with exact NULLs and keys, and the
// workbook tool that reads and makes workbooks with openpyxl.
#include "knowledge/legacy/EntryImport.h"
#include "knowledge/store/KnowledgeStore.h"
#include "pgserver/PgTestServer.h"
#include "support/TestFolder.h"

#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace exchangetest {

enum class Engine { Local, Server };

inline const char* nameOf(Engine engine) {
    return engine == Engine::Local ? "Local" : "Server";
}

// One server for the whole test program, started when a test first needs it.
class ServerEnvironment final : public ::testing::Environment {
public:
    void TearDown() override { server_.reset(); }
    testsupport::PgTestServer& server() {
        if (!server_) {
            server_ =
                std::make_unique<testsupport::PgTestServer>(testsupport::PgTestServer::Options{});
            if (server_->started())
                server_->createRole(QStringLiteral("kwib"), QStringLiteral("exchange-pass"));
        }
        return *server_;
    }

private:
    std::unique_ptr<testsupport::PgTestServer> server_;
};

inline ServerEnvironment* serverEnvironment() {
    static ServerEnvironment* const environment = dynamic_cast<ServerEnvironment*>(
        ::testing::AddGlobalTestEnvironment(new ServerEnvironment));
    return environment;
}

// The settings of a new, empty knowledge base of `engine`; a local one lives in `folder`.
inline knowledge::StoreSettings freshStore(Engine engine, const testsupport::TestFolder& folder,
                                           const QString& name = QStringLiteral("Kwib.mdb")) {
    knowledge::StoreSettings settings;
    settings.password = QStringLiteral("30417265");
    if (engine == Engine::Local) {
        settings.folder = folder.path();
        settings.fileName = name;
        return settings;
    }
    static int counter = 0;
    testsupport::PgTestServer& server = serverEnvironment()->server();
    EXPECT_TRUE(server.started()) << server.startError().toStdString();
    const QString database = QStringLiteral("exchange_%1").arg(++counter);
    EXPECT_TRUE(server.createDatabase(database, QStringLiteral("kwib")));
    settings.serverConnection =
        server.connectionString(QStringLiteral("kwib"), QStringLiteral("exchange-pass"), database);
    return settings;
}

inline knowledge::KnowledgeStore openStore(const knowledge::StoreSettings& settings) {
    auto store = knowledge::KnowledgeStore::open(settings);
    EXPECT_TRUE(store) << store.error().message.toStdString();
    return store ? std::move(store.value()) : knowledge::KnowledgeStore();
}

// Writes the entries with their keys and NULLs as they are.
inline void fill(knowledge::KnowledgeStore& store,
                 const std::vector<knowledge::ImportedEntry>& entries) {
    knowledge::EntryImport import(store);
    ASSERT_TRUE(import.begin());
    for (const auto& entry : entries) {
        auto inserted = import.insert(entry, true);
        ASSERT_TRUE(inserted) << inserted.error().message.toStdString();
    }
    if (!entries.empty()) {
        ASSERT_TRUE(import.keepNewKeysAbove(entries.back().連番));
    }
    ASSERT_TRUE(import.commit());
}

inline std::vector<knowledge::ImportedEntry> entriesOf(knowledge::KnowledgeStore& store) {
    std::vector<knowledge::ImportedEntry> entries;
    auto read = knowledge::EntryImport(store).readEntriesAfter(
        0, [&](const knowledge::ImportedEntry& entry) { entries.push_back(entry); });
    EXPECT_TRUE(read) << read.error().message.toStdString();
    return entries;
}

struct ToolRun {
    int status = -1;
    QByteArray out;
    QString err;
};

// Runs tests/support/workbook_tool.py with Debian's Python, where openpyxl is.
inline ToolRun workbookTool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("/usr/bin/python3"),
               QStringList{QStringLiteral(KWIB_WORKBOOK_TOOL)} + arguments);
    ToolRun run;
    if (!tool.waitForFinished(60000))
        return run;
    run.status = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.out = tool.readAllStandardOutput();
    run.err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A workbook of the given parts, packed by Python's zipfile as Excel packs its own.
inline void packWorkbook(const QString& path, const QVariantMap& parts,
                         const testsupport::TestFolder& folder) {
    const QString list = folder.file(QStringLiteral("parts.json"));
    ASSERT_TRUE(writeFile(list, QJsonDocument::fromVariant(parts).toJson()));
    const ToolRun packed = workbookTool({QStringLiteral("zip"), path, list});
    ASSERT_EQ(packed.status, 0) << packed.err.toStdString();
}

} // namespace exchangetest
