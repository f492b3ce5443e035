// The knowledge window on a real PostgreSQL server that this test program starts itself: what it
// lists and shows against the same entries in a local store.
#include "WindowFixture.h"
#include "knowledge/KnowledgeMessages.h"
#include "knowledge/search/ResultListModel.h"
#include "pgserver/PgTestServer.h"

#include <QAbstractItemModel>
#include <gtest/gtest.h>

using namespace knowledge;
using namespace testsupport;

namespace {

const QString Role = QStringLiteral("kwib");
const QString Password = QStringLiteral("window-desk-3");

class ServerEnvironment final : public ::testing::Environment {
public:
    void TearDown() override { server_.reset(); }
    PgTestServer& server() {
        if (!server_) {
            server_ = std::make_unique<PgTestServer>(PgTestServer::Options{});
            if (server_->started())
                server_->createRole(Role, Password);
        }
        return *server_;
    }

private:
    std::unique_ptr<PgTestServer> server_;
};

ServerEnvironment* const environment =
    dynamic_cast<ServerEnvironment*>(::testing::AddGlobalTestEnvironment(new ServerEnvironment));

// More entries than three batches of rows read together, most of them printer questions, with
// line breaks, quotes, NULL answers and materials.
std::vector<RawEntry> deskEntries() {
    std::vector<RawEntry> entries;
    for (int i = 1; i <= 3 * static_cast<int>(HitsReadTogether) + 20; ++i) {
        RawEntry entry;
        entry.question =
            (i % 4 == 0 ? QStringLiteral("画面が暗い %1") : QStringLiteral("ﾌﾟﾘﾝﾀｰが動かない %1"))
                .arg(i);
        if (i % 7 != 0)
            entry.answer = QStringLiteral("電源を入れ直す。\r\nIt's の %1 行目\r\n終わり").arg(i);
        if (i % 3 == 0)
            entry.materials = QStringLiteral("/資料/%1.pdf\r\n/資料/%1.xls").arg(i);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// A local store and a server database holding the same entries under the same keys, and a
// knowledge window on each.
class ServerWindow : public KnowledgeWindowTest {
protected:
    void SetUp() override {
        PgTestServer& server = environment->server();
        ASSERT_TRUE(server.started()) << server.startError().toStdString();
        static int counter = 0;
        const QString database = QStringLiteral("window_%1").arg(++counter);
        ASSERT_TRUE(server.createDatabase(database, Role)) << server.startError().toStdString();
        serverSettings_.serverConnection = server.connectionString(Role, Password, database);
        serverSettings_.busyTimeoutMs = 1000;

        seed(deskEntries());
        auto local = KnowledgeStore::open(storeSettingsIn(folder_.path()));
        auto remote = KnowledgeStore::open(serverSettings_);
        ASSERT_TRUE(local && remote);
        auto copied = remote->copyFrom(*local);
        ASSERT_TRUE(copied) << copied.error().message.toStdString();

        openWindow();
        localWindow_ = std::move(window_);
        auto store = KnowledgeStore::open(serverSettings_);
        ASSERT_TRUE(store) << store.error().message.toStdString();
        window_ = std::make_unique<KnowledgeWindow>(std::move(store).value(), serverSettings_,
                                                    prompter_, opener_);
        window_->showCentred();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    // Every row of a window's list as the cells hold it, the list scrolled through from top
    // to bottom, as a user reads it.
    std::vector<QStringList> readEveryRow(KnowledgeWindow& window) {
        auto* view = window.findChild<QTreeView*>(QStringLiteral("一覧"));
        const QAbstractItemModel* model = view->model();
        std::vector<QStringList> rows;
        for (int row = 0; row < model->rowCount(); ++row) {
            view->scrollTo(model->index(row, 0));
            // Every listed question holds text: an empty one is a row not read yet.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return !model->index(row, 1).data(Qt::EditRole).toString().isEmpty(); },
                10000))
                << "row " << row;
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column)
                cells << model->index(row, column).data(Qt::EditRole).toString();
            rows.push_back(cells);
        }
        return rows;
    }

    void searchBoth(const QString& keyword) {
        search({keyword, QString(), QString()});
        std::swap(window_, localWindow_);
        search({keyword, QString(), QString()});
        std::swap(window_, localWindow_);
    }

    // Another desk's connection to the same database.
    KnowledgeStore otherDesk() {
        auto store = KnowledgeStore::connect(serverSettings_);
        EXPECT_TRUE(store) << store.error().message.toStdString();
        return store ? std::move(store).value() : KnowledgeStore();
    }

    StoreSettings serverSettings_;
    std::unique_ptr<KnowledgeWindow> localWindow_;
};

} // namespace

