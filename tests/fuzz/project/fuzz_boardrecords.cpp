// Graph records from peers: the widening of ink records, and the decoders of every kind, over
// exactly the bytes received. A decoded record must encode back to the bytes it was read from
// (within its layout), and widening never yields anything but the 34-byte form or nothing.

#include "orvane/classroomwindow/board/boardgraphrecords.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OV::Fuzz::application();
    // A copy of exactly the received bytes: any read past them is caught.
    const QByteArray bytes = OV::Fuzz::bytes(data, size);

    const QByteArray wide = OV::widenBoardInkRecord(bytes, 4242);
    OV_FUZZ_CHECK(wide.isEmpty() || wide.size() == OV::kBoardInkRecordWideSize);
    if (!wide.isEmpty()) {
        OV::BoardInkRecord ink;
        OV_FUZZ_CHECK(OV::BoardInkRecord::decodeWide(wide, &ink));
        OV_FUZZ_CHECK(ink.writerUid == 4242);
        OV_FUZZ_CHECK(ink.encodeWide() == wide.left(29) + QByteArray(1, '\0') + wide.mid(30));
        OV_FUZZ_CHECK(ink.uniqueId() == OV::boardStrokeId(ink.serial, 4242));
    }

    OV::BoardInkRecord ink;
    if (OV::BoardInkRecord::decodeWide(bytes, &ink)) {
        OV_FUZZ_CHECK(bytes.size() >= OV::kBoardInkRecordWideSize);
        OV_FUZZ_CHECK(ink.encode().mid(2, 27) == bytes.mid(2, 27));
    }
    OV::BoardPointerRecord pointer;
    if (OV::BoardPointerRecord::decode(bytes, &pointer))
        OV_FUZZ_CHECK(pointer.encode().mid(2) == bytes.mid(2, OV::kBoardPointerRecordSize - 2));
    OV::BoardEraseRecord erase;
    if (OV::BoardEraseRecord::decode(bytes, &erase))
        OV_FUZZ_CHECK(erase.encode().mid(2) == bytes.mid(2, OV::kBoardEraseRecordSize - 2));

    QByteArray patched = bytes;
    OV::setBoardRecordBoardId(&patched, -1);
    OV_FUZZ_CHECK(patched.size() == bytes.size());
    return 0;
}
