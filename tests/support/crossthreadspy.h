#pragma once

#include <QList>
#include <QObject>
#include <QVariant>

#include <mutex>
#include <type_traits>

namespace OV {
namespace Test {

// Records a signal that may be emitted on another thread, like QSignalSpy (count(), at()),
// but under a lock: QSignalSpy appends on the emitting thread unguarded, which races with the
// test thread reading it. at() hands out a copy.
class CrossThreadSpy
{
public:
    template<typename Sender, typename Base, typename... Args>
    CrossThreadSpy(const Sender *sender, void (Base::*signal)(Args...))
    {
        m_connection = QObject::connect(
            sender, signal, &m_context,
            [this](Args... args) {
                const QVariantList row{QVariant::fromValue(std::decay_t<Args>(args))...};
                std::lock_guard<std::mutex> lock(m_mutex);
                m_rows.append(row);
            },
            Qt::DirectConnection);
    }
    ~CrossThreadSpy() { QObject::disconnect(m_connection); }
    CrossThreadSpy(const CrossThreadSpy &) = delete;
    CrossThreadSpy &operator=(const CrossThreadSpy &) = delete;

    int count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rows.size();
    }
    QVariantList at(int i) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rows.value(i);
    }
    QVariantList first() const { return at(0); }
    QVariantList last() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rows.isEmpty() ? QVariantList() : m_rows.last();
    }
    // A copy of every row so far, to walk without holding the lock.
    QList<QVariantList> rows() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rows;
    }

private:
    QObject m_context;
    mutable std::mutex m_mutex;
    QList<QVariantList> m_rows;
    QMetaObject::Connection m_connection;
};

} // namespace Test
} // namespace OV
