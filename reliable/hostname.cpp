/*
 * Checks a host name in one pass over its labels, then looks up the last label in a built-in list
 * of top-level domains.
 */
#include "reliable/hostname.h"

namespace ReliableSdk {

namespace {

const std::string &tld_list()
{
    static const std::string list =
#include "reliable/tldlist.inc"
        ;
    return list;
}

bool is_label_char(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'
        || c == '-';
}

} // namespace

bool is_valid_host_name(const std::string &name)
{
    if (name.empty() || name.size() > 253 || name.front() == '.' || name.back() == '.')
        return false;
    size_t labelLength = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '.') {
            if (labelLength == 0)
                return false;
            labelLength = 0;
            continue;
        }
        if (!is_label_char(c))
            return false;
        // A hyphen may stand only inside a label: "a-b.com" passes this test, "-a.com" and
        // "a-.com" do not.
        if (c == '-' && (labelLength == 0 || i + 1 == name.size() || name[i + 1] == '.'))
            return false;
        if (++labelLength > 63)
            return false;
    }
    const size_t dot = name.rfind('.');
    std::string last = dot == std::string::npos ? name : name.substr(dot + 1);
    // Host names are case-insensitive; the list is lower-case.
    for (char &c : last)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    // The bars on both sides force a match of a whole entry, so part of a longer one does not
    // count. The list must therefore have a bar before and after each entry.
    return tld_list().find('|' + last + '|') != std::string::npos;
}

} // namespace ReliableSdk
