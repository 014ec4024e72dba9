/*
 * Turns a double and a spreadsheet number format code into display text. apply picks the section
 * for positive, negative or zero values, decides whether it is a date through Sheet::IsDateFormat
 * or an elapsed-time bracket, tokenizes it, then hands the tokens to formatDate or formatNumber.
 * Each reports success through its ok flag, and on failure apply falls back to the General text
 * from ValueText::number. formatNumber splits the tokens into integer, decimal and exponent
 * regions, and placeInteger spreads the integer digits over their placeholders. builtIn is
 * separate and only maps numeric ids to code strings.
 */
#include "NumberFormat.h"

#include "SheetTable.h"
#include "ValueText.h"

#include <QDate>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// One unit of a tokenized section. text is used by Literal and AmPm, ch by Digit (the placeholder
// character), Exp (the sign) and Date or Elapsed (the lower-case letter), and n by Date and
// Elapsed as the run length.
struct Token {
    enum Kind {
        Literal,
        Digit,   // 0 # ?
        Point,   // .
        Comma,   // ,
        Percent, // %
        Exp,     // E+ or E- (ch is the sign)
        General, // the word General inside a code
        At,      // @, the text itself
        Slash,   // a fraction
        Date,    // a run of y m d h s e (ch lower case, n its length)
        Elapsed, // [h] [mm] [ss]
        AmPm,    // AM/PM or A/P (text as written)
    };
    Kind kind = Literal;
    QString text;
    char16_t ch = 0;
    int n = 0;
};

// Lowers ASCII A-Z only; any other character passes through unchanged.
char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// The sections of a code, split at ';' outside quotes, escapes and brackets.
std::vector<QStringView> sections(QStringView code) {
    std::vector<QStringView> out;
    qsizetype start = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const char16_t c = code[i].unicode();
        if (quoted) {
            quoted = c != u'"';
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // A backslash, underscore or asterisk takes the next character with it, so an escaped
            // ';' does not split.
            ++i;
        } else if (c == u'[') {
            // Leaves i on the closing ']' (or at the end), so a ';' inside brackets never splits.
            while (i < code.size() && code[i] != u']')
                ++i;
        } else if (c == u';') {
            out.push_back(code.mid(start, i - start));
            start = i + 1;
        }
    }
    // The last section is always pushed, so the result holds at least one element even for an
    // empty code; apply relies on parts[0]. "0;(0);" gives three sections, the third empty.
    out.push_back(code.mid(start));
    return out;
}

