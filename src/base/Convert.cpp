/*
 * Parses 32-bit integers in TryStrToInt, which does all the checking. StrToInt turns a failure
 * into EConvertError, and StrToIntDef turns it into a fallback value.
 */
#include "Convert.h"

#include "Exceptions.h"

bool TryStrToInt(const QString &text, int &value) {
    const QString s = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        negative = s[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size())
        return false;
    qint64 result = 0;
    for (; i < s.size(); ++i) {
        // Only ASCII digits count; other Unicode digits and letters beyond f end the parse.
        const int digit = QChar(s[i]).isDigit() && s[i].unicode() < 128 ? s[i].unicode() - '0'
                          : base == 16 && s[i] >= u'a' && s[i] <= u'f'  ? s[i].unicode() - 'a' + 10
                          : base == 16 && s[i] >= u'A' && s[i] <= u'F'  ? s[i].unicode() - 'A' + 10
                                                                        : -1;
        if (digit < 0)
            return false;
        result = result * base + digit;
        // The bound is checked after each digit, so the result never leaves 64 bits. Decimal
        // allows 0x80000000 so that "-2147483648" can pass.
        if (result > (base == 16 ? 0xFFFFFFFFLL : 0x80000000LL))
            return false;
    }
    // Hex is read as a 32-bit pattern: "$FFFFFFFF" becomes -1. The sign is applied afterwards, so
    // "-$FFFFFFFF" gives 1.
    if (base == 16 && result > 0x7FFFFFFF)
        result = static_cast<qint64>(static_cast<qint32>(static_cast<quint32>(result)));
    if (negative)
        result = -result;
    // Only decimal reaches here out of range, as with an unsigned "2147483648".
    if (result > 0x7FFFFFFF || result < -0x80000000LL)
        return false;
    value = static_cast<int>(result);
    return true;
}

int StrToInt(const QString &text) {
    int value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

int StrToIntDef(const QString &text, int fallback) {
    int value = 0;
    return TryStrToInt(text, value) ? value : fallback;
}
