#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <ostream>

namespace mimetest {

// Parses a message with Python's `email` package (policy=email.policy.default), an independent
// reader, and returns what it decoded:
//   headers:  [[name, decoded value], ...] in order
//   to, cc:   [[display name, address], ...]
//   toLegacy: To as email.header.decode_header reads it. The modern parser keeps the white space
//             between two encoded words of one display name, which RFC 2047 section 6.2 says to
//             drop; the older decoder drops it, as mail programs do.
//   body:     the text/plain body as text
//   parts:    [{type, filename, ctName, content (base64)}, ...] for each attachment
//   defects:  the parser's complaints about the whole message, as texts
// Fails the current test (and returns an empty object) when Python cannot read it.
QJsonObject readWithPython(const QByteArray& message);

// The decoded value of the first header of that name, or a null string.
QString header(const QJsonObject& parsed, const QString& name);

} // namespace mimetest

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
