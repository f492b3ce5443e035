#include "reportmail/MailSettings.h"

#ifndef KWIB_DEFAULT_RECIPIENT_ADDRESS
#error "KWIB_DEFAULT_RECIPIENT_ADDRESS is set by reportmail/CMakeLists.txt"
#endif
#ifndef KWIB_DEFAULT_CONTACT_LINE
#error "KWIB_DEFAULT_CONTACT_LINE is set by reportmail/CMakeLists.txt"
#endif

namespace reportmail {

QString defaultRecipientAddress() {
    return QString::fromUtf8(KWIB_DEFAULT_RECIPIENT_ADDRESS);
}

QString defaultContactLine() {
    return QString::fromUtf8(KWIB_DEFAULT_CONTACT_LINE);
}

MailSettings MailSettings::defaults() {
    MailSettings settings;
    settings.RecipAddress = QStringList{defaultRecipientAddress()};
    settings.TEL = defaultContactLine();
    return settings;
}

} // namespace reportmail
