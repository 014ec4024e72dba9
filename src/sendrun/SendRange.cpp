/*
 * Clamps the dialog's range to the record list and formats a run's counters and rates for the
 * options panel. Each function works only on its arguments and keeps no state.
 */
#include "sendrun/SendRange.h"

#include <algorithm>

SendRange SendRange::clamp(int start, int end, int recordCount) {
    return {std::max(start, 1), std::min(end, recordCount)};
}

namespace SendCounters {

QString sentText(int sent) {
    return QString::asprintf("%d", sent);
}

// A second or less gives no rates. For example, 120 sent in 60 s is 2 per second, shown as " 120"
// a minute and "7200" an hour.
std::optional<Rates> rates(int sent, int elapsedSeconds) {
    if (elapsedSeconds <= 1)
        return std::nullopt;
    const double perSecond = double(sent) / double(elapsedSeconds);
    const double perMinute = perSecond * 60.0;
    const double perHour = perMinute * 60.0;
    return Rates{QString::asprintf("%4.0f", perMinute), QString::asprintf("%4.0f", perHour)};
}

QString elapsedText(int seconds) {
    // Minutes are what is left after whole hours: 7384 s gives 2 h, 123 - 120 = 3 m and 4 s.
    const int hours = seconds / 3600;
    const int minutes = seconds / 60 - hours * 60;
    const int rest = seconds - hours * 3600 - minutes * 60;
    return QString::asprintf("%2dh%2dm%2ds", hours, minutes, rest);
}

QString startText(const QDateTime &start) {
    const QDate d = start.date();
    return QStringLiteral("%1/%2/%3 ")
               .arg(d.month())
               .arg(d.day())
               .arg(d.year() % 100, 2, 10, QLatin1Char('0')) +
           start.time().toString(QStringLiteral("hh:mm:ss"));
}

} // namespace SendCounters
