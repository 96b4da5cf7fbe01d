/*
 * Adapts the free functions of the upload SDK to the UploadLibrary interface, so that callers
 * depend on the interface alone; calls are forwarded directly and no state is kept here.
 */
#include "loguploader/uploadlibrary.h"

namespace OV {
namespace {
class FerryboxLibrary final : public UploadLibrary
{
public:
    bool init(const std::string &dataDir, const std::string &configDir, const char *env) override
    {
        // Log files are uploaded without a user's track information.
        return init_upload_sdk(dataDir, configDir, nullptr, env);
    }
    void registerProgress(FerryboxProgressCallback callback, void *userData) override
    {
        register_progress(callback, userData);
    }
    int uploadFile(const char *path, FerryboxHeaders &headers) override { return upload_file(path, headers); }
    void destroy() override { destroy_upload_sdk(); }
};
} // namespace

// The caller owns the result; destroying it does not call destroy(), which remains a separate
// step.
std::unique_ptr<UploadLibrary> makeFerryboxLibrary()
{
    return std::make_unique<FerryboxLibrary>();
}

} // namespace OV
