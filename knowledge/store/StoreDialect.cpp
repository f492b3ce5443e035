#include "knowledge/store/StoreDialect.h"

#include "knowledge/search/SearchMatching.h"

#include <algorithm>
#include <initializer_list>

namespace knowledge {

namespace {

QString codePoints(char16_t first, char16_t last, int shift = 0) {
    QString text;
    for (int c = first; c <= last; ++c)
        text += QChar(static_cast<char16_t>(c + shift));
    return text;
}

// A regular expression class of the code point ranges given as first, last, first, last...
QString characterClass(std::initializer_list<char16_t> bounds) {
    QString text = QStringLiteral("[");
    for (auto bound = bounds.begin(); bound != bounds.end(); bound += 2)
        text += QChar(*bound) + QLatin1Char('-') + QChar(*(bound + 1));
    return text + QLatin1Char(']');
}

// The search folding on the server, as one immutable SQL function so that the folded text can
// be a generated column: NFKC, then lower-casing (with ß spelled out, as case folding does),
// then katakana to hiragana. The enclosed numbers and letters (①, ⑴, ⒈, ⓐ, ㉑) are kept as the
// local folding keeps them: in a text that holds any, they are moved into the private use area,
// which NFKC and lower-casing leave alone, and back afterwards.
// translate() compares each character with every character of its list in turn, so the
// katakana are translated run by run, and the text between the runs is left as it is: folding
// a whole text with one translate() took ten times as long, and the server folds every row
// it stores.
QString foldFunction() {
    const QString enclosed =
        codePoints(0x2460, 0x24FF) + codePoints(0x3251, 0x325F) + codePoints(0x32B1, 0x32BF);
    const QString enclosedClass = characterClass({0x2460, 0x24FF, 0x3251, 0x325F, 0x32B1, 0x32BF});
    const auto parkedEnd = static_cast<char16_t>(0xE000 + enclosed.size() - 1);
    const QString parked = codePoints(0xE000, parkedEnd);
    const QString katakana = codePoints(0x30A1, 0x30F6) + codePoints(0x30FD, 0x30FE);
    const QString hiragana = codePoints(0x30A1, 0x30F6, -0x60) + codePoints(0x30FD, 0x30FE, -0x60);
    const QString katakanaClass = characterClass({0x30A1, 0x30F6, 0x30FD, 0x30FE});
    const QString notKatakanaClass = QStringLiteral("[^") + katakanaClass.mid(1);
    const QString widthAndCase =
        QStringLiteral(
            "CASE WHEN $1 OPERATOR(pg_catalog.~) '%1' THEN pg_catalog.translate("
            "pg_catalog.replace(pg_catalog.lower(pg_catalog.normalize(pg_catalog.translate($1, "
            "'%2', '%3'), 'NFKC')), 'ß', 'ss'), '%3', '%2') ELSE pg_catalog.replace("
            "pg_catalog.lower(pg_catalog.normalize($1, 'NFKC')), 'ß', 'ss') END")
            .arg(enclosedClass, enclosed, parked);
    return QStringLiteral(
               "CREATE OR REPLACE FUNCTION kwib_fold(text) RETURNS text LANGUAGE sql IMMUTABLE "
               "STRICT PARALLEL SAFE AS $$SELECT coalesce(pg_catalog.string_agg("
               "CASE WHEN run[1] IS NULL THEN run[2] ELSE pg_catalog.translate(run[1], '%1', "
               "'%2') END, '' ORDER BY n), '') FROM pg_catalog.regexp_matches(%3, '(%4+)|(%5+)', "
               "'g') WITH ORDINALITY AS runs(run, n)$$")
        .arg(katakana, hiragana, widthAndCase, katakanaClass, notKatakanaClass);
}

// The trigram index on the stored folded text.
const QString FoldedTextIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS \"T_Kwib_検索文\" ON \"T_Kwib\" USING gin (検索文 gin_trgm_ops)");

// The advisory lock that a desk making the table holds for the transaction, so that a second
// desk starting at the same moment waits for the first and then finds everything made. Any
// number that no other program on the database takes would do; this one was first written as
// the digits of the default DatabasePassword (it follows no password in use and changes with
// nothing). It must stay as it is: desks already running take this key, and a desk taking
// another would make the table beside them.
constexpr qint64 TableSetupLockKey = 30417265;

// A search that finds a quarter of a large table marks its rows in a bitmap: within the default
// 4 MB of work memory the bitmap keeps only pages, and every row of them is checked again. At
// least 32 MB; more when the administrator gave more.
const QString ServerWorkMemory = QStringLiteral(
    "SELECT pg_catalog.set_config('work_mem', CASE WHEN "
    "pg_catalog.pg_size_bytes(pg_catalog.current_setting('work_mem')) < 33554432 THEN '32MB' "
    "ELSE pg_catalog.current_setting('work_mem') END, false)");

// The trigram index cannot tell how many rows a keyword finds and always guesses a few, and each
// row's check (its folded text unpacked and matched) costs far more than the planner's default
// for an operator; so it would check a quarter of a large table's rows in one process. Checks
// priced closer to their cost, and no price for starting workers or for the keys they pass on,
// let it share them; at least four workers unless the administrator allows more
// (max_parallel_workers still caps the server's total). A keyword the index cannot serve is
// looked for by reading every row, shared among the workers too; priced as high as for the
// index's candidates, checking it would make the planner read the whole index instead (twenty
// times slower at a million entries). The prices put such a statement past the threshold for
// compiling its expressions, which took longer than the checks it was to speed up (half a second
// of inlining and optimising at a million entries). All of it holds for the transaction only:
// reading a few entries by key is best done by one process.
QString serverSearchSettings(const char* operatorCost) {
    return QStringLiteral(
               "SELECT pg_catalog.set_config('max_parallel_workers_per_gather', CASE WHEN "
               "pg_catalog.current_setting('max_parallel_workers_per_gather')::integer < 4 THEN "
               "'4' "
               "ELSE pg_catalog.current_setting('max_parallel_workers_per_gather') END, true), "
               "pg_catalog.set_config('parallel_setup_cost', '0', true), "
               "pg_catalog.set_config('parallel_tuple_cost', '0', true), "
               "pg_catalog.set_config('min_parallel_table_scan_size', '0', true), "
               "pg_catalog.set_config('jit', 'off', true), "
               "pg_catalog.set_config('cpu_operator_cost', '%1', true)")
        .arg(QLatin1String(operatorCost));
}

// Every statement that changes T_Kwib tells the desks that listen which entries it changed, so
// that their answer suggestions follow (KnowledgeStore::prepareRanking): the keys, comma
// separated, on the channel kwib_t_kwib, once the transaction commits. A statement that changes
// more entries than fit in a notification's 8000 bytes, and TRUNCATE, send "*": read them all.
const QString ChangeNotifyFunction = QStringLiteral(
    "CREATE OR REPLACE FUNCTION kwib_notify_changes() RETURNS trigger LANGUAGE plpgsql AS $$"
    "DECLARE changed text; n bigint; BEGIN "
    "IF TG_OP = 'TRUNCATE' THEN PERFORM pg_catalog.pg_notify('kwib_t_kwib', '*'); RETURN NULL; "
    "ELSIF TG_OP = 'INSERT' THEN SELECT count(*), string_agg(連番::text, ',') INTO n, changed "
    "FROM kwib_new; "
    "ELSIF TG_OP = 'DELETE' THEN SELECT count(*), string_agg(連番::text, ',') INTO n, changed "
    "FROM kwib_old; "
    "ELSE SELECT count(*), string_agg(k::text, ',') INTO n, changed FROM (SELECT 連番 AS k FROM "
    "kwib_new UNION SELECT 連番 FROM kwib_old) AS keys; END IF; "
    "IF n > 0 THEN PERFORM pg_catalog.pg_notify('kwib_t_kwib', CASE WHEN n > 500 THEN '*' ELSE "
    "changed END); END IF; RETURN NULL; END$$");

const StoreDialect SqlCipherDialect{
    .sessionSetup = {},
    .createTable = {QStringLiteral(
        "CREATE TABLE T_Kwib (連番 INTEGER CONSTRAINT PrimaryKey PRIMARY KEY AUTOINCREMENT, 質問 "
        "TEXT, 回答 TEXT, 資料 TEXT)")},
    .japaneseTrigramProbe = {},

    .insertWithMaterials = QStringLiteral("INSERT INTO T_Kwib (質問,回答,資料) VALUES (?,?,?)"),
    .insertWithoutMaterials = QStringLiteral("INSERT INTO T_Kwib (質問,回答) VALUES (?,?)"),
    .insertReturnsEntry = false,
    .newestEntry = QStringLiteral("SELECT * FROM T_Kwib ORDER BY 連番 DESC LIMIT 1"),
    .rewrite = QStringLiteral("UPDATE T_Kwib SET 質問 = ?,回答 = ?,資料 = ? WHERE 連番 = ?"),
    .remove = QStringLiteral("DELETE FROM T_Kwib WHERE 連番 = ?"),

    .searchesInMemory = true,
    // Moves on whenever another connection commits a change to the file.
    .dataVersion = QStringLiteral("PRAGMA data_version"),
    .searchSettings = {},
    .entriesByKey = {},

    .anyEntry = QStringLiteral("SELECT 1 FROM T_Kwib LIMIT 1"),
    .allEntries = QStringLiteral("SELECT 連番,質問,回答,資料 FROM T_Kwib ORDER BY 連番"),
    .highestKeyEver =
        QStringLiteral("SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = "
                       "'T_Kwib'), 0), coalesce((SELECT max(連番) FROM T_Kwib), 0))"),
    // Explicit keys already move the counter up; this also carries a higher counter over.
    .keepKeysAbove =
        QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = 'T_Kwib'"),
    .beforeBulkCopy = {},
    .afterBulkCopy = {},
    // 800 values in a statement, within the engine's limit of 999.
    .copyBatchRows = 200,
    .insertWithKeys = QStringLiteral("INSERT INTO T_Kwib (連番,質問,回答,資料) VALUES "),
    .insertWithNewKeys = QStringLiteral("INSERT INTO T_Kwib (質問,回答,資料) VALUES "),
    .numberedPlaceholders = false,
    .highestKey = QStringLiteral("SELECT max(連番) FROM T_Kwib"),
    .entryWithKey = QStringLiteral("SELECT 1 FROM T_Kwib WHERE 連番 = ?"),
    .entriesAfter =
        QStringLiteral("SELECT 連番,質問,回答,資料 FROM T_Kwib WHERE 連番 > ? ORDER BY 連番"),

    .rankingRows = QStringLiteral("SELECT 連番,質問,回答 FROM T_Kwib ORDER BY 連番"),
    .entryByKey = QStringLiteral("SELECT 連番,質問,回答,資料 FROM T_Kwib WHERE 連番 = ?"),
    // Another program's changes to the file are seen through the data version.
    .changeTriggerProbe = {},
    .listenForChanges = {},
};

// On the server the table keeps its mixed-case name quoted. The key is an identity column that
// never hands out a number twice; the trigram index serves LIKE '%…%' on the searched text.
// kwib_ascii_lower folds Latin capitals only, the way the local engine's LIKE ignores case.
const StoreDialect PostgresDialect{
    .sessionSetup = {ServerWorkMemory},
    .createTable =
        {
            // Two desks starting at once: the second waits here, then finds everything made.
            QStringLiteral("SET LOCAL lock_timeout = '10min'"),
            // Steps that find their work done say so in notices, which libpq would print.
            QStringLiteral("SET LOCAL client_min_messages = warning"),
            QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(TableSetupLockKey),
            QStringLiteral("CREATE TABLE IF NOT EXISTS \"T_Kwib\" (連番 integer GENERATED BY "
                           "DEFAULT AS IDENTITY CONSTRAINT \"PrimaryKey\" PRIMARY KEY, 質問 text, "
                           "回答 text, 資料 text)"),
            QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm"),
            QStringLiteral("CREATE OR REPLACE FUNCTION kwib_ascii_lower(text) RETURNS text "
                           "LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS "
                           "$$SELECT pg_catalog.translate($1, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', "
                           "'abcdefghijklmnopqrstuvwxyz')$$"),
            foldFunction(),
            // The folded text is stored beside the four columns, so that the index's recheck of
            // each candidate row reads it instead of folding the row again. It is added once
            // kwib_fold is there; the table is made first, so that a role without the right to
            // create is told about the table.
            QStringLiteral("ALTER TABLE \"T_Kwib\" ADD COLUMN IF NOT EXISTS 検索文 text GENERATED "
                           "ALWAYS AS (kwib_fold(質問 || ' ' || 回答)) STORED"),
            // The search checks a common keyword's candidate rows on four workers, however few
            // rows the index guesses it finds (its guess would give two). Unpacking the folded
            // text of each candidate was a quarter of the work: LZ4 unpacks several times faster
            // than the server's own method (a server built without it keeps that one). A
            // candidate's check reads its key and folded text only, so a long question and
            // answer are kept out of the row (in the table's TOAST) and the folded text in it: a
            // row then takes half the room, and a common keyword reads half the pages (a quarter
            // less time at a million entries).
            QStringLiteral(
                "ALTER TABLE \"T_Kwib\" SET (parallel_workers = 4, toast_tuple_target = 128)"),
            QStringLiteral("ALTER TABLE \"T_Kwib\" ALTER COLUMN 検索文 SET STORAGE MAIN"),
            QStringLiteral("DO $$BEGIN ALTER TABLE \"T_Kwib\" ALTER COLUMN 検索文 SET COMPRESSION "
                           "lz4; EXCEPTION WHEN feature_not_supported THEN NULL; END$$"),
            // One index, on the folded text: with KWIB_SEARCH_EXACT=1 a server search reads
            // every row (exact matching is no subset of folded matching, so this index cannot
            // filter it).
            FoldedTextIndex,
            // Every change tells the desks that listen which entries it changed, so that their
            // answer suggestions follow. A table made before gets the triggers here too.
            ChangeNotifyFunction,
            QStringLiteral("CREATE OR REPLACE TRIGGER kwib_inserted AFTER INSERT ON \"T_Kwib\" "
                           "REFERENCING NEW TABLE AS kwib_new FOR EACH STATEMENT EXECUTE "
                           "FUNCTION kwib_notify_changes()"),
            QStringLiteral("CREATE OR REPLACE TRIGGER kwib_updated AFTER UPDATE ON \"T_Kwib\" "
                           "REFERENCING OLD TABLE AS kwib_old NEW TABLE AS kwib_new FOR EACH "
                           "STATEMENT EXECUTE FUNCTION kwib_notify_changes()"),
            QStringLiteral("CREATE OR REPLACE TRIGGER kwib_deleted AFTER DELETE ON \"T_Kwib\" "
                           "REFERENCING OLD TABLE AS kwib_old FOR EACH STATEMENT EXECUTE "
                           "FUNCTION kwib_notify_changes()"),
            QStringLiteral("CREATE OR REPLACE TRIGGER kwib_truncated AFTER TRUNCATE ON "
                           "\"T_Kwib\" FOR EACH STATEMENT EXECUTE FUNCTION kwib_notify_changes()"),
        },
    .japaneseTrigramProbe =
        QStringLiteral("SELECT coalesce(array_length(show_trgm('ネットワーク'), 1), 0) > 0"),

    .insertWithMaterials = QStringLiteral("INSERT INTO \"T_Kwib\" (質問,回答,資料) VALUES "
                                          "($1,$2,$3) RETURNING 連番,質問,回答,資料"),
    .insertWithoutMaterials = QStringLiteral(
        "INSERT INTO \"T_Kwib\" (質問,回答) VALUES ($1,$2) RETURNING 連番,質問,回答,資料"),
    .insertReturnsEntry = true,
    .newestEntry = {},
    .rewrite =
        QStringLiteral("UPDATE \"T_Kwib\" SET 質問 = $1,回答 = $2,資料 = $3 WHERE 連番 = $4"),
    .remove = QStringLiteral("DELETE FROM \"T_Kwib\" WHERE 連番 = $1"),

    .searchesInMemory = false,
    .dataVersion = {},
    .searchSettings = {.indexServes = serverSearchSettings("10"),
                       .everyRowRead = serverSearchSettings("0.25")},
    .entriesByKey = QStringLiteral(
        "SELECT 連番,質問,回答,資料 FROM \"T_Kwib\" WHERE 連番 = ANY ($1::integer[])"),

    .anyEntry = QStringLiteral("SELECT 1 FROM \"T_Kwib\" LIMIT 1"),
    .allEntries = QStringLiteral("SELECT 連番,質問,回答,資料 FROM \"T_Kwib\" ORDER BY 連番"),
    .highestKeyEver = QStringLiteral(
        "SELECT greatest(coalesce(pg_sequence_last_value(pg_get_serial_sequence('\"T_Kwib\"', "
        "'連番')), 0), coalesce((SELECT max(連番) FROM \"T_Kwib\"), 0))"),
    .keepKeysAbove = QStringLiteral("SELECT setval(pg_get_serial_sequence('\"T_Kwib\"', '連番'), "
                                    "greatest($1::bigint, 1), $1::bigint > 0)"),
    // Building the index once after the rows are in is many times faster than growing it row
    // by row.
    .beforeBulkCopy = {QStringLiteral("DROP INDEX IF EXISTS \"T_Kwib_検索文\"")},
    .afterBulkCopy = {QStringLiteral("SET LOCAL maintenance_work_mem = '256MB'"), FoldedTextIndex},
    // One round trip to the server each.
    .copyBatchRows = 200,
    .insertWithKeys = QStringLiteral("INSERT INTO \"T_Kwib\" (連番,質問,回答,資料) VALUES "),
    .insertWithNewKeys = QStringLiteral("INSERT INTO \"T_Kwib\" (質問,回答,資料) VALUES "),
    .numberedPlaceholders = true,
    .highestKey = QStringLiteral("SELECT max(連番) FROM \"T_Kwib\""),
    .entryWithKey = QStringLiteral("SELECT 1 FROM \"T_Kwib\" WHERE 連番 = $1"),
    .entriesAfter =
        QStringLiteral("SELECT 連番,質問,回答,資料 FROM \"T_Kwib\" WHERE 連番 > $1 ORDER BY 連番"),

    .rankingRows = QStringLiteral("SELECT 連番,質問,回答 FROM \"T_Kwib\" ORDER BY 連番"),
    .entryByKey = QStringLiteral("SELECT 連番,質問,回答,資料 FROM \"T_Kwib\" WHERE 連番 = $1"),
    .changeTriggerProbe =
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_catalog.pg_trigger WHERE tgrelid = "
                       "'\"T_Kwib\"'::regclass AND tgname = 'kwib_truncated')"),
    .listenForChanges = QStringLiteral("LISTEN kwib_t_kwib"),
};

} // namespace

