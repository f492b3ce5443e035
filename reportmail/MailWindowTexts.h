#pragma once

#include "reportmail/MailSettings.h"

#include <QString>

namespace reportmail {

// The transport named by `MailSoft`: the text before its first half-width space, or all of it.
QString transportName(const QString& MailSoft);

// The window's caption and which option boxes can be used with the configured transport. A
// `MailSoft` with parameters (one that holds a space) is sent directly by SMTP, where importance
// can be set but there is no mail client to confirm in; a bare name is a mail client.
struct CaptionAndOptions {
    QString caption;
    bool 重要Enabled = false;
    bool 開封Enabled = false;
    bool 送信前確認Enabled = false;

    bool operator==(const CaptionAndOptions&) const = default;
};
CaptionAndOptions captionAndOptions(const QString& MailSoft);

// What the window's fields show after loading.
struct InitialTexts {
    QString 宛先; // RecipAddress position 0
    QString 件名;
    QString 本文; // MsgNoteText with "\n" line breaks, as a Qt text box holds them
    QString TEL;

    bool operator==(const InitialTexts&) const = default;
};
InitialTexts initialTexts(const MailSettings& settings);

} // namespace reportmail
