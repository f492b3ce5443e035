// Reading the WebMail line and building what the SMTP routes send from it.
#include "reportmail/send/WebMailLine.h"

#include <gtest/gtest.h>

using namespace reportmail;

namespace {

// Readable QString values in failure messages.
std::string text(const QString& value) {
    return value.toStdString();
}

} // namespace

// Each line is read once and compared field by field, then turned into its log form. The rows
// cover both word orders: without the POP word the server is the second word, with it the third,
// and the sender, credentials and extra word move along.
TEST(WebMailLine, ReadsBothFormsWithTheirLabelsPortsAndCredentials) {
    // The credentialArg field is the credential word as written, followed by a TAB and the extra
    // word when that is not empty. The logged field is the line after the name WebMail, with the
    // password cut out and the rest kept.
    struct Row {
        const char* name;
        QString line;
        bool pop;
        QString popServer, serverSpec, host;
        int port;
        QString sender, account, password, extra, credentialArg, logged;
    };
    const Row rows[] = {
        {"without POP server",
         QStringLiteral(
             "WebMail SMTPServer=smtp.example.jp:587 MailFrom=me@example.jp kwib:secret"),
         false, QString(), QStringLiteral("smtp.example.jp:587"), QStringLiteral("smtp.example.jp"),
         587, QStringLiteral("me@example.jp"), QStringLiteral("kwib"), QStringLiteral("secret"),
         QString(), QStringLiteral("kwib:secret"),
         QStringLiteral(" SMTPServer=smtp.example.jp:587 MailFrom=me@example.jp kwib:")},
        {"with POP server and an extra word",
         QStringLiteral("WebMail POPServer=pop.example.jp SMTPServer=smtp.example.jp:25 "
                        "MailFrom=me@example.jp kwib:secret STARTTLS ignored"),
         true, QStringLiteral("pop.example.jp"), QStringLiteral("smtp.example.jp:25"),
         QStringLiteral("smtp.example.jp"), 25, QStringLiteral("me@example.jp"),
         QStringLiteral("kwib"), QStringLiteral("secret"), QStringLiteral("STARTTLS"),
         QStringLiteral("kwib:secret\tSTARTTLS"),
         QStringLiteral(" POPServer=pop.example.jp SMTPServer=smtp.example.jp:25 "
                        "MailFrom=me@example.jp kwib: STARTTLS ignored")},
        {"labels are counted, not read; the password splits at its first colon",
         QStringLiteral("WebMail XXXXXXXXXXXh:2525x YYYYYYYYYa@b.jp user:pa:ss:"), false, QString(),
         QStringLiteral("h:2525x"), QStringLiteral("h"), 2525, QStringLiteral("a@b.jp"),
         QStringLiteral("user"), QStringLiteral("pa:ss:"), QString(), QStringLiteral("user:pa:ss:"),
         QStringLiteral(" XXXXXXXXXXXh:2525x YYYYYYYYYa@b.jp user:")},
        {"nothing after the colon is port 0; an empty extra word adds nothing",
         QStringLiteral("WebMail SMTPServer=smtp.example.jp: MailFrom=me@example.jp :secret  SSL"),
         false, QString(), QStringLiteral("smtp.example.jp:"), QStringLiteral("smtp.example.jp"), 0,
         QStringLiteral("me@example.jp"), QString(), QStringLiteral("secret"), QString(),
         QStringLiteral(":secret"),
         QStringLiteral(" SMTPServer=smtp.example.jp: MailFrom=me@example.jp :  SSL")},
        {"a server word without a colon is all host",
         QStringLiteral("WebMail SMTPServer=smtp.example.jp MailFrom=me@example.jp kwib:"), false,
         QString(), QStringLiteral("smtp.example.jp"), QStringLiteral("smtp.example.jp"), 0,
         QStringLiteral("me@example.jp"), QStringLiteral("kwib"), QString(), QString(),
         QStringLiteral("kwib:"),
         QStringLiteral(" SMTPServer=smtp.example.jp MailFrom=me@example.jp kwib:")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto read = readWebMailLine(row.line);
        // An assertion rather than an expectation, because the value is taken on the next line and
        // exists only after a successful read.
        ASSERT_TRUE(read) << text(read.error().message);
        const WebMailParameters& p = read.value();
        EXPECT_EQ(p.hasPopWord, row.pop);
        EXPECT_EQ(text(p.PopServer), text(row.popServer));
        EXPECT_EQ(text(p.ServerSpec), text(row.serverSpec));
        EXPECT_EQ(text(p.SmtpHost), text(row.host));
        EXPECT_EQ(p.SmtpPort, row.port);
        EXPECT_EQ(text(p.Sender), text(row.sender));
        EXPECT_EQ(text(p.Account), text(row.account));
        EXPECT_EQ(text(p.Password), text(row.password));
        EXPECT_EQ(text(p.Extra), text(row.extra));
        EXPECT_EQ(text(p.CredentialArg), text(row.credentialArg));
        // The log form keeps the colon after the account, so a reader still sees that credentials
        // were given. Words behind them stay too, even ones the reading ignores, and so does a
        // double blank: the fourth row ends in a colon, two blanks and SSL.
        EXPECT_EQ(text(lineParametersForLog(p)), text(row.logged));
    }
}

// A refused line ends up in a message for the user, so the message has to name the problem without
// quoting the line. Too few words and a credential word without a colon give different texts.
TEST(WebMailLine, UnreadableLinesAreRefusedWithoutRepeatingTheCredentials) {
    struct Row {
        const char* name;
        QString line;
        QString expected; // a part of the message
    };
    const Row rows[] = {
        {"three words", QStringLiteral("WebMail SMTPServer=h:25 MailFrom=a@b.jp"),
         QStringLiteral("項目が足りません")},
        {"four words with the POP word",
         QStringLiteral("WebMail POPServer=p SMTPServer=h:25 MailFrom=a@b.jp"),
         QStringLiteral("項目が足りません")},
        {"just the name", QStringLiteral("WebMail"), QStringLiteral("項目が足りません")},
        {"credential word without a colon",
         QStringLiteral("WebMail SMTPServer=h:25 MailFrom=a@b.jp secretonly"),
         QStringLiteral("「アカウント:パスワード」")},
        // Two blanks make an empty word: everything after it moves up one place, and the
        // sender word lands where the credentials belong.
        {"two blanks in a row", QStringLiteral("WebMail SMTPServer=h:25  MailFrom=a@b.jp secret:x"),
         QStringLiteral("「アカウント:パスワード」")},
        // The POP word's test is case-sensitive: in lower case the line has the other form.
        {"popserver= in lower case",
         QStringLiteral("WebMail popserver=p SMTPServer=h:25 MailFrom=a@b.jp secret:x"),
         QStringLiteral("「アカウント:パスワード」")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto read = readWebMailLine(row.line);
        ASSERT_FALSE(read);
        EXPECT_TRUE(read.error().message.contains(row.expected)) << text(read.error().message);
        // The last three rows carry the word secret where a user would have typed the credentials,
        // one of them in a word that could not be split. None of it may come back in the message.
        EXPECT_FALSE(read.error().message.contains(QStringLiteral("secret")));
    }
}

// The choice is made from the whole line as text, not from the parameters read out of it. A
// provider's fragment therefore counts in the sender as well as in the account, and one line can
// match several routes.
TEST(WebMailLine, RouteChoiceFollowsThePopWordAndTheProviderFragments) {
    struct Row {
        const char* name;
        QString line;
        bool smtpRoute;
        std::vector<int> providers;
    };
    // Both beginnings end in a blank, so a row adds just the sender and credential words. The
    // server s:25 matches no provider, which leaves the match to what the row adds.
    const QString pop = QStringLiteral("WebMail POPServer=pop.example.jp SMTPServer=s:25 ");
    const QString plain = QStringLiteral("WebMail SMTPServer=s:25 ");
    // In these rows smtpRoute is true exactly when the provider list is empty. Yahoo depends on
    // the POP word: with it the line's own server is used, without it route 5. Gmail goes to route
    // 4 in both cases.
    const Row rows[] = {
        {"POP word, ordinary account", pop + QStringLiteral("MailFrom=a@example.jp a:p"), true, {}},
        {"POP word and Yahoo: not excluded",
         pop + QStringLiteral("MailFrom=a@yahoo.co.jp a:p"),
         true,
         {}},
        {"POP word and Gmail: POP first, then the Gmail route",
         pop + QStringLiteral("MailFrom=a@gmail.com a:p"),
         false,
         {4}},
        {"POP word in any case counts for the choice",
         QStringLiteral("WebMail popSERVER=x SMTPServer=s:25 MailFrom=a@example.jp a:p"),
         true,
         {}},
        {"no POP word, no provider: the line's own server",
         plain + QStringLiteral("MailFrom=a@example.jp a:p"),
         true,
         {}},
        {"Gmail in capitals", plain + QStringLiteral("MailFrom=a@GMail.COM a:p"), false, {4}},
        {"AOL", plain + QStringLiteral("MailFrom=a@aol.jp a:p"), false, {3}},
        {"Yahoo without POP", plain + QStringLiteral("MailFrom=a@yahoo.co.jp a:p"), false, {5}},
        {"Live and Outlook share one route",
         plain + QStringLiteral("MailFrom=a@live.jp a@outlook.jp:p"),
         false,
         {2}},
        {"Hotmail sender, Gmail account: two routes in table order",
         plain + QStringLiteral("MailFrom=a@gmail.com a@hotmail.co.jp:p"),
         false,
         {1, 4}},
        {"the fragment needs its dot",
         plain + QStringLiteral("MailFrom=a@gmailx.com a:p"),
         true,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const WebMailRouteChoice choice = chooseWebMailRoutes(row.line);
        EXPECT_EQ(choice.smtpRoute, row.smtpRoute);
        std::vector<int> orders;
        // The order numbers identify the routes and also show their sequence. In the row with two
        // providers Gmail stands first in the line, yet the result is 1, 4: the table decides the
        // sequence, not the line.
        for (const ProviderRoute& route : choice.providers)
            orders.push_back(route.order);
        EXPECT_EQ(orders, row.providers);
    }
    const auto& routes = providerRoutes();
    // The size is asserted before the entries are read by index. A route added to or taken from
    // the table has to be matched by the expectations here and by the order numbers in the rows
    // above.
    ASSERT_EQ(routes.size(), 5u);
    EXPECT_EQ(text(routes[0].notice), "hotmail");
    EXPECT_EQ(text(routes[1].notice), "livemail");
    EXPECT_FALSE(routes[2].useSsl);
    EXPECT_TRUE(routes[0].useSsl && routes[1].useSsl && routes[3].useSsl && routes[4].useSsl);
}

// One argument carries the recipient, the wanted headers and the copies as entries separated by
// TABs. The test builds it from a report with everything filled in, then reads it back, so writer
// and reader have to agree on the same format.
TEST(WebMailLine, RecipientArgumentHoldsEveryEntryInHalfWidthForms) {
    ReportToSend report;
    report.RecipDisplayName = QStringLiteral("サポート担当様");
    // Full-width letters, the at sign and the dots become their ASCII forms. The blank at the end
    // survives in the argument, inside the angle brackets, and is gone once the argument has been
    // read.
    report.宛先 = QStringLiteral("ｓｕｐｐｏｒｔ＠ｅｘａｍｐｌｅ．ｊｐ ");
    report.CC = QStringLiteral("cc1@example.jp, cc2@example.jp");
    report.BCC = QStringLiteral("hidden@example.jp");
    report.開封 = true;
    report.重要 = true;
    const auto argument = recipientArgument(report, QStringLiteral("me@example.jp"));
    ASSERT_TRUE(argument);
    // Katakana become half-width and kanji stay. ポ turns into two characters, the letter and its
    // mark, so サポート grows from four characters to five. Entries that start with > are header
    // lines; cc and bcc are markers whose address list is the entry after them.
    EXPECT_EQ(text(argument.value()),
              text(QStringLiteral("ｻﾎﾟｰﾄ担当様<support@example.jp >\t"
                                  ">Disposition-Notification-To: <me@example.jp>\t"
                                  ">X-Priority: 1\tcc\tcc1@example.jp, cc2@example.jp\t"
                                  "bcc\thidden@example.jp")));

    const auto parts = readRecipientArgument(argument.value());
    ASSERT_TRUE(parts) << text(parts.error().message);
    EXPECT_EQ(text(parts.value().to.displayName), text(QStringLiteral("ｻﾎﾟｰﾄ担当様")));
    EXPECT_EQ(text(parts.value().to.address), "support@example.jp");
    EXPECT_EQ(parts.value().cc,
              QStringList({QStringLiteral("cc1@example.jp"), QStringLiteral("cc2@example.jp")}));
    EXPECT_EQ(parts.value().bcc, QStringList{QStringLiteral("hidden@example.jp")});
    EXPECT_EQ(text(parts.value().readReceiptTo), "me@example.jp");
    EXPECT_TRUE(parts.value().highPriority);
}

// Parts that were not asked for leave no empty entry behind, so the shortest argument is just the
// name and the address. Each row is also read back, which shows what the reader makes of the
// unusual fields.
TEST(WebMailLine, RecipientArgumentLeavesOutWhatIsNotAskedFor) {
    struct Row {
        const char* name;
        QString cc, bcc;
        QString argument;
        QStringList ccRead, bccRead;
    };
    // In the TAB row the writer puts a blank in place of the TAB, so the header text stays inside
    // the CC entry. The reader then splits that entry at blanks and gets three items, and the
    // priority stays off.
    const Row rows[] = {
        {"no CC or BCC, no ticks",
         QString(),
         QString(),
         QStringLiteral("Desk<d@example.jp>"),
         {},
         {}},
        {"BCC without CC",
         QString(),
         QStringLiteral("b@example.jp"),
         QStringLiteral("Desk<d@example.jp>\tbcc\tb@example.jp"),
         {},
         {QStringLiteral("b@example.jp")}},
        // Blanks alone are not empty: the marker is there, with no address in it.
        {"CC of blanks",
         QStringLiteral("  "),
         QString(),
         QStringLiteral("Desk<d@example.jp>\tcc\t  "),
         {},
         {}},
        // A TAB inside a field cannot make an entry of its own (here: a header line).
        {"TAB inside CC",
         QStringLiteral("a@example.jp\t>X-Priority: 1"),
         QString(),
         QStringLiteral("Desk<d@example.jp>\tcc\ta@example.jp >X-Priority: 1"),
         {QStringLiteral("a@example.jp"), QStringLiteral(">X-Priority:"), QStringLiteral("1")},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReportToSend report;
        report.RecipDisplayName = QStringLiteral("Desk");
        report.宛先 = QStringLiteral("d@example.jp");
        report.CC = row.cc;
        report.BCC = row.bcc;
        const auto argument = recipientArgument(report, QStringLiteral("me@example.jp"));
        ASSERT_TRUE(argument);
        EXPECT_EQ(text(argument.value()), text(row.argument));
        const auto parts = readRecipientArgument(argument.value());
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts.value().cc, row.ccRead);
        EXPECT_EQ(parts.value().bcc, row.bccRead);
        // No row sets 開封 or 重要, so both have to stay unset for every argument, including the one
        // whose CC contains the text of a priority header.
        EXPECT_TRUE(parts.value().readReceiptTo.isEmpty());
        EXPECT_FALSE(parts.value().highPriority);
    }
    // Arguments the reader has to refuse: no address in brackets, an entry that is neither marker
    // nor header, a cc marker with nothing after it, and a header other than the two known ones. A
    // cc marker followed by blanks is different: its entry exists, so it reads as an empty list.
    for (const QString& bad :
         {QStringLiteral("no brackets"), QStringLiteral("A<a@b.jp>\tstray"),
          QStringLiteral("A<a@b.jp>\tcc"), QStringLiteral("A<a@b.jp>\t>X-Other: 1")}) {
        SCOPED_TRACE(text(bad));
        EXPECT_FALSE(readRecipientArgument(bad));
    }
}

// The attachments depend on the recipient alone: the report keeps its two files throughout and
// just the address changes. Blanks around a docomo address do not hide it.
TEST(WebMailLine, DocomoRecipientsGetNoAttachmentsAndOthersGetTheRealFiles) {
    ReportToSend report;
    // Each attachment has two paths that differ in case. The second one is used for sending, and
    // the name shown to the recipient is the last part of that path, so LOG.TXT goes out as
    // Log.txt.
    report.attachments = {
        {QStringLiteral("/TMP/画面コピー_PC.JPG"), QStringLiteral("/tmp/画面コピー_PC.jpg")},
        {QStringLiteral("/TMP/LOG.TXT"), QStringLiteral("/tmp/Log.txt")}};
    struct Row {
        QString to;
        bool docomo;
    };
    const Row rows[] = {
        {QStringLiteral("  user@docomo.ne.jp "), true},
        {QStringLiteral("user@DOCOMO.ne.jp"), false}, // case-sensitive
        {QStringLiteral("user@example.jp"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(text(row.to));
        report.宛先 = row.to;
        EXPECT_EQ(isDocomoRecipient(row.to), row.docomo);
        const auto attachments = attachmentsToSend(report);
        if (row.docomo) {
            EXPECT_TRUE(attachments.isEmpty());
            continue;
        }
        // Asserted first because the entries are then read by index.
        ASSERT_EQ(attachments.size(), 2);
        EXPECT_EQ(text(attachments[0].path), text(QStringLiteral("/tmp/画面コピー_PC.jpg")));
        EXPECT_EQ(text(attachments[0].name), text(QStringLiteral("画面コピー_PC.jpg")));
        EXPECT_EQ(text(attachments[1].name), "Log.txt");
    }
    // Semicolons and the Japanese comma separate addresses just as the ASCII comma does, and the
    // blanks at both ends add no empty entries.
    EXPECT_EQ(addressesIn(QStringLiteral(" a@x.jp;b@y.jp、c@z.jp ")),
              QStringList(
                  {QStringLiteral("a@x.jp"), QStringLiteral("b@y.jp"), QStringLiteral("c@z.jp")}));
}
