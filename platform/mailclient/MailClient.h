#pragma once

#include "platform/mail/MailMessage.h"
#include "platform/system/Result.h"
#include "platform/transport/SmtpTransportTypes.h"

#include <QString>
#include <chrono>
#include <optional>

namespace platform {

// The mail-client layer: the operations of a desktop mail client's messaging interface, carried
// out by what a Linux desktop has. A message sent without the client's dialog is composed on
// GMime and handed to the sendmail program with every recipient on its command line; a message
// sent with the dialog opens the desktop's composer (xdg-email) filled in, where the user
// reviews and sends it.
//
// Every operation reports success or an Error whose `code` is one of the numbers below and
// whose `message` is a Japanese description for the user:
enum MailClientError {
    MailClientProgramMissing = 1,        // the program to start or hand the message to is missing
    MailClientNotSignedOn = 2,           // an operation that needs a session without one
    MailClientNoMessage = 3,             // filling in or sending before a new message was started
    MailClientBadRecipient = 4,          // an empty address, or one that could change a command
    MailClientNoRecipient = 5,           // sending a message without a recipient
    MailClientBadAttachmentPosition = 6, // a position outside the body
    MailClientAttachmentUnreadable = 7,  // a file to attach that cannot be read
    MailClientMessageNotWritten = 8,     // the message file could not be written
    MailClientDeliveryFailed = 9,        // the sendmail program failed (its own words follow)
    MailClientComposerFailed = 10,       // the composer did not take the message
    MailClientCancelled = 11,            // the caller's cancel flag was raised
    MailClientTimeout = 12,              // the sendmail program did not finish in time
    MailClientWrongSession = 13,         // sending in the other way than the session signed on for
};

// Recipient types, numbered as the messaging interface numbers them.
enum class RecipientType { To = 1, Cc = 2, Bcc = 3 };

// The session's standing settings.
struct MailClientSettings {
    QString sendmailProgram; // a path, or a name looked up in PATH
    QString composerProgram; // xdg-email or a program that takes its arguments
    // The sender of a message handed to the sendmail program: its From header, the envelope
    // sender ("-f") and the address read receipts go back to.
    QString senderAddress;
    // Where the message is saved when the hand-off to the sendmail program fails, or beside it
    // under a further name when that one is taken (see keptMessage()); the program reads it as
    // it is written, so after a successful hand-off nothing is there.
    QString messageFile;
    std::chrono::milliseconds deadline{60'000}; // the sendmail program's longest silence
    // How long the composer is watched for a quick failure; a composer still running then has
    // the message open, and is left to run on its own.
    std::chrono::milliseconds composerWatch{5'000};
    const CancelFlag* cancel = nullptr;
};

// One client session: sign on, one new message at a time, send, sign off. Blocks while it
// runs a program; use it off the window's thread.
class MailClient {
public:
    explicit MailClient(MailClientSettings settings);

    // Starts the client program at `path` without waiting for it, when a file there can be
    // run; fails with MailClientProgramMissing otherwise.
    static Status startClientProgram(const QString& path);

    // Opens the session for sending with the client's dialog (the composer) or without it (the
    // sendmail program); fails with MailClientProgramMissing when that program is missing.
    Status signOn(bool withDialog);
    // Starts a new, empty message; fails without a session.
    Status compose();
    // Adds a recipient; the address is taken as it stands and checked when the message is sent.
    Status addRecipient(RecipientType type, const QString& displayName, const QString& address);
    Status setSubject(const QString& subject);
    Status setBody(const QString& body);
    // Attaches the file at `path` at a character position of the body as it stands: 0 to
    // length − 1, or −1 in an empty body. A MIME message carries no positions, so the position
    // is checked and kept, not rendered. The file must be readable now.
    Status attach(int position, const QString& path);
    // Asks for a read receipt (Disposition-Notification-To) to the sender's address. The
    // composer cannot be told; readReceiptCarried() says whether it went with the message.
    Status requestReadReceipt();
    // Sends the message: with the dialog it is handed to the composer (which cannot report
    // whether the user then sends it), without it to the sendmail program.
    Status send(bool showDialog);
    Status signOff();

    // The message file left behind by a failed hand-off to the sendmail program.
    std::optional<QString> keptMessage() const { return kept_; }
    bool readReceiptCarried() const;

private:
    Status needMessage() const;
    Status checkRecipients() const;
    Status sendThroughSendmail();
    Status sendThroughComposer();

    MailClientSettings settings_;
    std::optional<bool> session_; // signed on: with the dialog or not
    std::optional<MailMessage> message_;
    std::optional<QString> kept_;
};

} // namespace platform
