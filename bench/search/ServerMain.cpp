// The keyword search on a PostgreSQL server against the local SQLCipher store and against psql
// running the same statement, on generated stores of 100,000 and 1,000,000 entries. Starts its
// own server (initdb into a temporary folder). Prints a Markdown table.
#include "BareQuery.h"
#include "GeneratedStore.h"
#include "WindowSearch.h"
#include "bench/common/Median.h"
#include "knowledge/store/KnowledgeStore.h"
#include "knowledge/store/StoreDialect.h"
#include "pgserver/PgTestServer.h"
#include "platform/desktop/FontConfiguration.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

using bench::Elapsed;
using knowledge::SearchInput;

namespace {

struct Query {
    const char* label;
    SearchInput input;
};

// Five searches of growing complexity: single words, an AND pair, and a mix of OR and AND. Each
// has three keyword boxes, where unused ones stay empty, and andChosen holds the two links between
// them.
std::vector<Query> queries() {
    std::vector<Query> list(5);
    list[0].label = "E-0427";
    list[0].input.keywords = {QStringLiteral("E-0427"), {}, {}};
    list[1].label = "ラベルプリンター";
    list[1].input.keywords = {QStringLiteral("ラベルプリンター"), {}, {}};
    list[2].label = "パスワード";
    list[2].input.keywords = {QStringLiteral("パスワード"), {}, {}};
    list[3].label = "プリンター AND エラー";
    list[3].input.keywords = {QStringLiteral("プリンター"), QStringLiteral("エラー"), {}};
    list[3].input.andChosen = {true, false};
    list[4].label = "ディスプレイ OR モニター AND 再起動";
    list[4].input.keywords = {QStringLiteral("ディスプレイ"), QStringLiteral("モニター"),
                              QStringLiteral("再起動")};
    // The first link is OR and the second AND. AND binds tighter, so this asks for ディスプレイ, or for
    // モニター together with 再起動.
    list[4].input.andChosen = {false, true};
    return list;
}

// The statement as psql runs it: the bound values written in as literals.
QString literalStatement(const knowledge::SqlStatement& statement) {
    QString text = statement.text;
    // Goes from the highest number down, because replacing $1 first would also hit the start of
    // $10 and leave a stray 0 behind the value.
    for (std::size_t i = statement.params.size(); i > 0; --i) {
        QString value = std::get<QString>(statement.params[i - 1]);
        // A quote inside an SQL literal is written twice, so O'Neil becomes 'O''Neil'.
        value.replace(QLatin1Char('\''), QLatin1String("''"));
        text.replace(QStringLiteral("$%1").arg(i), QLatin1Char('\'') + value + QLatin1Char('\''));
    }
    return text;
}

// Measures the whole life of a psql process: starting, connecting, running the statement and
// receiving the rows. The options skip the user's psqlrc, drop headers and alignment and send the
// rows to /dev/null, so formatting and terminal output add little.
double psqlSeconds(const testsupport::PgTestServer& server, const QString& database,
                   const QString& sql) {
    QProcess psql;
    // Starts from the current environment so that the process keeps PATH and the rest, then adds
    // the password, which psql would otherwise have to prompt for.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("bench"));
    // The work memory a desk's session sets for itself, so that both run the statement alike.
    environment.insert(QStringLiteral("PGOPTIONS"), QStringLiteral("-c work_mem=32MB"));
    psql.setProcessEnvironment(environment);
    const bench::Stopwatch clock;
    psql.start(QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                QStringLiteral("-t"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                QString::number(server.port()), QStringLiteral("-U"), QStringLiteral("kwib"),
                QStringLiteral("-d"), database, QStringLiteral("-c"), sql});
    // -1 waits without a limit; the default of 30 seconds could cut off a slow statement on a
    // large store.
    psql.waitForFinished(-1);
    return clock.elapsed().wall;
}

// Returns the exit code as well as printing, so main can leave with a single return statement.
int fail(const QString& what) {
    std::fprintf(stderr, "server_search_bench: %s\n", what.toLocal8Bit().constData());
    return 1;
}

// One row of the final table. Each vector gets one wall time in seconds per repeat, and the
// medians are taken only when the table is printed.
struct Line {
    int entries;
    const char* query;
    std::int64_t hits;
    std::vector<double> server, local, psql, scan;
};

} // namespace

