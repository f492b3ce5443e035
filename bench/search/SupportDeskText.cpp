/*
 * Composes Japanese support-desk entries by drawing phrases from fixed lists with one random
 * generator kept in the object. question() draws a topic by weight, stores it in topic_ and fills
 * a sentence pattern from that topic's lists. answer() reads topic_, so it has to be called after
 * the question it belongs to, as the store generator does for each entry. Both calls advance the
 * same generator, so an added or dropped draw changes the texts that follow.
 */
#include "SupportDeskText.h"

#include <QStringList>
#include <array>

namespace searchbench {

namespace {

// The phrases of one subject. question() uses the devices, actions, messages and outcomes,
// answer() the causes and steps. No list may be empty, because a pick takes the remainder by the
// list's size.
struct Topic {
    // The weights of all topics must add up to 100, or the draw in question() could run past the
    // last topic.
    int weight; // share of the questions, in percent
    QStringList devices;
    QStringList actions;  // what the user tried: "...しようとする"
    QStringList messages; // what the screen said; %1 is an error code
    QStringList outcomes;
    QStringList causes;
    QStringList steps;
};

// Each question belongs to one topic, so a topic's words are found in a share of the entries
// close to its weight; the shared sentences below spread a few words over every topic.
const std::array<Topic, 6>& topics() {
    // Built once on first use and then shared, so references to a topic stay valid. An edit to
    // these phrases changes the generated texts, so GeneratorVersion in GeneratedStore.cpp has to
    // be raised with it; otherwise cached stores with the old texts are reused.
    static const std::array<Topic, 6> all = {{
        {20,
         {"プリンター", "複合機", "カラープリンター", "ラベルプリンター", "A3複合機"},
         {"会議資料を印刷", "PDFを両面印刷", "スキャンしたデータをメールで送信", "封筒に宛名を印刷",
          "FAXを送信"},
         {"エラー %1 用紙詰まり", "トナー残量がありません（%1）", "プリンターがオフラインです",
          "印刷ジョブを処理できません：%1", "給紙トレイ2に用紙がありません"},
         {"何も印刷されません", "白紙のまま出てきます", "途中で止まってしまいます",
          "かすれた文字しか出ません"},
         {"印刷キューに古いジョブが残っていると、後のジョブが止まることがあります。",
          "トナーカートリッジの装着が不完全な場合に表示されるメッセージです。",
          "プリンタードライバーが古い版のままになっている可能性があります。",
          "用紙サイズの設定とトレイの用紙が合っていないと発生します。"},
         {"プリンター本体の電源を切り、30秒待ってから入れ直してください。",
          "［設定］→［デバイス］→［プリンターとスキャナー］から印刷キューを開き、残っているジョブを"
          "削除してください。",
          "前面カバーを開け、緑色のレバーを下げて詰まった用紙をゆっくり引き抜いてください。",
          "トナーカートリッジを一度取り外し、左右に5～6回振ってから奥まで差し込んでください。",
          "ドライバーを最新版（Ver.3.2以降）に更新してください。",
          "テストページを印刷して、本体側の異常かどうかを確かめてください。"}},
        {18,
         {"ディスプレイ", "外部モニター", "ノートPCの画面", "プロジェクター", "デュアルモニター"},
         {"HDMIケーブルで接続", "スリープから復帰", "解像度を変更", "会議室で画面を共有",
          "ドッキングステーションに接続"},
         {"入力信号がありません", "この解像度はサポートされていません（%1）",
          "ディスプレイドライバーが応答を停止しました", "画面が真っ暗なまま表示されません"},
         {"画面がちらつきます", "文字がにじんで読めません", "何も映りません",
          "画面の端が切れて表示されます"},
         {"ケーブルの接触不良や変換アダプターの相性で映らないことがあります。",
          "グラフィックドライバーの更新後に表示の設定が初期化された可能性があります。",
          "モニター側の入力切替が別の端子になっていると表示されません。",
          "省電力設定により、復帰時に信号の検出が遅れることがあります。"},
         {"モニター側の入力切替ボタンで、HDMI1／HDMI2／DisplayPortを順に切り替えてください。",
          "Windowsキー＋Pを押し、［複製］または［拡張］を選んでください。",
          "デスクトップを右クリックして［ディスプレイ設定］を開き、推奨の解像度に戻してください。",
          "ケーブルを一度抜き、PCとモニターの両方にしっかり差し直してください。",
          "Ctrl＋Shift＋Windows＋Bキーを同時に押して、画面表示をリセットしてください。"}},
        {16,
         {"業務システム", "社内ポータル", "勤怠管理システム", "経費精算システム",
          "Windowsのサインイン画面"},
         {"ログイン", "パスワードを変更", "二段階認証を設定", "パスワードをリセット",
          "新しいPCで初めてサインイン"},
         {"パスワードが正しくありません", "アカウントがロックされています（%1）",
          "パスワードの有効期限が切れています", "認証コードが一致しません：%1"},
         {"何度入力してもログインできません", "ロックがかかってしまいました",
          "画面が元に戻ってしまいます", "仮パスワードのメールが届きません"},
         {"パスワードを5回続けて間違えると、30分間アカウントがロックされます。",
          "CapsLockやNumLockが有効なまま入力していることがよくあります。",
          "パスワードは90日ごとに変更が必要で、期限を過ぎるとログインできません。",
          "スマートフォンの時刻がずれていると、認証コードが一致しないことがあります。"},
         {"CapsLockキーのランプが消えていることを確かめてから、もう一度入力してください。",
          "30分ほど待ってからログインし直すと、ロックは自動で解除されます。",
          "パスワードリセットの画面で社員番号（6桁）と登録済みのメールアドレスを入力してください。",
          "新しいパスワードは英大文字・英小文字・数字を含む12文字以上にしてください。",
          "認証アプリを開き、表示された6桁のコードを30秒以内に入力してください。"}},
        {14,
         {"メールソフト", "Webメール", "共有メールボックス", "スマートフォンのメール"},
         {"添付ファイル付きのメールを送信", "取引先にメールを返信", "メールを受信", "署名を設定",
          "大きなファイルを添付"},
         {"送信できませんでした（エラー番号 %1）", "メールボックスの容量がいっぱいです",
          "サーバーに接続できません：%1", "添付ファイルのサイズが上限を超えています"},
         {"送信トレイに残ったままです", "受信できなくなりました", "文字化けして届きます",
          "相手に届いていないと言われます"},
         {"メールボックスの容量が上限（2GB）に近づくと、送受信ができなくなります。",
          "添付ファイルは1通あたり10MBまでに制限されています。",
          "古い送信設定のまま、暗号化なしのポートを使っている可能性があります。",
          "宛先のアドレスに全角文字が混じっていると送信に失敗します。"},
         {"送信トレイを開き、残っているメールを一度下書きへ移してから送り直してください。",
          "不要なメールを削除し、［削除済みアイテム］フォルダーも空にしてください。",
          "10MBを超えるファイルは、社内のファイル共有サービスにアップロードしてURLを送ってください"
          "。",
          "アカウント設定で、送信サーバーのポートが587、暗号化がSTARTTLSになっていることを確かめて"
          "ください。",
          "宛先のアドレスを半角で入力し直してください。"}},
        {14,
         {"社内Wi-Fi", "有線LAN", "VPN", "共有フォルダー", "無線LANルーター"},
         {"社外からVPNに接続", "共有フォルダーを開", "会議室でWi-Fiに接続", "IPアドレスを確認",
          "インターネットに接続"},
         {"ネットワークに接続できません", "VPN接続に失敗しました（エラー %1）",
          "ネットワークパスが見つかりません", "IPアドレスが重複しています：%1"},
         {"つながったり切れたりします", "通信がとても遅いです", "接続中のまま進みません",
          "共有フォルダーが見えなくなりました"},
         {"VPNクライアントの証明書の有効期限が切れている可能性があります。",
          "Wi-Fiのアクセスポイントが混み合っていると、接続が不安定になります。",
          "IPアドレスを固定で設定していると、DHCPで配られたアドレスと重複することがあります。",
          "共有フォルダーのサーバーが保守のため停止していることがあります。"},
         {"コマンドプロンプトで「ipconfig /release」「ipconfig /renew」を順に実行してください。",
          "Wi-Fiを一度オフにし、10秒待ってからオンに戻してください。",
          "VPNクライアントを最新版（4.10以降）に更新し、証明書を再取得してください。",
          "LANケーブルを別の差込口に差し替えて、ランプが点灯するか確かめてください。",
          "エクスプローラーのアドレス欄に \\\\fileserver01\\share "
          "と入力して開けるか確かめてください。"}},
        {18,
         {"ノートPC", "デスクトップPC", "Excel", "会計ソフト", "ウイルス対策ソフト"},
         {"起動", "Windows Updateを実行", "ソフトをインストール", "ファイルを保存",
          "シャットダウン"},
         {"予期しないエラーが発生しました（%1）", "更新プログラムを構成できませんでした",
          "応答していません", "ディスクの空き容量が不足しています"},
         {"画面が固まって動きません", "起動に10分以上かかります", "再起動を繰り返します",
          "保存したはずのファイルが見つかりません"},
         {"更新プログラムの適用が途中で止まっていると、起動が遅くなることがあります。",
          "Cドライブの空き容量が5GBを下回ると、動作が極端に遅くなります。",
          "常駐しているソフトが多いと、起動直後に応答しなくなることがあります。",
          "ファイルがOneDriveの同期待ちのまま残っている可能性があります。"},
         {"作業中のファイルを保存し、［スタート］→［電源］→［再起動］を選んでください。",
          "電源ボタンを10秒以上押し続けて強制終了し、1分待ってから起動してください。",
          "［設定］→［システム］→［記憶域］で一時ファイルを削除してください。",
          "タスクマネージャー（Ctrl＋Shift＋Esc）で応答のないアプリを選び、［タスクの終了］を押して"
          "ください。",
          "Windows "
          "Updateの画面で［更新プログラムのチェック］を押し、残りの更新を適用してください。"}},
    }};
    return all;
}

// These end in の or から so that a device name can follow directly.
const QStringList Places = {"本社3階の", "大阪支店の", "会議室Bの",    "自宅から",
                            "受付の",    "経理部の",   "倉庫事務所の", "新しく配属された部署の"};
const QStringList Asks = {"どうすればよいですか？", "対処方法を教えてください。",
                          "原因がわかりません。", "至急対応をお願いします。",
                          "何か設定が必要でしょうか？"};
// The empty last item means that about one question in six has no extra sentence.
const QStringList Extras = {
    "朝から何度か試しましたが同じです。", "昨日までは問題ありませんでした。",
    "隣の席の人も同じ状態です。",         "PCは再起動してみました。",
    "Windowsの更新後から起きています。",  ""};
const QStringList Openings = {"お問い合わせありがとうございます。", "ご不便をおかけしております。",
                              "次の手順でお試しください。", "よくあるお問い合わせです。"};
const QStringList Closings = {
    "解決しない場合は、ヘルプデスク（内線2345）までエラーの画面を添えてご連絡ください。",
    "それでも改善しない場合は、機器の管理番号（例：PC-0123）をお知らせください。",
    "作業の前に、開いているファイルは必ず保存してください。",
    "同じエラーが繰り返し出る場合は、エラーの番号をメモしてお問い合わせください。",
    "手順の途中で分からない点があれば、遠慮なくお電話ください。"};

} // namespace

// Chooses the topic that the next answer() will use, then builds one sentence about it, with an
// optional extra remark and a closing request.
QString SupportDeskText::question() {
    auto pick = [this](const QStringList& from) {
        return from.at(static_cast<qsizetype>(random_() % static_cast<std::uint64_t>(from.size())));
    };
    // 0 to 99, to be matched against the weights in percent.
    int roll = static_cast<int>(random_() % 100);
    topic_ = 0;
    // Walks the topics, taking off each weight until the rest falls inside one. A roll of 45
    // becomes 25 after the first topic (20) and 7 after the second (18), which is below 16, so
    // topic_ ends at 2.
    while (roll >= topics()[static_cast<std::size_t>(topic_)].weight) {
        roll -= topics()[static_cast<std::size_t>(topic_)].weight;
        ++topic_;
    }
    const Topic& topic = topics()[static_cast<std::size_t>(topic_)];
    // Zero-padded to four digits: 427 gives E-0427, one of the codes the server benchmark searches
    // for. It is drawn even when the chosen message has no %1 to put it in.
    const QString code = QStringLiteral("E-%1").arg(random_() % 10000, 4, 10, QLatin1Char('0'));
    QString text = pick(Places) + pick(topic.devices) + QStringLiteral("で") + pick(topic.actions) +
                   QStringLiteral("しようとすると、「") +
                   QString(pick(topic.messages)).replace(QStringLiteral("%1"), code) +
                   QStringLiteral("」と表示されて") + pick(topic.outcomes);
    // The outcomes are stored without their full stop, so it is added here.
    text += QStringLiteral("。") + pick(Extras) + pick(Asks);
    return text;
}

// Builds an opening, a cause, numbered steps and a closing line, separated by CRLF, on the topic
// left by the last question().
QString SupportDeskText::answer() {
    auto pick = [this](const QStringList& from) {
        return from.at(static_cast<qsizetype>(random_() % static_cast<std::uint64_t>(from.size())));
    };
    const Topic& topic = topics()[static_cast<std::size_t>(topic_)];
    // 330 to 469, in QString's UTF-16 units. It is a lower aim and not a limit, since the last
    // step added may go past it.
    const qsizetype target = 330 + static_cast<qsizetype>(random_() % 140);
    const QString crlf = QStringLiteral("\r\n");
    QString text = pick(Openings) + crlf + pick(topic.causes) + crlf + crlf;
    // Drawn before the steps because its length counts towards the target. With a target of 400
    // and a closing of 40, steps are added until the text reaches 360.
    QString closing = pick(Closings);
    // Numbered steps from the topic, sometimes one from a neighbouring topic, until the answer
    // is long enough.
    for (int step = 1; text.size() + closing.size() < target && step <= 9; ++step) {
        // One step in five is borrowed. The draw covers all the topics, including the entry's own,
        // so about one step in six really comes from another subject.
        const bool borrowed = random_() % 5 == 0;
        const Topic& from = borrowed ? topics()[random_() % topics().size()] : topic;
        text += QString::number(step) + QStringLiteral(". ") + pick(from.steps) + crlf;
    }
    // The text already ends with a line break, so this one leaves an empty line before the
    // closing.
    return text + crlf + closing;
}

} // namespace searchbench
