// A 50 MiB upload through the upload library (worker thread, pieces with their offsets, MD5
// check at the end) against plain libcurl sending the same file to the same store with the
// same requests (offset query, 1 MiB pieces, finish with the MD5) on one reused handle, in the
// same run. Both read the file from disk and hash it while timed. Target: the library at
// least 0.8x the plain upload's throughput.

#include "sdk/ferrybox/ferrybox.h"
#include "tests/support/sandboxprocess.h"

#include "bench/benchsmoke.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

using OV::Test::SandboxProcess;

// main starts a local store, writes a file of random bytes and sets up the library, then the
// benchmark runner drives both uploads through run, which times nothing but the upload itself.
// g_setup carries this environment to the benchmark functions and is valid only while main's Setup
// lives. The library answers through onProgress, which wakes the waiting libraryUpload by way of
// g_progress. Each benchmark leaves its rate in a global, from which main prints the ratio at the
// end.
constexpr qint64 kMiB = 1024 * 1024;

struct Setup
{
    SandboxProcess sandbox;
    QTemporaryDir dir;
    QString file;
    qint64 size = 0;
    std::string storeUrl;
    // Set once the store address is known, the file has its full size and the library is
    // initialised; run skips both benchmarks otherwise.
    bool ready = false;
};
Setup *g_setup = nullptr;

// Zero until a run of that benchmark succeeds, and main prints the ratio only when both are above
// zero.
double g_libraryMiBs = 0;
double g_plainMiBs = 0;

// Progress reports of the library, from its worker thread.
struct Progress
{
    std::mutex mutex;
    std::condition_variable changed;
    int last = 0;
    // A count rather than a flag, so a waiter can tell its own upload's 100 from an earlier one.
    int hundreds = 0;
};
Progress g_progress;

// Every report wakes the waiter, whose predicate sends it back to sleep until a 100 or a negative
// value arrives.
void onProgress(const char *, int value, void *)
{
    std::lock_guard<std::mutex> lock(g_progress.mutex);
    g_progress.last = value;
    if (value == 100)
        ++g_progress.hundreds;
    g_progress.changed.notify_all();
}

// The store's JSON answer has code 0 (spaces allowed around the colon).
bool codeZero(const std::string &reply)
{
    size_t at = reply.find("\"code\"");
    if (at == std::string::npos)
        return false;
    // Six is the length of "code" with its quotes. In {"code": 0} the name is found at 1, the scan
    // resumes at 7 and stops at 9, on the 0.
    at += 6;
    while (at < reply.size() && (reply[at] == ' ' || reply[at] == ':'))
        ++at;
    // The character after the 0 must exist and not be a digit, so a reply cut off right at the 0
    // is refused.
    return at + 1 < reply.size() && reply[at] == '0' && (reply[at + 1] < '0' || reply[at + 1] > '9');
}

size_t keepBody(char *data, size_t size, size_t count, void *out)
{
    // libcurl may deliver one reply in several calls, so the text is appended. Returning less than
    // the full byte count would abort the transfer.
    static_cast<std::string *>(out)->append(data, size * count);
    return size * count;
}

// One request of the store protocol; true when the store answered code 0.
bool storeRequest(CURL *easy, const std::string &url, const char *method,
                  const std::vector<std::string> &headers, const char *body, size_t length)
{
    curl_slist *list = nullptr;
    for (const std::string &h : headers)
        list = curl_slist_append(list, h.c_str());
    // An empty Expect header stops libcurl from announcing larger bodies and waiting for a 100
    // Continue before it sends them.
    list = curl_slist_append(list, "Expect:");
    list = curl_slist_append(list, "Content-Type: application/octet-stream");
    std::string reply;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method);
    // This makes libcurl send the body from memory; the custom method only changes the verb, so
    // PUT pieces take the same path.
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // The body is not copied and must outlive the transfer. A null pointer would make libcurl ask
    // a read callback for data, hence the empty string.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body ? body : "");
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keepBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    const CURLcode code = curl_easy_perform(easy);
    // The handle still points at this list and at reply after the return, so each request sets
    // both again before performing.
    curl_slist_free_all(list);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    const bool ok = code == CURLE_OK && status == 200 && codeZero(reply);
    if (!ok)
        std::fprintf(stderr, "%s %s: curl %d, HTTP %ld, %s\n", method, url.c_str(), int(code), status, reply.c_str());
    return ok;
}