int main(int argc, char** argv) {
    // Lets the benchmark run without a display, unless the caller has chosen a platform. It must
    // come before QApplication, which reads the variable when it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The list and the boxes in the program's own font: what they cost to lay out depends on it.
    platform::setProgramFont();
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption sizesOption(QStringLiteral("sizes"), QStringLiteral("Store sizes."),
                                         QStringLiteral("list"), QStringLiteral("100000,1000000"));
    const QCommandLineOption repeatsOption(QStringLiteral("repeats"), QStringLiteral("Runs."),
                                           QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption storesOption(
        QStringLiteral("stores"), QStringLiteral("Cache of generated stores."),
        QStringLiteral("folder"), QStringLiteral(KWIB_BENCH_STORE_DIR));
    const QCommandLineOption serverFolderOption(
        QStringLiteral("server-folder"),
        QStringLiteral("Keep the server and its copied stores here between runs."),
        QStringLiteral("folder"));
    parser.addOptions({sizesOption, repeatsOption, storesOption, serverFolderOption});
    parser.process(app);
    // Text that is not a number gives 0 and is raised to 1, so no median is taken over an empty
    // list.
    const int repeats = std::max(1, parser.value(repeatsOption).toInt());

    testsupport::PgTestServer::Options serverOptions;
    serverOptions.keptFolder = parser.value(serverFolderOption);
    testsupport::PgTestServer server(serverOptions);
    if (!server.started())
        return fail(server.startError());
    // A kept server still has the role from its first run, and creating it again would fail, so it
    // is made only when the count is not 1.
    if (server.superuserSql(
            QStringLiteral("postgres"),
            QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = 'kwib'")) !=
            QLatin1String("1") &&
        !server.createRole(QStringLiteral("kwib"), QStringLiteral("bench")))
        return fail(server.startError());

    std::vector<Line> lines;
    std::vector<QString> indexSizes;
    for (const QString& sizeText : parser.value(sizesOption).split(QLatin1Char(','))) {
        const int entries = sizeText.toInt();
        // The local store is both one side of the comparison and the source that the server's copy
        // is made from, so both hold the same entries.
        auto local = searchbench::generatedStore(parser.value(storesOption), entries);
        if (!local)
            return fail(local.error().message);
        const QString database = QStringLiteral("kwib_%1").arg(entries);
        // A kept server's database from an earlier run is used when it holds the whole store.
        const bool kept =
            server.hasDatabase(database) &&
            server.superuserSql(database, QStringLiteral("SELECT count(*) FROM \"T_Kwib\"")) ==
                QString::number(entries);
        // A database whose row count differs, for instance after an interrupted copy, is dropped
        // and made again, so that a partly filled one is never measured.
        if (!kept) {
            server.superuserSql(QStringLiteral("postgres"),
                                QStringLiteral("DROP DATABASE IF EXISTS %1").arg(database));
            if (!server.createDatabase(database, QStringLiteral("kwib")))
                return fail(server.startError());
        }
        knowledge::StoreSettings remote;
        remote.serverConnection =
            server.connectionString(QStringLiteral("kwib"), QStringLiteral("bench"), database);
        // Lets the server work out and format one size. The expression is pasted into the
        // statement as it stands, so it has to be valid SQL.
        const auto size = [&](const char* expression) {
            return server.superuserSql(database,
                                       QStringLiteral("SELECT pg_size_pretty(%1)").arg(expression));
        };
        // The queries run each time this is called, so it has to be called after the rows are in
        // place, as both branches below do.
        const auto sizes = [&] {
            return QStringLiteral("table %1 (with TOAST; of it the folded text column %2), "
                                  "trigram index %3")
                .arg(size("pg_table_size('\"T_Kwib\"')"),
                     size("(SELECT sum(pg_column_size(検索文)) FROM \"T_Kwib\")"),
                     size("pg_relation_size('\"T_Kwib_検索文\"')"));
        };
        if (kept) {
            indexSizes.push_back(QStringLiteral("%1 entries: copied in an earlier run; %2")
                                     .arg(entries)
                                     .arg(sizes()));
        } else {
            auto target = knowledge::KnowledgeStore::open(remote);
            auto source = knowledge::KnowledgeStore::open(local.value());
            if (!target || !source)
                return fail(QStringLiteral("cannot open the stores"));
            // Progress goes to stderr, which leaves only the Markdown report on stdout when the
            // output is redirected.
            std::fprintf(stderr, "copying %d entries to the server...\n", entries);
            const bench::Stopwatch copying;
            auto copied = target->copyFrom(source.value());
            if (!copied)
                return fail(copied.error().message);
            // Read before the vacuum, so the reported copy time covers the copy alone.
            const double copySeconds = copying.elapsed().wall;
            // Gives the planner fresh statistics on the rows just loaded; without them it could
            // choose a poor plan and the server's times would be misleading.
            server.superuserSql(database, QStringLiteral("VACUUM ANALYZE \"T_Kwib\""), nullptr, -1);
            indexSizes.push_back(
                QStringLiteral("%1 entries: copied in %2 s (kwib --copy-store's copy, the index "
                               "built after the rows); %3")
                    .arg(entries)
                    .arg(copySeconds, 0, 'f', 1)
                    .arg(sizes()));
        }
        // The bare connection and the two windows are opened once per store size and serve all its
        // queries, so the cost of connecting is left out of their times. psql is the exception, as
        // it starts anew for each run.
        auto scan = searchbench::BareConnection::open(local.value());
        if (!scan)
            return fail(scan.error().message);
        auto serverWindow = searchbench::WindowSearch::open(remote);
        auto localWindow = searchbench::WindowSearch::open(local.value());
        if (!serverWindow || !localWindow)
            return fail(QStringLiteral("cannot open the windows"));
        for (const Query& query : queries()) {
            // What the store sends for the keys: its search settings and the key listing, in
            // one transaction (the store then reads the first rows' entries by key as well).
            const knowledge::SqlStatement listing =
                knowledge::buildServerKeyListing(query.input, knowledge::SearchMatching::Folded);
            // The settings chosen depend on whether the trigram index can serve this listing. Both
            // strings go in through one arg() call, so percent signs in the listing, such as those
            // of a LIKE pattern, are not mistaken for placeholders.
            const QString sql = QStringLiteral("BEGIN; %1; %2; COMMIT")
                                    .arg(knowledge::dialectOf(platform::Engine::Postgres)
                                             .searchSettingsFor(knowledge::trigramIndexServes(
                                                 listing, knowledge::SearchMatching::Folded)),
                                         literalStatement(listing));
            // The local engine gets the program's full search statement, not the key listing that
            // psql receives.
            const knowledge::SqlStatement scanned = knowledge::buildSearchStatement(query.input);
            // An untimed first run in each window lets caches fill before measuring. Its row count
            // becomes the hits column.
            auto warm = serverWindow.value()->run(query.input);
            if (!warm)
                return fail(warm.error().message);
            (void)localWindow.value()->run(query.input);
            // Compares what the two windows list, not just how many rows, since times for
            // different results would mean nothing. Both must have run the query by this point.
            if (serverWindow.value()->listed() != localWindow.value()->listed())
                return fail(QStringLiteral("%1: the server and the file list other rows")
                                .arg(QString::fromUtf8(query.label)));
            // The four empty lists are server, local, psql and scan, in the order they are
            // declared.
            Line line{entries, query.label, warm.value().rows, {}, {}, {}, {}};
            // Each round takes one measurement of each of the four ways, so a change in the
            // machine's load touches them all alike instead of falling on one.
            for (int i = 0; i < repeats; ++i) {
                auto onServer = serverWindow.value()->run(query.input);
                auto onFile = localWindow.value()->run(query.input);
                if (!onServer || !onFile)
                    return fail(QStringLiteral("a search failed"));
                // The full comparison was made once above; inside the loop the row counts are
                // enough to notice a search that went differently.
                if (onServer.value().rows != onFile.value().rows)
                    return fail(QStringLiteral("%1: the server listed %2 rows, the file %3")
                                    .arg(QString::fromUtf8(query.label))
                                    .arg(onServer.value().rows)
                                    .arg(onFile.value().rows));
                line.server.push_back(onServer.value().time.wall);
                line.local.push_back(onFile.value().time.wall);
                line.psql.push_back(psqlSeconds(server, database, sql));
                auto stepped = scan.value().run(scanned);
                if (!stepped)
                    return fail(stepped.error().message);
                line.scan.push_back(stepped.value().time.wall);
            }
            std::fprintf(stderr, "  %s: %lld hits\n", query.label,
                         static_cast<long long>(line.hits));
            lines.push_back(std::move(line));
        }
    }
    std::printf("\nMedians of %d interleaved runs, wall-clock seconds from the click on 検索 to "
                "the list shown. local file: the window on the local store (its index in memory); "
                "local scan: the local engine running its statement over every row (bare C API); "
                "psql: the server's statement, output to /dev/null, whole process.\n\n",
                repeats);
    std::printf("| entries | query | hits | server | local file | local scan | psql |"
                " local scan / server | server / psql |\n"
                "|---:|---|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const Line& line : lines) {
        // The letters stand for the medians of server, local file, psql and local scan. The row
        // below prints c before p to match the header.
        const double s = bench::median(line.server), l = bench::median(line.local),
                     p = bench::median(line.psql), c = bench::median(line.scan);
        // The last two columns are ratios. With a scan of 0.500 s, a server search of 0.050 s and
        // psql at 0.040 s, they read 10.0, the server being ten times as fast as the scan, and
        // 1.25, the window taking a quarter longer than psql.
        std::printf("| %d | %s | %lld | %.3f | %.3f | %.3f | %.3f | %.1f | %.2f |\n", line.entries,
                    line.query, static_cast<long long>(line.hits), s, l, c, p, c / s, s / p);
    }
    std::printf("\n");
    // One line per store size, collected earlier and printed last so that they do not break up the
    // table.
    for (const QString& size : indexSizes)
        std::printf("- %s\n", qPrintable(size));
    return 0;
}
