#pragma once

#include "platform/system/Result.h"
#include "reportmail/MailSettings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <utility>

namespace reportmail {

inline const QString SettingsFileName = QStringLiteral("トラブル対応Mail送信.ini");

// What reading the settings file gives the window: the record, and the items that the value
// lines of the list sections add to the drop-down lists, in file order. A repeated list section
// overwrites the record's values from position 0 again, while the drop-down items only grow.
struct LoadedSettings {
    MailSettings settings = MailSettings::defaults();
    QStringList 宛先Items;
    QStringList CCItems;
    QStringList BCCItems;
};

// Applies the lines of the settings file one at a time. Each line is judged by its first
// character as read: "[" starts a section (the trimmed line must equal one of the nine headers,
// letter case included; after any other header the lines up to the next one are ignored), "#" is a
// comment, and every other line, the empty one included, is a value of the current section with
// its blanks trimmed. Lines before the first header are ignored.
class SettingsParser {
public:
    void applyLine(const QString& line);
    const LoadedSettings& loaded() const& { return loaded_; }
    LoadedSettings&& loaded() && { return std::move(loaded_); }

private:
    enum class Section {
        BeforeFirstHeader,
        Unrecognised,
        MailSoft,
        RecipDisplayName,
        RecipAddress,
        CC,
        BCC,
        MsgSubject,
        MsgNoteText,
        AttachmentPathName,
        TEL,
    };
    static Section sectionNamed(const QString& name);
    void applyValue(const QString& value);
    void storeInList(QStringList& list, const QString& value);

    LoadedSettings loaded_;
    Section section_ = Section::BeforeFirstHeader;
    qsizetype position_ = 0;
};

// Removes the half-width blank, the tab and the ideographic space (U+3000) from both ends: users
// type all three around values in a Japanese editor.
QString trimSettingsBlanks(const QString& text);

// The lines of the file's bytes. Lines end with CR LF; LF alone and CR alone end a line too. A
// file that starts with the UTF-8 byte-order mark is read as UTF-8, any other as Shift_JIS (code
// page 932). Each line is decoded on its own, a byte that is not valid becoming U+FFFD, so one bad
// byte spoils only its own line. A last line without a line end counts.
QStringList settingsFileLines(const QByteArray& bytes);

LoadedSettings parseSettings(const QByteArray& fileBytes);

QString settingsFilePath(const QString& startDirectory);

// Reads and parses the file. A missing or unreadable file is a failure whose message names the
// file; the window then warns and opens with `LoadedSettings{}`.
platform::Result<LoadedSettings> readSettingsFile(const QString& path);

} // namespace reportmail
