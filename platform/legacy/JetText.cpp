#include "platform/legacy/JetText.h"

#include <QtEndian>

namespace platform {

namespace {

bool appendUtf16(QString& text, QByteArrayView run) {
    if (run.size() % 2 != 0)
        return false;
    if (run.isEmpty())
        return true;
    const qsizetype start = text.size();
    text.resize(start + run.size() / 2);
    qFromLittleEndian<char16_t>(run.data(), run.size() / 2, text.data() + start);
    return true;
}

// Jet 4 compressed text: after the FF FE marker the bytes start in one-byte mode, where each
// byte is a character U+0000..U+00FF; every 0x00 byte switches between that mode and plain
// UTF-16LE. Surrogate pairs only occur in the UTF-16 runs, so they come through whole.
std::optional<QString> decodeCompressed(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    bool oneByteMode = true;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\0')
            continue;
        const QByteArrayView run = bytes.sliced(runStart, i - runStart);
        if (oneByteMode)
            text.append(QString::fromLatin1(run));
        else if (!appendUtf16(text, run))
            return std::nullopt;
        oneByteMode = !oneByteMode;
        runStart = i + 1;
    }
    return text;
}

} // namespace

std::optional<QString> decodeJetText(QByteArrayView bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xff &&
        static_cast<unsigned char>(bytes[1]) == 0xfe)
        return decodeCompressed(bytes.sliced(2));
    QString text;
    text.reserve(bytes.size() / 2);
    if (!appendUtf16(text, bytes))
        return std::nullopt;
    return text;
}

} // namespace platform
