// The plug-in's two exports.

#include "sdk/pdfplugin/popplerpdfreader.h"

extern "C" {

// Null stands for any exception, since none may cross the C interface into the loading program.
__attribute__((visibility("default"))) OV::Plugin::IPDFReader *createPDFReader()
{
    try {
        return new OV::Plugin::PopplerPDFReader;
    } catch (...) {
        return nullptr;
    }
}

__attribute__((visibility("default"))) void destroyPDFReader(OV::Plugin::IPDFReader *reader)
{
    delete reader;
}

}