// The date flag changes what letters mean. With it, runs of y m d h s e become Date tokens and
// AM/PM and A/P are recognized. Without it, comma, percent, E+/E- and slash become tokens.
std::vector<Token> tokenize(QStringView s, bool date) {
    std::vector<Token> out;
    // Adjacent literal text merges into one Literal token.
    auto literal = [&](const QString &text) {
        if (!out.empty() && out.back().kind == Token::Literal)
            out.back().text += text;
        else
            out.push_back({Token::Literal, text, 0, 0});
    };
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        const char16_t l = lower(c);
        if (c == u'"') {
            // An unclosed quote takes the rest of the section as literal text.
            const qsizetype end = s.indexOf(u'"', i + 1);
            const qsizetype stop = end < 0 ? s.size() : end;
            literal(s.mid(i + 1, stop - i - 1).toString());
            i = stop;
        } else if (c == u'\\') {
            if (i + 1 < s.size())
                literal(QString(s[++i]));
        } else if (c == u'_') {
            // "_x" drops the following character and writes a single space.
            ++i;
            literal(QStringLiteral(" "));
        } else if (c == u'*') {
            ++i;
        } else if (c == u'[') {
            const qsizetype end = s.indexOf(u']', i + 1);
            const qsizetype stop = end < 0 ? s.size() : end;
            const QStringView inside = s.mid(i + 1, stop - i - 1);
            i = stop;
            // "[$sym-lcid]" keeps the text between '$' and the first '-'. With no dash, mid(1, -1)
            // keeps everything after '$'.
            if (inside.startsWith(u'$')) {
                const qsizetype dash = inside.indexOf(u'-');
                literal(inside.mid(1, dash < 0 ? -1 : dash - 1).toString());
            } else if (!inside.isEmpty()) {
                // Brackets holding one repeated h, m or s become Elapsed: "[mm]" gives ch 'm', n
                // 2. Any other bracket, such as a colour or condition, emits nothing.
                const char16_t first = lower(inside[0].unicode());
                bool same = first == u'h' || first == u'm' || first == u's';
                for (const QChar ch : inside)
                    same = same && lower(ch.unicode()) == first;
                if (same)
                    out.push_back({Token::Elapsed, {}, first, int(inside.size())});
            }
        } else if (s.mid(i).startsWith(u"General", Qt::CaseInsensitive)) {
            out.push_back({Token::General, {}, 0, 0});
            i += 6;
        } else if (date && s.mid(i).startsWith(u"AM/PM", Qt::CaseInsensitive)) {
            out.push_back({Token::AmPm, s.mid(i, 5).toString(), 0, 0});
            i += 4;
        } else if (date && s.mid(i).startsWith(u"A/P", Qt::CaseInsensitive)) {
            out.push_back({Token::AmPm, s.mid(i, 3).toString(), 0, 0});
            i += 2;
        } else if (date &&
                   (l == u'y' || l == u'm' || l == u'd' || l == u'h' || l == u's' || l == u'e')) {
            // Counts the run of the same letter: "mmmm" gives Date 'm' with n 4.
            int n = 1;
            while (i + 1 < s.size() && lower(s[i + 1].unicode()) == l) {
                ++n;
                ++i;
            }
            out.push_back({Token::Date, {}, l, n});
        } else if (c == u'0' || c == u'#' || c == u'?') {
            out.push_back({Token::Digit, {}, c, 0});
        } else if (c == u'.') {
            out.push_back({Token::Point, {}, 0, 0});
        } else if (!date && c == u',') {
            out.push_back({Token::Comma, {}, 0, 0});
        } else if (!date && c == u'%') {
            out.push_back({Token::Percent, {}, 0, 0});
        } else if (!date && l == u'e' && i + 1 < s.size() &&
                   (s[i + 1] == u'+' || s[i + 1] == u'-')) {
            out.push_back({Token::Exp, {}, s[i + 1].unicode(), 0});
            ++i;
        } else if (c == u'@') {
            out.push_back({Token::At, {}, 0, 0});
        } else if (!date && c == u'/') {
            out.push_back({Token::Slash, {}, 0, 0});
        } else {
            // Anything else, such as ':', '-', a space or '/' in a date code, is literal.
            literal(QString(s[i]));
        }
    }
    return out;
}

// English month and day names used for mmm, mmmm, ddd and dddd.
const std::array<const char *, 12> kMonths = {"January",   "February", "March",    "April",
                                              "May",       "June",     "July",     "August",
                                              "September", "October",  "November", "December"};
const std::array<const char *, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                           "Thursday", "Friday", "Saturday"};

// Zero-pads to width but never shortens: padded(5, 2) is "05", padded(2024, 2) is "2024".
QString padded(qint64 n, int width) {
    return QString::number(n).rightJustified(width, u'0');
}

