#include "platform/mail/EncodedWords.h"

namespace platform {

namespace {

// "=?UTF-8?B?" and "?=" around the base64 text (RFC 2047 section 2).
constexpr qsizetype kWordOverhead = 12;
// Room for the longest character: four UTF-8 bytes are eight base64 characters.
constexpr qsizetype kSmallestWord = kWordOverhead + 8;

qsizetype utf8SequenceLength(char leadByte) {
    const auto byte = static_cast<unsigned char>(leadByte);
    if (byte < 0x80)
        return 1;
    if (byte < 0xE0)
        return 2;
    if (byte < 0xF0)
        return 3;
    return 4;
}

// The UTF-8 form of each character, so that callers can split only between characters.
QList<QByteArray> utf8Characters(QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    QList<QByteArray> characters;
    for (qsizetype at = 0; at < utf8.size();) {
        const qsizetype length = std::min(utf8SequenceLength(utf8[at]), utf8.size() - at);
        characters.append(utf8.mid(at, length));
        at += length;
    }
    return characters;
}

bool isPrintableAscii(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

// Text that a decoder could mistake for an encoded word must itself be encoded (RFC 2047
// section 5).
bool canStayAscii(QStringView text) {
    return isPrintableAscii(text) && !text.contains(u"=?");
}

bool isAtext(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$%&'*+-/=?^_`{|}~").contains(c);
}

// RFC 2231 section 7: attribute-char, everything else goes percent-encoded.
bool isAttributeChar(char c) {
    return c > 0x20 && c < 0x7F && !QByteArrayView("*'%()<>@,;:\\\"/[]?=").contains(c);
}

QByteArray quoted(QStringView text) {
    QByteArray out = "\"";
    for (const char c : text.toLatin1()) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Appends tokens separated by single spaces and folds before a token that would run past the
// line limit, the first token too: the field's name is on the first line already, so a long
// first token starts the second line. The space before a token doubles as the folding white
// space, so unfolding gives back the tokens joined by spaces.
class FoldedField {
public:
    explicit FoldedField(qsizetype fieldNameLength)
        : column_(fieldNameLength + 1) {}

    // Room for a token after the separating space on the current line.
    qsizetype room() const { return kMaxHeaderLine - column_ - 1; }

    void add(const QByteArray& token) {
        if (column_ + 1 + token.size() > kMaxHeaderLine) {
            body_ += "\r\n";
            column_ = 0;
        }
        body_ += ' ';
        body_ += token;
        column_ += 1 + token.size();
    }

    void addEncoded(QStringView text) {
        const qsizetype firstLimit = std::min(room(), kMaxEncodedWord);
        for (const QByteArray& word :
             encodeWords(text, firstLimit >= kSmallestWord ? firstLimit : kMaxEncodedWord))
            add(word);
    }

    const QByteArray& body() const { return body_; }

private:
    QByteArray body_;
    qsizetype column_;
};

// True when every line stays within the limit and no continuation line is only white space
// (RFC 5322 section 3.2.2 forbids such lines).
bool foldsCleanly(const QByteArray& body, qsizetype fieldNameLength) {
    const QList<QByteArray> lines = body.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype length = line.size() + (i == 0 ? fieldNameLength + 1 : 0);
        if (length > kMaxHeaderLine)
            return false;
        if (i > 0 && line.trimmed().isEmpty())
            return false;
    }
    return true;
}

// Display-name tokens: atoms where the name is plain words, a quoted string where it holds
// specials, nothing when it would not fit on a line (the caller encodes then).
QList<QByteArray> asciiPhraseTokens(QStringView name) {
    const QByteArray latin = name.toLatin1();
    bool allAtoms = true;
    for (const char c : latin) {
        if (c != ' ' && !isAtext(c))
            allAtoms = false;
    }
    QList<QByteArray> tokens;
    if (allAtoms) {
        for (const QByteArray& atom : latin.split(' ')) {
            if (!atom.isEmpty())
                tokens.append(atom);
        }
    } else {
        tokens.append(quoted(name));
    }
    for (const QByteArray& token : tokens) {
        if (token.size() + 1 > kMaxHeaderLine)
            return {};
    }
    return tokens;
}

} // namespace

QList<QByteArray> encodeWords(QStringView text, qsizetype firstWordLimit) {
    QList<QByteArray> words;
    QByteArray chunk;
    qsizetype limit = std::max(firstWordLimit, kSmallestWord);
    auto maxBytes = [&limit] { return (limit - kWordOverhead) / 4 * 3; };
    auto flush = [&] {
        words.append("=?UTF-8?B?" + chunk.toBase64() + "?=");
        chunk.clear();
        limit = kMaxEncodedWord;
    };
    for (const QByteArray& character : utf8Characters(text)) {
        if (!chunk.isEmpty() && chunk.size() + character.size() > maxBytes())
            flush();
        chunk += character;
    }
    if (!chunk.isEmpty())
        flush();
    return words;
}

QByteArray unstructuredFieldBody(QStringView fieldName, QStringView text) {
    if (text.isEmpty())
        return " ";
    if (canStayAscii(text)) {
        FoldedField field(fieldName.size());
        for (const QByteArray& token : text.toLatin1().split(' '))
            field.add(token);
        if (foldsCleanly(field.body(), fieldName.size()))
            return field.body();
    }
    FoldedField field(fieldName.size());
    field.addEncoded(text);
    return field.body();
}

QByteArray addressFieldBody(QStringView fieldName, const QList<MailAddress>& mailboxes) {
    FoldedField field(fieldName.size());
    for (qsizetype i = 0; i < mailboxes.size(); ++i) {
        const MailAddress& mailbox = mailboxes[i];
        const QByteArray separator = i + 1 < mailboxes.size() ? "," : "";
        const QByteArray address = mailbox.address.toLatin1();
        if (mailbox.displayName.isEmpty()) {
            field.add(address + separator);
            continue;
        }
        const QList<QByteArray> tokens = canStayAscii(mailbox.displayName)
                                             ? asciiPhraseTokens(mailbox.displayName)
                                             : QList<QByteArray>{};
        if (tokens.isEmpty()) {
            field.addEncoded(mailbox.displayName);
        } else {
            for (const QByteArray& token : tokens)
                field.add(token);
        }
        field.add("<" + address + ">" + separator);
    }
    return field.body();
}

QByteArray attachmentDispositionBody(QStringView fileName) {
    const QByteArray head = " attachment;";
    if (canStayAscii(fileName)) {
        const QByteArray parameter = "filename=" + quoted(fileName);
        if (QByteArrayView("Content-Disposition:").size() + head.size() + 1 + parameter.size() <=
            kMaxHeaderLine)
            return head + " " + parameter;
        if (1 + parameter.size() <= kMaxHeaderLine)
            return head + "\r\n " + parameter;
    }

    // Each character's percent-encoded bytes stay together, so no continuation ends inside a
    // character even for readers that decode the pieces one by one.
    QList<QByteArray> units;
    for (const QByteArray& character : utf8Characters(fileName)) {
        QByteArray unit;
        for (const char byte : character) {
            if (isAttributeChar(byte))
                unit += byte;
            else
                unit += '%' + QByteArray(1, byte).toHex().toUpper();
        }
        units.append(unit);
    }
    const QByteArray whole = "filename*=UTF-8''" + units.join();
    if (1 + whole.size() <= kMaxHeaderLine)
        return head + "\r\n " + whole;

    // RFC 2231 section 3 continuations; every line keeps room for its ";".
    QList<QByteArray> pieces;
    QByteArray piece = "filename*0*=UTF-8''";
    for (const QByteArray& unit : units) {
        if (1 + piece.size() + unit.size() + 1 > kMaxHeaderLine) {
            pieces.append(piece);
            piece = "filename*" + QByteArray::number(pieces.size()) + "*=";
        }
        piece += unit;
    }
    pieces.append(piece);
    return head + "\r\n " + pieces.join(";\r\n ");
}

QByteArray contentTypeWithNameBody(QStringView mimeType, QStringView fileName) {
    const QByteArray head = " " + mimeType.toLatin1() + ";";
    if (canStayAscii(fileName)) {
        const QByteArray parameter = "name=" + quoted(fileName);
        if (QByteArrayView("Content-Type:").size() + head.size() + 1 + parameter.size() <=
            kMaxHeaderLine)
            return head + " " + parameter;
        if (1 + parameter.size() <= kMaxHeaderLine)
            return head + "\r\n " + parameter;
    }
    // ' name="' before the first word and '"' after the last, which may be the same word.
    const qsizetype firstLimit = kMaxHeaderLine - QByteArrayView(" name=\"\"").size();
    return head + "\r\n name=\"" + encodeWords(fileName, firstLimit).join("\r\n ") + "\"";
}

} // namespace platform
