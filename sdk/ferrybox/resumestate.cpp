#include "sdk/ferrybox/resumestate.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace Ferrybox {
namespace {

// One record per line pair; the values escape what would break a line.
std::string escaped(const std::string &value)
{
    std::string out;
    for (const char c : value) {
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

std::string unescaped(const std::string &value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 2 < value.size()) {
            out.push_back(static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

bool toNumber(const std::string &text, long long *out)
{
    try {
        size_t used = 0;
        *out = std::stoll(text, &used);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

} // namespace

ResumeStore::ResumeStore(const std::string &folder)
    : m_folder(folder)
{
}

std::string ResumeStore::fileFor(const std::string &key) const
{
    return m_folder + "/" + sha256Hex(key) + ".state";
}

bool ResumeStore::load(const std::string &key, ResumeRecord *out) const
{
    std::ifstream file(fileFor(key));
    if (!file)
        return false;
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(file, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    ResumeRecord record;
    record.key = unescaped(values["key"]);
    if (record.key != key)
        return false; // a hash collision or a damaged file: remember nothing
    record.localPath = unescaped(values["path"]);
    record.store = unescaped(values["store"]);
    long long inode = 0;
    if (!toNumber(values["size"], &record.stamp.size) || !toNumber(values["mtime"], &record.stamp.mtimeNs)
        || !toNumber(values["inode"], &inode))
        return false;
    record.stamp.inode = static_cast<unsigned long long>(inode);
    record.done = values["state"] == "done";
    *out = record;
    return true;
}

bool ResumeStore::save(const ResumeRecord &record) const
{
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    const std::string target = fileFor(record.key);
    const std::string part = target + ".part";
    {
        std::ofstream file(part, std::ios::trunc);
        if (!file)
            return false;
        file << "key=" << escaped(record.key) << "\n"
             << "path=" << escaped(record.localPath) << "\n"
             << "store=" << escaped(record.store) << "\n"
             << "size=" << record.stamp.size << "\n"
             << "mtime=" << record.stamp.mtimeNs << "\n"
             << "inode=" << static_cast<long long>(record.stamp.inode) << "\n"
             << "state=" << (record.done ? "done" : "partial") << "\n";
        if (!file)
            return false;
    }
    std::filesystem::rename(part, target, error);
    return !error;
}

void ResumeStore::remove(const std::string &key) const
{
    std::error_code error;
    std::filesystem::remove(fileFor(key), error);
}

} // namespace Ferrybox
