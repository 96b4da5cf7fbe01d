#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace MediaFileRecorder {

// A byte FIFO over one block of memory that can grow (never shrink) without losing its content.
class ByteRing
{
public:
    explicit ByteRing(size_t capacity = 0) : m_data(capacity) {}

    size_t capacity() const { return m_data.size(); }
    size_t used() const { return m_used; }
    size_t space() const { return m_data.size() - m_used; }

    bool write(const void *src, size_t n);
    bool read(void *dst, size_t n);
    // Enlarges to newCapacity bytes keeping the queued bytes in order; false when it cannot.
    bool grow(size_t newCapacity);
    void clear() { m_head = m_used = 0; }

private:
    std::vector<uint8_t> m_data;
    size_t m_head = 0; // first queued byte
    size_t m_used = 0;
};

} // namespace MediaFileRecorder
