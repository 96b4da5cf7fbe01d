#include "orvane/classroomwindow/room/classroommonitor.h"

#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/http/timecalibrator.h"

#include <QDateTime>
#include <QTimer>

#include <limits>

namespace OV {

namespace {

// Course records come from the server: a sum past the 64-bit range stays at its end.
qint64 saturatedAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

} // namespace

ClassroomMonitor::ClassroomMonitor(ClassroomWindow *window)
    : QObject(window)
    , m_window(window)
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ClassroomMonitor::onTimeout);
}

ClassroomMonitor::~ClassroomMonitor() = default;

qint64 ClassroomMonitor::now() const
{
    return m_clock ? m_clock() : TimeCalibrator::now().toSecsSinceEpoch();
}

bool ClassroomMonitor::isArmed() const
{
    return m_timer->isActive();
}

void ClassroomMonitor::start()
{
    m_timer->stop();
    m_steps = 0;
    if (!m_window || !m_window->roomWrapper() || !m_window->roomWrapper()->isLocalTeacher())
        return;
    const CourseInfo course = m_window->courseInfo();
    const qint64 grace = course.class_type == 1 ? 0 : 1800;
    const qint64 end = saturatedAdd(saturatedAdd(course.course_time, course.duration), grace);
    const qint64 current = now();
    if (end < current)
        return;
    const qint64 left = end - current;
    if (left <= kWarningSecs) {
        emit showClassOverNotification(int(left));
        return;
    }
    m_warningAt = end - kWarningSecs;
    armStep();
}

void ClassroomMonitor::stop()
{
    m_timer->stop();
}

void ClassroomMonitor::armStep()
{
    const qint64 lead = m_warningAt - now();
    const qint64 ms = lead > m_maxStepMs / 1000 ? qint64(m_maxStepMs) : lead * 1000;
    m_timer->start(int(ms));
}

void ClassroomMonitor::onTimeout()
{
    ++m_steps;
    // A long wait is taken in steps, and the clock may have been corrected meanwhile: the
    // warning comes only once its moment has really come.
    if (now() < m_warningAt) {
        armStep();
        return;
    }
    emit showClassOverNotification(kWarningSecs);
}

} // namespace OV
