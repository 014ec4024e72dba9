#include "mail/message/HeaderFields.h"

#include "mail/coding/Charsets.h"
#include "mail/coding/EncodedWords.h"

#include <algorithm>
#include <map>

namespace {

inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// True when `line` is a header named `name` (without colon): the name, then
// optional blanks, then the colon. Returns the offset just after the colon.
qsizetype matchHeader(const QByteArray &line, const QByteArray &name) {
    if (line.size() <= name.size() || !line.first(name.size()).toUpper().startsWith(name))
        return -1;
    qsizetype i = name.size();
    while (i < line.size() && isBlank(line[i]))
        ++i;
    return (i < line.size() && line[i] == ':') ? i + 1 : -1;
}

QByteArray headerName(const QByteArray &name) {
    QByteArray n = name.trimmed().toUpper();
    if (n.endsWith(':'))
        n.chop(1);
    return n.trimmed();
}

// Index of the first header named `name` and the offset after its colon.
qsizetype findHeader(const QByteArrayList &headers, const QByteArray &name, qsizetype &valueAt) {
    if (headers.isEmpty())
        return -1;
    const QByteArray n = headerName(name);
    for (qsizetype i = 0; i < headers.size(); ++i) {
        valueAt = matchHeader(headers[i], n);
        if (valueAt >= 0)
            return i;
    }
    return -1;
}

inline bool isContinuation(const QByteArray &line) {
    return !line.isEmpty() && isBlank(line[0]);
}

// The unfolded value of the header at `index` (RFC 5322 2.2.3: each
// continuation line joins with one blank).
QByteArray unfoldedValue(const QByteArrayList &headers, qsizetype index, qsizetype valueAt) {
    QByteArray value = headers[index].mid(valueAt).trimmed();
    for (qsizetype i = index + 1; i < headers.size() && isContinuation(headers[i]); ++i) {
        const QByteArray more = headers[i].trimmed();
        if (more.isEmpty())
            continue;
        if (!value.isEmpty())
            value += ' ';
        value += more;
    }
    return value;
}

// RFC 2231 extended value: charset'language'percent-encoded.
QByteArray decodeExtendedValue(const QByteArray &raw) {
    const qsizetype q1 = raw.indexOf('\'');
    const qsizetype q2 = q1 < 0 ? -1 : raw.indexOf('\'', q1 + 1);
    if (q2 < 0)
        return raw;
    const QByteArray charset = raw.left(q1);
    const QByteArray bytes = QByteArray::fromPercentEncoding(raw.mid(q2 + 1));
    return CharsetToUtf8(bytes, charset.isEmpty() ? QByteArrayLiteral("us-ascii") : charset);
}

// The parameter `name` (lower case) read from `value`; `extended` looks for
// name*= instead. Returns false when it is not there.
bool findParameter(const QByteArray &value, const QByteArray &name, QByteArray &result,
                   bool trim = true) {
    const QByteArray lower = value.toLower();
    qsizetype from = 0;
    while ((from = lower.indexOf(name, from)) >= 0) {
        const qsizetype at = from;
        from += 1;
        if (at > 0 && lower[at - 1] != ';' && !isBlank(lower[at - 1]))
            continue;
        qsizetype i = at + name.size();
        while (i < value.size() && isBlank(value[i]))
            ++i;
        if (i >= value.size() || value[i] != '=')
            continue;
        ++i;
        while (i < value.size() && isBlank(value[i]))
            ++i;
        QByteArray out;
        if (i < value.size() && value[i] == '"') {
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                out += value[i];
            }
        } else {
            while (i < value.size() && value[i] != ';' && !isBlank(value[i]))
                out += value[i++];
        }
        result = trim ? out.trimmed() : out;
        return true;
    }
    return false;
}

struct ContinuationPart {
    QByteArray text;
    bool encoded = false; // written name*k*=
};

