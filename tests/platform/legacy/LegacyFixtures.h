#pragma once

// The legacy Access sample files and the rows they are known to hold.
#include "platform/legacy/LegacyTableReader.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <gtest/gtest.h>

namespace legacytest {

inline QString fixture(const QString& name) {
    return QDir(QStringLiteral(KWIB_LEGACY_FIXTURES)).filePath(name);
}

// Old files that libmdb crashes on, loops on or grows without end on (copies of the samples
// with damaged pages), with what the refusal says. The first one's table has no usage map, which
// libmdb would be handed and crash on: that is refused before it is asked.
struct DamagedSample {
    const char* file;
    const char* finding;
};
inline const DamagedSample DamagedSamples[] = {
    {"damaged/segv-usage-map-readrows.mdb", "ページの一覧"},
    {"damaged/segv-read-catalog.mdb", "異常終了"},
    {"damaged/hang-read-catalog.mdb", "進みません"},
    {"damaged/memory-read-catalog.mdb", "メモリー"},
};

inline const QStringList KwibColumns{QStringLiteral("連番"), QStringLiteral("質問"),
                                     QStringLiteral("回答"), QStringLiteral("資料")};

// The rows of an .expected.json file (JSON null for NULL), in its order (by 連番).
inline std::vector<platform::LegacyRow> expectedRows(const QString& jsonName) {
    QFile file(fixture(jsonName));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << jsonName.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(file.readAll()).object()["rows"].toArray();
    std::vector<platform::LegacyRow> result;
    for (const auto& value : rows) {
        const QJsonObject object = value.toObject();
        platform::LegacyRow row;
        row.emplace_back(static_cast<std::int64_t>(object[KwibColumns[0]].toInteger()));
        for (qsizetype i = 1; i < KwibColumns.size(); ++i) {
            const QJsonValue text = object[KwibColumns[i]];
            if (text.isNull())
                row.emplace_back(nullptr);
            else
                row.emplace_back(text.toString());
        }
        result.push_back(std::move(row));
    }
    return result;
}

inline void sortByFirstColumn(std::vector<platform::LegacyRow>& rows) {
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::get<std::int64_t>(a[0]) < std::get<std::int64_t>(b[0]);
    });
}

// A readable form of a value for failure messages.
inline std::string show(const platform::LegacyValue& value) {
    if (std::holds_alternative<std::nullptr_t>(value))
        return "NULL";
    if (const auto* number = std::get_if<std::int64_t>(&value))
        return std::to_string(*number);
    const QString& text = std::get<QString>(value);
    return "\"" + text.left(40).toStdString() + "\"(" + std::to_string(text.size()) + ")";
}

// The ways a test damages a copy of a sample file.
enum class Damage {
    Truncated,       // the file ends in the middle: its last pages are missing
    BrokenMemoPage,  // a long-value page of a memo no longer says what it is
    BrokenSlotTable, // a data page claims more rows than fit on it
    HugeMemoLength,  // the 70,000-character memo of kwib-jet4-password claims 1 GiB
};

// Writes a damaged copy of the sample `name` to `path`.
inline void writeDamagedCopy(const QString& name, const QString& path, Damage damage) {
    QFile source(fixture(name));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    constexpr int PageSize = 4096;
    // The table's own pages come after the system tables', so the search starts at the end.
    const auto pageWhere = [&](auto&& matches) {
        for (qsizetype page = bytes.size() / PageSize - 1; page > 0; --page)
            if (matches(bytes.constData() + page * PageSize))
                return page * PageSize;
        return qsizetype{-1};
    };
    qsizetype at = -1;
    switch (damage) {
    case Damage::Truncated:
        bytes.truncate(bytes.size() * 2 / 3);
        break;
    case Damage::BrokenMemoPage:
        at = pageWhere(
            [](const char* page) { return page[0] == 1 && QByteArrayView(page + 4, 4) == "LVAL"; });
        ASSERT_GE(at, 0);
        bytes.replace(at + 4, 4, "XXXX");
        break;
    case Damage::BrokenSlotTable:
        at = pageWhere([](const char* page) {
            return page[0] == 1 && QByteArrayView(page + 4, 4) != "LVAL" && page[12] != 0;
        });
        ASSERT_GE(at, 0);
        bytes[at + 12] = '\xff';
        bytes[at + 13] = '\x07';
        break;
    case Damage::HugeMemoLength:
        // The memo's header: 140,000 bytes stored in a chain of long-value pages.
        at = bytes.indexOf(QByteArrayView("\xe0\x22\x02\x00", 4));
        ASSERT_GE(at, 0);
        bytes.replace(at, 4, QByteArrayView("\xf0\xff\xff\x3f", 4));
        break;
    }
    QFile target(path);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    ASSERT_EQ(target.write(bytes), bytes.size());
}

} // namespace legacytest
