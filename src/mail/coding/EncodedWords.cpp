#include "mail/coding/EncodedWords.h"
#include "mail/coding/HexDigit.h"

#include "mail/coding/Base64.h"
#include "mail/coding/Charsets.h"
#include "mail/coding/CodingErrors.h"

#include <algorithm>
#include <vector>

namespace {

inline bool isWhite(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

struct Word {
    QByteArray charset;
    QByteArray bytes;
    qsizetype end = 0; // just after "?="
};

// Reads the encoded word that starts at `p` ("=?"); false when the text there
// is not a complete, decodable encoded word (RFC 2047 section 2: no white
// space and no "?" inside the encoded text).
bool readWord(const QByteArray &value, qsizetype p, Word &word) {
    const qsizetype n = value.size();
    qsizetype i = p + 2;
    const qsizetype charsetStart = i;
    while (i < n && value[i] != '?' && !isWhite(value[i]))
        ++i;
    if (i >= n || value[i] != '?' || i == charsetStart)
        return false;
    const QByteArray charset = value.mid(charsetStart, i - charsetStart);
    if (i + 2 >= n || value[i + 2] != '?')
        return false;
    const char encoding = value[i + 1];
    const qsizetype textStart = i + 3;
    i = textStart;
    while (i + 1 < n && !(value[i] == '?' && value[i + 1] == '=')) {
        if (isWhite(value[i]) || value[i] == '?')
            return false;
        ++i;
    }
    if (i + 1 >= n)
        return false;
    const QByteArray text = value.mid(textStart, i - textStart);
    if (encoding == 'B' || encoding == 'b') {
        try {
            TBase64Decoder decoder;
            word.bytes = decoder.AddLine(text);
            word.bytes += decoder.Finish();
        } catch (const EMessageParserError &) {
            return false;
        }
    } else if (encoding == 'Q' || encoding == 'q') {
        word.bytes = DecodeQWord(text);
    } else {
        return false;
    }
    word.charset = charset;
    word.end = i + 2;
    return true;
}

QByteArray plainToUtf8(const QByteArray &text) {
    return IsValidUtf8(text) ? text : QString::fromLatin1(text).toUtf8();
}

// Characters a Q word may carry as they are, also inside a phrase
// (RFC 2047 section 5, rule 3).
inline bool qLiteral(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
           c == '*' || c == '+' || c == '-' || c == '/';
}

constexpr int kMaxWord = 66;

inline int qCost(unsigned char c) {
    return (qLiteral(c) || c == ' ') ? 1 : 3;
}

// Where a word may end: before a byte that does not continue a UTF-8
// sequence (for other charsets every byte is a character).
inline bool charStart(const QByteArray &bytes, qsizetype i, bool utf8) {
    return !utf8 || i >= bytes.size() || (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80;
}

} // namespace

QByteArray DecodeQWord(const QByteArray &text) {
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '_') {
            out += ' '; // RFC 2047 4.2 (2)
        } else if (c == '=' && i + 2 < n && HexDigitValue(text[i + 1]) >= 0 &&
                   HexDigitValue(text[i + 2]) >= 0) {
            out += char(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray EncodeHeaderWord(const QByteArray &text) {
    if (text.isEmpty() || text[0] != '\x1b')
        return text;
    return "=?ISO-2022-JP?B?" + EncodeBase64Line(text) + "?=";
}

QByteArray DecodeHeaderWords(const QByteArray &value) {
    if (!value.contains("=?"))
        return plainToUtf8(value);

    // Split into plain runs and encoded words.
    struct Piece {
        bool word;
        QByteArray charset;
        QByteArray bytes;
    };
    std::vector<Piece> pieces;
    qsizetype plainStart = 0;
    qsizetype pos = 0;
    while ((pos = value.indexOf("=?", pos)) >= 0) {
        Word word;
        if (!readWord(value, pos, word)) {
            pos += 2;
            continue;
        }
        QByteArray plain = value.mid(plainStart, pos - plainStart);
        // Section 6.2: white space between two adjacent encoded words is
        // not displayed; any other plain text stays as it is.
        const bool onlyWhite = std::all_of(plain.begin(), plain.end(), isWhite);
        if (!plain.isEmpty() && !(onlyWhite && !pieces.empty() && pieces.back().word))
            pieces.push_back({false, {}, plain});
        if (!pieces.empty() && pieces.back().word &&
            pieces.back().charset.toLower() == word.charset.toLower()) {
            pieces.back().bytes += word.bytes; // a character may be split
        } else {
            pieces.push_back({true, word.charset, word.bytes});
        }
        pos = plainStart = word.end;
    }
    if (plainStart < value.size())
        pieces.push_back({false, {}, value.mid(plainStart)});

    QByteArray out;
    for (const Piece &piece : pieces)
        out += piece.word ? CharsetToUtf8(piece.bytes, piece.charset) : plainToUtf8(piece.bytes);
    return out;
}

QByteArray EncodeHeaderWords(const QByteArray &utf8Text, const QByteArray &preferred,
                             QByteArray *usedCharset) {
    QByteArray text;
    text.reserve(utf8Text.size());
    for (qsizetype i = 0; i < utf8Text.size(); ++i) {
        const char c = utf8Text[i];
        if (c == '\r' || c == '\n') {
            if (!text.endsWith(' '))
                text += ' ';
            while (i + 1 < utf8Text.size() && (utf8Text[i + 1] == '\r' || utf8Text[i + 1] == '\n'))
                ++i;
        } else if (c != '\0') {
            text += c;
        }
    }
    bool plain = !text.contains("=?");
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u >= 127)
            plain = false;
    }
    if (plain) {
        if (usedCharset)
            usedCharset->clear();
        return text;
    }

    const QByteArray charset = BestCharset(text, preferred);
    QByteArray bytes;
    if (!Utf8ToCharset(text, charset, bytes))
        bytes = text; // cannot happen: BestCharset chose a set that carries it
    if (usedCharset)
        *usedCharset = charset;
    const bool utf8 = charset == "UTF-8";

    qsizetype qLen = 0;
    for (const char c : bytes)
        qLen += qCost(static_cast<unsigned char>(c));
    // Q stays readable for mostly-ASCII text; B is shorter for the rest.
    const qsizetype bLen = (bytes.size() + 2) / 3 * 4;
    const bool useQ = qLen <= bLen + bLen / 2;

    const QByteArray prefix = "=?" + charset + (useQ ? "?Q?" : "?B?");
    // RFC 2047 section 2: a line holding encoded words stays within 76
    // characters; 66 leave room for a field name such as "Subject: ".
    const int room = kMaxWord - int(prefix.size()) - 2;
    QByteArray out;
    qsizetype i = 0;
    while (i < bytes.size()) {
        qsizetype e = i;
        if (useQ) {
            int len = 0;
            while (e < bytes.size() && len + qCost(static_cast<unsigned char>(bytes[e])) <= room)
                len += qCost(static_cast<unsigned char>(bytes[e++]));
        } else {
            e = qMin<qsizetype>(bytes.size(), i + room / 4 * 3);
        }
        while (e > i + 1 && e < bytes.size() && !charStart(bytes, e, utf8))
            --e;
        if (!out.isEmpty())
            out += ' ';
        out += prefix;
        const QByteArray chunk = bytes.mid(i, e - i);
        if (useQ) {
            for (const char c : chunk) {
                const auto u = static_cast<unsigned char>(c);
                if (qLiteral(u)) {
                    out += c;
                } else if (c == ' ') {
                    out += '_';
                } else {
                    static constexpr char kHex[] = "0123456789ABCDEF";
                    out += '=';
                    out += kHex[u >> 4];
                    out += kHex[u & 15];
                }
            }
        } else {
            out += EncodeBase64Line(chunk);
        }
        out += "?=";
        i = e;
    }
    return out;
}
