/*
 * Takes files from any caller, queues them, and lets one worker thread send each to the store in
 * pieces, resuming where the store left off. A job passes from upload to the queue, is made the
 * current job by run, and is tried by transfer until an attempt ends in something other than a
 * restart or resync. Results reach the caller only through report. init must succeed before upload
 * accepts anything, and shutdown joins the worker. The queue mutex is released before the report
 * mutex is taken, because a callback runs under the report mutex and may itself call upload or
 * cancel.
 */
#include "sdk/ferrybox/uploadengine.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace Ferrybox {
namespace {

// Restarts and resyncs share this limit, so a file gets at most four attempts: the first and three
// more.
constexpr int kMaxRestarts = 3;

std::string baseName(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Accepts printable ASCII without space or colon, since the colon ends the name in a header line.
bool isToken(const std::string &name)
{
    if (name.empty())
        return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return c > 32 && c < 127 && c != ':';
    });
}

// A line break would end the header early and a null character would cut it short.
bool isSafeValue(const std::string &value)
{
    return value.find_first_of("\r\n") == std::string::npos && value.find('\0') == std::string::npos;
}

std::string headerValue(const FerryboxHeaders &headers, const char *name)
{
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

// Capped at 99 because 100 is kept for a transfer the store has confirmed: 5 of 10 bytes gives 50,
// all 10 still give 99. An empty file gives 0 and avoids the division.
int percentAt(long long offset, long long size)
{
    if (size <= 0)
        return 0;
    return static_cast<int>(std::min<long long>(99, offset * 100 / size));
}

// Stands for an answer that arrived but said no, so that failureFor reports kFerryboxRefused and
// not a network failure.
StoreReply refusal()
{
    StoreReply reply;
    reply.completed = true;
    reply.status = 200;
    return reply;
}

void logLine(const char *text)
{
    // Only fixed texts: paths and header values may carry personal data.
    std::fprintf(stderr, "ferrybox: %s\n", text);
}

} // namespace

UploadEngine &UploadEngine::instance()
{
    static UploadEngine engine;
    return engine;
}

UploadEngine::~UploadEngine()
{
    shutdown();
}

// An explicit file key wins. Otherwise order "A7" and "/data/report.pdf" give "A7_report.pdf", or
// just "report.pdf" without an order. Files in different folders can thus share a key, which is
// why transfer and upload also compare the path.
std::string UploadEngine::fileKey(const std::string &localPath, const FerryboxHeaders &headers)
{
    const std::string fileKey = headerValue(headers, "X-Key-Filekey");
    if (!fileKey.empty())
        return fileKey;
    const std::string order = headerValue(headers, "X-Key-Order-Id");
    return (order.empty() ? std::string() : order + "_") + baseName(localPath);
}

bool UploadEngine::init(const std::string &uploadDir, const std::string &configDir, const TrackInfo *track,
                        const char *env)
{
    // Has to come before the lock: shutdown takes m_lifecycle itself, and that mutex is not
    // recursive.
    shutdown();
    std::lock_guard<std::mutex> lifecycle(m_lifecycle);
    StoreConfig config;
    std::string error;
    if (!readStoreConfig(configDir, &config, &error)) {
        logLine(error.c_str());
        return false;
    }
    if (uploadDir.empty()) {
        logLine("no upload folder");
        return false;
    }
    // The last step that can fail, so no failing path has to undo it; shutdown makes the matching
    // cleanup call.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        logLine("libcurl could not be initialised");
        return false;
    }
    m_config = config;
    m_resume = ResumeStore(uploadDir + "/ferrybox");
    m_ownHeaders.clear();
    // A value unfit for a header is left out and init still succeeds.
    if (env && *env && isSafeValue(env))
        m_ownHeaders.emplace_back("X-Ferry-Env", env);
    if (track) {
        if (isSafeValue(track->version))
            m_ownHeaders.emplace_back("X-Ferry-Client", track->version);
        m_ownHeaders.emplace_back("X-Ferry-Uid", std::to_string(track->uid));
    }
    // Must be cleared before the thread starts, or run would return at once.
    m_stopping = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.clear();
        m_current.reset();
        // Set once the settings are in place: upload reads them only after seeing m_ready under
        // the same mutex.
        m_ready = true;
    }
    m_thread = std::thread(&UploadEngine::run, this);
    return true;
}

void UploadEngine::registerProgress(FerryboxProgressCallback callback, void *userData)
{
    // Waits for a callback running on another thread, so the old callback and its userData are no
    // longer used once this returns.
    std::lock_guard<std::recursive_mutex> lock(m_reportMutex);
    m_callback = callback;
    m_userData = userData;
}

