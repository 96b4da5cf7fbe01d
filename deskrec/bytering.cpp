#include "deskrec/bytering.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace MediaFileRecorder {

bool ByteRing::write(const void *src, size_t n)
{
    if (n > space())
        return false;
    const size_t cap = m_data.size();
    const size_t tail = (m_head + m_used) % (cap ? cap : 1);
    const size_t first = std::min(n, cap - tail);
    memcpy(m_data.data() + tail, src, first);
    memcpy(m_data.data(), static_cast<const uint8_t *>(src) + first, n - first);
    m_used += n;
    return true;
}

bool ByteRing::read(void *dst, size_t n)
{
    if (n > m_used)
        return false;
    const size_t cap = m_data.size();
    const size_t first = std::min(n, cap - m_head);
    memcpy(dst, m_data.data() + m_head, first);
    memcpy(static_cast<uint8_t *>(dst) + first, m_data.data(), n - first);
    m_head = (m_head + n) % cap;
    m_used -= n;
    if (m_used == 0)
        m_head = 0;
    return true;
}

bool ByteRing::grow(size_t newCapacity)
{
    if (newCapacity <= m_data.size())
        return false;
    try {
        std::vector<uint8_t> bigger(newCapacity);
        const size_t used = m_used;
        read(bigger.data(), used);
        m_data.swap(bigger);
        m_head = 0;
        m_used = used;
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

} // namespace MediaFileRecorder