namespace {

// `prefix` (an INSERT up to its VALUES) with `rows` rows of `width` bound values.
QString withValueRows(const QString& prefix, std::size_t width, std::size_t rows,
                      bool numberedPlaceholders) {
    QString statement = prefix;
    std::size_t value = 0;
    for (std::size_t row = 0; row < rows; ++row) {
        statement += row > 0 ? QStringLiteral(",(") : QStringLiteral("(");
        for (std::size_t column = 0; column < width; ++column) {
            if (column > 0)
                statement += QLatin1Char(',');
            statement +=
                numberedPlaceholders ? QStringLiteral("$%1").arg(++value) : QStringLiteral("?");
        }
        statement += QLatin1Char(')');
    }
    return statement;
}

} // namespace

QString StoreDialect::insertWithKeyRows(std::size_t rows) const {
    return withValueRows(insertWithKeys, 4, rows, numberedPlaceholders);
}

QString StoreDialect::insertRows(std::size_t rows) const {
    return withValueRows(insertWithNewKeys, 3, rows, numberedPlaceholders);
}

const StoreDialect& dialectOf(platform::Engine engine) {
    return engine == platform::Engine::Postgres ? PostgresDialect : SqlCipherDialect;
}

namespace {

const QString AllColumns = QStringLiteral("連番,質問,回答,資料");

// A keyword's LIKE pattern in the form of the searched text, folded here as the local search
// folds it: only the "%" and "_" typed as such stay wildcards; the literal parts between them are
// folded on their own, and whatever in them is a wildcard or the escape character after folding
// (a full-width "％" or "＿", a backslash) is escaped, so it is found as the character it is.
QString serverPattern(const QString& typed, SearchMatching matching) {
    QString pattern;
    QString literal;
    const auto addLiteral = [&] {
        const QString folded = QString::fromStdString(foldText(literal.toStdString(), matching));
        for (const QChar c : folded) {
            if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
                pattern += QLatin1Char('\\');
            pattern += c;
        }
        literal.clear();
    };
    for (const QChar c : typed) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_')) {
            addLiteral();
            pattern += c;
        } else {
            literal += c;
        }
    }
    addLiteral();
    return pattern;
}

