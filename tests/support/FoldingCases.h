#pragma once

// The search folding's table: what a keyword or a stored text becomes before they are compared.
// Every store engine's folding is checked against it, so a desk gets the same hits from the
// local file and from a server.
namespace testsupport {

struct FoldingCase {
    const char16_t* input;
    const char16_t* folded;
    const char* why;
};

inline constexpr FoldingCase FoldingCases[] = {
    // Width: full-width letters, digits and symbols, half-width katakana and punctuation.
    {u"ＰＣ", u"pc", "full-width letters, case folded"},
    {u"PC", u"pc", "Latin case"},
    {u"２０２４年", u"2024年", "full-width digits"},
    {u"１００％", u"100%", "full-width percent sign is a plain percent sign"},
    {u"ﾌﾟﾘﾝﾀｰ", u"ぷりんたー", "half-width katakana with its sound mark and ｰ"},
    {u"ｶﾞ", u"が", "half-width voiced mark joins its kana"},
    {u"ｰ", u"ー", "half-width prolonged sound mark"},
    {u"｢ｴﾗｰ｣､｡･", u"「えらー」、。・", "half-width CJK punctuation"},
    {u"ユーザー　名", u"ゆーざー 名", "ideographic space is a blank"},
    // Kana: katakana become hiragana; what has no hiragana stays.
    {u"パスワード", u"ぱすわーど", "katakana to hiragana"},
    {u"ぱすわーど", u"ぱすわーど", "hiragana unchanged"},
    {u"ヴァヵヶ", u"ゔぁゕゖ", "U+30F4 to U+30F6 have hiragana"},
    {u"ヽヾ", u"ゝゞ", "katakana iteration marks"},
    {u"ヷヸヹヺ", u"ヷヸヹヺ", "no hiragana exists for these"},
    {u"・ー", u"・ー", "middle dot and prolonged sound mark stay"},
    // Case of every script.
    {u"Windows ＵＰＤＡＴＥ", u"windows update", "mixed widths and cases"},
    {u"ΑΒΓ Жук", u"αβγ жук", "Greek and Cyrillic case"},
    {u"Straße", u"strasse", "full case folding, not lower-casing"},
    // Compatibility forms spelled out, on purpose.
    {u"㈱サポート", u"(株)さぽーと", "㈱ is (株), as （株） is"},
    {u"（株）", u"(株)", "full-width parentheses"},
    {u"㍻", u"平成", "era square"},
    {u"㌔", u"きろ", "katakana square, then hiragana"},
    {u"℡", u"tel", "telephone sign"},
    // Kept against NFKC, on purpose: step numbers are not digits.
    {u"①電源を切る", u"①電源を切る", "circled number stays"},
    {u"⑴⒈ⓐⒶ㉑㊿", u"⑴⒈ⓐⒶ㉑㊿", "parenthesised, full-stop, circled numbers and letters stay"},
    // Never changed.
    {u"漢字の質問", u"漢字の質問", "kanji and hiragana"},
    {u"「」、。〜", u"「」、。〜", "CJK punctuation that is no width variant"},
    {u"一行目\r\n二行目\t終", u"一行目\r\n二行目\t終", "CR LF and tab"},
    {u"_%'", u"_%'", "wildcard characters and the quote"},
    {u"", u"", "the empty text"},
};

} // namespace testsupport
