// The command line as the program reads it: its own options, Qt's left for QApplication, and
// every mistake an error with the usage status.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace {

// One command line that must be read without error. An empty workDirectory optional means the
// option was not given, which is different from any value it could have; `what` names the case
// when a check fails.
struct Accepted {
    const char* what;
    QStringList arguments;
    bool help;
    bool version;
    std::optional<QString> workDirectory;
};

// One command line that must be refused. messagePart is only a piece of the expected message, so
// the wording around it may change without breaking the test.
struct Refused {
    const char* what;
    QStringList arguments;
    const char* messagePart;
};

} // namespace

TEST(CommandLine, ReadsItsOwnOptionsAndLeavesQtsAlone) {
    // The arguments come without the program's name. The word after --workdir is its value
    // whatever it looks like: "--workdir --help" gives a folder called "--help" and showHelp stays
    // false. Qt's options are passed over together with their values, so "offscreen" or "10abc" is
    // not refused as a stray word.
    const std::vector<Accepted> cases = {
        {"nothing", {}, false, false, std::nullopt},
        {"help", {"--help"}, true, false, std::nullopt},
        {"short help", {"-h"}, true, false, std::nullopt},
        {"version", {"--version"}, false, true, std::nullopt},
        {"workdir as two words", {"--workdir", "/srv/desk/EXE"}, false, false, "/srv/desk/EXE"},
        {"workdir with =", {"--workdir=/srv/desk/EXE"}, false, false, "/srv/desk/EXE"},
        {"a folder that looks like an option", {"--workdir", "--help"}, false, false, "--help"},
        {"Qt's options with their values",
         {"-platform", "offscreen", "--style", "Fusion", "-reverse", "--workdir", "作業"},
         false,
         false,
         "作業"},
        {"the session manager's restart", {"-session", "10abc"}, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto line = app::parseCommandLine(c.arguments);
        // An assertion rather than an expectation: the checks below read the parsed line, which is
        // not there after an error.
        ASSERT_TRUE(line) << c.what << ": " << line.error().message.toStdString();
        EXPECT_EQ(line->showHelp, c.help) << c.what;
        EXPECT_EQ(line->showVersion, c.version) << c.what;
        EXPECT_EQ(line->workDirectory, c.workDirectory) << c.what;
    }
}

TEST(CommandLine, RefusesWhatItDoesNotKnowWithTheUsageStatus) {
    // Each case breaks one rule. An empty value after "=" and a value that is missing altogether
    // have messages of their own, and a good option in front does not save an unknown one behind
    // it.
    const std::vector<Refused> cases = {
        {"unknown option", {"--frobnicate"}, "不明なオプションです: --frobnicate"},
        {"unknown short option", {"-x"}, "不明なオプションです: -x"},
        {"a stray word", {"Kwib.mdb"}, "余分な引数です: Kwib.mdb"},
        {"a missing value", {"--workdir"}, "--workdir の後に DIR がありません。"},
        {"an empty value", {"--workdir="}, "--workdir の値が空です。"},
        {"a flag given a value", {"--help=yes"}, "--help は「=」で値を取りません。"},
        {"an option twice",
         {"--workdir", "a", "--workdir", "b"},
         "--workdir が二度指定されています。"},
        {"an unknown option after good ones", {"--version", "--verbose"}, "--verbose"},
    };
    for (const auto& c : cases) {
        const auto line = app::parseCommandLine(c.arguments);
        ASSERT_FALSE(line) << c.what;
        EXPECT_EQ(line.error().code, app::kUsageErrorStatus) << c.what;
        EXPECT_TRUE(line.error().message.contains(QString::fromUtf8(c.messagePart)))
            << c.what << ": " << line.error().message.toStdString();
        // Besides naming the mistake, each refusal has to point the user to the help.
        EXPECT_TRUE(line.error().message.contains(QStringLiteral("kwib --help"))) << c.what;
    }
}

// The expected lines are built from the option table itself, so an option added there but left out
// of the help text fails here without a new case.
TEST(CommandLine, HelpListsEveryOptionWithItsValues) {
    const QString help = app::helpText();
    EXPECT_TRUE(help.startsWith(QStringLiteral("使い方: kwib [オプション]")));
    for (const auto& option : app::commandLineOptions()) {
        // Puts together the line as the help must show it: two spaces, the alias if there is one,
        // the name, then the value names. An entry with alias "-h", name "--help" and no value
        // names is looked for as "  -h, --help". The alias may be null, but valueNames is
        // dereferenced, so a flag needs an empty string there.
        const QString line =
            QStringLiteral("  ") +
            (option.alias ? QLatin1String(option.alias) + QStringLiteral(", ") : QString()) +
            QLatin1String(option.name) +
            (*option.valueNames ? QLatin1Char(' ') + QString::fromUtf8(option.valueNames)
                                : QString());
        EXPECT_TRUE(help.contains(line)) << line.toStdString();
        EXPECT_TRUE(help.contains(QString::fromUtf8(option.help))) << option.name;
    }
    EXPECT_TRUE(app::versionText().startsWith(QStringLiteral("Kwib ")));
}

TEST(CommandLine, ReadsTheLegacyImportAndItsAppendFlag) {
    const auto line = app::parseCommandLine({"--import-legacy", "../old/Kwib.mdb", "--append"});
    ASSERT_TRUE(line) << line.error().message.toStdString();
    EXPECT_EQ(line->importLegacy, QStringLiteral("../old/Kwib.mdb"));
    EXPECT_TRUE(line->append);
    // The "=" form works for this option too, with a file name outside ASCII, and append stays off
    // unless asked for.
    const auto alone = app::parseCommandLine({"--import-legacy=古い.mdb"});
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->importLegacy, QStringLiteral("古い.mdb"));
    EXPECT_FALSE(alone->append);

    // --append says how an import is done and means nothing alone. The message must name an option
    // it belongs to, not just refuse the flag.
    const auto stray = app::parseCommandLine({"--append"});
    ASSERT_FALSE(stray);
    EXPECT_EQ(stray.error().code, app::kUsageErrorStatus);
    EXPECT_TRUE(stray.error().message.contains(QStringLiteral("--import-legacy")));
}

