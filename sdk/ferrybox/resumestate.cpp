/*
 * Keeps resume records on disk as small texts of name=value lines, one file per key. save formats
 * a record and moves it into place with a rename; load parses the text and accepts it only if the
 * key inside equals the key asked for. Text values are escaped on the way out and unescaped on the
 * way in, so a line break in a path cannot split a line. Nothing is cached in memory, and failures
 * come back as false, except in remove, which drops them.
 */
#include "sdk/ferrybox/resumestate.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace Ferrybox {
namespace {

// One record per line pair; the values escape what would break a line.
std::string escaped(const std::string &value)
{
    std::string out;
    for (const char c : value) {
        // The '%' has to be escaped too: a path holding the literal text %0A is written as %250A,
        // and would otherwise read back as a line break.
        if (c == '%' || c == '\n' || c == '\r') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
            out += code;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// False for a '%' not followed by two hex digits: only a damaged file holds one.
bool unescaped(const std::string &value, std::string *out)
{
    out->clear();
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out->push_back(value[i]);
            continue;
        }
        // Both digits must lie inside the string: at i = 0 the text "%2" has size 2 and fails,
        // while "%25" has size 3 and passes.
        if (i + 2 >= value.size())
            return false;
        const int high = hexDigit(value[i + 1]);
        const int low = hexDigit(value[i + 2]);
        if (high < 0 || low < 0)
            return false;
        out->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

bool toNumber(const std::string &text, long long *out)
{
    try {
        size_t used = 0;
        *out = std::stoll(text, &used);
        // std::stoll stops at the first character it cannot use, so "12x" gives used = 2 of 3 and
        // is refused. An empty text, which is what a missing number field yields, throws, and so
        // does a value out of range.
        return used == text.size();
    } catch (...) {
        return false;
    }
}

} // namespace

bool parseResumeRecord(const std::string &text, ResumeRecord *out)
{
    std::map<std::string, std::string> values;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // Only the first '=' separates name from value, so "path=a=b" keeps the path "a=b". A line
        // without one is skipped, and a repeated name keeps its last value.
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
    // The fields are gathered in a local record so that *out stays untouched when one of them is
    // refused.
    ResumeRecord record;
    long long inode = 0;
    if (!unescaped(values["key"], &record.key) || !unescaped(values["path"], &record.localPath)
        || !unescaped(values["store"], &record.store) || !toNumber(values["size"], &record.stamp.size)
        || !toNumber(values["mtime"], &record.stamp.mtimeNs) || !toNumber(values["inode"], &inode))
        return false;
    // The inode is written as a signed number because toNumber reads signed ones. A value with the
    // top bit set, such as 18446744073709551615, is stored as -1 and the cast restores it.
    record.stamp.inode = static_cast<unsigned long long>(inode);
    // Text other than "done" counts as a partial transfer.
    record.done = values["state"] == "done";
    *out = record;
    return true;
}

std::string formatResumeRecord(const ResumeRecord &record)
{
    std::ostringstream text;
    text << "key=" << escaped(record.key) << "\n"
         << "path=" << escaped(record.localPath) << "\n"
         << "store=" << escaped(record.store) << "\n"
         << "size=" << record.stamp.size << "\n"
         << "mtime=" << record.stamp.mtimeNs << "\n"
         << "inode=" << static_cast<long long>(record.stamp.inode) << "\n"
         << "state=" << (record.done ? "done" : "partial") << "\n";
    return text.str();
}

ResumeStore::ResumeStore(const std::string &folder)
    : m_folder(folder)
{
}

std::string ResumeStore::fileFor(const std::string &key) const
{
    return m_folder + "/" + sha256Hex(key) + ".state";
}

// A damaged file is no resume state: the transfer asks the store where to go on.
bool ResumeStore::load(const std::string &key, ResumeRecord *out) const
{
    std::ifstream file(fileFor(key), std::ios::binary);
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    ResumeRecord record;
    if (!parseResumeRecord(text.str(), &record) || record.key != key)
        return false; // a hash collision or a damaged file: remember nothing
    *out = record;
    return true;
}

bool ResumeStore::save(const ResumeRecord &record) const
{
    std::error_code error;
    // The error is not looked at here: if the folder could not be made, opening the part file
    // below fails and save returns false.
    std::filesystem::create_directories(m_folder, error);
    const std::string target = fileFor(record.key);
    // The part file sits beside its target, so the rename stays within one folder, and a write
    // that fails early leaves the previous record in place.
    const std::string part = target + ".part";
    {
        std::ofstream file(part, std::ios::trunc);
        if (!file)
            return false;
        file << formatResumeRecord(record);
        if (!file)
            return false;
    }
    // The block above has closed the stream, so its buffered text is handed to the file before the
    // new name is given.
    std::filesystem::rename(part, target, error);
    return !error;
}

void ResumeStore::remove(const std::string &key) const
{
    std::error_code error;
    // With the error_code overload a failure does not throw, and removing a record that does not
    // exist is harmless.
    std::filesystem::remove(fileFor(key), error);
}

} // namespace Ferrybox
