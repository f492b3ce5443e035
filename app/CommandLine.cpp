/*
 * Turns the program's argument words into a CommandLine by way of one table, which drives both the
 * parsing and the help text. Each word is looked up there, as many values as its row names are
 * gathered, and the row's own function stores them. Only after the last word is it checked which
 * options may go together. The outcome is a CommandLine or an Error, and the last step turns an
 * Error, --help or --version into output and an exit status, or returns nothing so that the caller
 * goes on.
 */
#include "app/CommandLine.h"

#include <QSet>
#include <algorithm>
#include <array>
#include <cstdio>

namespace app {

namespace {

// A row is all that lookup, value count and help need for an option; rules about combining it with
// others stand at the end of parseCommandLine. The functions index `values` without checking,
// because parseCommandLine calls them only with one non-empty value for each word of valueNames.
constexpr std::array kOptions = {
    CommandLineOption{
        "--workdir", nullptr, "DIR",
        "DIR を作業フォルダにして起動します（Kwib.mdb がなければ作ります）",
        [](CommandLine& line, const QStringList& values) { line.workDirectory = values.front(); }},
    CommandLineOption{"--copy-store", nullptr, "FROM TO",
                      "ナレッジベースを FROM から TO へ連番ごとコピーして終わります（それぞれ "
                      "Kwib.mdb のようなファイルか PostgreSQL の接続文字列。TO は空であること）",
                      [](CommandLine& line, const QStringList& values) {
                          line.copyStore = std::pair(values.at(0), values.at(1));
                      }},
    CommandLineOption{
        "--import-legacy", nullptr, "OLD.mdb",
        "以前の形式（Access）の OLD.mdb の項目を作業フォルダの Kwib.mdb に取り込んで終わります"
        "（連番はそのまま。Kwib.mdb に項目があれば断ります）",
        [](CommandLine& line, const QStringList& values) { line.importLegacy = values.front(); }},
    CommandLineOption{
        "--export", nullptr, "FILE",
        "ナレッジベースの全項目を連番順に FILE（.csv か .xlsx）へ書き出して終わります",
        [](CommandLine& line, const QStringList& values) { line.exportFile = values.front(); }},
    CommandLineOption{
        "--import", nullptr, "FILE",
        "FILE（.csv か .xlsx。1 行目は列の名前 №,質問,回答,資料）の行を新しい連番の項目として"
        "ナレッジベースに取り込んで終わります（項目があれば断ります）",
        [](CommandLine& line, const QStringList& values) { line.importFile = values.front(); }},
    CommandLineOption{"--append", nullptr, "",
                      "--import-legacy・--import で、項目のあるナレッジベースにも新しい連番で"
                      "追加します",
                      [](CommandLine& line, const QStringList&) { line.append = true; }},
    CommandLineOption{"--keep-keys", nullptr, "",
                      "--import で、ファイルの № を連番として引き継ぎます（項目のないナレッジ"
                      "ベースだけ）",
                      [](CommandLine& line, const QStringList&) { line.keepKeys = true; }},
    CommandLineOption{"--encoding", nullptr, "ENC",
                      "--export・--import の CSV の文字コード: utf-8（既定。書き出しは BOM 付き）"
                      "か shift_jis。取り込みでは省くと見分けます",
                      [](CommandLine& line, const QStringList& values) {
                          // A name that is not known leaves `encoding` empty, just as if the
                          // option had not been given. `encodingGiven` keeps the two cases apart
                          // and supplies the text for the message.
                          line.encoding = knowledge::csvEncodingNamed(values.front());
                          line.encodingGiven = values.front();
                      }},
    CommandLineOption{
        "--suggest", nullptr, "",
        "標準入力の文章（UTF-8）に答える項目を良い順に「連番<TAB>点数<TAB>質問の1行目」"
        "で表示して終わります（作業フォルダのナレッジベースか KWIB_DATABASE_URL のサーバー）",
        [](CommandLine& line, const QStringList&) { line.suggest = true; }},
    CommandLineOption{"--limit", nullptr, "N",
                      "--suggest で表示する項目を N 件までにします（既定 5）",
                      [](CommandLine& line, const QStringList& values) {
                          // "250" gives 250, while "abc" and "1000001" both end as 0.
                          bool ok = false;
                          const qulonglong limit = values.front().toULongLong(&ok);
                          // 0 marks a value that is no count; parseCommandLine refuses it.
                          line.limit = ok && limit <= 1000000 ? static_cast<std::size_t>(limit) : 0;
                      }},
    CommandLineOption{"--help", "-h", "", "この説明を表示して終わります",
                      [](CommandLine& line, const QStringList&) { line.showHelp = true; }},
    CommandLineOption{"--version", nullptr, "", "版を表示して終わります",
                      [](CommandLine& line, const QStringList&) { line.showVersion = true; }},
};

// QGuiApplication's and QApplication's own options, which QApplication takes out of argv
// itself. Qt accepts them with one dash or two.
constexpr std::array kQtOptionsWithValue = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet"};
constexpr std::array kQtFlags = {"reverse", "widgetcount"};

QString programName() {
    return QStringLiteral("kwib");
}

// "FROM TO" gives two names. Skipping empty parts makes "" give none instead of one empty name,
// which would have a flag such as --append wait for a value.
QStringList valueNamesOf(const CommandLineOption& option) {
    return QString::fromUtf8(option.valueNames).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The result points into the constant table, so it stays valid for the whole run and its address
// can stand for the option, as it does in parseCommandLine's set. Names must match exactly,
// including case.
const CommandLineOption* findOption(const QString& word) {
    for (const auto& option : kOptions) {
        if (word == QLatin1String(option.name) ||
            (option.alias != nullptr && word == QLatin1String(option.alias)))
            return &option;
    }
    return nullptr;
}

// How many of the following words a Qt option takes (0 or 1), or nothing for a word that is no
// Qt option.
std::optional<int> qtOptionValueCount(const QString& word) {
    if (!word.startsWith(QLatin1Char('-')))
        return std::nullopt;
    // "-style" and "--style" both become "style". The view borrows the characters of `word`, which
    // outlives it.
    QStringView name = QStringView(word).mid(word.startsWith(QLatin1String("--")) ? 2 : 1);
    // The QML debugger's option carries its value after '=' ("-qmljsdebugger=port:1234").
    if (name.startsWith(QLatin1String("qmljsdebugger=")))
        return 0;
    for (const char* option : kQtOptionsWithValue) {
        if (name == QLatin1String(option))
            return 1;
    }
    for (const char* flag : kQtFlags) {
        if (name == QLatin1String(flag))
            return 0;
    }
    return std::nullopt;
}

// Adds the pointer to --help itself, so callers pass only what was wrong. Both texts go in through
// one arg call, which replaces in a single pass, so a "%1" typed by the user and quoted in `what`
// stays as it is.
platform::Error usageError(const QString& what) {
    return platform::Error{
        kUsageErrorStatus,
        QStringLiteral("%1: %2\n使い方は「%1 --help」で表示されます。").arg(programName(), what)};
}

// Gives "-h, --help" for an option with an alias and "--copy-store FROM TO" for one with values.
// helpText measures this text first and prints it afterwards.
QString optionSpelling(const CommandLineOption& option) {
    QString spelling =
        option.alias != nullptr
            ? QStringLiteral("%1, %2").arg(QLatin1String(option.alias), QLatin1String(option.name))
            : QLatin1String(option.name);
    if (*option.valueNames != '\0')
        spelling += QLatin1Char(' ') + QString::fromUtf8(option.valueNames);
    return spelling;
}

// Writes in the locale's encoding and flushes, so the text is out before anything else happens to
// the process.
void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

std::span<const CommandLineOption> commandLineOptions() {
    return kOptions;
}

// The list is empty when argc is 0 or 1.
QStringList argumentsOf(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

// Stops at the first problem: faults in single words come in the order typed, then the rules on
// combinations. --help does not cut this short, so "--help --nope" is still an error.
platform::Result<CommandLine> parseCommandLine(const QStringList& arguments) {
    CommandLine line;
    // Holds table rows, not spellings, so "-h --help" counts as the same option given twice.
    QSet<const CommandLineOption*> given;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments.at(i);
        // "--workdir=DIR" is the same as "--workdir DIR".
        const qsizetype equals =
            word.startsWith(QLatin1String("--")) ? word.indexOf(QLatin1Char('=')) : -1;
        // Only the first "=" splits: "--export=a=b.csv" becomes the name "--export" and the value
        // "a=b.csv".
        const QString name = equals < 0 ? word : word.left(equals);
        const CommandLineOption* option = findOption(name);
        if (option == nullptr) {
            // The whole word goes in, not `name`, because "--qmljsdebugger=port:1234" is
            // recognised by its "=".
            if (const auto qtValues = qtOptionValueCount(word)) {
                // Steps over the Qt option's value, which would otherwise be refused as a surplus
                // argument: for "-platform xcb" i moves by 1 here and by 1 in the loop. When the
                // value is missing, i passes the end and the loop stops.
                i += *qtValues;
                continue;
            }
            return word.startsWith(QLatin1Char('-'))
                       ? usageError(QStringLiteral("不明なオプションです: %1").arg(word))
                       : usageError(QStringLiteral("余分な引数です: %1").arg(word));
        }
        if (given.contains(option))
            return usageError(
                QStringLiteral("%1 が二度指定されています。").arg(QLatin1String(option->name)));
        given.insert(option);

        const QStringList valueNames = valueNamesOf(*option);
        QStringList values;
        if (equals >= 0) {
            // The joined form can carry exactly one value, so it is refused for --copy-store,
            // which takes two, and for flags, which take none.
            if (valueNames.size() != 1)
                return usageError(QStringLiteral("%1 は「=」で値を取りません。")
                                      .arg(QLatin1String(option->name)));
            values.append(word.mid(equals + 1));
        } else {
            // Advancing i here keeps the loop from reading the values as options. The next words
            // are taken whatever they look like, even with a leading dash.
            for (const QString& valueName : valueNames) {
                if (i + 1 >= arguments.size())
                    return usageError(QStringLiteral("%1 の後に %2 がありません。")
                                          .arg(QLatin1String(option->name), valueName));
                values.append(arguments.at(++i));
            }
        }
        // Catches "--workdir=" as well as an empty quoted word, before `apply` could store it.
        for (const QString& value : std::as_const(values)) {
            if (value.isEmpty())
                return usageError(
                    QStringLiteral("%1 の値が空です。").arg(QLatin1String(option->name)));
        }
        option->apply(line, values);
    }
    // The checks from here on wait for the end of the loop because the order of options is free:
    // "--append --import a.csv" means the same as the reverse. None of these commands being set is
    // fine; --export with --suggest counts 2 and is refused.
    const bool commands[] = {line.copyStore.has_value(), line.importLegacy.has_value(),
                             line.exportFile.has_value(), line.importFile.has_value(),
                             line.suggest};
    if (std::count(std::begin(commands), std::end(commands), true) > 1)
        return usageError(QStringLiteral("--copy-store・--import-legacy・--export・--import・"
                                         "--suggest は一度に一つだけ指定します。"));
    if (line.append && !line.importLegacy && !line.importFile)
        return usageError(
            QStringLiteral("--append は --import-legacy か --import と一緒に指定します。"));
    if (line.keepKeys && !line.importFile)
        return usageError(QStringLiteral("--keep-keys は --import と一緒に指定します。"));
    if (line.encodingGiven && !line.exportFile && !line.importFile)
        return usageError(
            QStringLiteral("--encoding は --export か --import と一緒に指定します。"));
    if (line.encodingGiven && !line.encoding)
        return usageError(QStringLiteral("--encoding には utf-8 か shift_jis を指定します: %1")
                              .arg(*line.encodingGiven));
    // `limit` is 5 by default, so only `given` can tell whether --limit was typed. Without that
    // test a plain start would be refused for lacking --suggest.
    if (given.contains(findOption(QStringLiteral("--limit")))) {
        if (!line.suggest)
            return usageError(QStringLiteral("--limit は --suggest と一緒に指定します。"));
        if (line.limit == 0)
            return usageError(QStringLiteral("--limit には 1 から 1000000 までの数を指定します。"));
    }
    return line;
}

// Pads every spelling to the longest one so that the explanations line up. "--import-legacy
// OLD.mdb" sets the width at 23, so "-h, --help" with its 10 characters gets 13 blanks.
QString helpText() {
    qsizetype width = 0;
    for (const auto& option : kOptions)
        width = std::max(width, optionSpelling(option).size());
    QString text =
        QStringLiteral(
            "使い方: %1 [オプション]\n"
            "\n"
            "サポート窓口のナレッジベース（Kwib.mdb）とトラブル報告メールの画面を開きます。\n"
            "起動したフォルダが作業フォルダ（Kwib.mdb か トラブル対応Mail送信.ini がある、\n"
            "または兄弟フォルダ TMP・FIL・HIS・REP・SAV のある EXE フォルダ）ならそこで、\n"
            "そうでなければ $XDG_DATA_HOME/kwib/EXE（既定は ~/.local/share/kwib/EXE）で動きます。\n"
            "\n"
            "オプション:\n")
            .arg(programName());
    for (const auto& option : kOptions)
        text +=
            QStringLiteral("  %1  %2\n")
                .arg(optionSpelling(option).leftJustified(width), QString::fromUtf8(option.help));
    return text;
}

// KWIB_VERSION has to be a string literal, as QStringLiteral accepts nothing else.
QString versionText() {
    return QStringLiteral("Kwib %1\n").arg(QStringLiteral(KWIB_VERSION));
}

// The error is dealt with first, since `line->` may be used only when there is a value. Help wins
// over the version when both are given. Commands such as --export also yield nothing here and are
// left to the caller.
std::optional<int> answerWithoutWindow(const platform::Result<CommandLine>& line) {
    if (!line) {
        print(stderr, line.error().message + QLatin1Char('\n'));
        return line.error().code;
    }
    if (line->showHelp) {
        print(stdout, helpText());
        return 0;
    }
    if (line->showVersion) {
        print(stdout, versionText());
        return 0;
    }
    return std::nullopt;
}

} // namespace app
