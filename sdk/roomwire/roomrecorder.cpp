// The recorder participant of a room server, as a program of its own (scripts/run --server):
// records every room whose admission asked for it into the recordings folder (recorder.h,
// redisrecorder.h) until it is told to stop (SIGINT, SIGTERM). The server comes from
// ROOMWIRE_SERVER and ROOMWIRE_PASSWORD, the folder from ROOMWIRE_RECORDINGS or the config
// file next to the program.

#include "sdk/roomwire/roomwirecontrol.h"

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void stop(int)
{
    g_stop = 1;
}

} // namespace

int main()
{
    std::signal(SIGINT, stop);
    std::signal(SIGTERM, stop);
    if (!RoomWire::Control::startRoomRecorder()) {
        std::fprintf(stderr, "roomrecorder: no room server configured (ROOMWIRE_SERVER)\n");
        return 2;
    }
    while (!g_stop)
        ::usleep(100 * 1000);
    // Finishes what it records; each file is logged.
    RoomWire::Control::stopRoomRecorder();
    return 0;
}
