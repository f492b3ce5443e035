// A second program on a store's file: makes one change through KnowledgeStore, reports "done"
// on standard output and then waits to be killed. Usage: store_child FOLDER add|rewrite|delete KEY
#include "knowledge/store/KnowledgeStore.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    knowledge::StoreSettings settings;
    settings.folder = QString::fromLocal8Bit(argv[1]);
    settings.password = QStringLiteral("30417265");
    auto store = knowledge::KnowledgeStore::open(settings);
    if (!store)
        return 3;
    const QByteArray command = argv[2];
    const std::int64_t key = QByteArray(argv[3]).toLongLong();
    bool ok = false;
    if (command == "add")
        ok = store->addEntry(QStringLiteral("子の質問"), QStringLiteral("子の回答"), std::nullopt)
                 .ok();
    else if (command == "rewrite")
        ok = store->rewriteEntry(key, QStringLiteral("書き換えた質問"), QStringLiteral("回答"), {})
                 .ok();
    else if (command == "delete")
        ok = store->deleteEntry(key).ok();
    std::puts(ok ? "done" : "failed");
    std::fflush(stdout);
    for (;;)
        pause();
}
