#pragma once

#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace platform {

// What went wrong, in words a user can read. `code` lets callers tell kinds of failure apart
// without parsing the text; its meaning belongs to the layer that produced it.
struct Error {
    int code = 0;
    QString message;
};

// A value or an Error: every layer reports failures this way rather than by exceptions.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value)
        : state_(std::move(value)) {}
    Result(Error error)
        : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<T>(state_); }
    const T& value() const& { return std::get<T>(state_); }
    T&& value() && { return std::get<T>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }

    const Error& error() const { return std::get<Error>(state_); }

private:
    std::variant<T, Error> state_;
};

struct Done {};
using Status = Result<Done>;
inline Status success() {
    return Done{};
}

} // namespace platform