bool plainUpload(const Setup &s, const std::string &key)
{
    QFile file(s.file);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    CURL *easy = curl_easy_init();
    const std::vector<std::string> common = {"X-Key-Biz: orVane", "Forward-Service-Name: default",
                                             "X-File-Type: 1", "X-Ferry-Key: " + key,
                                             "X-Ferry-Total: " + std::to_string(s.size)};
    // Only the code is checked here; sending starts at offset 0 whatever offset the reply holds.
    bool ok = storeRequest(easy, s.storeUrl + "?op=offset", "POST", common, nullptr, 0);
    QCryptographicHash md5(QCryptographicHash::Md5);
    std::vector<char> piece(static_cast<size_t>(kFerryboxChunkBytes));
    qint64 offset = 0;
    while (ok && offset < s.size) {
        const qint64 n = file.read(piece.data(), qint64(piece.size()));
        // Zero means the file ended before s.size; without this exit the offset would stop growing
        // and the loop would not end.
        if (n <= 0) {
            ok = false;
            break;
        }
        md5.addData(piece.data(), int(n));
        std::vector<std::string> headers = common;
        // The offset is where this piece starts: for 50 MiB in 1 MiB pieces it runs 0, 1048576 and
        // so on up to 51380224.
        headers.push_back("X-Ferry-Offset: " + std::to_string(offset));
        ok = storeRequest(easy, s.storeUrl, "PUT", headers, piece.data(), size_t(n));
        offset += n;
    }
    if (ok) {
        std::vector<std::string> headers = common;
        headers.push_back("X-Ferry-Md5: " + md5.result().toHex().toStdString());
        ok = storeRequest(easy, s.storeUrl + "?op=finish", "POST", headers, nullptr, 0);
    }
    curl_easy_cleanup(easy);
    return ok;
}

// Turns the asynchronous upload into a blocking call, so run can time it like the plain one.
bool libraryUpload(const Setup &s)
{
    int before;
    {
        // Taken before upload_file, because the worker may report before that call returns.
        // Clearing last keeps an earlier failure's negative value from ending the wait at once.
        std::lock_guard<std::mutex> lock(g_progress.mutex);
        before = g_progress.hundreds;
        g_progress.last = 0;
    }
    FerryboxHeaders headers = {{"X-Key-Biz", "orVane"}, {"X-File-Type", "1"},
                               {"Forward-Service-Name", "default"}};
    const int offered = upload_file(s.file.toUtf8().constData(), headers);
    if (offered != kFerryboxAccepted) {
        std::fprintf(stderr, "upload_file: %d\n", offered);
        return false;
    }
    std::unique_lock<std::mutex> lock(g_progress.mutex);
    g_progress.changed.wait_for(lock, std::chrono::minutes(2), [&] {
        return g_progress.hundreds > before || g_progress.last < 0;
    });
    // A timeout, a failure and a second 100 all end here: with before at 2, only 3 hundreds and a
    // last value of 100 pass.
    if (g_progress.hundreds != before + 1 || g_progress.last != 100) {
        std::fprintf(stderr, "library upload ended with %d\n", g_progress.last);
        return false;
    }
    return true;
}

// Every turn sends a file the store and the library have not seen: the store forgets its
// files and the first bytes change, outside the timing.
bool freshFile(Setup &s)
{
    // Shared by both benchmarks, so no two turns in a process start with the same eight bytes.
    static quint64 stamp = 0;
    ++stamp;
    QFile file(s.file);
    // ReadWrite keeps the existing contents, where WriteOnly would truncate them, so the size
    // stays the same. The file is flushed and closed on return, before the upload reads it.
    return s.sandbox.isRunning() && s.sandbox.reset()
           && file.open(QIODevice::ReadWrite)
           && file.write(reinterpret_cast<const char *>(&stamp), sizeof stamp) == sizeof stamp;
}