// A date and time section; an empty result when the value is no date.
QString formatDate(double value, const std::vector<Token> &tokens, bool base1904, bool *ok) {
    *ok = false;
    // Serials that are negative, non-finite or at least 2958466 fail with ok false, and apply then
    // shows the General text.
    if (!std::isfinite(value) || value < 0 || value >= 2958466.0)
        return {};
    int fraction = 0; // digits of a second after "s."
    // Fraction digits come from zero placeholders right after "s.", capped at 3: "ss.00" gives 2.
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].kind == Token::Date && tokens[i].ch == u's' &&
            tokens[i + 1].kind == Token::Point) {
            int n = 0;
            for (size_t j = i + 2;
                 j < tokens.size() && tokens[j].kind == Token::Digit && tokens[j].ch == u'0'; ++j)
                ++n;
            fraction = std::min(n, 3);
        }
    }
    qint64 unit = 1;
    for (int i = 0; i < fraction; ++i)
        unit *= 10;
    // Rounds once in units of 10^-fraction seconds, so a carry runs on into seconds, minutes and
    // days. With value 0.5 and fraction 0: total 43200, days 0, secondsOfDay 43200, hour 12.
    const qint64 total = std::llround(value * 86400.0 * double(unit));
    const qint64 days = total / (86400 * unit);
    const qint64 rest = total % (86400 * unit);
    const qint64 secondsOfDay = rest / unit;
    const qint64 part = rest % unit;
    const int hour = int(secondsOfDay / 3600), minute = int(secondsOfDay / 60 % 60),
              second = int(secondsOfDay % 60);

    int year = 0, month = 0, day = 0, weekday = 0; // weekday 0 is Sunday
    // In the 1904 system serial 0 is 1 January 1904. QDate's dayOfWeek runs Monday 1 to Sunday 7,
    // so % 7 maps Sunday to 0.
    if (base1904) {
        const QDate d = QDate(1904, 1, 1).addDays(days);
        d.getDate(&year, &month, &day);
        weekday = d.dayOfWeek() % 7;
    } else {
        // The 1900 system counts a 29 February 1900 that never was, and its
        // day 0 is "January 0"; its weekdays run on from serial 1, a Sunday.
        weekday = int((days + 6) % 7);
        if (days == 0) {
            year = 1900, month = 1, day = 0;
        } else if (days == 60) {
            year = 1900, month = 2, day = 29;
        } else {
            // Below 60 the offset from 31 December 1899 makes serial 1 fall on 1 January 1900.
            // Above 60 the offset from 30 December skips the counted phantom day, so serial 61 is
            // 1 March 1900.
            const QDate d =
                days < 60 ? QDate(1899, 12, 31).addDays(days) : QDate(1899, 12, 30).addDays(days);
            d.getDate(&year, &month, &day);
        }
    }

    // Any AM/PM or A/P token anywhere switches every hour to the 12-hour clock.
    bool twelve = false;
    for (const Token &t : tokens)
        twelve = twelve || t.kind == Token::AmPm;

    // An "m" is minutes right after an hour or right before a second.
    auto timeNeighbour = [&](size_t at, int step, char16_t want) {
        // Walks away from the token, passing literals, points and digits, and looks only at the
        // first Date or Elapsed token it meets. So the m in "h:mm", "mm:ss" and "[h]:mm" is
        // minutes, while the m in "m/d" stays a month.
        for (qsizetype j = qsizetype(at) + step; j >= 0 && j < qsizetype(tokens.size());
             j += step) {
            const Token &t = tokens[size_t(j)];
            if (t.kind == Token::Date)
                return t.ch == want;
            if (t.kind == Token::Elapsed)
                return t.ch == want;
        }
        return false;
    };

    QString out;
    bool afterSecond = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token &t = tokens[i];
        switch (t.kind) {
        case Token::Date:
            afterSecond = false;
            switch (t.ch) {
            case u'y':
            case u'e':
                // "y" and "yy" give two digits; "yyy" or longer and any "e" give four.
                out += t.ch == u'y' && t.n <= 2 ? padded(year % 100, 2) : padded(year, 4);
                break;
            case u'm':
                // Only m and mm can be minutes. mmm, mmmm and mmmmm are always the month as a
                // short name, full name or first letter.
                if (t.n <= 2 && (timeNeighbour(i, -1, u'h') || timeNeighbour(i, 1, u's')))
                    out += padded(minute, t.n);
                else if (t.n <= 2)
                    out += padded(month, t.n);
                else if (t.n == 3)
                    out += QString::fromLatin1(kMonths[size_t(month - 1)]).left(3);
                else if (t.n == 4)
                    out += QString::fromLatin1(kMonths[size_t(month - 1)]);
                else
                    out += QString::fromLatin1(kMonths[size_t(month - 1)]).left(1);
                break;
            case u'd':
                // d and dd give the day number, ddd the short weekday name, and four or more d's
                // the full name.
                if (t.n <= 2)
                    out += padded(day, t.n);
                else if (t.n == 3)
                    out += QString::fromLatin1(kDays[size_t(weekday)]).left(3);
                else
                    out += QString::fromLatin1(kDays[size_t(weekday)]);
                break;
            case u'h':
                // On the 12-hour clock 0 shows as 12 and 13 as 1. The width is capped at 2.
                out += padded(twelve ? (hour % 12 == 0 ? 12 : hour % 12) : hour, std::min(t.n, 2));
                break;
            case u's':
                out += padded(second, std::min(t.n, 2));
                afterSecond = true;
                break;
            default:
                break;
            }
            break;
        case Token::Elapsed: {
            // Elapsed units count across days: value 1.5 with "[h]" gives 36, padded to the
            // bracket's length.
            afterSecond = t.ch == u's';
            const qint64 seconds = days * 86400 + secondsOfDay;
            const qint64 n = t.ch == u'h' ? seconds / 3600 : t.ch == u'm' ? seconds / 60 : seconds;
            out += padded(n, t.n);
            break;
        }
        case Token::AmPm: {
            // "AM/PM" writes lower case when its first letter is lower case. "A/P" writes its own
            // character 0 or 2, so "a/p" gives "a" or "p".
            const bool pm = hour >= 12;
            if (t.text.size() == 5)
                out += t.text.at(0).isLower() ? (pm ? u"pm" : u"am") : (pm ? u"PM" : u"AM");
            else
                out += t.text.at(pm ? 2 : 0);
            break;
        }
        case Token::Point:
            // After seconds the point writes the rounded fraction and swallows the placeholders it
            // stands for: "ss.00" with part 7 writes ".07".
            if (afterSecond && fraction > 0) {
                out += u'.';
                out += padded(part, fraction);
                while (i + 1 < tokens.size() && tokens[i + 1].kind == Token::Digit)
                    ++i;
            } else {
                out += u'.';
            }
            afterSecond = false;
            break;
        case Token::Literal:
            out += t.text;
            break;
        case Token::Digit:
            // Leftover placeholders in a date code write '0' for 0, a space for ?, and nothing for
            // #.
            if (t.ch != u'#')
                out += t.ch == u'?' ? u' ' : u'0';
            break;
        default:
            break;
        }
    }
    *ok = true;
    return out;
}

