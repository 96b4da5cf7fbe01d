/*
 * Creates and destroys the library's objects, once as C++ functions and again as extern "C"
 * wrappers that take the recorder as a handle. CreateDeskRec builds the parts through the other
 * factories and hands them to CDeskRec, which then owns them. What a Create function returns goes
 * back to its matching Destroy function.
 */
#include "deskrec/deskrec.h"

#include "deskrec/deskrecimpl.h"
#include "deskrec/capture/log.h"
#include "deskrec/mediafilerecorder.h"
#include "deskrec/capture/screengrabber.h"
#include "deskrec/capture/wasaudiocapture.h"
#include "deskrec/waveaudiocapture.h"

namespace MediaFileRecorder {

namespace {
// How long the factory waits for a PulseAudio server before it falls back to ALSA.
constexpr int kServerProbeMs = 1000;
} // namespace

IDeskRec *CreateDeskRec()
{
    return new CDeskRec(CreateMediaFileRecorder(), CreateScreenGrabber(),
                        CreateAudioCapture(DEV_MIC), CreateAudioCapture(DEV_SPEAKER));
}

void DestroyDeskRec(IDeskRec *rec)
{
    delete rec;
}

IMediaFileRecorder *CreateMediaFileRecorder()
{
    return new CMediaFileRecorder();
}

void DestroyMediaFileRecorder(IMediaFileRecorder *recorder)
{
    delete recorder;
}

IScreenGrabber *CreateScreenGrabber()
{
    return new CScreenGdiGrabber();
}

void DestroyScreenGrabber(IScreenGrabber *grabber)
{
    delete grabber;
}

// The server is probed on each call and the answer decides the kind of capture for the object's
// whole life. CreateDeskRec calls this twice, so without an answering server it may wait about two
// seconds.
IAudioCapture *CreateAudioCapture(DEV_TYPE type)
{
    if (CWASAudioCapture::ServerAnswers(kServerProbeMs))
        return new CWASAudioCapture(type);
    return new CWAVEAudioCapture(type);
}

void DestroyAudioCatpure(IAudioCapture *capture)
{
    delete capture;
}

void SetLogCallback(LogCallback cb)
{
    SetLogCallbackImpl(cb);
}

} // namespace MediaFileRecorder

using namespace MediaFileRecorder;

extern "C" {

IDeskRec *MR_CreateDeskRec()
{
    return CreateDeskRec();
}

void MR_DestroyDeskRec(IDeskRec *rec)
{
    DestroyDeskRec(rec);
}

void MR_SetLogCallBack(LogCallback cb)
{
    SetLogCallback(cb);
}

// A null handle gives -1 here and in the wrappers below. For start and resume that stays distinct
// from their own results, which are zero or positive.
int MR_SetRecordInfo(IDeskRec *rec, const RecordInfo *info)
{
    return rec ? rec->SetRecordInfo(info) : -1;
}

int MR_StartRecord(IDeskRec *rec)
{
    return rec ? rec->StartRecord() : -1;
}

int MR_SuspendRecord(IDeskRec *rec)
{
    return rec ? rec->SuspendRecord() : -1;
}

int MR_ResumeRecord(IDeskRec *rec)
{
    return rec ? rec->ResumeRecord() : -1;
}

int MR_StopRecord(IDeskRec *rec)
{
    return rec ? rec->StopRecord() : -1;
}

int MR_Add(int a, int b)
{
    return a + b;
}
}