// Every section name*k of the parameter `name` (lower case) in one pass over
// the value; the first of each number counts, and name*k*= before name*k=
// at the same number, as a search for each in turn would find them.
std::map<int, ContinuationPart> findContinuations(const QByteArray &value, const QByteArray &name) {
    std::map<int, ContinuationPart> parts;
    std::map<int, ContinuationPart> plain;
    const QByteArray lower = value.toLower();
    const QByteArray prefix = name + '*';
    qsizetype from = 0;
    while ((from = lower.indexOf(prefix, from)) >= 0) {
        const qsizetype at = from;
        from += 1;
        if (at > 0 && lower[at - 1] != ';' && !isBlank(lower[at - 1]))
            continue;
        qsizetype i = at + prefix.size();
        const qsizetype digits = i;
        while (i < value.size() && i - digits < 9 && value[i] >= '0' && value[i] <= '9')
            ++i;
        if (i == digits || (i - digits > 1 && value[digits] == '0'))
            continue; // RFC 2231: no leading zeros
        const int number = value.mid(digits, i - digits).toInt();
        bool encoded = false;
        if (i < value.size() && value[i] == '*') {
            encoded = true;
            ++i;
        }
        qsizetype j = i;
        while (j < value.size() && isBlank(value[j]))
            ++j;
        if (j >= value.size() || value[j] != '=')
            continue;
        ++j;
        while (j < value.size() && isBlank(value[j]))
            ++j;
        QByteArray out;
        if (j < value.size() && value[j] == '"') {
            for (++j; j < value.size() && value[j] != '"'; ++j) {
                if (value[j] == '\\' && j + 1 < value.size())
                    ++j;
                out += value[j];
            }
        } else {
            while (j < value.size() && value[j] != ';' && !isBlank(value[j]))
                out += value[j++];
        }
        auto &into = encoded ? parts : plain;
        into.try_emplace(number, ContinuationPart{out, encoded});
    }
    for (auto &[number, part] : plain)
        parts.try_emplace(number, std::move(part));
    return parts;
}

// True for a text of nothing but white space and (comments), such as the
// "(no To-header on input)" after an empty group.
bool onlyComments(const QByteArray &text) {
    int depth = 0;
    for (const char c : text) {
        if (c == '(')
            ++depth;
        else if (c == ')' && depth > 0)
            --depth;
        else if (depth == 0 && !isBlank(c))
            return false;
    }
    return true;
}
} // namespace

QByteArray GetParameter(const QByteArray &name, const QByteArray &value) {
    const QByteArray n = name.trimmed().toLower();
    if (n.isEmpty())
        return {};
    QByteArray result;
    if (findParameter(value, n, result))
        return result;
    if (findParameter(value, n + '*', result))
        return decodeExtendedValue(result);
    // RFC 2231 section 3 continuations: name*0, name*1 ... (name*0* when
    // encoded), joined in order up to the first missing number.
    const std::map<int, ContinuationPart> parts = findContinuations(value, n);
    QByteArray joined;
    bool encoded = false;
    int expected = 0;
    for (const auto &[number, part] : parts) {
        if (number != expected)
            break;
        if (number == 0)
            encoded = part.encoded;
        joined += part.text;
        ++expected;
    }
    return encoded ? decodeExtendedValue(joined) : joined;
}

QByteArray FirstToken(const QByteArray &value) {
    qsizetype i = 0;
    while (i < value.size() && value[i] != ' ' && value[i] != ';')
        ++i;
    return value.left(i).trimmed();
}

QByteArray GetRawHeaderValue(const QByteArrayList &headers, const QByteArray &name) {
    qsizetype valueAt = 0;
    const qsizetype index = findHeader(headers, name, valueAt);
    return index < 0 ? QByteArray() : unfoldedValue(headers, index, valueAt);
}

QByteArray GetHeaderValue(const QByteArrayList &headers, const QByteArray &name) {
    return DecodeHeaderWords(GetRawHeaderValue(headers, name));
}

