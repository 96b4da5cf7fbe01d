/*
 * Runs one recording by joining three captures to a file writer. The captures call back into this
 * object, and the callbacks pass data on to the writer only in state 1 (recording); state 0 is
 * idle and 2 is suspended. SetRecordInfo comes first, StartRecord checks the settings and starts
 * captures before the writer, and Suspend, Resume and Stop move between the states. The running
 * flags remember which captures really started, so that only those are stopped.
 */
#include "deskrec/deskrecimpl.h"

#include "deskrec/capture/log.h"
#include "deskrec/recordlimits.h"

#include <cstring>

namespace MediaFileRecorder {

namespace {
// Each failure has its own bit, so one return value can report several. A start that returns 24
// lost both sound sources but is recording; 32 or 64 in the result means nothing is being
// recorded. The values 1 and 2 stay free for StartRecord's state and parameter errors.
constexpr int kBitScreen = 4;
constexpr int kBitMic = 8;
constexpr int kBitSpeaker = 16;
constexpr int kBitWriterInit = 32;
constexpr int kBitWriterStart = 64;

// Rounds down to a multiple of 4 with a floor of 4: 1079 becomes 1076, while 3, 0 and negative
// sizes become 4.
int RoundedDstSize(int size)
{
    return size < 4 ? 4 : size / 4 * 4;
}
} // namespace

// A null capture is accepted here and later counts as one that failed to start. The writer is used
// without a null test, so it must be given.
CDeskRec::CDeskRec(IMediaFileRecorder *writer, IScreenGrabber *grabber, IAudioCapture *mic,
                   IAudioCapture *speaker)
    : m_writer(writer), m_grabber(grabber), m_mic(mic), m_speaker(speaker)
{
    if (m_grabber)
        m_grabber->AddDataCb(this);
    if (m_mic)
        m_mic->AddDataCb(this);
    if (m_speaker)
        m_speaker->AddDataCb(this);
}

// A recording still open is stopped first so that its file gets closed. The callbacks are removed
// before the writer is deleted, because they forward to it.
CDeskRec::~CDeskRec()
{
    if (m_state != 0)
        StopRecord();
    if (m_grabber)
        m_grabber->RemoveDataCb(this);
    if (m_mic)
        m_mic->RemoveDataCb(this);
    if (m_speaker)
        m_speaker->RemoveDataCb(this);
    delete m_writer;
    delete m_grabber;
    delete m_mic;
    delete m_speaker;
}

// Copies the whole record and checks none of its values; StartRecord does that. It is refused
// outside state 0 because a resume starts the captures from the same record.
int CDeskRec::SetRecordInfo(const RecordInfo *info)
{
    if (m_state != 0) {
        WriteLog(LOG_ERROR, "SetRecordInfo: State not right,state: %d", m_state.load());
        return -1;
    }
    if (!info)
        return -1;
    memcpy(&m_info, info, sizeof m_info);
    return 0;
}

// Tries each wanted source even when an earlier one failed, and returns the bits of the failures.
// A source that was not asked for sets no bit: with mic and video wanted and only the mic failing,
// the result is 8.
int CDeskRec::StartCaptures()
{
    int bits = 0;
    if (m_info.record_mic) {
        m_micRunning = m_mic && m_mic->Start() == 0;
        if (!m_micRunning) {
            WriteLog(LOG_ERROR, "Start mic capture failed");
            bits |= kBitMic;
        }
    }
    if (m_info.record_speaker) {
        m_speakerRunning = m_speaker && m_speaker->Start() == 0;
        if (!m_speakerRunning) {
            WriteLog(LOG_ERROR, "Start speaker capture failed");
            bits |= kBitSpeaker;
        }
    }
    if (m_info.record_video) {
        const int rect[4] = {m_info.left, m_info.right, m_info.top, m_info.bottom};
        // Rate and rectangle are set before the start, and the first step that fails skips the
        // rest.
        m_screenRunning = m_grabber && m_grabber->SetFrameRate(m_info.frame_rate) == 0
            && m_grabber->SetCaptureRect(rect) == 0 && m_grabber->Start() == 0;
        if (!m_screenRunning) {
            WriteLog(LOG_ERROR, "Start screen capture failed");
            bits |= kBitScreen;
        }
    }
    return bits;
}

// The flags are cleared at the end, so a second call, such as StopRecord after SuspendRecord,
// touches no capture.
void CDeskRec::StopCaptures()
{
    if (m_micRunning)
        m_mic->Stop();
    if (m_speakerRunning)
        m_speaker->Stop();
    if (m_screenRunning)
        m_grabber->Stop();
    m_micRunning = m_speakerRunning = m_screenRunning = false;
}

int CDeskRec::StartRecord()
{
    if (m_state != 0) {
        WriteLog(LOG_ERROR, "StartRecord: State not right, state: %d", m_state.load());
        return 1;
    }
    // The name must end inside its buffer before anything reads it as a string.
    const size_t nameLength = strnlen(m_info.file_name, sizeof m_info.file_name);
    // strnlen gives the full buffer size when there is no terminator. The name must be longer than
    // its extension, so ".mp4" alone is refused, and the comparison is case-sensitive, so "a.MP4"
    // is refused too.
    if (nameLength == sizeof m_info.file_name || nameLength <= 4
        || memcmp(m_info.file_name + nameLength - 4, ".mp4", 4) != 0) {
        // The precision bounds the print, since the name may have no terminator at this point.
        WriteLog(LOG_ERROR, "File name not invalid, file name: %.*s", int(nameLength),
                 m_info.file_name);
        WriteLog(LOG_ERROR, "Parameter invalid");
        return 2;
    }
    if (m_info.record_video) {
        if (m_info.right - m_info.left < 1 || m_info.bottom - m_info.top < 1) {
            WriteLog(LOG_ERROR,
                     "Capture rect not right, left: %d, right: %d, top: %d, bottom: %d",
                     m_info.left, m_info.right, m_info.top, m_info.bottom);
            WriteLog(LOG_ERROR, "Parameter invalid");
            return 2;
        }
        // Rounded in the stored record itself, so the size check, the writer and recordInfo() all
        // see the adjusted size.
        m_info.dst_width = RoundedDstSize(m_info.dst_width);
        m_info.dst_height = RoundedDstSize(m_info.dst_height);
        if (!EncodedSizeAccepted(m_info.dst_width, m_info.dst_height)) {
            WriteLog(LOG_ERROR, "Capture dst size not right, dst width: %d, dst height: %d",
                     m_info.dst_width, m_info.dst_height);
            WriteLog(LOG_ERROR, "Parameter invalid");
            return 2;
        }
        if (!FrameRateAccepted(m_info.frame_rate)) {
            WriteLog(LOG_ERROR, "Capture framerate not right, frame_rate: %d", m_info.frame_rate);
            WriteLog(LOG_ERROR, "Parameter invalid");
            return 2;
        }
    }
    WriteLog(LOG_INFO,
             "Record Info: record video: %d, record mic: %d, record speaker: %d; capture_rect: "
             "left: %d, right: %d, top: %d, bottom: %d; frame_rate: %d;dst width: %d, dst "
             "height: %d; quality: %d; file_name %s",
             m_info.record_video, m_info.record_mic, m_info.record_speaker, m_info.left,
             m_info.right, m_info.top, m_info.bottom, m_info.frame_rate, m_info.dst_width,
             m_info.dst_height, m_info.quality, m_info.file_name);

    const int bits = StartCaptures();
    // A source that did not start gets no stream: an empty track would only confuse players.
    RecordInfo writerInfo = m_info;
    writerInfo.record_mic = m_info.record_mic && m_micRunning;
    writerInfo.record_speaker = m_info.record_speaker && m_speakerRunning;
    writerInfo.record_video = m_info.record_video && m_screenRunning;
    // The writer comes after the captures because its tracks depend on which of them run. Source
    // failures stay in the result: a failed mic plus a failed Init gives 8 | 32 = 40.
    if (m_writer->Init(&writerInfo) != 0) {
        WriteLog(LOG_ERROR, "Init media file recorder failed");
        StopCaptures();
        return bits | kBitWriterInit;
    }
    if (m_writer->Start() != 0) {
        WriteLog(LOG_ERROR, "Start media file recorder failed");
        StopCaptures();
        // Init has already opened the output, so it has to be closed here before another start can
        // succeed.
        m_writer->Close();
        return bits | kBitWriterStart;
    }
    // Set last: whatever the captures delivered while the writer was being prepared has been
    // dropped by the callbacks.
    m_state = 1;
    return bits;
}

int CDeskRec::SuspendRecord()
{
    if (m_state != 1) {
        WriteLog(LOG_ERROR, "SuspendRecord: State not right, state: %d", m_state.load());
        return -1;
    }
    // The state changes before the captures stop, so blocks that arrive during the stop are
    // dropped.
    m_state = 2;
    StopCaptures();
    m_writer->Pause();
    WriteLog(LOG_INFO, "Suspend record!");
    return 0;
}

int CDeskRec::ResumeRecord()
{
    if (m_state != 2) {
        WriteLog(LOG_ERROR, "ResumeRecord: State not right,state: %d", m_state.load());
        return 1;
    }
    // The reverse of SuspendRecord: the state returns to 1 only after captures and writer are
    // started. The bits again name the sources that failed, and the others go on.
    const int bits = StartCaptures();
    m_writer->Start();
    m_state = 1;
    WriteLog(LOG_INFO, "Resume record!");
    return bits;
}

int CDeskRec::StopRecord()
{
    if (m_state == 0) {
        WriteLog(LOG_ERROR, "StopRecord: State not right,state: %d", 0);
        return -1;
    }
    // Reached from recording or suspended. In the second case the captures are already stopped and
    // the writer already paused, and only Close has work left.
    m_state = 0;
    StopCaptures();
    m_writer->Pause();
    m_writer->Close();
    WriteLog(LOG_INFO, "Stop record!");
    return 0;
}

void CDeskRec::OnVideoData(const unsigned char *data, const VideoFormat *format)
{
    if (m_state == 1)
        m_writer->FillVideo(data, format);
}

void CDeskRec::OnAudioData(const unsigned char *data, int samples, DEV_TYPE type,
                           const AudioFormat *format)
{
    // Blocks outside state 1 are dropped, which keeps suspended time out of the file.
    if (m_state != 1)
        return;
    if (type == DEV_MIC)
        m_writer->FillMicAudio(data, samples, format);
    else if (type == DEV_SPEAKER)
        m_writer->FillSpeakerAudio(data, samples, format);
}

} // namespace MediaFileRecorder