int UploadEngine::upload(const char *localPath, const FerryboxHeaders &headers)
{
    if (!localPath || !*localPath)
        return kFerryboxBadFile;
    for (const auto &header : headers) {
        if (!isToken(header.first) || !isSafeValue(header.second))
            return kFerryboxBadHeaders;
    }
    // The file is examined before the lock is taken, so disk access here does not hold up the
    // worker.
    FileStamp stamp;
    if (!stampOf(localPath, &stamp))
        return kFerryboxBadFile;
    auto job = std::make_shared<Job>();
    job->path = localPath;
    job->key = fileKey(job->path, headers);
    job->headers.assign(headers.begin(), headers.end());

    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_ready || m_stopping)
        return kFerryboxNotReady;
    // A path may be waiting or running only once; a second offer is told kFerryboxBusy.
    const auto samePath = [&](const std::shared_ptr<Job> &other) { return other && other->path == job->path; };
    if (samePath(m_current) || std::any_of(m_queue.begin(), m_queue.end(), samePath))
        return kFerryboxBusy;
    ResumeRecord record;
    // Skips the transfer only if the finished record matches in path, store and stamp. A changed
    // file or another store address means sending it again.
    if (m_resume.load(job->key, &record) && record.done && record.localPath == job->path
        && record.store == m_config.uploadUrl && record.stamp == stamp)
        return kFerryboxStored;
    m_queue.push_back(job);
    m_wake.notify_all();
    return kFerryboxAccepted;
}

int UploadEngine::cancel(const char *localPath)
{
    if (!localPath)
        return 1;
    std::shared_ptr<Job> found;
    {
        // This lock ends before the report mutex is taken below. A callback holds that mutex and
        // may want this one, so nesting them here could deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto queued = std::find_if(m_queue.begin(), m_queue.end(),
                                         [&](const std::shared_ptr<Job> &job) { return job->path == localPath; });
        // A waiting job is removed and never reaches the worker; the current one is only flagged,
        // and the worker notices through stopRequested.
        if (queued != m_queue.end()) {
            found = *queued;
            m_queue.erase(queued);
        } else if (m_current && m_current->path == localPath && !m_current->cancelled) {
            found = m_current;
        }
    }
    if (!found)
        return 1;
    std::lock_guard<std::recursive_mutex> reporting(m_reportMutex);
    found->cancelled = true;
    return 0;
}

void UploadEngine::shutdown()
{
    std::lock_guard<std::mutex> lifecycle(m_lifecycle);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Makes repeated calls harmless, including the one from init on a fresh engine and the one
        // from the destructor.
        if (!m_ready)
            return;
        m_ready = false;
        m_queue.clear();
    }
    {
        // A report in flight finishes first; none starts afterwards.
        std::lock_guard<std::recursive_mutex> reporting(m_reportMutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // The worker's request sees m_stopping through its abort check. libcurl is cleaned up only
    // after the join, when no request can still be using it.
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_current.reset();
    curl_global_cleanup();
}

void UploadEngine::run()
{
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            // Tested before the queue, so stopping wins over waiting work.
            if (m_stopping)
                return;
            job = m_queue.front();
            m_queue.pop_front();
            m_current = job;
        }
        // Below any percentage, so that the new job's 0 goes out.
        m_lastReported = -1;
        transfer(*job);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_current.reset();
    }
}

bool UploadEngine::stopRequested(const Job &job) const
{
    return m_stopping || job.cancelled;
}

void UploadEngine::report(Job &job, int value)
{
    // The last value survives a restart of the same job: after 60, a new attempt stays quiet until
    // it passes 60. Negative values are failures and skip this test.
    if (value >= 0 && value < 100 && value <= m_lastReported)
        return;
    if (value == 100 || value < 0) {
        // The transfer is over once its end is told: whoever hears it may offer the file again.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_current.get() == &job)
            m_current.reset();
    }
    std::lock_guard<std::recursive_mutex> lock(m_reportMutex);
    if (stopRequested(job) || !m_callback)
        return;
    m_lastReported = value;
    m_callback(job.path.c_str(), value, m_userData);
}

void UploadEngine::transfer(Job &job)
{
    LocalFile file;
    if (!file.open(job.path)) {
        report(job, kFerryboxFileLost);
        return;
    }
    ResumeRecord previous;
    const bool known = m_resume.load(job.key, &previous);
    // What the store holds under this key came from another file, or an older version.
    bool restart = known && (previous.localPath != job.path || previous.store != m_config.uploadUrl
                             || previous.stamp != file.stamp());
    for (int restarts = 0;; ++restarts) {
        // Saved as unfinished before anything is sent, so a later run can tell whether the bytes
        // the store holds belong to this path, store and stamp.
        ResumeRecord record{job.key, job.path, m_config.uploadUrl, file.stamp(), false};
        m_resume.save(record);
        const Outcome outcome = attempt(job, file, restart);
        if (outcome != Outcome::Restart && outcome != Outcome::Resync)
            return;
        if (restarts == kMaxRestarts) {
            report(job, outcome == Outcome::Restart ? kFerryboxFileUnstable : kFerryboxRefused);
            return;
        }
        // Opening again makes the next record and attempt use the file as it is now; a resync
        // keeps the file already open.
        if (outcome == Outcome::Restart && !file.open(job.path)) {
            report(job, kFerryboxFileLost);
            return;
        }
        restart = outcome == Outcome::Restart;
    }
}

