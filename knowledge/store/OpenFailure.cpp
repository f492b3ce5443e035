/*
 * Turns the error of a failed store opening into the message box the user sees. The failure kind
 * travels as the integer in `error.code`, and the engine's or server's own text travels in
 * `error.message`. One function words the final stop message by kind; the other words the retry
 * question and does not look at the code.
 */
#include "knowledge/store/OpenFailure.h"

#include "knowledge/KnowledgeMessages.h"

namespace knowledge {

platform::Message openFailureMessage(const platform::Error& error) {
    // The headline starts empty and is filled by the matching case; the error's detail is already
    // in place as the informative text, so most cases set the headline alone.
    platform::Message message{{}, WindowCaption, platform::MessageIcon::Stop, error.message};
    // Reverses the cast in openFailure(): CannotConnect, for instance, is stored as 5 and read
    // back here, so `error` must come from there.
    switch (static_cast<OpenFailure>(error.code)) {
    case OpenFailure::Broken:
        // A broken file is told in these words alone: the engine's text would not help the user.
        message.text = QStringLiteral("Kwib.mdbが壊れています");
        message.informativeText.clear();
        break;
    case OpenFailure::CannotCreate:
        message.text = QStringLiteral("Kwib.mdbを作成できませんでした。プログラムを終了します。");
        break;
    case OpenFailure::CannotMakeTable:
        message.text = QStringLiteral(
            "Kwib.mdbにテーブルT_Kwibを作成できませんでした。プログラムを終了します。");
        break;
    case OpenFailure::Legacy:
        // Start-up offers the conversion instead; this is for a start that could not convert.
        message.text = QStringLiteral("Kwib.mdbは以前の形式（Access）のナレッジベースです。"
                                      "プログラムを終了します。");
        break;
    case OpenFailure::LegacyUnsupported:
        message.text = QStringLiteral("Kwib.mdbはこのプログラムが変換できない形式のAccessファイル"
                                      "です。プログラムを終了します。");
        break;
    case OpenFailure::CannotOpen:
        message.text = QStringLiteral("Kwib.mdbを開けませんでした。プログラムを終了します。");
        break;
    case OpenFailure::CannotConnect:
        message.text = text::StoreUnreachable + QStringLiteral("プログラムを終了します。");
        break;
    case OpenFailure::CannotPrepareServer:
        message.text = QStringLiteral(
            "サーバーのナレッジベースを準備できませんでした。プログラムを終了します。");
        break;
    case OpenFailure::Busy:
        message.text = QStringLiteral(
            "Kwib.mdbは他のプログラムが使用中のため、開けませんでした。プログラムを終了します。");
        break;
    }
    return message;
}

platform::Message storeInUseAtStartMessage(const platform::Error& error) {
    // Exclamation rather than Stop, since the start can still succeed; the wording relies on the
    // caller offering Retry and Cancel buttons.
    return {QStringLiteral("Kwib.mdbは他のプログラムが使用中のため、開けません。"), WindowCaption,
            platform::MessageIcon::Exclamation,
            QStringLiteral("そのプログラムが使い終わってから［再試行］を押してください。"
                           "［キャンセル］を押すとKwibを終了します。（%1）")
                .arg(error.message)};
}

} // namespace knowledge