// The integer digits placed into the integer placeholders, right to left;
// the leftmost one takes whatever is left.
void placeInteger(const std::vector<Token> &tokens, size_t begin, size_t end, const QString &digits,
                  std::vector<QString> &placed) {
    // The digits string may already hold grouping commas. With "#,##0" and "1,234", the
    // placeholders from right to left take "4", "3" and "2", and the leftmost # takes "1,". The
    // Comma token itself writes nothing, so the output reads "1,234".
    qsizetype at = digits.size();
    size_t leftmost = end;
    for (size_t i = begin; i < end; ++i)
        if (tokens[i].kind == Token::Digit) {
            leftmost = i;
            break;
        }
    for (size_t i = end; i-- > begin;) {
        const Token &t = tokens[i];
        if (t.kind != Token::Digit)
            continue;
        // The leftmost placeholder takes every remaining digit, so "0" with 12345 still shows
        // "12345". An empty share falls back to the placeholder's fill.
        if (i == leftmost) {
            placed[i] = digits.left(at);
            if (placed[i].isEmpty())
                placed[i] = t.ch == u'0'   ? QStringLiteral("0")
                            : t.ch == u'?' ? QStringLiteral(" ")
                                           : QString();
            at = 0;
        } else if (at > 0) {
            qsizetype from = at - 1;
            if (digits[from] == u',' && from > 0)
                --from; // a separator travels with the digit before it
            placed[i] = digits.mid(from, at - from);
            at = from;
        } else {
            placed[i] = t.ch == u'0'   ? QStringLiteral("0")
                        : t.ch == u'?' ? QStringLiteral(" ")
                                       : QString();
        }
    }
}

