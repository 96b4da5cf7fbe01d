#pragma once

// The counting stand-in of the PDF plug-in (countingplugin/): where it lies, and what it
// counted so far.

#include <QLibrary>
#include <QPair>

namespace OV {
namespace Test {

inline QString countingPluginFolder()
{
    return QStringLiteral(OV_COUNTING_PDF_PLUGIN_DIR);
}

// (readers created, readers destroyed) by the stand-in loaded in this process.
inline QPair<int, int> countingPluginCounts()
{
    using Counts = void (*)(int *, int *);
    QLibrary library(countingPluginFolder() + QStringLiteral("/OVPDFPlugin"));
    auto counts = reinterpret_cast<Counts>(library.resolve("countingPDFPluginCounts"));
    int created = -1;
    int destroyed = -1;
    if (counts)
        counts(&created, &destroyed);
    return qMakePair(created, destroyed);
}

} // namespace Test
} // namespace OV
