#pragma once

#include "platform/system/SharedLibrary.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>

namespace platform {

// A system library that the program does not link but forwards its calls to, opened by the first
// call that needs it. Each *Library.cpp file of platform/ defines one at namespace scope
// (constinit, so that no start-up order matters) and looks its functions up through it:
//
//     constinit platform::LazyLibrary libpq("libpq.so.5");
//     static auto* const f = libpq.function<decltype(PQstatus)>("PQstatus");
class LazyLibrary {
public:
    // `soname` names the ABI the library's headers describe.
    explicit constexpr LazyLibrary(const char* soname)
        : soname_(soname) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // The library's own function `name`, typed as the header declares it; null when the library
    // or the function is missing.
    template <typename Function> Function* function(const char* name) {
        return library().function<Function>(name);
    }

    // Empty when the library is loaded; otherwise why not, as the user is told it.
    QString missing() {
        SharedLibrary& opened = library();
        return opened.isLoaded() ? QString() : opened.failure();
    }
    // Why the library or the last function looked up could not be found, as the user is told it.
    QString failure() { return library().failure(); }
    // The same as UTF-8 text that lasts as long as the program, for the library's own error
    // slots (a connection's or a handle's message), taken at its first use.
    const char* failureText() {
        std::call_once(textOnce_, [this] { text_ = failure().toUtf8(); });
        return text_.constData();
    }

private:
    SharedLibrary& library() {
        std::call_once(openOnce_, [this] { library_ = std::make_unique<SharedLibrary>(soname_); });
        return *library_;
    }

    const char* soname_;
    std::once_flag openOnce_;
    std::unique_ptr<SharedLibrary> library_;
    std::once_flag textOnce_;
    QByteArray text_;
};

} // namespace platform
