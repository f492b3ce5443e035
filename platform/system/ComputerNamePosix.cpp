#include "platform/system/ComputerName.h"

#include <climits>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr qsizetype MaximumComputerNameLength = 15;

bool changesAPath(const QString& name) {
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 ||
            c.unicode() == 0x7f)
            return true;
    }
    return false;
}

} // namespace

std::optional<QByteArray> systemHostName() {
    std::vector<char> buffer(HOST_NAME_MAX + 1, '\0');
    if (gethostname(buffer.data(), buffer.size() - 1) != 0)
        return std::nullopt;
    // POSIX leaves the text unterminated when it was cut; the last byte stays NUL either way.
    return QByteArray(buffer.data());
}

QString computerNameFromHostName(const std::optional<QByteArray>& hostName) {
    if (!hostName)
        return {};
    QString name = QString::fromUtf8(*hostName).section(QLatin1Char('.'), 0, 0);
    if (changesAPath(name))
        return {};
    if (name.size() > MaximumComputerNameLength) {
        // Never keep half of a surrogate pair.
        const bool splitsAPair = name.at(MaximumComputerNameLength - 1).isHighSurrogate();
        name.truncate(MaximumComputerNameLength - (splitsAPair ? 1 : 0));
    }
    return name;
}

QString readComputerName(const HostNameReader& reader) {
    return computerNameFromHostName(reader ? reader() : std::nullopt);
}

} // namespace platform