// Fills placeholders from a non-negative value. apply passes abs(value) and adds any minus itself.
QString formatNumber(double value, std::vector<Token> tokens, bool *ok) {
    *ok = false;
    size_t digits = 0;
    for (const Token &t : tokens) {
        // A fraction code fails with ok false, so apply shows the General text.
        if (t.kind == Token::Slash)
            return {}; // fractions: shown as General
        digits += t.kind == Token::Digit;
    }
    QString out;
    // A code without placeholders writes its literals, and General or @ show the value: "\"None\""
    // always gives "None".
    if (digits == 0) {
        // Literal text only, or General inside other text.
        for (const Token &t : tokens) {
            if (t.kind == Token::General || t.kind == Token::At)
                out += ValueText::number(value);
            else if (t.kind == Token::Literal)
                out += t.text;
            else if (t.kind == Token::Percent)
                out += u'%';
            else if (t.kind == Token::Point)
                out += u'.';
        }
        *ok = true;
        return out;
    }

    // Regions: integer placeholders up to the point, decimals after it,
    // then the exponent.
    size_t point = tokens.size(), exp = tokens.size();
    // Uses only the first exponent and the first point before it.
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == Token::Exp && exp == tokens.size())
            exp = i;
        if (tokens[i].kind == Token::Point && point == tokens.size() && i < exp)
            point = i;
    }
    const size_t intEnd = std::min(point, exp);

    bool grouping = false;
    // Each % multiplies by 100. A comma in the integer region followed by an integer digit turns
    // on grouping. A comma with no digit after it before the exponent divides by 1000, so
    // "#,##0,," shows 1234567 as "1". A comma between decimal digits does nothing.
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind == Token::Percent)
            value *= 100.0;
        if (tokens[i].kind != Token::Comma)
            continue;
        bool digitAfterInInteger = false, digitAfter = false;
        for (size_t j = i + 1; j < exp; ++j)
            if (tokens[j].kind == Token::Digit) {
                digitAfter = true;
                digitAfterInInteger = j < intEnd;
                break;
            }
        if (digitAfterInInteger)
            grouping = grouping || i < intEnd;
        else if (!digitAfter)
            value /= 1000.0;
    }

    // minDec is the position of the last '0' after the point: "0.0#" gives maxDec 2 and minDec 1.
    int intZeros = 0, intPlaces = 0, maxDec = 0, minDec = 0, expZeros = 0;
    char16_t firstInt = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != Token::Digit)
            continue;
        if (i < intEnd) {
            if (intPlaces++ == 0)
                firstInt = tokens[i].ch;
            intZeros += tokens[i].ch == u'0';
        } else if (i < exp) {
            ++maxDec;
            if (tokens[i].ch == u'0')
                minDec = maxDec;
        } else {
            expZeros += tokens[i].ch == u'0';
        }
    }

    int exponent = 0;
    if (exp < tokens.size() && value != 0 && std::isfinite(value)) {
        // A leading '#' with several integer places gives an exponent that is a multiple of their
        // count: "##0.0E+0" with 12345 has magnitude 4, exponent 3, and shows "12.3E+3". Otherwise
        // the mantissa fills the integer places: "0.00E+00" with 12345 gives exponent 4 and
        // "1.23E+04".
        const int magnitude = int(std::floor(std::log10(value)));
        if (intPlaces > 1 && firstInt == u'#')
            exponent = int(std::floor(double(magnitude) / intPlaces)) * intPlaces;
        else
            exponent = magnitude - std::max(intPlaces, 1) + 1;
        value /= std::pow(10.0, exponent);
        // Rounding may carry into one more integer digit.
        const double rounded = QString::number(value, 'f', maxDec).toDouble();
        // 9.999 with two decimals rounds to 10.00, so the exponent is raised and the mantissa
        // becomes 0.9999, written as "1.00".
        if (intPlaces <= 1 && rounded >= 10.0) {
            ++exponent;
            value /= 10.0;
        }
    }

    QString fixed =
        std::isfinite(value) ? QString::number(value, 'f', maxDec) : ValueText::number(value);
    const qsizetype dot = fixed.indexOf(u'.');
    QString integer = dot < 0 ? fixed : fixed.left(dot);
    QString decimals = dot < 0 ? QString() : fixed.mid(dot + 1);
    // A zero integer part is cleared so '#' shows nothing: 0.5 with "#.00" gives ".50". The
    // intZeros padding then restores it for "0.00", which gives "0.50".
    if (integer == QLatin1String("0"))
        integer.clear();
    if (integer.size() < intZeros)
        integer = QString(intZeros - integer.size(), u'0') + integer;
    // Trailing zeros past minDec are dropped: "0.0#" shows 1.50 as "1.5".
    while (decimals.size() > minDec && decimals.endsWith(u'0'))
        decimals.chop(1);
    if (grouping) {
        // Inserts a comma every three digits from the right: "1234567" becomes "1,234,567".
        for (qsizetype i = integer.size() - 3; i > 0; i -= 3)
            integer.insert(i, u',');
    }

    std::vector<QString> placed(tokens.size());
    placeInteger(tokens, 0, intEnd, integer, placed);
    // With no integer placeholders, the integer digits are written at the very start of the
    // output.
    if (intPlaces == 0)
        out += integer; // ".00": the integer digits still show when not 0
    int decimal = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token &t = tokens[i];
        switch (t.kind) {
        case Token::Digit:
            if (i < intEnd) {
                out += placed[i];
            } else if (i < exp) {
                // Decimals are taken left to right. A placeholder with no digit left writes a
                // space for ?, and nothing for # or 0.
                if (decimal < decimals.size())
                    out += decimals[decimal];
                else if (t.ch == u'?')
                    out += u' ';
                ++decimal;
            }
            break;
        case Token::Point:
            out += u'.';
            break;
        case Token::Percent:
            out += u'%';
            break;
        case Token::Literal:
            out += t.text;
            break;
        case Token::Exp: {
            out += u'E';
            // The minus shows for a negative exponent. The plus shows only for "E+". The digits
            // are zero-padded to the number of '0' placeholders after E, and at least one digit is
            // written.
            if (exponent < 0)
                out += u'-';
            else if (t.ch == u'+')
                out += u'+';
            out += padded(std::abs(exponent), std::max(expZeros, 1));
            // The exponent's placeholders are written here.
            for (size_t j = i + 1; j < tokens.size() && tokens[j].kind == Token::Digit; ++j)
                i = j;
            break;
        }
        case Token::General:
        case Token::At:
            out += ValueText::number(value);
            break;
        default:
            break;
        }
    }
    *ok = true;
    return out;
}

