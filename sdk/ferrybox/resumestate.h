#pragma once

#include "sdk/ferrybox/localfile.h"

#include <string>

namespace Ferrybox {

// What the library remembers of one file key between transfers: which file was sent to
// which store, and whether the store confirmed it whole.
struct ResumeRecord
{
    std::string key;
    std::string localPath;
    std::string store;
    FileStamp stamp;
    bool done = false;
};

// The text of one resume file and its reader; false for a damaged text (a bad escape, a
// field that is no number, a field missing).
std::string formatResumeRecord(const ResumeRecord &record);
bool parseResumeRecord(const std::string &text, ResumeRecord *out);

// One small file per key under the upload folder, named by a hash of the key, so no key
// (it comes from the caller) ever shapes a path.
class ResumeStore
{
public:
    ResumeStore() = default;
    explicit ResumeStore(const std::string &folder);

    bool load(const std::string &key, ResumeRecord *out) const;
    bool save(const ResumeRecord &record) const;
    void remove(const std::string &key) const;
    std::string fileFor(const std::string &key) const;

private:
    std::string m_folder;
};

} // namespace Ferrybox