template <class Upload>
void run(benchmark::State &state, double *mibPerSecond, Upload &&upload)
{
    if (!g_setup || !g_setup->ready) {
        state.SkipWithError("no sandbox");
        return;
    }
    double seconds = 0;
    int turn = 0;
    bool failed = false;
    for (auto _ : state) {
        state.PauseTiming();
        if (!freshFile(*g_setup)) {
            state.SkipWithError("sandbox reset failed");
            failed = true;
            // SkipWithError does not leave the loop by itself.
            break;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!upload(turn++)) {
            state.SkipWithError("upload failed");
            failed = true;
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * g_setup->size);
    // Three turns of 50 MiB in 1.5 seconds give 100 MiB/s.
    if (!failed && seconds > 0)
        *mibPerSecond = double(turn) * double(g_setup->size) / kMiB / seconds;
    state.counters["MiB_per_s"] = *mibPerSecond;
}

void BM_PlainCurlUpload(benchmark::State &state)
{
    run(state, &g_plainMiBs,
        [](int turn) { return plainUpload(*g_setup, "bench_plain_" + std::to_string(turn)); });
}

void BM_FerryboxUpload(benchmark::State &state)
{
    run(state, &g_libraryMiBs, [](int) { return libraryUpload(*g_setup); });
}

} // namespace

// Wall time, since the work is largely waiting on the network or done by another thread, which
// this thread's CPU time would miss.
BENCHMARK(BM_PlainCurlUpload)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(OV::Bench::iterations<3>);
BENCHMARK(BM_FerryboxUpload)->UseRealTime()->Unit(benchmark::kMillisecond)->Apply(OV::Bench::iterations<3>);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Setup setup;
    g_setup = &setup;
    QString error;
    // A failed start leaves ready false, so the benchmarks still run but report themselves
    // skipped.
    if (!setup.sandbox.start(&error)) {
        std::fprintf(stderr, "sandbox: %s\n", qPrintable(error));
    } else {
        // The library reads the store address from the sandbox's config file.
        QFile config(setup.sandbox.configPath());
        QFile mine(setup.dir.filePath("config"));
        if (config.open(QIODevice::ReadOnly) && mine.open(QIODevice::WriteOnly)) {
            const QByteArray text = config.readAll();
            mine.write(text);
            for (const QByteArray &line : text.split('\n')) {
                if (line.startsWith("FERRYBOX_UPLOAD_URL="))
                    setup.storeUrl = line.mid(int(qstrlen("FERRYBOX_UPLOAD_URL="))).trimmed().toStdString();
            }
        }
        // Closed before init_upload_sdk is given this directory, so the copy is complete on disk.
        mine.close();
        // 50 MiB, or 2 MiB in a smoke run.
        setup.size = (OV::Bench::smoke() ? 2 : 50) * kMiB;
        setup.file = setup.dir.filePath("upload.bin");
        QFile data(setup.file);
        if (data.open(QIODevice::WriteOnly)) {
            QByteArray bytes(int(setup.size), Qt::Uninitialized);
            // The fixed seed gives the same bytes in each run. Both sizes divide by 4, so the
            // 32-bit fill leaves no byte uninitialised.
            QRandomGenerator(20261217).fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                                 int(setup.size / 4));
            data.write(bytes);
        }
        data.close();
        register_progress(onProgress, nullptr);
        // The library is initialised last, and only if the address and file are in order.
        setup.ready = !setup.storeUrl.empty() && QFile(setup.file).size() == setup.size
                      && init_upload_sdk(setup.dir.filePath("state").toStdString(),
                                         setup.dir.path().toStdString(), nullptr, "bench");
        if (!setup.ready)
            std::fprintf(stderr, "upload library or store not ready\n");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The library is shut down while the store still runs, and g_setup is cleared before setup
    // goes out of scope.
    destroy_upload_sdk();
    setup.sandbox.stop();
    g_setup = nullptr;
    curl_global_cleanup();
    if (g_libraryMiBs > 0 && g_plainMiBs > 0) {
        std::printf("upload of %lld MiB: library %.1f MiB/s, plain libcurl %.1f MiB/s, ratio %.2f "
                    "(target >= 0.8)\n",
                    static_cast<long long>(setup.size / kMiB), g_libraryMiBs, g_plainMiBs,
                    g_libraryMiBs / g_plainMiBs);
    }
    return 0;
}
