/*
 * Fake writer, screen grabber and audio capture that do no real work but keep what they were given
 * and what was called. A test sets the result fields beforehand to make a step fail, lets the code
 * under test drive the fakes, then reads the counters and flags. The stored callback pointers let
 * a test play the data source and push data in itself.
 */
#pragma once
// Stand-ins for the recorder's parts, recording what they were asked.

#include "deskrec/deskrec.h"

#include <cstring>
#include <string>
#include <vector>

namespace DeskRecTest {

// Control calls are logged by name in order, while the Fill calls only raise counters, so the log
// stays a short sequence to compare.
class FakeWriter final : public MediaFileRecorder::IMediaFileRecorder
{
public:
    int Init(const MediaFileRecorder::RecordInfo *info) override
    {
        calls.push_back("Init");
        // Copied whole, so a test can inspect it after the caller's struct is gone. It is recorded
        // even when initResult reports a failure.
        memcpy(&initInfo, info, sizeof initInfo);
        return initResult;
    }
    int Close() override { calls.push_back("Close"); return 0; }
    int Start() override { calls.push_back("Start"); return startResult; }
    int Pause() override { calls.push_back("Pause"); return 0; }
    int FillVideo(const unsigned char *, const MediaFileRecorder::VideoFormat *) override
    {
        ++videoFills;
        return 0;
    }
    int FillMicAudio(const unsigned char *, int, const MediaFileRecorder::AudioFormat *) override
    {
        ++micFills;
        return 0;
    }
    int FillSpeakerAudio(const unsigned char *, int, const MediaFileRecorder::AudioFormat *) override
    {
        ++speakerFills;
        return 0;
    }
    ~FakeWriter() override
    {
        if (destroyed)
            *destroyed = true;
    }

    int initResult = 0;
    int startResult = 0;
    MediaFileRecorder::RecordInfo initInfo{};
    std::vector<std::string> calls;
    int videoFills = 0, micFills = 0, speakerFills = 0;
    // Optional flag owned by the test. It must outlive the writer, whose destructor sets it to
    // show that the owner released it.
    bool *destroyed = nullptr;
};

class FakeGrabber final : public MediaFileRecorder::IScreenGrabber
{
public:
    // Holds one callback: a second add replaces the first, and a remove clears it whichever
    // pointer is passed.
    int AddDataCb(MediaFileRecorder::IScreenGrabberDataCb *c) override { cb = c; return 0; }
    int RemoveDataCb(MediaFileRecorder::IScreenGrabberDataCb *) override { cb = nullptr; return 0; }
    int SetCaptureRect(const int *r) override
    {
        // Copies all four ints of the member array, so r must point to at least four.
        memcpy(rect, r, sizeof rect);
        return 0;
    }
    int SetFrameRate(int f) override { fps = f; return 0; }
    int Start() override
    {
        // A failed start leaves the flag false, as if capture had never begun.
        if (startResult == 0)
            started = true;
        return startResult;
    }
    int Stop() override
    {
        started = false;
        // Counts each call, even without a start before it, so surplus stops show up.
        ++stops;
        return 0;
    }

    int startResult = 0;
    bool started = false;
    int stops = 0;
    int rect[4] = {};
    int fps = 0;
    MediaFileRecorder::IScreenGrabberDataCb *cb = nullptr;
};

class FakeCapture final : public MediaFileRecorder::IAudioCapture
{
public:
    int AddDataCb(MediaFileRecorder::IAudioCaptureDataCb *c) override { cb = c; return 0; }
    int RemoveDataCb(MediaFileRecorder::IAudioCaptureDataCb *) override { cb = nullptr; return 0; }
    int SetDevice(int) override { return 0; }
    int Start() override
    {
        if (startResult == 0)
            started = true;
        return startResult;
    }
    int Stop() override
    {
        started = false;
        ++stops;
        return 0;
    }

    int startResult = 0;
    bool started = false;
    int stops = 0;
    MediaFileRecorder::IAudioCaptureDataCb *cb = nullptr;
};

} // namespace DeskRecTest
