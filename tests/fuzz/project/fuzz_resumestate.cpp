// Upload resume files as they lie on the disk (damaged, cut short, written by hand): the reader
// answers for every text, and what it accepts is written back to a text it reads the same.

#include "fuzzsupport.h"
#include "sdk/ferrybox/resumestate.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    Ferrybox::ResumeRecord record;
    if (!Ferrybox::parseResumeRecord(text, &record))
        return 0;
    Ferrybox::ResumeRecord again;
    OV_FUZZ_CHECK(Ferrybox::parseResumeRecord(Ferrybox::formatResumeRecord(record), &again));
    OV_FUZZ_CHECK(again.key == record.key && again.localPath == record.localPath && again.store == record.store);
    OV_FUZZ_CHECK(again.stamp == record.stamp && again.done == record.done);
    return 0;
}
