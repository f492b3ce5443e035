/*
 * Checks how environment variables and the start folder become the settings of the knowledge store
 * and of mail sending. Each test first empties the listed variables through guards, then sets
 * those it needs, and only then calls readSettings, so values from the developer's own environment
 * do not leak in. The guards must outlive that call. Covered are the defaults, the path of single
 * variables to their fields, and the strict reading of the exact search switch.
 */
#include "app/Settings.h"

#include "platform/system/ComputerName.h"
#include "support/ScopedVariable.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using testsupport::ScopedVariable;

namespace {

// Every variable the settings come from, unset (as empty) for a test that gives only some.
const char* const AllVariables[] = {"KWIB_DATABASE_PASSWORD",
                                    "KWIB_DATABASE_URL",
                                    "KWIB_SEARCH_EXACT",
                                    "KWIB_CA_FILE",
                                    "KWIB_SENDMAIL",
                                    "KWIB_MAIL_COMPOSER",
                                    "KWIB_MAIL_FROM",
                                    "programfiles",
                                    "KWIB_OAUTH_MICROSOFT_CLIENT_ID",
                                    "KWIB_OAUTH_GOOGLE_CLIENT_SECRET",
                                    "KWIB_OAUTH_GOOGLE_TOKEN_ENDPOINT"};

// The caller must keep the returned vector for the whole test, since the guards end with it.
// Holding them through pointers lets the vector grow without moving a guard.
std::vector<std::unique_ptr<ScopedVariable>> cleared() {
    std::vector<std::unique_ptr<ScopedVariable>> variables;
    for (const char* name : AllVariables)
        variables.push_back(std::make_unique<ScopedVariable>(name, QString()));
    return variables;
}

} // namespace

TEST(Settings, UnsetOrEmptyVariablesGiveTheDefaults) {
    const auto clearedVariables = cleared();
    // Not among the cleared variables, because the default sender address is built from it: desk1,
    // an @ sign and the host name.
    const ScopedVariable user("USER", QStringLiteral("desk1"));
    const app::Settings settings = app::readSettings(QStringLiteral("/srv/kwib/EXE"));

    EXPECT_EQ(settings.store.folder, QStringLiteral("/srv/kwib/EXE"));
    EXPECT_EQ(settings.store.password, QStringLiteral("30417265"));
    EXPECT_FALSE(settings.store.onServer());
    EXPECT_EQ(settings.store.matching, knowledge::SearchMatching::Folded);
    EXPECT_TRUE(settings.send.caFile.isEmpty());
    EXPECT_EQ(settings.send.sendmailProgram, QStringLiteral("/usr/sbin/sendmail"));
    EXPECT_EQ(settings.send.composerProgram, QStringLiteral("xdg-email"));
    // The host name differs between machines, so the expected address asks the same platform
    // function; if that gives no name, the address must end at the @ sign.
    EXPECT_EQ(settings.send.senderAddress,
              QStringLiteral("desk1@") +
                  QString::fromLocal8Bit(platform::systemHostName().value_or(QByteArray())));
    EXPECT_TRUE(settings.send.programFiles.isEmpty());
    EXPECT_TRUE(settings.send.microsoftOAuth.clientId.isEmpty());
}

TEST(Settings, EachVariableReachesItsValue) {
    const auto clearedVariables = cleared();
    // Declared after the cleared guards and so destroyed before them, which undoes the nested
    // changes in reverse order. Every value differs from its default, so a variable that is
    // ignored shows up below.
    const ScopedVariable values[] = {
        {"KWIB_DATABASE_PASSWORD", QStringLiteral("Pw-4711")},
        {"KWIB_DATABASE_URL", QStringLiteral("host=db.example dbname=kwib")},
        {"KWIB_SEARCH_EXACT", QStringLiteral("1")},
        {"KWIB_CA_FILE", QStringLiteral("/etc/kwib/ca.pem")},
        {"KWIB_SENDMAIL", QStringLiteral("/opt/msmtp")},
        {"KWIB_MAIL_COMPOSER", QStringLiteral("thunderbird-compose")},
        {"KWIB_MAIL_FROM", QStringLiteral("desk@example.jp")},
        {"programfiles", QStringLiteral("/opt/programs")},
        {"KWIB_OAUTH_MICROSOFT_CLIENT_ID", QStringLiteral("kwib-app")},
        {"KWIB_OAUTH_GOOGLE_CLIENT_SECRET", QStringLiteral("g-secret")},
        {"KWIB_OAUTH_GOOGLE_TOKEN_ENDPOINT", QStringLiteral("https://oauth.example/token")},
    };
    const app::Settings settings = app::readSettings(QStringLiteral("/srv/kwib/EXE"));

    EXPECT_EQ(settings.store.password, QStringLiteral("Pw-4711"));
    EXPECT_EQ(settings.store.serverConnection, QStringLiteral("host=db.example dbname=kwib"));
    EXPECT_EQ(settings.store.matching, knowledge::SearchMatching::Exact);
    EXPECT_EQ(settings.send.caFile, QStringLiteral("/etc/kwib/ca.pem"));
    EXPECT_EQ(settings.send.sendmailProgram, QStringLiteral("/opt/msmtp"));
    EXPECT_EQ(settings.send.composerProgram, QStringLiteral("thunderbird-compose"));
    EXPECT_EQ(settings.send.senderAddress, QStringLiteral("desk@example.jp"));
    EXPECT_EQ(settings.send.programFiles, QStringLiteral("/opt/programs"));
    EXPECT_EQ(settings.send.microsoftOAuth.clientId, QStringLiteral("kwib-app"));
    // Only the Google secret was set, so an empty value here shows that the two providers'
    // settings are not mixed up.
    EXPECT_TRUE(settings.send.microsoftOAuth.clientSecret.isEmpty());
    EXPECT_EQ(settings.send.googleOAuth.clientSecret, QStringLiteral("g-secret"));
    EXPECT_EQ(settings.send.googleOAuth.tokenEndpoint,
              QStringLiteral("https://oauth.example/token"));
}

TEST(Settings, OnlyOneTurnsOnTheExactSearch) {
    const auto clearedVariables = cleared();
    // The value is compared as it stands: true and yes do not count, and the leading blank in the
    // last case shows that it is not trimmed. Each guard ends with its pass of the loop, before
    // the next value is set.
    for (const char* value : {"0", "yes", "true", " 1"}) {
        const ScopedVariable exact("KWIB_SEARCH_EXACT", QString::fromUtf8(value));
        EXPECT_EQ(app::readSettings(QString()).store.matching, knowledge::SearchMatching::Folded)
            << value;
    }
}
