// A stand-in of the PDF plug-in for tests, in a folder of its own: the real reader, with the
// readers it made and destroyed counted and readable through one more export.

#include "sdk/pdfplugin/popplerpdfreader.h"

namespace {
int g_created = 0;
int g_destroyed = 0;
} // namespace

extern "C" {

__attribute__((visibility("default"))) OV::Plugin::IPDFReader *createPDFReader()
{
    ++g_created;
    return new OV::Plugin::PopplerPDFReader;
}

__attribute__((visibility("default"))) void destroyPDFReader(OV::Plugin::IPDFReader *reader)
{
    if (reader)
        ++g_destroyed;
    delete reader;
}

__attribute__((visibility("default"))) void countingPDFPluginCounts(int *created, int *destroyed)
{
    *created = g_created;
    *destroyed = g_destroyed;
}

}
