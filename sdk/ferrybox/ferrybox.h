#pragma once

// The upload library: hands local files to the storage service. This build is a stand-in
// that uploads over HTTP (libcurl) to the store named by the key FERRYBOX_UPLOAD_URL of the
// "config" file in the configuration folder; only an https address or a loopback http
// address is accepted.
//
// One worker thread runs the transfers, one at a time, in the order they were offered. A
// file goes in pieces of at most kChunkBytes, each sent with its offset; a transfer that was
// broken off asks the store how much it holds and goes on from there. The library never
// writes to the local file.
//
// Progress arrives on the worker thread through the registered callback: rising values from
// 0 to 99 while the pieces go, exactly one 100 once the store has checked and kept the file,
// or one negative value (a FerryboxFailure) when the transfer failed. A cancelled transfer
// reports nothing more. Do not call the library from inside the callback.

#include <map>
#include <string>

#if defined(_WIN32)
#  define FERRYBOX_EXPORT __declspec(dllexport)
#else
#  define FERRYBOX_EXPORT __attribute__((visibility("default")))
#endif

// Who uploads; may be null (an upload without a user, such as the log files).
struct TrackInfo
{
    std::string version;
    int uid = 0;
    std::string account;
};

using FerryboxHeaders = std::map<std::string, std::string>;
using FerryboxProgressCallback = void (*)(const char *file_path, int progress, void *user_data);

// Results of upload_file.
enum FerryboxResult : int {
    kFerryboxAccepted = 0,
    kFerryboxNotReady = -1,     // not initialised, or shutting down
    kFerryboxBadFile = -2,      // no path, or not a readable regular file
    kFerryboxStored = -3,       // the store already holds this very file: nothing to send
    kFerryboxBusy = -4,         // this file is queued or being sent already
    kFerryboxBadHeaders = -5,   // a header name or value that would break the request
};

// Negative progress values: why a transfer failed.
enum FerryboxFailure : int {
    kFerryboxNetworkFailed = -1, // no connection, dropped, stalled
    kFerryboxRefused = -2,       // the store answered with an error
    kFerryboxFileLost = -4,      // the local file vanished or could not be read
    kFerryboxFileUnstable = -5,  // the file kept changing while it was sent
    kFerryboxCheckFailed = -6,   // the store's size or MD5 check failed
    kFerryboxRedirected = -7,    // the store pointed elsewhere
};

constexpr long long kFerryboxChunkBytes = 1024 * 1024;

// upload_dir: where the library keeps its resume state; config_dir: the folder holding the
// "config" file; env: a tag sent along with every upload. Initialising again replaces the
// earlier set-up (its queued and running transfers are dropped). True when ready.
FERRYBOX_EXPORT bool init_upload_sdk(std::string upload_dir, std::string config_dir,
                                   const TrackInfo *track, const char *env);
FERRYBOX_EXPORT void register_progress(FerryboxProgressCallback callback, void *user_data);
// Queues the file with headers sent on every request of its transfer; returns at once.
FERRYBOX_EXPORT int upload_file(const char *local_path, FerryboxHeaders &headers);
// 0 when a queued or running transfer of that path was cancelled, non-zero when there is none.
FERRYBOX_EXPORT int cancel_upload(const char *local_path);
// Stops the worker and waits for it: no callback arrives once this returns.
FERRYBOX_EXPORT void destroy_upload_sdk();
