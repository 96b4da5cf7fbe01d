/*
 * A first-in, first-out queue of written texts: takeEcho compares only the front, so with A and B
 * waiting, an incoming B clears both and returns false.
 */
#include "orvane/classroomwindow/canvas/base/coursewarestateechoes.h"

namespace OV {

void CoursewareStateEchoes::written(const QByteArray &text)
{
    if (m_waiting.size() >= kMaxWaiting)
        m_waiting.removeFirst();
    m_waiting.append(text);
}

bool CoursewareStateEchoes::takeEcho(const QByteArray &text)
{
    if (!m_waiting.isEmpty() && m_waiting.first() == text) {
        m_waiting.removeFirst();
        return true;
    }
    m_waiting.clear();
    return false;
}

} // namespace OV
