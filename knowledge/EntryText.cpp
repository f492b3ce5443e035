/*
 * Trims the blanks around entry texts and converts their line breaks between the stored and the
 * shown form.
 */
#include "knowledge/EntryText.h"

namespace knowledge {

namespace {
bool isBlankChar(QChar c) {
    return c == QChar(0x0020) || c == QChar(0x3000);
}
} // namespace

QString trimBlanks(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankChar(text.at(begin)))
        ++begin;
    while (end > begin && isBlankChar(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString toStoredLineBreaks(const QString& shown) {
    QString text = shown;
    // Existing CR LF pairs become LF first; otherwise the next step would turn "a\r\nb" into
    // "a\r\r\nb".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

QString toShownLineBreaks(const QString& stored) {
    QString text = stored;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

} // namespace knowledge
