/*
 * Keeps queued bytes in a circular block described by a head and a used count, from which the
 * write position is derived. Reads and writes are all or nothing and split into two copies at the
 * end of the block. There is no locking here, so callers must not use one ring from two threads at
 * once.
 */
#include "deskrec/bytering.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>

namespace MediaFileRecorder {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}

ByteRing::Storage ByteRing::Allocate(size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    void *p = nullptr;
    // Large blocks on huge-page boundaries, so the kernel may back them with few big pages.
    const size_t align = bytes >= kHugePage ? kHugePage : alignof(std::max_align_t);
    if (posix_memalign(&p, align, bytes) != 0)
        return nullptr;
    if (align == kHugePage)
        madvise(p, bytes, MADV_HUGEPAGE);
    return Storage(static_cast<uint8_t *>(p));
}

// A failed allocation leaves capacity 0, so later writes of any bytes return false.
ByteRing::ByteRing(size_t capacity)
    : m_data(Allocate(capacity)), m_capacity(m_data ? capacity : 0)
{
}

bool ByteRing::write(const void *src, size_t n)
{
    if (n > space())
        return false;
    // Also keeps an empty ring of capacity 0 away from the modulo below.
    if (n == 0)
        return true;
    const size_t cap = m_capacity;
    const size_t tail = (m_head + m_used) % cap;
    // With capacity 10, head 7 and 2 used, the tail is 9: of 4 bytes, 1 goes to the end and 3 to
    // the start.
    const size_t first = std::min(n, cap - tail);
    memcpy(m_data.get() + tail, src, first);
    memcpy(m_data.get(), static_cast<const uint8_t *>(src) + first, n - first);
    m_used += n;
    return true;
}

bool ByteRing::read(void *dst, size_t n)
{
    if (n > m_used)
        return false;
    if (n == 0)
        return true;
    const size_t cap = m_capacity;
    const size_t first = std::min(n, cap - m_head);
    memcpy(dst, m_data.get() + m_head, first);
    memcpy(static_cast<uint8_t *>(dst) + first, m_data.get(), n - first);
    m_head = (m_head + n) % cap;
    m_used -= n;
    // An empty ring starts over at 0, so the next write is one piece.
    if (m_used == 0)
        m_head = 0;
    return true;
}

bool ByteRing::grow(size_t newCapacity)
{
    if (newCapacity <= m_capacity)
        return false;
    Storage bigger = Allocate(newCapacity);
    if (!bigger)
        return false;
    const size_t used = m_used;
    // Copies the bytes out unwrapped, oldest first. It also brings m_used to 0, hence the saved
    // count.
    read(bigger.get(), used);
    m_data = std::move(bigger);
    m_capacity = newCapacity;
    m_head = 0;
    m_used = used;
    return true;
}

} // namespace MediaFileRecorder
