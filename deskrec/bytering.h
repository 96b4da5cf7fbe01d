#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace MediaFileRecorder {

// A byte FIFO over one block of memory that can grow (never shrink) without losing its content.
// The block is not cleared up front: on some machines touching tens of megabytes at once costs
// a large part of a second, so pages are taken as frames first fill them.
class ByteRing
{
public:
    explicit ByteRing(size_t capacity = 0);

    size_t capacity() const { return m_capacity; }
    size_t used() const { return m_used; }
    size_t space() const { return m_capacity - m_used; }

    bool write(const void *src, size_t n);
    bool read(void *dst, size_t n);
    // Enlarges to newCapacity bytes keeping the queued bytes in order; false when it cannot.
    bool grow(size_t newCapacity);
    void clear() { m_head = m_used = 0; }

private:
    struct Free
    {
        void operator()(uint8_t *p) const { free(p); }
    };
    using Storage = std::unique_ptr<uint8_t[], Free>;
    static Storage Allocate(size_t bytes);

    Storage m_data;
    size_t m_capacity = 0;
    size_t m_head = 0; // first queued byte
    size_t m_used = 0;
};

} // namespace MediaFileRecorder
