/*
 * Calls libmpv through function pointers looked up at run time, so the program can be linked
 * without the library. Each wrapper asks loadedApi() for one shared table of pointers; the first
 * such call opens the library, fills the table and checks the API version, and later calls reuse
 * that outcome, good or bad. A wrapper then passes its arguments on unchanged, or gives a failure
 * value when there is no table. Callers begin with create(), because the other calls need the
 * handle it returns or something made from one.
 */
#include "base/player/mpvlibrary.h"

#include <QLibrary>
#include <QtDebug>

#include <mutex>

namespace OV {
namespace Mpv {
namespace {

// QLibrary puts this major version into the file name, so on Linux it asks for libmpv.so.2.
constexpr int kLibraryVersion = 2;

// decltype takes the pointer types from the mpv headers without using the functions, so no
// link-time reference arises. Each member must be named like its function without "mpv_", because
// OV_MPV_RESOLVE builds the symbol name from it.
struct Api
{
    decltype(&::mpv_client_api_version) client_api_version = nullptr;
    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_terminate_destroy) terminate_destroy = nullptr;
    decltype(&::mpv_error_string) error_string = nullptr;
    decltype(&::mpv_free) free = nullptr;
    decltype(&::mpv_set_option_string) set_option_string = nullptr;
    decltype(&::mpv_set_property_string) set_property_string = nullptr;
    decltype(&::mpv_get_property) get_property = nullptr;
    decltype(&::mpv_get_property_async) get_property_async = nullptr;
    decltype(&::mpv_get_property_string) get_property_string = nullptr;
    decltype(&::mpv_observe_property) observe_property = nullptr;
    decltype(&::mpv_command_async) command_async = nullptr;
    decltype(&::mpv_request_log_messages) request_log_messages = nullptr;
    decltype(&::mpv_wait_event) wait_event = nullptr;
    decltype(&::mpv_set_wakeup_callback) set_wakeup_callback = nullptr;
    decltype(&::mpv_stream_cb_add_ro) stream_cb_add_ro = nullptr;
    decltype(&::mpv_render_context_create) render_context_create = nullptr;
    decltype(&::mpv_render_context_free) render_context_free = nullptr;
    decltype(&::mpv_render_context_render) render_context_render = nullptr;
    decltype(&::mpv_render_context_update) render_context_update = nullptr;
    decltype(&::mpv_render_context_set_update_callback) render_context_set_update_callback = nullptr;
};

// F is deduced from the table member, so the cast always yields the type that member declares. A
// missing symbol leaves the member null and is logged by name.
template <typename F>
bool resolve(QLibrary &library, const char *name, F &function)
{
    function = reinterpret_cast<F>(library.resolve(name));
    if (!function)
        qWarning() << "Mpv: libmpv lacks" << name;
    return function != nullptr;
}

// Null until libmpv is open with every function; then kept for the life of the process.
const Api *loadedApi()
{
    static Api api;
    static bool ok = false;
    static std::once_flag once;
    // Threads that arrive during the first call wait here until it ends, so they never see a
    // half-filled table. A failed attempt returns normally and counts as done: it is not repeated
    // until the program restarts.
    std::call_once(once, [] {
        // Never unloaded: its threads and callbacks may outlive any one player.
        static QLibrary library(QStringLiteral("mpv"), kLibraryVersion);
        if (!library.load()) {
            qWarning() << "Mpv: libmpv cannot be opened:" << library.errorString();
            return;
        }
        bool all = resolve(library, "mpv_client_api_version", api.client_api_version);
// The lookup stands left of && so that it runs even when all is already false, and each missing
// function gets logged. For create it looks up "mpv_create" and stores it in api.create.
#define OV_MPV_RESOLVE(name) all = resolve(library, "mpv_" #name, api.name) && all
        OV_MPV_RESOLVE(create);
        OV_MPV_RESOLVE(initialize);
        OV_MPV_RESOLVE(terminate_destroy);
        OV_MPV_RESOLVE(error_string);
        OV_MPV_RESOLVE(free);
        OV_MPV_RESOLVE(set_option_string);
        OV_MPV_RESOLVE(set_property_string);
        OV_MPV_RESOLVE(get_property);
        OV_MPV_RESOLVE(get_property_async);
        OV_MPV_RESOLVE(get_property_string);
        OV_MPV_RESOLVE(observe_property);
        OV_MPV_RESOLVE(command_async);
        OV_MPV_RESOLVE(request_log_messages);
        OV_MPV_RESOLVE(wait_event);
        OV_MPV_RESOLVE(set_wakeup_callback);
        OV_MPV_RESOLVE(stream_cb_add_ro);
        OV_MPV_RESOLVE(render_context_create);
        OV_MPV_RESOLVE(render_context_free);
        OV_MPV_RESOLVE(render_context_render);
        OV_MPV_RESOLVE(render_context_update);
        OV_MPV_RESOLVE(render_context_set_update_callback);
#undef OV_MPV_RESOLVE
        // The table may be partly filled here; ok stays false, so loadedApi() hands out null
        // instead of it.
        if (!all)
            return;
        // The structs and enums compiled in here must be the library's.
        const unsigned long version = api.client_api_version();
        // The major version sits above the low 16 bits: 0x20001 and 0x20003 both give 2 and match,
        // while 0x10065 gives 1 and is refused. A differing minor version is accepted.
        if ((version >> 16) != (MPV_CLIENT_API_VERSION >> 16)) {
            qWarning() << "Mpv: libmpv has client API" << (version >> 16) << "instead of"
                       << (MPV_CLIENT_API_VERSION >> 16);
            return;
        }
        ok = true;
    });
    return ok ? &api : nullptr;
}

} // namespace

bool load()
{
    return loadedApi() != nullptr;
}

// Null means either that the library is unavailable or that mpv itself could not make a handle.
mpv_handle *create()
{
    const Api *api = loadedApi();
    return api ? api->create() : nullptr;
}

// Every other function is reached only through a handle that create() made, so the library
// is open; the checks keep a misuse from jumping to null.
#define OV_MPV_CALL(name, failure, ...)                                                                            \
    const Api *api = loadedApi();                                                                                   \
    return api ? api->name(__VA_ARGS__) : failure

// The macro supplies the whole body, return included. MPV_ERROR_UNINITIALIZED is negative like
// mpv's other errors, so a caller's test for < 0 covers both cases.
int initialize(mpv_handle *handle) { OV_MPV_CALL(initialize, MPV_ERROR_UNINITIALIZED, handle); }
const char *error_string(int error) { OV_MPV_CALL(error_string, "libmpv not loaded", error); }
// A non-null result belongs to the caller and must go back through free() below.
char *get_property_string(mpv_handle *handle, const char *name) { OV_MPV_CALL(get_property_string, nullptr, handle, name); }
// Null comes back only without the library; mpv itself reports an empty queue as an MPV_EVENT_NONE
// event. The event stays valid until the next wait on the same handle.
mpv_event *wait_event(mpv_handle *handle, double timeout) { OV_MPV_CALL(wait_event, nullptr, handle, timeout); }
// Zero has no update flag set, so the caller sees no new frame to draw.
uint64_t render_context_update(mpv_render_context *context) { OV_MPV_CALL(render_context_update, 0, context); }

int set_option_string(mpv_handle *handle, const char *name, const char *data)
{
    OV_MPV_CALL(set_option_string, MPV_ERROR_UNINITIALIZED, handle, name, data);
}

int set_property_string(mpv_handle *handle, const char *name, const char *data)
{
    OV_MPV_CALL(set_property_string, MPV_ERROR_UNINITIALIZED, handle, name, data);
}

int get_property(mpv_handle *handle, const char *name, mpv_format format, void *data)
{
    OV_MPV_CALL(get_property, MPV_ERROR_UNINITIALIZED, handle, name, format, data);
}

// The result only tells whether the request was queued. The value arrives later through
// wait_event(), marked with userdata.
int get_property_async(mpv_handle *handle, uint64_t userdata, const char *name, mpv_format format)
{
    OV_MPV_CALL(get_property_async, MPV_ERROR_UNINITIALIZED, handle, userdata, name, format);
}

int observe_property(mpv_handle *handle, uint64_t userdata, const char *name, mpv_format format)
{
    OV_MPV_CALL(observe_property, MPV_ERROR_UNINITIALIZED, handle, userdata, name, format);
}

// args must end with a null pointer, as mpv finds the end of the list by it.
int command_async(mpv_handle *handle, uint64_t userdata, const char **args)
{
    OV_MPV_CALL(command_async, MPV_ERROR_UNINITIALIZED, handle, userdata, args);
}

int request_log_messages(mpv_handle *handle, const char *minLevel)
{
    OV_MPV_CALL(request_log_messages, MPV_ERROR_UNINITIALIZED, handle, minLevel);
}

int stream_cb_add_ro(mpv_handle *handle, const char *protocol, void *userdata, mpv_stream_cb_open_ro_fn openFn)
{
    OV_MPV_CALL(stream_cb_add_ro, MPV_ERROR_UNINITIALIZED, handle, protocol, userdata, openFn);
}

// Without the library *context is left untouched, so callers must look at the result before using
// it.
int render_context_create(mpv_render_context **context, mpv_handle *handle, mpv_render_param *params)
{
    OV_MPV_CALL(render_context_create, MPV_ERROR_UNINITIALIZED, context, handle, params);
}

int render_context_render(mpv_render_context *context, mpv_render_param *params)
{
    OV_MPV_CALL(render_context_render, MPV_ERROR_UNINITIALIZED, context, params);
}

#undef OV_MPV_CALL

// The functions from here on return nothing, so they test the table themselves instead of using
// OV_MPV_CALL, and do nothing without it. Render contexts must be freed before their handle is
// destroyed.
void terminate_destroy(mpv_handle *handle)
{
    if (const Api *api = loadedApi())
        api->terminate_destroy(handle);
}

// For memory that libmpv allocated; the C library's free() must not be used on it.
void free(void *data)
{
    if (const Api *api = loadedApi())
        api->free(data);
}

// mpv may run the callback on any of its threads, and it must not call back into mpv; it should
// only wake the thread that drains the events.
void set_wakeup_callback(mpv_handle *handle, void (*cb)(void *), void *data)
{
    if (const Api *api = loadedApi())
        api->set_wakeup_callback(handle, cb, data);
}

void render_context_free(mpv_render_context *context)
{
    if (const Api *api = loadedApi())
        api->render_context_free(context);
}

void render_context_set_update_callback(mpv_render_context *context, mpv_render_update_fn callback, void *data)
{
    if (const Api *api = loadedApi())
        api->render_context_set_update_callback(context, callback, data);
}

} // namespace Mpv
} // namespace OV
