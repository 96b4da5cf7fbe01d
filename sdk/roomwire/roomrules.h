#pragma once

// Who may do what in a room, the same for the in-process hub and the room server: the sender
// of a message is the room's (the hub's frame, the stream it came from), never the message's.

#include <cstdint>
#include <string>

namespace RoomWire {

// A teacher or an assistant: may change other users' state and the room's mode.
bool isController(unsigned identity);
// Key categories (the key's high byte) that only the teacher's side writes and deletes:
// 0x05 camera layout, 0x06 stage rotation, 0x07 praise ranking, 0x08 answer sheet, 0x09 team
// competition, 0x0A its raw records. Courseware (0x00 to 0x03), board objects (0x64) and
// other categories are open to every participant.
bool teacherSideKey(unsigned key);
bool mayWriteKey(unsigned identity, unsigned key);
// A user changes its own state; anyone else's only a controller.
bool mayChangeState(unsigned callerIdentity, unsigned caller, unsigned target);

// Whiteboard records, as far as the room reads them: an ink record (kind 11) names its stroke
// by the serial at offset 8 and the writer; an erase record (kind 12) names the stroke it
// erases by the 64-bit id at offset 4 (serial << 32 | writer uid).
bool inkStroke(const std::string &record, unsigned writer, uint64_t *stroke);
bool eraseStroke(const std::string &record, uint64_t *stroke);
inline unsigned strokeWriter(uint64_t stroke) { return unsigned(stroke & 0xFFFFFFFFu); }
// An erase takes a stroke off every board only from its writer or a teacher (the boards drop
// any other), so only then may the room drop the stroke's kept records.
bool mayEraseStroke(unsigned eraser, unsigned eraserIdentity, uint64_t stroke);

} // namespace RoomWire
