#pragma once

#include <QObject>

#include <atomic>

namespace OV {
namespace Test {

// Counts a signal that may be emitted on another thread. A QSignalSpy appends to its list on
// the emitting thread without a lock, which races with the test thread reading it; this counts
// with an atomic, so what the emitting thread did before the signal is visible once the count
// is read.
class CrossThreadCounter
{
public:
    template<typename Sender, typename Signal>
    CrossThreadCounter(const Sender *sender, Signal signal)
    {
        m_connection = QObject::connect(
            sender, signal, &m_context, [this] { m_count.fetch_add(1); }, Qt::DirectConnection);
    }
    ~CrossThreadCounter() { QObject::disconnect(m_connection); }
    CrossThreadCounter(const CrossThreadCounter &) = delete;
    CrossThreadCounter &operator=(const CrossThreadCounter &) = delete;

    int count() const { return m_count.load(); }

private:
    QObject m_context;
    std::atomic<int> m_count{0};
    QMetaObject::Connection m_connection;
};

} // namespace Test
} // namespace OV
