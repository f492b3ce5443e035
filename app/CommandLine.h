#pragma once

#include "knowledge/exchange/ExchangeFile.h"
#include "platform/system/Result.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <span>

namespace app {

// What the command line asks for. Without options the program opens its windows.
struct CommandLine {
    bool showHelp = false;
    bool showVersion = false;
    std::optional<QString> workDirectory; // --workdir DIR
    // --copy-store FROM TO: each a "Kwib.mdb"-style path or a PostgreSQL connection text.
    std::optional<std::pair<QString, QString>> copyStore;
    std::optional<QString> importLegacy; // --import-legacy OLD.mdb
    std::optional<QString> exportFile;   // --export FILE (.csv or .xlsx)
    std::optional<QString> importFile;   // --import FILE (.csv or .xlsx)
    bool append = false;                 // --append: import into a store that holds entries
    bool keepKeys = false;               // --keep-keys: --import keeps the file's № as 連番
    std::optional<knowledge::CsvEncoding> encoding; // --encoding ENC: of a CSV file
    std::optional<QString> encodingGiven;           // ENC as typed, for the message about it
    bool suggest = false;  // --suggest: rank the entries for a text on stdin
    std::size_t limit = 5; // --limit N: at most N suggestions
};

// One option the program understands. The words of `valueNames` are the values that follow the
// option ("DIR", "FROM TO"), so their count is how many words the option takes; `apply` stores
// them in the CommandLine. `help` is the option's line in --help.
struct CommandLineOption {
    const char* name;       // "--workdir"
    const char* alias;      // "-h", or nullptr
    const char* valueNames; // "" for an option without values
    const char* help;
    void (*apply)(CommandLine& line, const QStringList& values);
};

// Every option, in the order --help lists them.
std::span<const CommandLineOption> commandLineOptions();

// The words after the program's name, as the system handed them over.
QStringList argumentsOf(int argc, char* argv[]);

// Reads `arguments` (without the program's name). Options of Qt itself (-platform, -style, ...)
// are left for QApplication; anything else unknown is an error whose message names it.
platform::Result<CommandLine> parseCommandLine(const QStringList& arguments);

QString helpText();
QString versionText();

// Answers what needs no window: the help, the version, or the error of a command line that could
// not be read. Returns the exit status when the program should end here.
std::optional<int> answerWithoutWindow(const platform::Result<CommandLine>& line);

// Exit status of a command line that could not be read.
inline constexpr int kUsageErrorStatus = 2;

} // namespace app
