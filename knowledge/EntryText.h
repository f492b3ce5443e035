#pragma once

#include <QString>

namespace knowledge {

// Removes half-width blanks and ideographic spaces (U+3000) at both ends: Japanese users type
// both. Other white space, line breaks included, stays.
QString trimBlanks(const QString& text);

// A question that trims to nothing is refused by every editing command.
inline bool isBlank(const QString& text) {
    return trimBlanks(text).isEmpty();
}

// Stored texts keep CR LF line breaks (the form existing knowledge bases hold); the text boxes
// work with bare LF.
QString toStoredLineBreaks(const QString& shown);
QString toShownLineBreaks(const QString& stored);

} // namespace knowledge
