#pragma once

// Whiteboard records as the board writes them, as far as the room reads them: an ink record of
// a stroke (kind 11, the stroke's id at byte 8) and an erase of a writer's stroke (kind 12, the
// writer at byte 4, the stroke's id at byte 8). Small values keep the bytes printable.

#include <QString>

#include <string>

inline std::string boardRecord(char kind, unsigned writer, unsigned stroke, char fill)
{
    std::string r(12, fill);
    r[0] = kind;
    for (int i = 0; i < 4; ++i) {
        r[size_t(4 + i)] = kind == 12 ? char((writer >> (8 * i)) & 0xFF) : fill;
        r[size_t(8 + i)] = char((stroke >> (8 * i)) & 0xFF);
    }
    return r;
}
inline std::string inkRecord(unsigned stroke, char fill) { return boardRecord(11, 0, stroke, fill); }
inline std::string eraseRecord(unsigned writer, unsigned stroke) { return boardRecord(12, writer, stroke, 'e'); }
// As RecordingSink prints a record.
inline QString printed(const std::string &record) { return QString::fromUtf8(record.data(), int(record.size())); }
