#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The records a run sends. The dialog's numbers are clamped to the list:
// a start below 1 begins at record 1 and an end above the record count stops
// at the last record, so no record is ever sent twice. An end below the
// start (also after clamping) sends nothing.
struct SendRange {
    int first = 1;
    int last = 0;

    static SendRange clamp(int start, int end, int recordCount);
    int count() const { return last >= first ? last - first + 1 : 0; }
};

// The counters and rates of a run, as the options panel shows them.
namespace SendCounters {

// Records processed after record n of a run that began at `first`: "%d".
QString sentText(int sent);

// Records per minute and per hour ("%4.0f" each) once more than one second
// has been counted; nullopt before.
struct Rates {
    QString perMinute;
    QString perHour;
};
std::optional<Rates> rates(int sent, int elapsedSeconds);

// Elapsed time as "%2dh%2dm%2ds" (3725 s give " 1h 2m 5s").
QString elapsedText(int seconds);

// The start of a run: the date as M/D/yy (no leading zeros, the year's last
// two digits), a blank, the time as hh:mm:ss.
QString startText(const QDateTime &start);

} // namespace SendCounters
