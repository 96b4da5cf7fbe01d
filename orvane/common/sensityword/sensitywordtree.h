#pragma once

// A character tree of forbidden words, searched in one pass over a text. Depends on nothing
// but the C++ library: folding and classification use a fixed C.UTF-8 locale, so the result
// never depends on the process's LANG.

#include <string>
#include <unordered_map>

namespace Base {

class SensityWordTree
{
public:
    SensityWordTree();
    ~SensityWordTree();
    SensityWordTree(const SensityWordTree &) = delete;
    SensityWordTree &operator=(const SensityWordTree &) = delete;

    // Adds one word, folded to lower case and without its punctuation, control and white-space
    // characters, which the search skips in a text; a word with nothing else adds nothing
    // (false).
    bool insert(const std::wstring &word);

    // The first listed word found in the text, as the piece of the text that matched (its own
    // case, with the skipped characters inside and before it); empty when none is found.
    // Attempts run left to right and the shortest word of an attempt wins.
    std::wstring search(const std::wstring &text) const;

    // The folding and skipping rules, shared by insert and search.
    static wchar_t fold(wchar_t c);
    static bool isSkipped(wchar_t c);

private:
    struct Node
    {
        bool end = false;
        std::unordered_map<wchar_t, Node *> children;
    };

    Node *m_root;
};

} // namespace Base
