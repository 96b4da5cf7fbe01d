#pragma once

// libmpv opened on first use instead of at program start: it brings some 230 libraries with
// it, and loading them all cost the program more than half its start-up before any window.
// The functions carry libmpv's own names in OV::Mpv and behave as libmpv's do; while the
// library cannot be opened (logged once) create() returns null and the others fail.

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/stream_cb.h>

namespace OV {
namespace Mpv {

// Opens libmpv once; false when it is missing or of another major API version.
bool load();

mpv_handle *create();
int initialize(mpv_handle *handle);
void terminate_destroy(mpv_handle *handle);
const char *error_string(int error);
void free(void *data);
int set_option_string(mpv_handle *handle, const char *name, const char *data);
int set_property_string(mpv_handle *handle, const char *name, const char *data);
int get_property(mpv_handle *handle, const char *name, mpv_format format, void *data);
int get_property_async(mpv_handle *handle, uint64_t userdata, const char *name, mpv_format format);
char *get_property_string(mpv_handle *handle, const char *name);
int observe_property(mpv_handle *handle, uint64_t userdata, const char *name, mpv_format format);
int command_async(mpv_handle *handle, uint64_t userdata, const char **args);
int request_log_messages(mpv_handle *handle, const char *minLevel);
mpv_event *wait_event(mpv_handle *handle, double timeout);
void set_wakeup_callback(mpv_handle *handle, void (*cb)(void *), void *data);
int stream_cb_add_ro(mpv_handle *handle, const char *protocol, void *userdata, mpv_stream_cb_open_ro_fn openFn);
int render_context_create(mpv_render_context **context, mpv_handle *handle, mpv_render_param *params);
void render_context_free(mpv_render_context *context);
int render_context_render(mpv_render_context *context, mpv_render_param *params);
uint64_t render_context_update(mpv_render_context *context);
void render_context_set_update_callback(mpv_render_context *context, mpv_render_update_fn callback, void *data);

} // namespace Mpv
} // namespace OV
