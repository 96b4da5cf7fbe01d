#include "reliable/reliable.h"

#include "reliable/reliableframe.h"
#include "reliable/reliablelog.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace ReliableSdk;

namespace {

// Held by every export while it uses the frame and by the worker while it deletes it, so an
// export never touches a frame that is going away. Never held while waiting for the worker.
std::mutex g_frameMutex;
ReliableFrame *g_frame = nullptr;

std::atomic<bool> g_destroyRequested{false};
std::atomic<bool> g_workerFinished{false};

// Serialises init and destroy, which start and join the worker.
std::mutex g_lifecycleMutex;
struct Worker
{
    std::thread thread;
    std::atomic<std::thread::id> id{};
    ~Worker()
    {
        // A program that exits without reliable_destroy: the worker is stopped and joined, so
        // it never runs on into objects that static destruction is freeing.
        if (!thread.joinable())
            return;
        if (std::this_thread::get_id() == thread.get_id()) {
            thread.detach();
            return;
        }
        g_destroyRequested.store(true);
        thread.join();
    }
};
Worker g_worker;

void reliable_thread_proc(ReliableFrame *frame)
{
    // Known before the first callback, so that reliable_destroy called from one never joins
    // its own thread.
    g_worker.id.store(std::this_thread::get_id());
    const Timing t = frame->timing_config();
    // The first connection is made here, not on the caller's thread; a failure has been
    // reported through on_disconnect and ends the worker.
    const bool started = frame->start();
    int64_t lastHeartbeat = now_ms();
    while (started && !g_destroyRequested.load()) {
        frame->flush();
        const int r = frame->update();
        if (r == kUpdateStop)
            break;
        if (r <= 0)
            frame->wait_idle();
        const int64_t now = now_ms();
        if (now - lastHeartbeat >= t.heartbeatMs) {
            frame->send_heartbeat();
            lastHeartbeat = now;
        }
    }
    if (started)
        frame->destroy();
    {
        std::lock_guard<std::mutex> lock(g_frameMutex);
        if (g_frame == frame) {
            write_log(0, "destroy_reliable_frame");
            delete frame;
            g_frame = nullptr;
        }
    }
    write_log(0, "set_destroy value:%d", 1);
    g_workerFinished.store(true);
    g_destroyRequested.store(false);
}

void join_worker()
{
    if (g_worker.thread.joinable())
        g_worker.thread.join();
    g_worker.id.store(std::thread::id());
}

} // namespace

int reliable_init(IReliableEvent *event, ReliableLogFunc log, const char *host,
                  unsigned short port)
{
    std::lock_guard<std::mutex> lifecycle(g_lifecycleMutex);
    // A worker asked to stop from inside a callback, or one that has finished, is on its way
    // out: wait for it rather than refuse the new connection.
    if (g_worker.thread.joinable() && (g_destroyRequested.load() || g_workerFinished.load()))
        join_worker();
    {
        std::lock_guard<std::mutex> lock(g_frameMutex);
        if (g_frame)
            return -1;
    }
    // A worker that ended by itself (kick, refused hello) has finished its work: reap it.
    join_worker();

    auto *frame = new ReliableFrame(ReliableSdk::timing());
    const int r = frame->init(event, log, host, port, 2);
    if (r != 0) {
        write_log(0, "destroy_reliable_frame");
        delete frame;
        return r;
    }
    frame->set_cancel_flag(&g_destroyRequested);
    {
        std::lock_guard<std::mutex> lock(g_frameMutex);
        g_frame = frame;
    }
    g_destroyRequested.store(false);
    g_workerFinished.store(false);
    g_worker.thread = std::thread(reliable_thread_proc, frame);
    return 0;
}

int reliable_send_message(unsigned short msgid, unsigned char *data, unsigned int length)
{
    std::lock_guard<std::mutex> lock(g_frameMutex);
    if (!g_frame)
        return -1;
    return g_frame->send_message(msgid, reinterpret_cast<const char *>(data), length);
}

int reliable_set_token(const unsigned char *token, unsigned int length)
{
    std::lock_guard<std::mutex> lock(g_frameMutex);
    if (!g_frame)
        return -1;
    return g_frame->set_token(reinterpret_cast<const char *>(token), length);
}

int reliable_destroy()
{
    if (std::this_thread::get_id() == g_worker.id.load()) {
        // Called from a callback: the worker cannot wait for itself. It stops after the
        // callback returns; the next init or destroy reaps it.
        write_log(1, "set_destroy value:%d from callback", 0);
        g_destroyRequested.store(true);
        return 0;
    }
    std::lock_guard<std::mutex> lifecycle(g_lifecycleMutex);
    bool haveFrame;
    {
        std::lock_guard<std::mutex> lock(g_frameMutex);
        haveFrame = g_frame != nullptr;
    }
    if (!haveFrame && !g_worker.thread.joinable()) {
        g_destroyRequested.store(true);
        return 0;
    }
    if (g_worker.thread.joinable()) {
        write_log(0, "set_destroy value:%d", 0);
        g_workerFinished.store(false);
        g_destroyRequested.store(true);
        join_worker();
    }
    return 0;
}

int reliable_release(IReliableEvent *event)
{
    if (!event)
        return 0;
    {
        std::lock_guard<std::mutex> lock(g_frameMutex);
        if (!g_frame || g_frame->get_event() != event)
            return 0;
        if (std::this_thread::get_id() == g_worker.id.load()) {
            // Inside one of its own callbacks: silence the frame now, stop after the callback.
            g_frame->clear_event();
            g_destroyRequested.store(true);
            return 0;
        }
    }
    return reliable_destroy();
}

namespace ReliableSdk {

IReliableFrame *create_reliable_frame()
{
    std::lock_guard<std::mutex> lock(g_frameMutex);
    if (!g_frame)
        g_frame = new ReliableFrame(ReliableSdk::timing());
    return g_frame;
}

void destroy_reliable_frame()
{
    if (g_worker.thread.joinable())
        reliable_destroy();
    std::lock_guard<std::mutex> lock(g_frameMutex);
    if (g_frame) {
        write_log(0, "destroy_reliable_frame");
        delete g_frame;
        g_frame = nullptr;
    }
}

} // namespace ReliableSdk
