#pragma once

#include <QtGlobal>

// Keys of the room's key/value store: the high byte names the category, the low 24 bits the
// item. Each constant is the category's first key, so a single-entry category's constant is
// its key and an indexed key is the constant plus the index.

namespace OV {

enum KVKey : quint32 {
    KVKeyCoursewareState = 0x00000000u,
    KVKeyCoursewareMeta = 0x01000000u,
    KVKeyCoursewareTotal = 0x02000000u,
    KVKeyCoursewareBoardObject = 0x03000000u,
    KVKeyCameraLayout = 0x05000000u,
    KVKeyRotateStage = 0x06000000u,
    KVKeyPraiseRanking = 0x07000000u,
    KVKeyAnswerSheet = 0x08000000u,
    KVKeyPK = 0x09000000u,
    KVKeyRawBlob = 0x0A000000u,
    KVKeyBoardObject = 0x64000000u,
};

constexpr quint32 kKVIndexMask = 0x00FFFFFFu;

constexpr quint8 kvCategory(quint32 key) { return quint8(key >> 24); }
constexpr quint32 kvIndex(quint32 key) { return key & kKVIndexMask; }
constexpr bool isKVCategory(quint32 key, KVKey category)
{
    return kvCategory(key) == kvCategory(category);
}
constexpr quint32 kvKey(KVKey category, quint32 index)
{
    return (quint32(category) & ~kKVIndexMask) | (index & kKVIndexMask);
}

// Courseware entries take the courseware id as an unsigned 16-bit value.
constexpr quint32 coursewareStateKey(quint16 coursewareId) { return KVKeyCoursewareState + coursewareId; }
constexpr quint32 coursewareMetaKey(quint16 coursewareId) { return KVKeyCoursewareMeta + coursewareId; }

// Board object of one courseware: object id in bits 12..23, courseware id in bits 0..11.
constexpr quint32 coursewareBoardObjectKey(quint32 objectId, quint32 coursewareId)
{
    return KVKeyCoursewareBoardObject | ((objectId & 0xFFFu) << 12) | (coursewareId & 0xFFFu);
}
constexpr quint16 coursewareBoardObjectIdOf(quint32 key) { return quint16((key >> 12) & 0xFFFu); }
constexpr quint16 coursewareBoardCoursewareIdOf(quint32 key) { return quint16(key & 0xFFFu); }

// A courseware removed through its state key: the key is the whole 16-bit courseware id.
constexpr quint16 coursewareIdOfStateKey(quint32 key) { return quint16(key & 0xFFFFu); }

constexpr quint32 kAnswerSheetBoardIndex = 0x3E8u;
constexpr quint32 kAnswerSheetActionIndex = 0x3E9u;
constexpr quint32 answerSheetUserKey(quint32 userIndex) { return kvKey(KVKeyAnswerSheet, userIndex); }
constexpr quint32 answerSheetBoardKey() { return KVKeyAnswerSheet + kAnswerSheetBoardIndex; }
constexpr quint32 answerSheetActionKey() { return KVKeyAnswerSheet + kAnswerSheetActionIndex; }

// Raw team-competition entries: the package index is the key's low 24 bits.
constexpr quint32 rawBlobKey(quint32 packageIndex) { return kvKey(KVKeyRawBlob, packageIndex); }
constexpr quint32 rawBlobIndexOf(quint32 key) { return kvIndex(key); }

// Board objects: the object id taken as an unsigned 16-bit value, for every id.
constexpr quint32 boardObjectKey(int objectId) { return KVKeyBoardObject + (quint32(objectId) & 0xFFFFu); }
constexpr quint16 boardObjectIdOf(quint32 key) { return quint16(key & 0xFFFFu); }

// Entries whose value is JSON; raw blobs must never reach the command parser.
constexpr bool isJsonKVKey(quint32 key) { return !isKVCategory(key, KVKeyRawBlob); }

} // namespace OV
