#pragma once

#include "orvane/http/filesystemhttphelper.h"
#include "orvane/http/httprequest.h"
#include "orvane/http/jsonconverter.h"

// What the cloud disk client (filesystemhttphelper.cpp) and its listing reader
// (filesystemlisting.cpp) share.

namespace OV {
namespace FileSystemHttp {

// Built once: the lists hold no state between parses.
template <typename T>
const ConverterList<T> &converters()
{
    static const ConverterList<T> list = [] {
        ConverterList<T> built;
        buildConverters<T>(built);
        return built;
    }();
    return list;
}

inline void encodeFileUrls(FSFileResponse *file)
{
    file->fileurl = encodeUrlPath(file->fileurl);
    file->transurl = encodeUrlPath(file->transurl);
    file->trans_zip_url = encodeUrlPath(file->trans_zip_url);
}

} // namespace FileSystemHttp
} // namespace OV