void GetHeaderAddresses(const QByteArrayList &headers, const QByteArray &name,
                        QByteArrayList &out) {
    out.clear();
    const QByteArray n = headerName(name);
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const qsizetype valueAt = matchHeader(headers[i], n);
        if (valueAt < 0)
            continue;
        const QByteArray value = unfoldedValue(headers, i, valueAt);
        // Split at commas outside quoted strings, angle brackets and
        // comments (RFC 5322 3.4).
        QByteArray piece;
        bool quoted = false;
        int angle = 0;
        int comment = 0;
        for (qsizetype k = 0; k < value.size(); ++k) {
            const char c = value[k];
            if (quoted) {
                if (c == '\\' && k + 1 < value.size()) {
                    piece += c;
                    piece += value[++k];
                    continue;
                }
                if (c == '"')
                    quoted = false;
            } else if (c == '"') {
                quoted = true;
            } else if (c == '<') {
                ++angle;
            } else if (c == '>' && angle > 0) {
                --angle;
            } else if (c == '(') {
                ++comment;
            } else if (c == ')' && comment > 0) {
                --comment;
            } else if (c == ',' && angle == 0 && comment == 0) {
                out.append(DecodeHeaderWords(piece.trimmed()));
                piece.clear();
                continue;
            } else if (c == ':' && angle == 0 && comment == 0) {
                piece.clear(); // "group name:" (RFC 5322 3.4) names no mailbox
                continue;
            } else if (c == ';' && angle == 0 && comment == 0) {
                if (!onlyComments(piece)) // the end of a group
                    out.append(DecodeHeaderWords(piece.trimmed()));
                piece.clear();
                continue;
            }
            piece += c;
        }
        piece = piece.trimmed();
        if (!piece.isEmpty() && !onlyComments(piece))
            out.append(DecodeHeaderWords(piece));
    }
}

void DeleteHeader(QByteArrayList &headers, const QByteArray &name) {
    qsizetype valueAt = 0;
    const qsizetype index = findHeader(headers, name, valueAt);
    if (index < 0)
        return;
    // The header and its continuation lines go in one move of the rest.
    qsizetype end = index + 1;
    while (end < headers.size() && isContinuation(headers[end]))
        ++end;
    headers.remove(index, end - index);
}

QByteArray HeaderSafeText(const QByteArray &value) {
    const auto unsafe = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    if (std::none_of(value.cbegin(), value.cend(), unsafe))
        return value;
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' || c == '\n') {
            while (i + 1 < value.size() && (value[i + 1] == '\r' || value[i + 1] == '\n'))
                ++i;
            out += ' ';
        } else if (c != '\0') {
            out += c;
        }
    }
    return out;
}

QByteArrayList FoldHeaderLine(const QByteArray &line, int width) {
    const QByteArray safe = HeaderSafeText(line);
    if (width < 2)
        width = 78;
    if (safe.size() <= width)
        return {safe};
    QByteArrayList out;
    qsizetype start = 0;
    // Never leave the field name alone on the first line.
    const qsizetype colon = safe.indexOf(':');
    qsizetype minBreak = colon < 0 ? 0 : colon + 1;
    while (minBreak < safe.size() && isBlank(safe[minBreak]))
        ++minBreak;
    while (safe.size() - start > width) {
        // The last blank or tab at or before the width that leaves a
        // non-blank character on the current line.
        qsizetype brk = -1;
        for (qsizetype j = start + width; j > start; --j) {
            if (isBlank(safe[j]) && !isBlank(safe[j - 1]) && j > minBreak) {
                brk = j;
                break;
            }
        }
        if (brk < 0) {
            // A word longer than the width: break after it, if anywhere.
            for (qsizetype j = start + width + 1; j < safe.size(); ++j) {
                if (isBlank(safe[j]) && !isBlank(safe[j - 1]) && j > minBreak) {
                    brk = j;
                    break;
                }
            }
            if (brk < 0)
                break;
        }
        // A continuation line must hold more than white space.
        qsizetype rest = brk;
        while (rest < safe.size() && isBlank(safe[rest]))
            ++rest;
        if (rest >= safe.size())
            break;
        out.append(safe.mid(start, brk - start));
        start = brk;
    }
    out.append(safe.mid(start));
    return out;
}

QByteArray FormatDisplayName(const QByteArray &utf8Name, const QByteArray &charset) {
    QByteArray name = HeaderSafeText(utf8Name).trimmed();
    if (name.isEmpty())
        return {};
    QByteArray encoded = EncodeHeaderWords(name, charset);
    if (encoded != name)
        return encoded;
    static const QByteArray specials = QByteArrayLiteral("()<>[]:;@\\,.\"");
    bool needQuotes = false;
    for (const char c : name) {
        if (specials.contains(c))
            needQuotes = true;
    }
    if (!needQuotes)
        return name;
    QByteArray quoted = "\"";
    for (const char c : name) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

QByteArray FormatMailbox(const QByteArray &utf8Name, const QByteArray &address,
                         const QByteArray &charset) {
    const QByteArray addr = HeaderSafeText(address).trimmed();
    const QByteArray name = FormatDisplayName(utf8Name, charset);
    if (name.isEmpty())
        return "<" + addr + ">";
    return name + " <" + addr + ">";
}
