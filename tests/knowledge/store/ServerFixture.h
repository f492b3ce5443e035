#pragma once

// A real PostgreSQL server for the store tests, started by the test program itself on first use
// (TLS on, with the test CA's certificate) and stopped when the program's tests are done; each
// test takes a database of its own.

#include "knowledge/store/StoreSettings.h"
#include "mailservers/MailServers.h"
#include "pgserver/PgTestServer.h"

#include <gtest/gtest.h>
#include <memory>

namespace testsupport {

inline const QString ServerRole = QStringLiteral("kwib");
inline const QString ServerPassword = QStringLiteral("desk-secret-7"); // must show up in no message

class ServerEnvironment final : public ::testing::Environment {
public:
    void TearDown() override { server_.reset(); }
    PgTestServer& server() {
        if (!server_) {
            const TestCertificates& certificates = TestCertificates::shared();
            server_ = std::make_unique<PgTestServer>(PgTestServer::Options{
                certificates.caFile, certificates.serverCertificate, certificates.serverKey,
                QStringLiteral("C.UTF-8"), QString()});
            // clerk: a second desk role, owning nothing.
            if (server_->started())
                server_->createRole(ServerRole, ServerPassword) &&
                    server_->createRole(QStringLiteral("clerk"), QStringLiteral("clerk-pass"));
        }
        return *server_;
    }

private:
    std::unique_ptr<PgTestServer> server_;
};

inline ServerEnvironment* const serverEnvironment =
    dynamic_cast<ServerEnvironment*>(::testing::AddGlobalTestEnvironment(new ServerEnvironment));

inline PgTestServer& server() {
    return serverEnvironment->server();
}

// A database of its own for each test, owned by the program's role.
inline QString freshDatabase(const QString& lcCtype = {}) {
    static int counter = 0;
    const QString name = QStringLiteral("kwib_%1").arg(++counter);
    EXPECT_TRUE(server().createDatabase(name, ServerRole, lcCtype))
        << server().startError().toStdString();
    return name;
}

inline QString connectionTo(const QString& database, const QString& extra = {}) {
    return server().connectionString(ServerRole, ServerPassword, database,
                                     QStringLiteral("sslmode=verify-full sslrootcert=") +
                                         TestCertificates::shared().caFile +
                                         (extra.isEmpty() ? QString() : QLatin1Char(' ') + extra));
}

inline knowledge::StoreSettings serverSettings(const QString& connection,
                                               int busyTimeoutMs = 1000) {
    knowledge::StoreSettings settings;
    settings.serverConnection = connection;
    settings.busyTimeoutMs = busyTimeoutMs;
    return settings;
}

} // namespace testsupport
