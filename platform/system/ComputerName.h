#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace platform {

// Reads the host's name as the operating system keeps it; nothing when it cannot be read. Tests
// pass their own reader so they do not depend on the machine they run on.
using HostNameReader = std::function<std::optional<QByteArray>()>;

std::optional<QByteArray> systemHostName();

// The computer name the program puts into file names: the host name's first label, at most 15
// characters (as long as a NetBIOS computer name, the form these file names take). Empty
// when the name cannot be read, or when it holds a character that would change the path of a
// file named after it (a slash, a backslash or a control character).
QString computerNameFromHostName(const std::optional<QByteArray>& hostName);

QString readComputerName(const HostNameReader& reader = systemHostName);

} // namespace platform
