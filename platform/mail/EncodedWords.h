#pragma once

#include "platform/mail/MailMessage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

namespace platform {

// Header field encoding for outgoing mail. GMime's own encoder writes encoded words far longer
// than RFC 2047 allows for Japanese text without spaces, so the composer builds these field
// bodies here and hands them to GMime as raw values.
//
// Every function returns a field body as it follows "Name:" on the wire: it begins with the
// space after the colon, folds with CR LF + space, and has no final CR LF. Lines stay within
// 78 characters counting the field name (RFC 5322 section 2.1.1) and every encoded word within
// 75 (RFC 2047 section 2).

inline constexpr qsizetype kMaxHeaderLine = 78;
inline constexpr qsizetype kMaxEncodedWord = 75;

// RFC 2047 "B" encoded words of the UTF-8 text, each ending on a character boundary; the first
// at most `firstWordLimit` characters long, the others at most kMaxEncodedWord.
QList<QByteArray> encodeWords(QStringView text, qsizetype firstWordLimit = kMaxEncodedWord);

// An unstructured field such as Subject. Printable ASCII is written as it is, folded at its
// spaces; anything else becomes encoded words.
QByteArray unstructuredFieldBody(QStringView fieldName, QStringView text);

// An address field (From, To, Cc, Disposition-Notification-To): mailboxes joined by commas,
// display names quoted or encoded as they need.
QByteArray addressFieldBody(QStringView fieldName, const QList<MailAddress>& mailboxes);

// "attachment" with the file name as RFC 2231 "filename*" (split into continuations on character
// boundaries when long); a short printable ASCII name stays a plain quoted "filename".
QByteArray attachmentDispositionBody(QStringView fileName);

// A Content-Type with the file name as "name=": quoted ASCII when it fits, otherwise RFC 2047
// encoded words inside the quotes, the form older mail programs read.
QByteArray contentTypeWithNameBody(QStringView mimeType, QStringView fileName);

} // namespace platform
