/*
 * Hands a mail message to an embedded Python script on standard input and turns the JSON it prints
 * into an object the tests can look into. An interpreter that does not start or a nonzero exit
 * becomes a failure of the running test and an empty object. header() then works on that object
 * alone and starts no process.
 */
#include "MimeTestReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

namespace mimetest {

namespace {

// The legacy reader works on the raw headers, so their folding line breaks are taken out first and
// each display name is then decoded by itself. Attachments go into the JSON as base64, because
// JSON cannot hold raw bytes.
const char* const kScript = R"(
import base64, email, email.policy, json, sys
from email.header import decode_header, make_header
from email.utils import getaddresses
message = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)
def mailboxes(name):
    field = message[name]
    return [[a.display_name, a.addr_spec] for a in field.addresses] if field is not None else []
def legacy_mailboxes(name):
    raw = [v.replace('\r\n', '').replace('\n', '') for k, v in message.raw_items()
           if k.lower() == name.lower()]
    return [[str(make_header(decode_header(n))), a] for n, a in getaddresses(raw)]
parts = []
for part in message.iter_attachments():
    parts.append({
        'type': part.get_content_type(),
        'filename': part.get_filename(),
        'ctName': part['Content-Type'].params.get('name'),
        'content': base64.b64encode(part.get_payload(decode=True)).decode('ascii'),
    })
body = message.get_body(preferencelist=('plain',))
json.dump({
    'headers': [[k, str(v)] for k, v in message.items()],
    'to': mailboxes('To'),
    'cc': mailboxes('Cc'),
    'toLegacy': legacy_mailboxes('To'),
    'body': body.get_content() if body is not None else None,
    'parts': parts,
    'defects': [type(d).__name__ for d in message.defects],
}, sys.stdout)
)";

} // namespace

QJsonObject readWithPython(const QByteArray& message) {
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(kScript)});
    if (!python.waitForStarted()) {
        ADD_FAILURE() << "/usr/bin/python3 did not start";
        return {};
    }
    python.write(message);
    // The script reads to the end of its input, so without this it would wait for more and never
    // answer.
    python.closeWriteChannel();
    python.waitForFinished(30000);
    const QByteArray output = python.readAllStandardOutput();
    if (python.exitCode() != 0) {
        ADD_FAILURE() << "python could not read the message: "
                      << python.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(output).object();
}

QString header(const QJsonObject& parsed, const QString& name) {
    for (const QJsonValue& entry : parsed[QStringLiteral("headers")].toArray()) {
        if (entry[0].toString().compare(name, Qt::CaseInsensitive) == 0)
            return entry[1].toString();
    }
    return QString();
}

} // namespace mimetest