TEST(CommandLine, ReadsTheExchangeCommandsAndRefusesOptionsThatDoNotGoWithThem) {
    // The encoding's name is read without regard to case: "Shift_JIS" is taken here, while the
    // refusal further down spells it "shift_jis".
    const auto line = app::parseCommandLine(
        {"--import", "表.xlsx", "--append", "--keep-keys", "--encoding", "Shift_JIS"});
    ASSERT_TRUE(line) << line.error().message.toStdString();
    EXPECT_EQ(line->importFile, QStringLiteral("表.xlsx"));
    EXPECT_TRUE(line->append);
    EXPECT_TRUE(line->keepKeys);
    EXPECT_EQ(line->encoding, knowledge::CsvEncoding::ShiftJis);
    const auto out = app::parseCommandLine({"--export=all.csv", "--encoding=utf-8"});
    ASSERT_TRUE(out) << out.error().message.toStdString();
    EXPECT_EQ(out->exportFile, QStringLiteral("all.csv"));
    EXPECT_EQ(out->encoding, knowledge::CsvEncoding::Utf8);

    // Options without their command, an encoding that is not known, and two commands at once. In
    // the last case --copy-store has both its operands, so the refusal can only come from the
    // second command and not from a missing value.
    const struct {
        QStringList arguments;
        const char* told;
    } refused[] = {
        {{"--keep-keys"}, "--keep-keys は --import と一緒に"},
        {{"--export", "a.csv", "--keep-keys"}, "--keep-keys は --import と一緒に"},
        {{"--export", "a.csv", "--append"}, "--append は --import-legacy か --import と一緒に"},
        {{"--encoding", "utf-8"}, "--encoding は --export か --import と一緒に"},
        {{"--export", "a.csv", "--encoding", "latin1"}, "utf-8 か shift_jis を指定します: latin1"},
        {{"--export", "a.csv", "--import", "b.csv"}, "一度に一つだけ"},
        {{"--import", "a.csv", "--copy-store", "x", "y"}, "一度に一つだけ"},
    };
    for (const auto& c : refused) {
        const auto parsed = app::parseCommandLine(c.arguments);
        // Stops at the first line that is wrongly accepted, since there would be no error to read
        // below.
        ASSERT_FALSE(parsed) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(parsed.error().code, app::kUsageErrorStatus);
        EXPECT_TRUE(parsed.error().message.contains(QString::fromUtf8(c.told)))
            << parsed.error().message.toStdString();
    }
}
