#include "orvane/mainwindow/schedule/data/sortabledatestring.h"

#include "orvane/http/timecalibrator.h"

#include <QTimeZone>

namespace OV {

namespace {

// The bounds of the day last asked for: lists and pages bring their courses in runs of one
// day, and converting a time into the display zone costs more than the rest of a course.
struct DayBounds
{
    qint64 start = 1;
    qint64 end = 0; // empty until the first day
    QString date;
};

} // namespace

SortableDateString courseDayKey(qint64 courseTime, DayOrder order)
{
    thread_local DayBounds last;
    // The stores keep a course's day by the low 32 bits of its start, as the service does.
    const qint64 seconds = qint64(static_cast<unsigned int>(courseTime));
    if (seconds < last.start || seconds >= last.end) {
        const QDateTime start = TimeCalibrator::fromTime_t(static_cast<unsigned int>(seconds));
        const QDate day = start.date();
        const QTimeZone zone = start.timeZone();
        last.date = day.toString(QStringLiteral("yyyy-MM-dd"));
        last.start = QDateTime(day, QTime(0, 0), zone).toSecsSinceEpoch();
        last.end = QDateTime(day.addDays(1), QTime(0, 0), zone).toSecsSinceEpoch();
    }
    return {last.date, order == DayOrder::Ascending ? 1 : 0};
}

} // namespace OV
