/*
 * Maps the kind of a mail failure to a Japanese sentence for the user. failureSentence walks the
 * table of failureSentences() from the top and returns the sentence of the first row that fits.
 */
#include "reportmail/send/FailureSentences.h"

namespace reportmail {

using platform::MailErrorKind;

const std::vector<FailureSentence>& failureSentences() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. These rows leave textHolds empty and fit on kind alone; a narrower row placed below
    // the row of its kind would never be reached.
    static const std::vector<FailureSentence> rows = {
        {MailErrorKind::Connect,
         QStringLiteral("メールサーバーに接続できませんでした。サーバー名とポート番号、"
                        "ネットワークの接続を確かめてください。")},
        {MailErrorKind::HostNotFound,
         QStringLiteral("メールサーバーの名前が見つかりませんでした。設定ファイルのサーバー名を"
                        "確かめてください。")},
        {MailErrorKind::Untrusted,
         QStringLiteral(
             "メールサーバーの証明書を信頼できないため、接続を中止しました。"
             "サーバー名が正しいかを確かめ、解決しない場合は管理者に連絡してください。")},
        {MailErrorKind::Authentication,
         QStringLiteral("メールサーバーがアカウントまたはパスワードを受け付けませんでした。"
                        "設定ファイルのアカウントとパスワードを確かめてください。")},
        {MailErrorKind::Timeout,
         QStringLiteral("メールサーバーからの応答が途絶えました。しばらくしてからもう一度送信して"
                        "ください。")},
        {MailErrorKind::RecipientRefused,
         QStringLiteral("メールサーバーが宛先を受け付けませんでした。宛先、CC、BCC のアドレスを"
                        "確かめてください。")},
        {MailErrorKind::MessageTooLarge,
         QStringLiteral(
             "メールが大きすぎるため、メールサーバーが受け付けませんでした。添付ファイルを"
             "減らしてもう一度送信してください。")},
        {MailErrorKind::ConnectionClosed,
         QStringLiteral("メールサーバーが送信の途中で接続を切りました。しばらくしてからもう一度"
                        "送信してください。")},
    };
    return rows;
}

QString failureSentence(const platform::MailFailure& failure) {
    for (const FailureSentence& row : failureSentences()) {
        // An empty textHolds accepts any text. A Timeout failure, for example, passes over four
        // rows and takes the fifth.
        if (row.kind == failure.kind &&
            (row.textHolds.isEmpty() || failure.error.message.contains(row.textHolds)))
            return row.sentence;
    }
    return {};
}

} // namespace reportmail
