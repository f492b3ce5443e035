#pragma once

// moc cannot parse enumerators with Japanese names; it needs nothing from this header.
#ifndef Q_MOC_RUN
#include "reportmail/AttachmentCategories.h"
#endif
#include "knowledge/Entry.h"
#include "knowledge/store/StoreSettings.h"
#include "platform/desktop/Clipboard.h"
#include "platform/desktop/ScreenCapture.h"
#include "platform/system/Prompter.h"
#include "platform/system/UrlOpener.h"
#include "reportmail/AttachmentList.h"
#include "reportmail/CategoryClick.h"
#include "reportmail/SettingsFile.h"
#include "reportmail/StartFacts.h"
#include "reportmail/send/ReportToSend.h"
#include "reportmail/send/SendSession.h"
#include "reportmail/window/ReportSender.h"
#include "reportmail/window/SuggestionBand.h"

#include <QThreadPool>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace reportmail {

struct SendNotice;
class KeptSignIns;

// What the report window is handed from outside: the seams, and of the knowledge side only the
// store's settings and a way to show a new entry in the knowledge window's result list.
struct ReportWindowServices {
    platform::Prompter& prompter;
    platform::ScreenCapture& screen;
    platform::Clipboard& clipboard;
    knowledge::StoreSettings storeSettings;
    // Appends a stored entry to the knowledge window's result list; does nothing once that
    // window has closed.
    std::function<void(const knowledge::Entry&)> appendEntryRow;
    platform::HostNameReader hostName = platform::systemHostName;
    // For lines that sign in with OAuth 2.0: the browser, and the program's kept sign-ins
    // (without them, a sign-in lasts as long as the window).
    std::shared_ptr<platform::UrlOpener> browser;
    std::shared_ptr<KeptSignIns> signIns;
    SendEnvironment send = {}; // the transports' settings, read at start
    // The answers suggested while a report is typed (none: no band).
    SuggestionServices suggestions = {};
};

// The trouble-report window: recipients, subject, body and contact line from the settings file,
// the attachment categories with their packing and screen copy, and a Q&A entry from the body.
class ReportMailWindow final : public QWidget {
    Q_OBJECT
public:
    explicit ReportMailWindow(ReportWindowServices services, QWidget* parent = nullptr);
    ~ReportMailWindow() override;

    const StartFacts& startFacts() const { return facts_; }
    const AttachmentList& attachments() const { return attachments_; }
    // True while an archive is being packed or the screen copied.
    bool isCollecting() const { return collecting_; }
    // True while a Kwib追加 entry is being stored.
    bool isStoringEntry() const { return pendingEntries_ > 0; }
    // True from a click on 送信 until the transport has returned and its messages were shown.
    bool isSending() const { return sender_->isSending(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void load();
    void stopBackgroundWork();
    QCheckBox* box(Category category) const { return boxes_[static_cast<std::size_t>(category)]; }

    void categoryClicked(Category category, bool checked);
    void runCategory(Category category);
    void pack(const platform::Result<PackJob>& job, bool refreshAfter);
    void chooseFile(Category category);
    void copyScreen();
    void finishScreenCopy();
    void removeSelectedAttachment();
    void RefreshCategoryTicks();
    void showAttachments();
    void setCollecting(bool collecting);
    void addEntryFromBody();
    void send();
    ReportToSend reportToSend() const;
    void finishSend();
    void showProgress();
    // What runs, as the progress bar names it: "送信中" or "アーカイブ作成中".
    static QString busyText(bool sending);

    // The band of suggested answers below the controls (ReportMailWindowSuggestions.cpp).
    void buildSuggestionBand();
    void solvedBySuggestion(qint64 key);
    void logSendAfterSuggestions();

    ReportWindowServices services_;
    StartFacts facts_;
    MailSettings settings_;
    AttachmentList attachments_;
    CategorySync categorySync_;
    bool collecting_ = false;
    int pendingEntries_ = 0;
    std::atomic<bool> cancelPack_{false};
    QThreadPool packThread_;
    QThreadPool entryThread_;
    bool packing_ = false;
    ReportSender* sender_ = nullptr;

    std::array<QCheckBox*, AllCategories.size()> boxes_{};
    QPushButton* 送信_ = nullptr;
    QCheckBox* 重要_ = nullptr;
    QCheckBox* 開封_ = nullptr;
    QCheckBox* 送信前確認_ = nullptr;
    QComboBox* 宛先_ = nullptr;
    QComboBox* CC_ = nullptr;
    QComboBox* BCC_ = nullptr;
    QLineEdit* 件名_ = nullptr;
    QComboBox* 添付_ = nullptr;
    QPushButton* 削除_ = nullptr;
    QLabel* 添付数_ = nullptr;
    QPlainTextEdit* 本文_ = nullptr;
    QLabel* TEL_ = nullptr;
    QPushButton* Kwib追加_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* 送信状況_ = nullptr;      // beside the bar: what runs
    QPushButton* 送信中止_ = nullptr; // cancels a running send
    SuggestionBand* band_ = nullptr;
};

} // namespace reportmail
