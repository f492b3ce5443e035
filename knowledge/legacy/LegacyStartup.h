#pragma once

#include "knowledge/store/StoreSettings.h"
#include "platform/system/Prompter.h"

namespace knowledge {

// What the start-up conversion says; the conversion's own finding goes under the failure texts.
namespace legacytext {
inline const QString ConvertQuestion =
    QStringLiteral("Kwib.mdbは以前の形式（Access）のナレッジベースです。\n"
                   "新しい形式に変換しますか？\n"
                   "（元のファイルは名前を変えて残します。）");
inline const QString Converting = QStringLiteral("Kwib.mdbを新しい形式に変換しています…");
inline const QString Converted = QStringLiteral("Kwib.mdbを新しい形式に変換しました（%1件）。\n"
                                                "元のファイルは次の名前で残してあります。\n%2");
inline const QString Cancelled =
    QStringLiteral("Kwib.mdbの変換を中止しました。Kwib.mdbは変更していません。");
inline const QString Failed =
    QStringLiteral("Kwib.mdbを変換できませんでした。Kwib.mdbは変更していません。");
} // namespace legacytext

enum class LegacyStartOutcome {
    Converted, // the store is in place; open it
    Declined,  // the user said No: the old file is untouched and the program ends
    Failed,    // the conversion failed or was cancelled; the user has been told, nothing changed
};

// The start in a folder whose Kwib.mdb is an old Access knowledge base: asks whether to convert
// it, converts it under a cancellable progress dialog, and says how it went (and where the old
// file is kept).
LegacyStartOutcome offerLegacyConversion(const StoreSettings& settings,
                                         platform::Prompter& prompter);

} // namespace knowledge
