#pragma once

#include "orvane/mainwindow/schedule/object/courseinfoobject.h"

#include <QMap>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QVector>

namespace OV {

// The key of a course day: "yyyy-MM-dd" in the display zone, ordered ascending (soonest day
// first, the coming courses) or descending (latest day first, the history). The left
// operand's flag decides, so one map must not mix the two.
struct SortableDateString
{
    QString date;
    int ascending = 1;

    bool operator<(const SortableDateString &other) const
    {
        return ascending ? date < other.date : other.date < date;
    }
    bool operator==(const SortableDateString &other) const { return !(*this < other) && !(other < *this); }
    bool operator!=(const SortableDateString &other) const { return !(*this == other); }
};

using CourseObjectList = QVector<QSharedPointer<CourseInfoObject>>;
// Days in key order; no day holds an empty list, each day's courses by start time.
using CourseDataMap = QMap<SortableDateString, CourseObjectList>;

enum class DayOrder { Ascending, Descending };

// The day a course starting at `courseTime` (seconds since 1970) belongs to.
SortableDateString courseDayKey(qint64 courseTime, DayOrder order);

} // namespace OV

Q_DECLARE_METATYPE(OV::SortableDateString)
