#pragma once

#include "sdk/ferrybox/ferrybox.h"
#include "sdk/ferrybox/resumestate.h"
#include "sdk/ferrybox/storeclient.h"
#include "sdk/ferrybox/storeconfig.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace Ferrybox {

// The library behind the exported functions: a queue of files and one worker thread that
// sends them to the store one after the other.
class UploadEngine
{
public:
    static UploadEngine &instance();

    UploadEngine() = default;
    ~UploadEngine();
    UploadEngine(const UploadEngine &) = delete;
    UploadEngine &operator=(const UploadEngine &) = delete;

    bool init(const std::string &uploadDir, const std::string &configDir, const TrackInfo *track,
              const char *env);
    void registerProgress(FerryboxProgressCallback callback, void *userData);
    int upload(const char *localPath, const FerryboxHeaders &headers);
    int cancel(const char *localPath);
    void shutdown();

    // The name under which a file's transfer is known to the store and to the resume state.
    static std::string fileKey(const std::string &localPath, const FerryboxHeaders &headers);

private:
    struct Job
    {
        std::string path;
        std::string key;
        HeaderList headers;
        std::atomic<bool> cancelled{false};
    };
    // Restart: the file changed, send it anew; Resync: ask the store what it holds and go on.
    enum class Outcome { Done, Failed, Restart, Resync, Silent };

    void run();
    void transfer(Job &job);
    Outcome attempt(Job &job, LocalFile &file, bool restart);
    Outcome failureFor(Job &job, const StoreReply &reply);
    Outcome fileTrouble(Job &job);
    bool stopRequested(const Job &job) const;
    // Calls the callback unless the job was cancelled or the library is stopping; values
    // below 100 go out only when they rise.
    void report(Job &job, int value);

    std::mutex m_lifecycle; // init and shutdown
    std::mutex m_mutex;     // the queue and the current job
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_queue;
    std::shared_ptr<Job> m_current;
    std::thread m_thread;
    bool m_ready = false;
    std::atomic<bool> m_stopping{false};

    // Held while the callback runs, and by cancel, so that a cancelled job reports nothing
    // once cancel has returned.
    std::recursive_mutex m_reportMutex;
    FerryboxProgressCallback m_callback = nullptr;
    void *m_userData = nullptr;
    int m_lastReported = -1;

    StoreConfig m_config;
    ResumeStore m_resume;
    HeaderList m_ownHeaders;
};

} // namespace Ferrybox