TEST_F(ServerWindow, ListsTheSameRowsInTheSameOrderWithTheSameTextsAsTheLocalStore) {
    for (const QString& keyword :
         {QString(), QStringLiteral("プリンター"), QStringLiteral("暗い")}) {
        SCOPED_TRACE(keyword.toStdString());
        searchBoth(keyword);
        const std::vector<QStringList> onServer = readEveryRow(*window_);
        const std::vector<QStringList> onFile = readEveryRow(*localWindow_);
        ASSERT_FALSE(onFile.empty());
        EXPECT_EQ(onServer, onFile);
        EXPECT_EQ(question()->toPlainText(), onFile[0][1]) << "the first row is shown";
    }
}

TEST_F(ServerWindow, AChosenRowNotReadYetIsReadInFullBeforeItIsShownOrChanged) {
    search();
    const int last = rowCount() - 1;
    ASSERT_EQ(last + 1, static_cast<int>(deskEntries().size()));
    // End chooses the last row at once, before its batch was ever in sight.
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_End);
    waitIdle();
    ASSERT_EQ(selectedRow(), last);
    const std::int64_t key = last + 1;
    const RawEntry expected = deskEntries()[static_cast<std::size_t>(last)];
    EXPECT_EQ(question()->toPlainText(), *expected.question);
    EXPECT_EQ(answer()->toPlainText(),
              QString(*expected.answer).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    expectNoMessage();

    // The materials of the chosen row are its working copy: 書換 stores them with the texts.
    answer()->setPlainText(QStringLiteral("書き換えた"));
    click("書換");
    expectNoMessage();
    auto desk = otherDesk();
    auto read = desk.entriesByKey({key});
    ASSERT_TRUE(read && read->size() == 1u);
    EXPECT_EQ(read->front().回答, QStringLiteral("書き換えた"));
    EXPECT_EQ(read->front().資料, expected.materials.value_or(QString()));
}

TEST_F(ServerWindow, ChoosingAReadRowWhileAnotherIsStillBeingReadShowsItAndEndsTheWait) {
    search();
    auto* model = qobject_cast<ResultListModel*>(list()->model());
    ASSERT_NE(model, nullptr);
    int fetched = 0;
    QObject::connect(model, &ResultListModel::entriesFetched, window_.get(),
                     [&](const std::optional<platform::Error>& failure) {
                         EXPECT_FALSE(failure) << failure->message.toStdString();
                         ++fetched;
                     });
    list()->setFocus();
    // The last row is awaited (busy cursor), then the first, read with the search, is chosen.
    QTest::keyClick(list(), Qt::Key_End);
    EXPECT_EQ(window_->cursor().shape(), Qt::BusyCursor);
    QTest::keyClick(list(), Qt::Key_Home);
    waitIdle();
    // The last row's batch still arrives; it must not take the first row's place.
    const int last = rowCount() - 1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return fetched > 0 && !cell(last, 1).isEmpty(); }, 10000));
    EXPECT_EQ(cell(last, 1), *deskEntries().back().question);
    ASSERT_EQ(selectedRow(), 0);
    EXPECT_EQ(question()->toPlainText(), *deskEntries().front().question);
    EXPECT_NE(window_->cursor().shape(), Qt::BusyCursor);
    expectNoMessage();
}

TEST_F(ServerWindow, AnEntryDeletedAtAnotherDeskBeforeItsRowWasReadLeavesTheList) {
    search();
    const int rows = rowCount();
    const std::int64_t lastKey = rows;
    auto desk = otherDesk();
    ASSERT_EQ(desk.deleteEntry(lastKey).value(), 1);

    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_End);
    waitIdle();
    expectMessage(text::EntryDeletedElsewhere, platform::MessageIcon::Exclamation);
    EXPECT_EQ(rowCount(), rows - 1);
    EXPECT_EQ(selectedRow(), std::nullopt) << "as after a delete, no row is chosen by itself";
    EXPECT_EQ(question()->toPlainText(), QString());
    EXPECT_EQ(answer()->toPlainText(), QString());
    EXPECT_EQ(cell(rowCount() - 1, 0), QString::number(lastKey - 1));

    // A row read before its entry was deleted stays, as a local row does: a rewrite says so.
    list()->scrollToTop();
    clickRow(0);
    waitIdle();
    ASSERT_EQ(desk.deleteEntry(1).value(), 1);
    click("書換");
    expectMessage(text::EntryGone, platform::MessageIcon::Exclamation);
    EXPECT_EQ(cell(0, 0), QStringLiteral("1"));
}
