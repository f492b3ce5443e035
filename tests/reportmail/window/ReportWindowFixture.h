#pragma once

#include "FakeScreen.h"
#include "knowledge/store/KnowledgeStore.h"
#include "platform/text/TextCodec.h"
#include "reportmail/window/ReportMailWindow.h"
#include "support/FileBytes.h"
#include "support/ScriptedPrompter.h"
#include "support/TestFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

namespace reportmailtest {

// The program's folders: EXE (the current directory while the window lives) and its siblings.
class ReportWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"EXE", "TMP", "FIL", "HIS", "REP", "SAV"})
            ASSERT_TRUE(QDir(root_.path()).mkpath(QString::fromUtf8(name)));
        QDir::setCurrent(folder("EXE"));
        storeSettings_.folder = folder("EXE");
        storeSettings_.password = QStringLiteral("30417265");
        send_.senderAddress = QStringLiteral("desk@example.jp");
    }
    void TearDown() override {
        window_.reset();
        QDir::setCurrent(previous_);
    }

    QString folder(const char* name) const { return root_.file(QString::fromUtf8(name)); }

    // Writes the settings file in Shift_JIS with CR LF line ends.
    void writeSettings(const QStringList& lines) {
        auto bytes =
            platform::encodeShiftJis(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
        ASSERT_TRUE(bytes);
        writeBytes(QDir(folder("EXE")).filePath(QStringLiteral("トラブル対応Mail送信.ini")),
                   bytes.value());
    }

    void openWindow() {
        reportmail::ReportWindowServices services{
            prompter_,      *capture_, clipboard_,
            storeSettings_, {},        [] {
                                                      return std::optional<QByteArray>("desk-pc.example"); },
            browser_,       signIns_,  send_};
        services.suggestions = suggestions_;
        if (knowledgeOpen_)
            services.appendEntryRow = [this](const knowledge::Entry& entry) {
                appended_.push_back(entry);
            };
        window_ = std::make_unique<reportmail::ReportMailWindow>(std::move(services));
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    template <typename W> W* control(const char* name) const {
        auto* widget = window_->findChild<W*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QCheckBox* box(const char* name) const { return control<QCheckBox>(name); }
    void clickBox(const char* name) {
        QTest::mouseClick(box(name), Qt::LeftButton, {}, QPoint(4, box(name)->height() / 2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->isCollecting(); }, 60000));
    }
    void expectNoMessages() { EXPECT_TRUE(prompter_.takeMessages().empty()); }
    // The items of 添付 as the user sees them.
    QStringList listed() const {
        QStringList items;
        const auto* list = control<QComboBox>("添付");
        for (int i = 0; i < list->count(); ++i)
            items << list->itemText(i);
        return items;
    }
    QString count() const { return control<QLabel>("添付数")->text(); }

    testsupport::TestFolder root_;
    QString previous_ = QDir::currentPath();
    knowledge::StoreSettings storeSettings_;
    // What the program would read at start; a test points the transports at its own programs.
    reportmail::SendEnvironment send_;
    testsupport::ScriptedPrompter prompter_;
    FakeScreen screen_;
    // What the window copies the screen with; a test may hand in a real capture instead.
    platform::ScreenCapture* capture_ = &screen_;
    RecordingClipboard clipboard_;
    bool knowledgeOpen_ = true;
    std::vector<knowledge::Entry> appended_;
    std::shared_ptr<platform::UrlOpener> browser_;
    std::shared_ptr<reportmail::KeptSignIns> signIns_;
    // Without a ranking the window has no band of suggested answers.
    reportmail::SuggestionServices suggestions_;
    std::unique_ptr<reportmail::ReportMailWindow> window_;
};

} // namespace reportmailtest