// Stops a minus being added to text that rounded to all zeros: -0.001 with "0.00" shows "0.00".
bool hasNonZeroDigit(const QString &text) {
    for (const QChar c : text)
        if (c >= u'1' && c <= u'9')
            return true;
    return false;
}

} // namespace

namespace NumberFormat {

// With one section, negatives get a leading minus. With two or more, the second section shows the
// absolute value with its own marks, such as parentheses. A third section, if present, is used for
// exactly zero.
QString apply(double value, QStringView code, bool base1904) {
    if (!std::isfinite(value))
        return ValueText::number(value);
    const double original = value;
    const std::vector<QStringView> parts = sections(code.trimmed());
    QStringView section = parts[0];
    bool sign = value < 0;
    if (value < 0 && parts.size() >= 2) {
        section = parts[1];
        sign = false;
        value = -value;
    } else if (value == 0 && parts.size() >= 3) {
        section = parts[2];
    }
    // An empty chosen section hides the value when the code has several sections. An empty single
    // code shows the General text.
    if (section.isEmpty())
        return parts.size() > 1 ? QString() : ValueText::number(value);
    // Elapsed time alone ("[h]") is a time too.
    bool date = Sheet::IsDateFormat(section);
    std::vector<Token> tokens = tokenize(section, date);
    if (!date && std::any_of(tokens.begin(), tokens.end(),
                             [](const Token &t) { return t.kind == Token::Elapsed; })) {
        date = true;
        tokens = tokenize(section, true);
    }
    bool ok = false;
    QString out;
    if (date) {
        out = formatDate(value, tokens, base1904, &ok);
    } else {
        // Only numbers are formatted from the absolute value. Dates take the raw value, so a
        // negative serial fails and falls back.
        out = formatNumber(std::abs(value), tokens, &ok);
        if (ok && sign && hasNonZeroDigit(out))
            out.prepend(u'-');
    }
    // The fallback uses the value as given, sign included.
    if (!ok)
        return ValueText::number(original);
    return out;
}

// Ids not listed, including 0, return an empty string. In 5 to 8 and 37 to 40 the second section
// shows negatives in parentheses, and "_)" pads positives by one space.
QString builtIn(int id) {
    switch (id) {
    case 1:
        return QStringLiteral("0");
    case 2:
        return QStringLiteral("0.00");
    case 3:
        return QStringLiteral("#,##0");
    case 4:
        return QStringLiteral("#,##0.00");
    case 5:
        return QStringLiteral("\"$\"#,##0_);(\"$\"#,##0)");
    case 6:
        return QStringLiteral("\"$\"#,##0_);[Red](\"$\"#,##0)");
    case 7:
        return QStringLiteral("\"$\"#,##0.00_);(\"$\"#,##0.00)");
    case 8:
        return QStringLiteral("\"$\"#,##0.00_);[Red](\"$\"#,##0.00)");
    case 9:
        return QStringLiteral("0%");
    case 10:
        return QStringLiteral("0.00%");
    case 11:
        return QStringLiteral("0.00E+00");
    case 12:
        return QStringLiteral("# ?/?");
    case 13:
        return QStringLiteral("# ?\?/?\?");
    case 14:
        return QStringLiteral("m/d/yyyy");
    case 15:
        return QStringLiteral("d-mmm-yy");
    case 16:
        return QStringLiteral("d-mmm");
    case 17:
        return QStringLiteral("mmm-yy");
    case 18:
        return QStringLiteral("h:mm AM/PM");
    case 19:
        return QStringLiteral("h:mm:ss AM/PM");
    case 20:
        return QStringLiteral("h:mm");
    case 21:
        return QStringLiteral("h:mm:ss");
    case 22:
        return QStringLiteral("m/d/yyyy h:mm");
    case 37:
        return QStringLiteral("#,##0 ;(#,##0)");
    case 38:
        return QStringLiteral("#,##0 ;[Red](#,##0)");
    case 39:
        return QStringLiteral("#,##0.00;(#,##0.00)");
    case 40:
        return QStringLiteral("#,##0.00;[Red](#,##0.00)");
    case 45:
        return QStringLiteral("mm:ss");
    case 46:
        return QStringLiteral("[h]:mm:ss");
    case 47:
        return QStringLiteral("mm:ss.0");
    case 48:
        return QStringLiteral("##0.0E+0");
    case 49:
        return QStringLiteral("@");
    default:
        return {};
    }
}

} // namespace NumberFormat
