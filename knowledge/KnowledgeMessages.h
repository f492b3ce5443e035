#pragma once

#include "platform/system/ProgramTitle.h"
#include "platform/system/Prompter.h"
#include "platform/system/Result.h"

namespace knowledge {

// The knowledge window's caption, also the title of every message box it shows.
inline const QString WindowCaption = platform::programTitle();

namespace text {
inline const QString NoHit = QStringLiteral("該当するＱ＆Ａはありません。");
inline const QString BlankQuestion = QStringLiteral("質問内容が空白です。");
inline const QString NoRows = QStringLiteral("一覧表示明細がありません。");
inline const QString ConfirmDelete = QStringLiteral("削除しますか？");
inline const QString NoRowSelected = QStringLiteral("一覧の明細を選択してください。");
inline const QString EntryGone =
    QStringLiteral("この項目は他で削除されたため、書き換えできませんでした。\n"
                   "入力した内容は画面に残っています。");
inline const QString EntryDeletedElsewhere = QStringLiteral("この項目は他で削除されました。");
inline const QString StoreBusy =
    QStringLiteral("ナレッジベースは他のプログラムが使用中です。\n"
                   "しばらくしてからもう一度実行してください。入力した内容は画面に残っています。");
inline const QString StoreUnreachable = QStringLiteral("ナレッジベースに接続できません。");
inline const QString NoMaterials = QStringLiteral("添付資料はありません。");
inline const QString MaterialCancelled = QStringLiteral("添付資料追加はキャンセルされました。");
inline const QString MaterialAlreadyAdded = QStringLiteral("添付資料はすでに追加されています。");
inline const QString MaterialHasLineBreak =
    QStringLiteral("ファイル名に改行が含まれているため、添付資料に追加できません。");
inline const QString SearchFailed = QStringLiteral("検索できませんでした。");
inline const QString AddFailed = QStringLiteral("追加できませんでした。");
inline const QString RewriteFailed = QStringLiteral("書き換えできませんでした。");
inline const QString DeleteFailed = QStringLiteral("削除できませんでした。");
} // namespace text

inline platform::Message warning(const QString& text) {
    return {text, WindowCaption, platform::MessageIcon::Exclamation, {}};
}

// What the user is told when a statement fails: a busy knowledge base is a warning to try again,
// anything else a stop message that says what failed.
platform::Message statementFailureMessage(const QString& whatFailed, const platform::Error& error);

} // namespace knowledge
