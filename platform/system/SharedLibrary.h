#pragma once

#include <QString>

namespace platform {

// A system library opened when it is first needed rather than when the program starts. A
// library the program links is loaded, with everything it depends on, before main() runs; the
// mail and server libraries pull in some forty more (Kerberos, LDAP, a second TLS stack) that
// every start would pay for although most sessions never send a report or reach a server.
class SharedLibrary {
public:
    // Opens the library by its soname, which names the ABI the headers were compiled against.
    // It stays loaded until the program ends, as a linked library does.
    explicit SharedLibrary(const char* soname);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool isLoaded() const { return handle_ != nullptr; }
    // Why the library or a function could not be found; empty while nothing failed.
    const QString& error() const { return error_; }
    // The same as the user is told it: "<soname> を読み込めません: <why>".
    QString failure() const;

    // The library's own function `name`, typed as the header declares it; null when missing.
    template <typename Function> Function* function(const char* name) {
        return reinterpret_cast<Function*>(address(name));
    }

private:
    void* address(const char* name);

    const char* soname_;
    void* handle_ = nullptr;
    QString error_;
};

} // namespace platform
