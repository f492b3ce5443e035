/*
 * Turns two pieces of user text, a file's name and an encoding's name, into the enum values that
 * steer an exchange, judging by the text alone.
 */
#include "knowledge/exchange/ExchangeFile.h"

#include <QFileInfo>

namespace knowledge {

platform::Result<ExchangeFormat> exchangeFormatOf(const QString& path,
                                                  const std::optional<CsvEncoding>& encoding) {
    // suffix() is what follows the last dot, so "list.xlsx.CSV" counts as CSV.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv"))
        return ExchangeFormat::Csv;
    // Tested before the plain .xlsx case, which would otherwise accept the workbook and silently
    // drop the encoding.
    if (suffix == QLatin1String("xlsx") && encoding)
        return platform::Error{static_cast<int>(ExchangeFailure::Usage),
                               QStringLiteral("--encoding は CSV ファイルにだけ指定できます")};
    if (suffix == QLatin1String("xlsx"))
        return ExchangeFormat::Xlsx;
    return platform::Error{static_cast<int>(ExchangeFailure::Usage),
                           QStringLiteral("%1: 名前が .csv か .xlsx で終わるファイルを指定して"
                                          "ください")
                               .arg(path)};
}

std::optional<CsvEncoding> csvEncodingNamed(const QString& name) {
    const QString word = name.toLower();
    if (word == QLatin1String("utf-8") || word == QLatin1String("utf8"))
        return CsvEncoding::Utf8;
    if (word == QLatin1String("shift_jis") || word == QLatin1String("shift-jis") ||
        word == QLatin1String("sjis") || word == QLatin1String("cp932") ||
        word == QLatin1String("windows-31j"))
        return CsvEncoding::ShiftJis;
    // An unknown or empty name gives no value, and the caller has to tell that apart from an
    // encoding that was not given.
    return std::nullopt;
}

} // namespace knowledge
