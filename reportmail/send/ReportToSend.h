#pragma once

#include "reportmail/AttachmentList.h"

#include <QString>
#include <vector>

namespace reportmail {

// What a send reads, taken when 送信 is clicked: two values of the settings file and the
// window's controls as they stand at that moment.
struct ReportToSend {
    QString MailSoft;
    QString RecipDisplayName;
    QString 宛先;
    QString CC;
    QString BCC;
    QString 件名;
    QString 本文;                        // line breaks as CR LF
    std::vector<Attachment> attachments; // in list order; the real paths are what is attached
    bool 重要 = false;
    bool 開封 = false;
    bool 送信前確認 = false;
    QString caption;        // the window's caption, for the log lines
    QString StartDirectory; // the folders of the report (TMP for the log and unsent messages)
};

// The mail domain of the NTT docomo mobile mail service: recipients there get no attachments.
inline const QString DocomoFragment = QStringLiteral("@docomo.ne.jp");

} // namespace reportmail
