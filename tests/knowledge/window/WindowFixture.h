/*
 * Test support for driving a real knowledge window the way a user does. A test may seed rows, then
 * opens the window over a store in a temporary folder, works it with mouse clicks and typed
 * keywords, and reads the results back from the widgets, the prompter or the database file. The
 * helpers look widgets up by object name in whatever window_ holds at the moment of the call, so a
 * derived fixture can swap in another window and reuse them unchanged.
 */
#pragma once

#include "../store/StoreFixture.h"
#include "knowledge/window/KnowledgeWindow.h"
#include "support/ScriptedPrompter.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <memory>

namespace testsupport {

// Records what the window asked the desktop to open, with the current directory of the moment.
struct RecordingOpener final : platform::FileOpener {
    struct Opened {
        QString path, workingDirectory;
    };
    void open(const QString& path, const QString& workingDirectory) override {
        opened.push_back({path, workingDirectory});
    }
    std::vector<Opened> opened;
};

// A knowledge window over a fresh store in a temporary folder, with every prompt scripted.
class KnowledgeWindowTest : public ::testing::Test {
protected:
    // A failed assertion here leaves only this function, so the calling test goes on. Set
    // matching_ beforehand, because it is copied into the settings before the store opens.
    void openWindow(int busyTimeoutMs = 5000) {
        settings_ = storeSettingsIn(folder_.path(), busyTimeoutMs);
        settings_.matching = matching_;
        auto store = knowledge::KnowledgeStore::open(settings_);
        ASSERT_TRUE(store) << store.error().message.toStdString();
        window_ = std::make_unique<knowledge::KnowledgeWindow>(std::move(store).value(), settings_,
                                                               prompter_, opener_);
        window_->showCentred();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    void seed(const std::vector<RawEntry>& entries) {
        // Opening the store first lets it prepare its database. This temporary store is gone again
        // before the raw connection inserts rows past it.
        ASSERT_TRUE(knowledge::KnowledgeStore::open(storeSettingsIn(folder_.path())));
        auto db = rawConnection(storeSettingsIn(folder_.path()));
        insertRaw(db, entries);
    }

    template <typename W> W* control(const char* name) const {
        auto* widget = window_->findChild<W*>(QString::fromUtf8(name));
        // A missing widget marks the test failed but does not stop it, and null goes back to the
        // caller.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QLineEdit* keyWord(int i) const {
        // The temporary UTF-8 bytes live until the whole return expression ends, so the pointer
        // stays valid during the lookup.
        return control<QLineEdit>(QStringLiteral("KeyWord(%1)").arg(i).toUtf8().constData());
    }
    QTreeView* list() const { return control<QTreeView>("一覧"); }
    QTextEdit* question() const { return control<QTextEdit>("質問"); }
    QTextEdit* answer() const { return control<QTextEdit>("回答"); }
    QTreeWidget* materials() const { return control<QTreeWidget>("資料"); }

    // Clicks a command button and waits until its statement has finished.
    void click(const char* button) {
        QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton);
        waitIdle();
    }
    void waitIdle() {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isBusy(); }, 20000));
    }

    void search(std::array<QString, 3> keywords = {}) {
        // All three boxes are set each time, so search() without keywords clears what an earlier
        // search left.
        for (int i = 0; i < 3; ++i)
            keyWord(i)->setText(keywords[static_cast<std::size_t>(i)]);
        click("検索");
    }

    int rowCount() const { return list()->model()->rowCount(); }
    QString cell(int row, int column) const {
        return list()->model()->index(row, column).data(Qt::EditRole).toString();
    }
    QStringList numbers() const {
        QStringList texts;
        for (int row = 0; row < rowCount(); ++row)
            texts << cell(row, 0);
        return texts;
    }
    std::optional<int> selectedRow() const {
        const auto rows = list()->selectionModel()->selectedRows();
        if (rows.isEmpty())
            return std::nullopt;
        return rows.first().row();
    }
    void clickRow(int row) {
        // The rectangle is in viewport coordinates, hence the click on the viewport. A row
        // scrolled out of sight must be brought into view first.
        const QRect rect = list()->visualRect(list()->model()->index(row, 1));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // The single message shown since the last look, checked for its text, title and icon.
    void expectMessage(const QString& text, platform::MessageIcon icon) {
        // Taking the messages empties the record, so the next check sees only newer ones.
        const auto messages = prompter_.takeMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, text);
        EXPECT_EQ(messages[0].title, QStringLiteral("Kwib"));
        EXPECT_EQ(messages[0].icon, icon);
    }
    void expectNoMessage() { EXPECT_TRUE(prompter_.takeMessages().empty()); }

    std::vector<knowledge::Entry> stored() {
        auto db = rawConnection(storeSettingsIn(folder_.path()));
        return allEntries(db);
    }

    // Members are destroyed in reverse order: window_ goes first, while the prompter, the opener
    // and the folder still exist.
    TestFolder folder_;
    knowledge::SearchMatching matching_ = knowledge::SearchMatching::Folded;
    knowledge::StoreSettings settings_;
    ScriptedPrompter prompter_;
    RecordingOpener opener_;
    std::unique_ptr<knowledge::KnowledgeWindow> window_;
};

} // namespace testsupport
