#pragma once

#include <QByteArray>
#include <QList>

namespace OV {

// The state entries a courseware window wrote whose copies the room has yet to hand back to
// it (the room sends every entry to every participant, the writer included). Entries are
// kept as the codec's text and matched in the order written, each once.
//
// A state that is not the oldest one waiting was written by someone else and applies; since
// the room hands every participant the entries in one order, the window's own later writes
// then come back after it and must apply too, or the window would stay at the other's state
// while the room ends at its own. So such a state forgets everything waiting.
class CoursewareStateEchoes final
{
public:
    // A room that never hands entries back must not make the list grow.
    static constexpr int kMaxWaiting = 64;

    void written(const QByteArray &text);
    // True when `text` is the copy of the oldest waiting write, which is then forgotten.
    bool takeEcho(const QByteArray &text);
    void clear() { m_waiting.clear(); }
    int waiting() const { return m_waiting.size(); }

private:
    QList<QByteArray> m_waiting;
};

} // namespace OV
