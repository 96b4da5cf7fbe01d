#pragma once

#include "sdk/ferrybox/ferrybox.h"

#include <memory>
#include <string>

namespace OV {

// The calls the log uploader makes into the upload library, so a test or a benchmark can put
// another library in its place.
class UploadLibrary
{
public:
    virtual ~UploadLibrary() = default;
    virtual bool init(const std::string &dataDir, const std::string &configDir, const char *env) = 0;
    virtual void registerProgress(FerryboxProgressCallback callback, void *userData) = 0;
    virtual int uploadFile(const char *path, FerryboxHeaders &headers) = 0;
    virtual void destroy() = 0;
};

// The real library, sdk/ferrybox.
std::unique_ptr<UploadLibrary> makeFerryboxLibrary();

} // namespace OV
