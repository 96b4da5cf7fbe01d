// The room wrapper's handling of what the room SDK delivers: key/value and whiteboard
// snapshots entry by entry, key/value changes, control messages and the microphone queue,
// in any order, and the classroom commands parsed from the texts as the classroom window
// does. Each event is an opcode byte followed by its fields; texts are [length byte][bytes].

#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "fuzzsupport.h"

#include <QLoggingCategory>

#include <vector>

namespace {

// A cursor over the input, which it borrows and never copies, so the buffer must outlive it. Past
// the end byte() returns 0 and stays put, so an event cut short still gets values for its numbers.
class Reader
{
public:
    Reader(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool atEnd() const { return m_pos >= m_size; }
    uint8_t byte() { return atEnd() ? 0 : m_data[m_pos++]; }
    // Big-endian, high byte first. With the two bytes 01 02 left the result is 0x01020000, as the
    // missing ones count as zero.
    uint32_t word()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | byte();
        return value;
    }
    QByteArray text()
    {
        const size_t length = std::min<size_t>(byte(), m_size - std::min(m_pos, m_size));
        const QByteArray out(reinterpret_cast<const char *>(m_data + m_pos), int(length));
        m_pos += length;
        return out;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Entries handed over since the last snapshot signal. The two slots below compare them with the
// snapshot's size and set them back to zero.
struct Observer
{
    int kvSent = 0;
    int graphSent = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    OV::Fuzz::application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OV::ZoneFrameWrapper wrapper(nullptr);
    Observer seen;
    // The snapshot is a map, so a repeated key collapses: two entries under key 7 arrive as one.
    // Hence the size may be below the count but not above it.
    QObject::connect(&wrapper, &OV::ZoneFrameWrapper::signal_on_kv_sync_notify,
                     [&seen](const QMap<uint, QByteArray> &snapshot) {
                         OV_FUZZ_CHECK(snapshot.size() <= seen.kvSent);
                         seen.kvSent = 0;
                         for (const QByteArray &value : snapshot)
                             OV::parseCmd(value);
                     });
    // A multimap keeps repeated uids, so two records of uid 7 stay two and the sizes must be
    // equal.
    QObject::connect(&wrapper, &OV::ZoneFrameWrapper::signal_on_graph_sync_data,
                     [&seen](const QMultiMap<qint32, QByteArray> &snapshot) {
                         OV_FUZZ_CHECK(snapshot.size() == seen.graphSent);
                         seen.graphSent = 0;
                     });
    QObject::connect(&wrapper, &OV::ZoneFrameWrapper::signal_on_kv_op_notify,
                     [](uint, uint, const QByteArray &value) { OV::parseCmd(value); });
    QObject::connect(&wrapper, &OV::ZoneFrameWrapper::signal_on_ctrl_message,
                     [](uint, uint, uchar, const QByteArray &text) { OV::parseCmd(text); });

    Reader in(data, size);
    while (!in.atEnd()) {
        // The remainder gives every byte value a meaning: 9 acts as 1, and 7, 15 and so on reach
        // the default branch.
        switch (in.byte() % 8) {
        case 0: {
            const uint32_t key = in.word();
            QByteArray value = in.text();
            wrapper.on_kv_sync_notify(RoomWire::kSyncMore, key,
                                      reinterpret_cast<unsigned char *>(value.data()), value.size());
            // Raised after the call, so a snapshot signalled from inside it would be checked
            // without this entry.
            ++seen.kvSent;
            break;
        }
        case 1:
            // The end mark carries a null pointer and size 0, and may come first, twice or with no
            // entry before it.
            wrapper.on_kv_sync_notify(RoomWire::kSyncComplete, 0, nullptr, 0);
            break;
        case 2: {
            // Any value from 0 to 255 goes in, known operation or not.
            const uint8_t operation = in.byte();
            const uint32_t key = in.word();
            const QByteArray value = in.text();
            wrapper.on_kv_op_notify(operation, key, value.constData(), value.size());
            break;
        }
        case 3: {
            // Four FF bytes give uid -1, so negative uids are covered too.
            const int uid = int(in.word());
            const QByteArray record = in.text();
            wrapper.on_graph_sync_data(RoomWire::kSyncMore, uid, record.constData(), record.size());
            ++seen.graphSent;
            break;
        }
        case 4:
            wrapper.on_graph_sync_data(RoomWire::kSyncComplete, 0, nullptr, 0);
            break;
        case 5: {
            const uint32_t sender = in.word();
            const QByteArray text = in.text();
            // A text has at most 255 bytes, its length being one byte, so the cast to ushort loses
            // nothing.
            wrapper.on_ctrl_message(sender, 0, 0, text.constData(), ushort(text.size()));
            break;
        }
        case 6: {
            // Between 0 and 31 ids. With none, data() may be null while the size is 0.
            std::vector<unsigned> ids(in.byte() % 32);
            for (unsigned &id : ids)
                id = in.word();
            wrapper.on_mic_queue_notify(ids.data(), int(ids.size()));
            break;
        }
        default: {
            const uint32_t mode = in.word();
            wrapper.on_connect_notify(in.byte() % 2, 0, 0, mode, in.byte());
            break;
        }
        }
    }
    return 0;
}
