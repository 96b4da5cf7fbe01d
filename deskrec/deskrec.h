#pragma once
// Public interface of the screen and sound recorder library. Plain C++ types only, so callers
// built with another compiler setting can use the records and the interfaces' slot order.

#include <cstdint>

namespace MediaFileRecorder {

#pragma pack(push, 4)
struct RecordInfo
{
    char file_name[1024];
    bool record_video;
    bool record_mic;
    bool record_speaker;
    // Capture rectangle: left, right, top, bottom (not left, top, right, bottom).
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
    int32_t dst_width;
    int32_t dst_height;
    int32_t frame_rate;
    // 1 low, 2 normal, 3 high.
    int32_t quality;
};
#pragma pack(pop)
static_assert(sizeof(RecordInfo) == 1060, "RecordInfo is a fixed 1060-byte record");

// pix_fmt: 1 RGB24, 2 BGR24, 3 ARGB, 4 BGRA.
struct VideoFormat
{
    int32_t width;
    int32_t height;
    int32_t pix_fmt;
};

// sample_fmt: 1 U8, 2 S16, 3 S32, 4 FLT (interleaved); 5 U8P, 6 S16P, 7 S32P, 8 FLTP (planar).
// channel_layout: codes 1..10, see channellayout.h.
struct AudioFormat
{
    int32_t sample_rate;
    int32_t sample_fmt;
    int32_t channel_layout;
};

enum DEV_TYPE { DEV_MIC = 0, DEV_SPEAKER = 1 };

enum SDK_LOG_LEVEL { LOG_DETAIL = 0, LOG_INFO = 1, LOG_WARNING = 2, LOG_ERROR = 3 };

using LogCallback = void (*)(SDK_LOG_LEVEL level, const wchar_t *message);

class IDeskRec
{
public:
    virtual int SetRecordInfo(const RecordInfo *info) = 0;
    virtual int StartRecord() = 0;
    virtual int SuspendRecord() = 0;
    virtual int ResumeRecord() = 0;
    virtual int StopRecord() = 0;
    virtual ~IDeskRec() = default;
};

class IMediaFileRecorder
{
public:
    virtual int Init(const RecordInfo *info) = 0;
    virtual int Close() = 0;
    virtual int Start() = 0;
    virtual int Pause() = 0;
    virtual int FillVideo(const unsigned char *data, const VideoFormat *format) = 0;
    virtual int FillMicAudio(const unsigned char *data, int samples, const AudioFormat *format) = 0;
    virtual int FillSpeakerAudio(const unsigned char *data, int samples, const AudioFormat *format) = 0;
    virtual ~IMediaFileRecorder() = default;
};

class IScreenGrabberDataCb
{
public:
    virtual ~IScreenGrabberDataCb() = default;
    virtual void OnVideoData(const unsigned char *data, const VideoFormat *format) = 0;
};

class IScreenGrabber
{
public:
    virtual int AddDataCb(IScreenGrabberDataCb *cb) = 0;
    virtual int RemoveDataCb(IScreenGrabberDataCb *cb) = 0;
    // Four ints: left, right, top, bottom.
    virtual int SetCaptureRect(const int *rect) = 0;
    virtual int SetFrameRate(int fps) = 0;
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual ~IScreenGrabber() = default;
};

class IAudioCaptureDataCb
{
public:
    // samples counts sample frames (per channel).
    virtual void OnAudioData(const unsigned char *data, int samples, DEV_TYPE type,
                             const AudioFormat *format) = 0;
    virtual ~IAudioCaptureDataCb() = default;
};

class IAudioCapture
{
public:
    virtual int AddDataCb(IAudioCaptureDataCb *cb) = 0;
    virtual int RemoveDataCb(IAudioCaptureDataCb *cb) = 0;
    // -1: the system's default device.
    virtual int SetDevice(int index) = 0;
    virtual int Start() = 0;
    virtual int Stop() = 0;
    virtual ~IAudioCapture() = default;
};

#define DESKREC_EXPORT __attribute__((visibility("default")))

DESKREC_EXPORT IDeskRec *CreateDeskRec();
DESKREC_EXPORT void DestroyDeskRec(IDeskRec *rec);
DESKREC_EXPORT IMediaFileRecorder *CreateMediaFileRecorder();
DESKREC_EXPORT void DestroyMediaFileRecorder(IMediaFileRecorder *recorder);
DESKREC_EXPORT IScreenGrabber *CreateScreenGrabber();
DESKREC_EXPORT void DestroyScreenGrabber(IScreenGrabber *grabber);
DESKREC_EXPORT IAudioCapture *CreateAudioCapture(DEV_TYPE type);
// The name is spelled so; callers link against it.
DESKREC_EXPORT void DestroyAudioCatpure(IAudioCapture *capture);
DESKREC_EXPORT void SetLogCallback(LogCallback cb);

} // namespace MediaFileRecorder

extern "C" {
DESKREC_EXPORT MediaFileRecorder::IDeskRec *MR_CreateDeskRec();
DESKREC_EXPORT void MR_DestroyDeskRec(MediaFileRecorder::IDeskRec *rec);
DESKREC_EXPORT void MR_SetLogCallBack(MediaFileRecorder::LogCallback cb);
DESKREC_EXPORT int MR_SetRecordInfo(MediaFileRecorder::IDeskRec *rec,
                                    const MediaFileRecorder::RecordInfo *info);
DESKREC_EXPORT int MR_StartRecord(MediaFileRecorder::IDeskRec *rec);
DESKREC_EXPORT int MR_SuspendRecord(MediaFileRecorder::IDeskRec *rec);
DESKREC_EXPORT int MR_ResumeRecord(MediaFileRecorder::IDeskRec *rec);
DESKREC_EXPORT int MR_StopRecord(MediaFileRecorder::IDeskRec *rec);
DESKREC_EXPORT int MR_Add(int a, int b);
}
