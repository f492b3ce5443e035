// The Secret Service keyring: with gnome-keyring-daemon on a private session bus (see
// tests/support/keyring/with-keyring.sh), and with no bus at all.
#include "platform/keyring/Keyring.h"

#include <QProcess>
#include <gtest/gtest.h>

using namespace platform;

namespace {

const KeyringKey alice{QStringLiteral("microsoft"), QStringLiteral("alice@outlook.jp")};

std::string text(const QString& value) {
    return value.toStdString();
}

// What another program on the bus finds under the same attributes: the item is really in
// the keyring, not in this process.
QString lookedUpBySecretTool(const KeyringKey& key) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("service"), key.service,
                QStringLiteral("account"), key.account});
    tool.waitForFinished(10'000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

} // namespace

TEST(WithSecretService, KeepsOneItemPerServiceAndAccountUntilRemoved) {
    SecretServiceKeyring keyring;
    const KeyringKey otherService{QStringLiteral("google"), alice.account};
    const KeyringKey otherAccount{alice.service, QStringLiteral("bob@outlook.jp")};

    auto none = keyring.lookup(alice);
    ASSERT_TRUE(none.ok()) << text(none.error().message);
    EXPECT_FALSE(none.value().has_value());

    ASSERT_TRUE(keyring.store(alice, QStringLiteral("Kwib テスト"), QStringLiteral("rt-1")).ok());
    ASSERT_TRUE(keyring.store(otherService, QStringLiteral("Kwib"), QStringLiteral("rt-g")).ok());
    // Storing again replaces the item rather than adding a second one.
    ASSERT_TRUE(keyring.store(alice, QStringLiteral("Kwib テスト"), QStringLiteral("rt-2")).ok());
    EXPECT_EQ(lookedUpBySecretTool(alice), QStringLiteral("rt-2"));

    const auto found = keyring.lookup(alice);
    ASSERT_TRUE(found.ok()) << text(found.error().message);
    EXPECT_EQ(found.value().value_or(QString()), QStringLiteral("rt-2"));
    EXPECT_EQ(keyring.lookup(otherService).value().value_or(QString()), QStringLiteral("rt-g"));
    EXPECT_FALSE(keyring.lookup(otherAccount).value().has_value());

    ASSERT_TRUE(keyring.remove(alice).ok());
    EXPECT_FALSE(keyring.lookup(alice).value().has_value());
    EXPECT_EQ(keyring.lookup(otherService).value().value_or(QString()), QStringLiteral("rt-g"));
    EXPECT_TRUE(keyring.remove(alice).ok()); // nothing left to remove is no failure
}

TEST(WithoutSecretService, EveryUseFailsAtOnceWithAReason) {
    SecretServiceKeyring keyring;
    const auto began = std::chrono::steady_clock::now();
    const auto found = keyring.lookup(alice);
    ASSERT_FALSE(found.ok());
    EXPECT_TRUE(found.error().message.startsWith(QStringLiteral("キーリングを使えません: ")));
    EXPECT_FALSE(keyring.store(alice, QStringLiteral("Kwib"), QStringLiteral("rt-1")).ok());
    EXPECT_FALSE(keyring.remove(alice).ok());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
}