UploadEngine::Outcome UploadEngine::failureFor(Job &job, const StoreReply &reply)
{
    // Comes first because a request ended by the abort check would otherwise be told as a network
    // failure.
    if (stopRequested(job))
        return Outcome::Silent;
    if (reply.redirectRefused)
        report(job, kFerryboxRedirected);
    else
        report(job, reply.completed ? kFerryboxRefused : kFerryboxNetworkFailed);
    return Outcome::Failed;
}

// A path that can no longer be examined is a lost file; anything else is treated as changed
// content and sent anew.
UploadEngine::Outcome UploadEngine::fileTrouble(Job &job)
{
    FileStamp now;
    if (!stampOf(job.path, &now)) {
        report(job, kFerryboxFileLost);
        return Outcome::Failed;
    }
    return Outcome::Restart;
}

UploadEngine::Outcome UploadEngine::attempt(Job &job, LocalFile &file, bool restart)
{
    const long long size = file.stamp().size;
    // The check refers to this job, which outlives the client: run holds the job until transfer
    // returns.
    StoreClient client(m_config.uploadUrl, m_config.stallMs, [this, &job] { return stopRequested(job); });
    HeaderList headers = job.headers;
    headers.insert(headers.end(), m_ownHeaders.begin(), m_ownHeaders.end());
    headers.emplace_back("X-Ferry-Key", job.key);
    headers.emplace_back("X-Ferry-Total", std::to_string(size));
    // Works on a copy, so a header meant for one request does not pile up in the next.
    const auto with = [&headers](const char *name, const std::string &value) {
        HeaderList list = headers;
        list.emplace_back(name, value);
        return list;
    };

    StoreReply reply = client.post("op=offset", with("X-Ferry-Restart", restart ? "1" : "0"));
    long long offset = -1;
    long long code = -1;
    if (!reply.ok() || !jsonInteger(reply.body, "code", &code))
        return failureFor(job, reply);
    if (code != 0)
        return failureFor(job, refusal());
    // An offset missing or beyond the file cannot be resumed from; the next attempt asks the store
    // to start from zero.
    if (!jsonInteger(reply.body, "offset", &offset) || offset < 0 || offset > size)
        return Outcome::Restart;

    std::vector<char> buffer(static_cast<size_t>(kFerryboxChunkBytes));
    Digest md5(EVP_md5());
    // The digest covers the whole file, so the part the store already has is read again here. With
    // an offset of 10 and pieces of 4, it reads 4, 4 and 2 bytes.
    for (long long hashed = 0; hashed < offset;) {
        const long long piece = std::min(kFerryboxChunkBytes, offset - hashed);
        if (!file.readAt(hashed, buffer.data(), piece))
            return fileTrouble(job);
        md5.add(buffer.data(), static_cast<size_t>(piece));
        hashed += piece;
    }
    report(job, percentAt(offset, size));

    // An empty file skips this loop and goes straight to the finish request.
    while (offset < size) {
        if (stopRequested(job))
            return Outcome::Silent;
        const long long piece = std::min(kFerryboxChunkBytes, size - offset);
        // Checked before each piece, so that one upload does not mix two versions of the file.
        if (!file.unchangedAt(job.path) || !file.readAt(offset, buffer.data(), piece))
            return fileTrouble(job);
        reply = client.put(with("X-Ferry-Offset", std::to_string(offset)), buffer.data(), static_cast<size_t>(piece));
        if (!reply.ok() || !jsonInteger(reply.body, "code", &code))
            return failureFor(job, reply);
        if (code != 0) {
            // The store holds another amount than expected: start over from what it says.
            long long held = -1;
            if (jsonInteger(reply.body, "offset", &held) && held >= 0 && held <= size)
                return Outcome::Resync;
            return failureFor(job, refusal());
        }
        // Added only after the store accepted the piece, keeping digest and offset in step.
        md5.add(buffer.data(), static_cast<size_t>(piece));
        offset += piece;
        // The last piece is acknowledged by the 100 after the store's check.
        if (offset < size)
            report(job, percentAt(offset, size));
    }
    // Catches a change made while the last piece was under way.
    if (!file.unchangedAt(job.path))
        return fileTrouble(job);

    reply = client.post("op=finish", with("X-Ferry-Md5", md5.hex()));
    if (!reply.ok() || !jsonInteger(reply.body, "code", &code))
        return failureFor(job, reply);
    if (code != 0) {
        // The store dropped what it held; nothing is left to resume.
        m_resume.remove(job.key);
        if (stopRequested(job))
            return Outcome::Silent;
        report(job, kFerryboxCheckFailed);
        return Outcome::Failed;
    }
    ResumeRecord record{job.key, job.path, m_config.uploadUrl, file.stamp(), true};
    // Saved before the 100 goes out, so a callback that offers the same file again is told
    // kFerryboxStored.
    m_resume.save(record);
    report(job, 100);
    return Outcome::Done;
}

} // namespace Ferrybox
