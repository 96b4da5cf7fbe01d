/*
 * Passes each exported upload call straight to the object UploadEngine::instance() returns and
 * hands any result back unaltered. No state is kept and no argument is checked here, so a null
 * path reaches the engine as it is.
 */
#include "sdk/ferrybox/ferrybox.h"

#include "sdk/ferrybox/uploadengine.h"

bool init_upload_sdk(std::string upload_dir, std::string config_dir, const TrackInfo *track, const char *env)
{
    return Ferrybox::UploadEngine::instance().init(upload_dir, config_dir, track, env);
}

void register_progress(FerryboxProgressCallback callback, void *user_data)
{
    Ferrybox::UploadEngine::instance().registerProgress(callback, user_data);
}

int upload_file(const char *local_path, FerryboxHeaders &headers)
{
    return Ferrybox::UploadEngine::instance().upload(local_path, headers);
}

int cancel_upload(const char *local_path)
{
    return Ferrybox::UploadEngine::instance().cancel(local_path);
}

void destroy_upload_sdk()
{
    Ferrybox::UploadEngine::instance().shutdown();
}
