#include "orvane/common/sensityword/sensitywordtree.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <queue>
#include <wctype.h>

namespace Base {

namespace {

// Created once and kept for the process's life: searches may run on any thread up to exit.
locale_t ctypeLocale()
{
    static const locale_t locale = [] {
        for (const char *name : {"C.UTF-8", "C.utf8", "C"}) {
            if (locale_t l = newlocale(LC_CTYPE_MASK, name, locale_t(nullptr)))
                return l;
        }
        return locale_t(nullptr);
    }();
    return locale;
}

// ASCII takes most lookups; a table keeps the locale calls for the rest.
struct AsciiTable
{
    wchar_t folded[128];
    bool skipped[128];

    AsciiTable()
    {
        const locale_t l = ctypeLocale();
        for (int c = 0; c < 128; ++c) {
            folded[c] = l ? wchar_t(towlower_l(wint_t(c), l)) : wchar_t(c);
            skipped[c] = l ? (iswpunct_l(wint_t(c), l) || iswcntrl_l(wint_t(c), l)
                              || iswspace_l(wint_t(c), l))
                           : (c < 0x30 || c == 0x7f);
        }
    }
};

const AsciiTable &asciiTable()
{
    static const AsciiTable table;
    return table;
}

} // namespace

wchar_t SensityWordTree::fold(wchar_t c)
{
    if (c >= 0 && c < 128)
        return asciiTable().folded[c];
    const locale_t l = ctypeLocale();
    return l ? wchar_t(towlower_l(wint_t(c), l)) : c;
}

bool SensityWordTree::isSkipped(wchar_t c)
{
    if (c >= 0 && c < 128)
        return asciiTable().skipped[c];
    const locale_t l = ctypeLocale();
    return l && (iswpunct_l(wint_t(c), l) || iswcntrl_l(wint_t(c), l) || iswspace_l(wint_t(c), l));
}

SensityWordTree::SensityWordTree()
    : m_root(new Node)
{
}

SensityWordTree::~SensityWordTree()
{
    // Breadth first without recursion, so a very long word cannot exhaust the stack.
    std::queue<Node *> pending;
    pending.push(m_root);
    while (!pending.empty()) {
        Node *node = pending.front();
        pending.pop();
        for (auto &child : node->children)
            pending.push(child.second);
        node->children.clear();
        delete node;
    }
}

bool SensityWordTree::insert(const std::wstring &word)
{
    // Stored folded and stripped, as the search reads a text: a word listed with capitals or
    // punctuation would otherwise never be found.
    Node *node = m_root;
    for (wchar_t raw : word) {
        if (isSkipped(raw))
            continue;
        const wchar_t c = fold(raw);
        Node *&child = node->children[c];
        if (!child)
            child = new Node;
        node = child;
    }
    if (node == m_root)
        return false;
    node->end = true;
    return true;
}

std::wstring SensityWordTree::search(const std::wstring &text) const
{
    const size_t length = text.size();
    size_t start = 0;
    size_t i = 0;
    const Node *node = m_root;
    while (start < length) {
        if (i >= length) {
            // The text ended inside an attempt: try again one character further on.
            if (node == m_root)
                return std::wstring();
            ++start;
            i = start;
            node = m_root;
            continue;
        }
        const wchar_t raw = text[i];
        if (isSkipped(raw)) {
            ++i;
            continue;
        }
        const auto it = node->children.find(fold(raw));
        if (it == node->children.end()) {
            ++start;
            i = start;
            node = m_root;
            continue;
        }
        if (it->second->end)
            return text.substr(start, i - start + 1);
        node = it->second;
        ++i;
    }
    return std::wstring();
}

} // namespace Base
