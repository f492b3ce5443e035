/*
 * Turns the bytes of the settings file into a LoadedSettings. readSettingsFile reads the file
 * whole, settingsFileLines cuts it into decoded lines, and a SettingsParser takes those lines in
 * file order. The parser's state is the current section and the position in its list, so what a
 * value means depends on the header lines before it. Content cannot make the parse fail; an Error
 * comes from a file that is missing or cannot be read.
 */
#include "reportmail/SettingsFile.h"

#include "platform/text/TextCodec.h"

#include <QDir>
#include <QFile>

namespace reportmail {

namespace {

bool isSettingsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QChar(0x3000);
}

const QByteArray Utf8ByteOrderMark("\xEF\xBB\xBF");

} // namespace

QString trimSettingsBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSettingsBlank(text.at(begin)))
        ++begin;
    // Bounded by begin, not by 0: a text of blanks only leaves the first loop with begin equal to
    // end, so nothing is cut here and the result is empty.
    while (end > begin && isSettingsBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QStringList settingsFileLines(const QByteArray& bytes) {
    const bool utf8 = bytes.startsWith(Utf8ByteOrderMark);
    const auto decode = [utf8](QByteArrayView line) {
        return utf8 ? QString::fromUtf8(line) : platform::decodeShiftJisLossy(line.toByteArray());
    };
    // CR and LF never occur inside a Shift_JIS or UTF-8 character (trail bytes start at 0x40 and
    // 0x80), so the bytes can be cut into lines before they are decoded.
    QStringList lines;
    // A file that holds nothing but the mark has start equal to its size, so it gives no lines at
    // all.
    qsizetype start = utf8 ? Utf8ByteOrderMark.size() : 0;
    for (qsizetype i = start; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c != '\r' && c != '\n')
            continue;
        lines << decode(QByteArrayView(bytes).sliced(start, i - start));
        // CR LF is one line end. Without this skip the LF would end a second, empty line, and the
        // parser would take that as an empty value. For "a\r\nb" the CR at 1 moves i to 2 and the
        // next line starts at 3.
        if (c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    // After a final line end start equals the size, so no empty line is added that would count as
    // one more value of the last section.
    if (start < bytes.size())
        lines << decode(QByteArrayView(bytes).sliced(start));
    return lines;
}

SettingsParser::Section SettingsParser::sectionNamed(const QString& name) {
    static const std::pair<QString, Section> headers[] = {
        {QStringLiteral("[MailSoft]"), Section::MailSoft},
        {QStringLiteral("[RecipDisplayName]"), Section::RecipDisplayName},
        {QStringLiteral("[RecipAddress]"), Section::RecipAddress},
        {QStringLiteral("[CC]"), Section::CC},
        {QStringLiteral("[BCC]"), Section::BCC},
        {QStringLiteral("[MsgSubject]"), Section::MsgSubject},
        {QStringLiteral("[MsgNoteText]"), Section::MsgNoteText},
        {QStringLiteral("[AttachmentPathName]"), Section::AttachmentPathName},
        {QStringLiteral("[TEL]"), Section::TEL},
    };
    for (const auto& [header, section] : headers) {
        if (name == header)
            return section;
    }
    // Not the previous section: values under a misspelt header must not land in the section above
    // it.
    return Section::Unrecognised;
}

void SettingsParser::applyLine(const QString& line) {
    // The test sees the line untrimmed, the lookup sees it trimmed: "[CC] " is a header, while "
    // [CC]" is a value of the current section.
    if (line.startsWith(QLatin1Char('['))) {
        section_ = sectionNamed(trimSettingsBlanks(line));
        position_ = 0;
        return;
    }
    if (line.startsWith(QLatin1Char('#')))
        return;
    applyValue(trimSettingsBlanks(line));
}

// The list fields share position_, which works because applyLine sets it back to 0 at each header.
// If a first [CC] section has two values and a second has one, the second replaces position 0 and
// leaves position 1 as it was.
void SettingsParser::storeInList(QStringList& list, const QString& value) {
    // Positions only ever advance by one from 0, so the list is never shorter than the position.
    if (position_ < list.size())
        list[position_] = value;
    else
        list.append(value);
    ++position_;
}

void SettingsParser::applyValue(const QString& value) {
    MailSettings& settings = loaded_.settings;
    switch (section_) {
    case Section::BeforeFirstHeader:
    case Section::Unrecognised:
        return;
    // In the sections that hold a single value each value line replaces the one before, so the
    // last one wins, even when it is empty.
    case Section::MailSoft:
        settings.MailSoft = value;
        return;
    case Section::RecipDisplayName:
        settings.RecipDisplayName = value;
        return;
    case Section::RecipAddress:
        storeInList(settings.RecipAddress, value);
        loaded_.宛先Items.append(value);
        return;
    case Section::CC:
        storeInList(settings.CC, value);
        loaded_.CCItems.append(value);
        return;
    case Section::BCC:
        storeInList(settings.BCC, value);
        loaded_.BCCItems.append(value);
        return;
    case Section::MsgSubject:
        settings.MsgSubject = value;
        return;
    // CR LF goes between values, not after them: starting from an empty body, the lines "a", ""
    // and "b" give "a\r\n\r\nb". Lines that begin with "[" or "#" never get here, so the body
    // cannot contain them.
    case Section::MsgNoteText:
        // Empty lines before the body's first text are dropped; later ones are kept.
        if (settings.MsgNoteText.isEmpty())
            settings.MsgNoteText = value;
        else
            settings.MsgNoteText += QStringLiteral("\r\n") + value;
        return;
    case Section::AttachmentPathName:
        storeInList(settings.AttachmentPathName, value);
        return;
    case Section::TEL:
        settings.TEL = value;
        return;
    }
}

LoadedSettings parseSettings(const QByteArray& fileBytes) {
    SettingsParser parser;
    for (const QString& line : settingsFileLines(fileBytes))
        parser.applyLine(line);
    // The std::move selects the overload of loaded() that lets the result be moved out; the parser
    // must not be used after it.
    return std::move(parser).loaded();
}

QString settingsFilePath(const QString& startDirectory) {
    return QDir(startDirectory).filePath(SettingsFileName);
}

platform::Result<LoadedSettings> readSettingsFile(const QString& path) {
    QFile file(path);
    // Checked before opening so that a missing file gets its own message and code 1; failures to
    // open or read give code 2.
    if (!file.exists())
        return platform::Error{1, QStringLiteral("設定ファイル「%1」が見つかりません。").arg(path)};
    if (!file.open(QIODevice::ReadOnly))
        return platform::Error{
            2, QStringLiteral("設定ファイル「%1」を読めません: %2").arg(path, file.errorString())};
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got and reports no failure itself. Without this check a file
    // read halfway would be parsed as if it were complete.
    if (file.error() != QFileDevice::NoError)
        return platform::Error{
            2, QStringLiteral("設定ファイル「%1」を読めません: %2").arg(path, file.errorString())};
    return parseSettings(bytes);
}

} // namespace reportmail