SqlStatement serverStatement(const SearchInput& input, SearchMatching matching,
                             const QString& columns, bool ordered) {
    const QString searched = matching == SearchMatching::Folded
                                 ? QStringLiteral("検索文")
                                 : QStringLiteral("kwib_ascii_lower(質問 || ' ' || 回答)");
    // The patterns come folded and escaped with the backslash, LIKE's own escape character
    // (see serverPattern), which pg_trgm's index reads as well.
    SqlStatement statement = buildSearchStatement(
        input, QStringLiteral("SELECT %1 FROM \"T_Kwib\"").arg(columns),
        [&](std::size_t n) { return QStringLiteral("%1 LIKE $%2").arg(searched).arg(n); }, ordered);
    for (platform::SqlParam& param : statement.params)
        param = serverPattern(std::get<QString>(param), matching);
    return statement;
}

} // namespace

SqlStatement buildSearchStatement(const SearchInput& input, platform::Engine engine,
                                  SearchMatching matching) {
    if (engine == platform::Engine::SqlCipher)
        return buildSearchStatement(input);
    return serverStatement(input, matching, AllColumns, true);
}

SqlStatement buildServerKeyListing(const SearchInput& input, SearchMatching matching) {
    return serverStatement(input, matching, QStringLiteral("連番"), false);
}

bool trigramIndexServes(const SqlStatement& listing, SearchMatching matching) {
    if (matching != SearchMatching::Folded)
        return false;
    for (const platform::SqlParam& param : listing.params) {
        const QString& pattern = std::get<QString>(param);
        int run = 0, longest = 0;
        for (qsizetype i = 0; i < pattern.size(); ++i) {
            const QChar c = pattern[i];
            if (c == QLatin1Char('\\')) {
                ++i; // an escaped character is no letter
                run = 0;
            } else {
                run = c.isLetterOrNumber() ? run + 1 : 0;
            }
            longest = std::max(longest, run);
        }
        if (longest < 3)
            return false;
    }
    return true;
}

} // namespace knowledge
