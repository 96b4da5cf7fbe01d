#include "orvane/mainwindow/schedule/data/sortabledatestring.h"

#include "orvane/http/timecalibrator.h"

namespace OV {

SortableDateString courseDayKey(qint64 courseTime, DayOrder order)
{
    // The stores keep a course's day by the low 32 bits of its start, as the service does.
    const QDateTime start = TimeCalibrator::fromTime_t(static_cast<unsigned int>(courseTime));
    return {start.date().toString(QStringLiteral("yyyy-MM-dd")), order == DayOrder::Ascending ? 1 : 0};
}

} // namespace OV
