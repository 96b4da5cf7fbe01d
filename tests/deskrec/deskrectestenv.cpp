/*
 * Supplies what the recorder tests run against and measure with. DisplayServer starts an Xvfb and
 * points DISPLAY at it, so it has to run before ColourWindow, which connects through that
 * variable. Log collects the library's messages behind one mutex. Probe reads a finished file's
 * properties through ffprobe, while Decode turns it into timestamps, images and mono sound that
 * ToneAmplitude and ColourNear can then judge.
 */
#include "deskrectestenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pulse/pulseaudio.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace DeskRecTest {

// ----------------------------------------------------------------------------- DisplayServer

bool DisplayServer::start(int width, int height, const QStringList &extraArgs)
{
    // Xvfb picks a free display itself and writes its number and a newline into this pipe, so no
    // number has to be guessed.
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const QString screen = QStringLiteral("%1x%2x24").arg(width).arg(height);
    const bool started = m_process.start(QStringList{"Xvfb", "-displayfd", QString::number(fds[1]),
                                                     "-screen", "0", screen, "-nolisten", "tcp",
                                                     "-br", "-noreset"}
                                             + extraArgs,
                                         {}, fds[1]);
    // With our copy of the write end closed, read() reports end of file if the server dies, rather
    // than leaving the loop to wait out its 15 seconds.
    close(fds[1]);
    QByteArray number;
    if (started) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 15000 && !number.endsWith('\n')) {
            pollfd p{fds[0], POLLIN, 0};
            // The short poll brings control back to the deadline check at least every 100 ms while
            // nothing arrives.
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (read(fds[0], &c, 1) != 1)
                break;
            number.append(c);
        }
    }
    close(fds[0]);
    number = number.trimmed();
    // Reached when the process did not start, ended early or stayed silent. DISPLAY has not been
    // touched yet, so there is nothing to restore.
    if (number.isEmpty()) {
        m_process.stop();
        return false;
    }
    // Frame counts are measured against it: on a busy machine it must not starve (best effort,
    // refused without the right).
    setpriority(PRIO_PROCESS, id_t(m_process.pid()), -10);
    // The bytes "7\n" are trimmed to "7" and give ":7".
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    m_previousDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", m_display.toLatin1());
    return true;
}

void DisplayServer::stop()
{
    // The name is set only by a successful start, so stopping without one, or twice, does nothing.
    if (m_display.isEmpty())
        return;
    m_process.stop();
    // An empty saved value counts as not set, so the variable is removed rather than left empty.
    if (m_previousDisplay.isEmpty())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", m_previousDisplay);
    m_display.clear();
}

// ------------------------------------------------------------------------------ ColourWindow

struct ColourWindow::Private
{
    xcb_connection_t *conn = nullptr;
    xcb_window_t window = 0;

    // Waits for a round trip. The server handles one connection's requests in order, so once this
    // reply arrives the earlier ones have been processed. The reply is allocated by xcb and must
    // be freed.
    void sync()
    {
        free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    }
};

ColourWindow::ColourWindow() : d(new Private) {}

ColourWindow::~ColourWindow()
{
    if (d->conn)
        xcb_disconnect(d->conn);
}

bool ColourWindow::show(int x, int y, int width, int height, QRgb colour)
{
    // A null name means the display in DISPLAY. xcb_connect returns an object even on failure, so
    // the error is asked for separately and the destructor still disconnects it.
    d->conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(d->conn))
        return false;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(d->conn)).data;
    d->window = xcb_generate_id(d->conn);
    // Values must follow the order of the mask bits: background pixel first, then
    // override-redirect. The mask drops alpha, so 0xFFFF0000 becomes 0xFF0000.
    const uint32_t values[] = {colour & 0xFFFFFF, 1};
    xcb_create_window(d->conn, XCB_COPY_FROM_PARENT, d->window, screen->root, int16_t(x),
                      int16_t(y), uint16_t(width), uint16_t(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(d->conn, d->window);
    d->sync();
    return true;
}

void ColourWindow::setColour(QRgb colour)
{
    const uint32_t value = colour & 0xFFFFFF;
    xcb_change_window_attributes(d->conn, d->window, XCB_CW_BACK_PIXEL, &value);
    // A new background pixel does not repaint what is already shown. Clearing does, and a width
    // and height of 0 reach to the window's far edges.
    xcb_clear_area(d->conn, 0, d->window, 0, 0, 0, 0);
    d->sync();
}

// -------------------------------------------------------------------------------------- Log

namespace {
std::mutex g_logMutex;
QStringList g_logLines;

void LogCallback(MediaFileRecorder::SDK_LOG_LEVEL level, const wchar_t *message)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    // The level goes in front as a number, so a search text can include it, as in "2 some
    // message".
    g_logLines << QString::number(int(level)) + QLatin1Char(' ') + QString::fromWCharArray(message);
}
} // namespace

void Log::install()
{
    MediaFileRecorder::SetLogCallback(&LogCallback);
}

void Log::clear()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logLines.clear();
}

QStringList Log::lines()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    // Returns a copy made under the lock, so callers can walk it while other threads go on
    // logging.
    return g_logLines;
}

bool Log::contains(const QString &text)
{
    // Takes no lock here: count() locks the same mutex, which is not recursive, so locking twice
    // would deadlock.
    return count(text) > 0;
}

int Log::count(const QString &text)
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    int n = 0;
    // Counts matching lines, not matches: a line holding the text twice adds 1.
    for (const QString &line : g_logLines)
        n += line.contains(text) ? 1 : 0;
    return n;
}

// ------------------------------------------------------------------------------ Probe/Decode

bool Probe(const QString &path, ProbeResult *result, QString *error)
{
    QProcess process;
    process.start("ffprobe", {"-v", "error", "-count_frames", "-show_streams", "-show_format",
                              "-of", "json", path});
    // Counting frames makes ffprobe decode the whole file, hence the long limit. A program that
    // cannot be started ends up here too.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        *error = QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    const QJsonObject root = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    *result = ProbeResult();
    result->format = root.value("format").toObject();
    for (const QJsonValue &v : root.value("streams").toArray()) {
        const QJsonObject s = v.toObject();
        if (s.value("codec_type").toString() == "video") {
            // With several streams of a kind the last one is kept; the counters tell the caller
            // that there were more.
            result->video = s;
            ++result->videoStreams;
        } else if (s.value("codec_type").toString() == "audio") {
            result->audio = s;
            ++result->audioStreams;
        }
    }
    return true;
}

// Reads packets in file order, sends each to its stream's decoder and collects the frames at once.
// Returns false only if the file cannot be opened; streams without a usable decoder are skipped.
// Results are appended, so pass a fresh DecodedMedia.
bool Decode(const QString &path, DecodedMedia *media,
            const std::function<void(double, const QImage &)> &onFrame)
{
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.toLocal8Bit().constData(), nullptr, nullptr) < 0)
        return false;
    avformat_find_stream_info(fmt, nullptr);
    AVCodecContext *decoders[16] = {};
    for (unsigned i = 0; i < fmt->nb_streams && i < 16; ++i) {
        const AVCodecParameters *par = fmt->streams[i]->codecpar;
        const AVCodec *codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            continue;
        decoders[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoders[i], par);
        decoders[i]->pkt_timebase = fmt->streams[i]->time_base;
        // Freeing also sets the slot to null, which is what the packet loop and the final flush
        // test for.
        if (avcodec_open2(decoders[i], codec, nullptr) < 0)
            avcodec_free_context(&decoders[i]);
    }
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    SwsContext *sws = nullptr;
    bool firstSound = true;
    // Takes out all frames the decoder has ready; one packet may yield none or several. Used after
    // each accepted packet and again for the flush.
    auto drain = [&](unsigned index) {
        AVCodecContext *dec = decoders[index];
        const double tb = av_q2d(fmt->streams[index]->time_base);
        while (avcodec_receive_frame(dec, frame) == 0) {
            const int64_t ts = frame->best_effort_timestamp;
            // Timestamps count in stream ticks: with a time base of 1/15000, 1000 ticks are about
            // 0.067 s. A frame without one is put at 0.
            const double pts = ts == AV_NOPTS_VALUE ? 0 : double(ts) * tb;
            if (dec->codec_type == AVMEDIA_TYPE_VIDEO) {
                media->videoPts.push_back(pts);
                if (onFrame) {
                    QImage image(frame->width, frame->height, QImage::Format_RGB32);
                    // Reuses the scaler while size and format stay the same and replaces it when
                    // they change. BGRA bytes are how Format_RGB32 lies in memory on a
                    // little-endian machine.
                    sws = sws_getCachedContext(sws, frame->width, frame->height,
                                               AVPixelFormat(frame->format), frame->width,
                                               frame->height, AV_PIX_FMT_BGRA, SWS_BICUBIC,
                                               nullptr, nullptr, nullptr);
                    uint8_t *dst[4] = {image.bits(), nullptr, nullptr, nullptr};
                    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
                    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
                    onFrame(pts, image);
                }
            } else if (dec->codec_type == AVMEDIA_TYPE_AUDIO
                       && frame->format == AV_SAMPLE_FMT_FLTP) {
                // The first sound frame fixes the start, rate and channel count. Later samples are
                // simply appended, so a gap in the timestamps does not appear in the sound.
                if (firstSound) {
                    media->soundStart = pts;
                    media->soundRate = frame->sample_rate;
                    media->soundChannels = frame->ch_layout.nb_channels;
                    firstSound = false;
                }
                const int channels = frame->ch_layout.nb_channels;
                for (int s = 0; s < frame->nb_samples; ++s) {
                    float sum = 0;
                    // Planar float keeps each channel in its own array. The mix is the average, so
                    // 0.5 and 0.3 give 0.4, while opposite signals cancel out.
                    for (int c = 0; c < channels; ++c)
                        sum += reinterpret_cast<const float *>(frame->extended_data[c])[s];
                    media->sound.push_back(sum / float(channels));
                }
            }
        }
    };
    while (av_read_frame(fmt, packet) >= 0) {
        const unsigned index = unsigned(packet->stream_index);
        if (index < 16 && decoders[index]) {
            // Noted before decoding, so the packet times are kept even if the decoder rejects the
            // packet.
            if (packet->pts != AV_NOPTS_VALUE) {
                const double pts = double(packet->pts) * av_q2d(fmt->streams[index]->time_base);
                if (decoders[index]->codec_type == AVMEDIA_TYPE_VIDEO)
                    media->videoPacketPts.push_back(pts);
                else if (decoders[index]->codec_type == AVMEDIA_TYPE_AUDIO)
                    media->audioPacketPts.push_back(pts);
            }
            if (avcodec_send_packet(decoders[index], packet) == 0)
                drain(index);
        }
        // Each read hands over a reference to the packet's data, which has to be dropped before
        // the packet is reused.
        av_packet_unref(packet);
    }
    for (unsigned i = 0; i < fmt->nb_streams && i < 16; ++i) {
        if (decoders[i]) {
            // A null packet tells the decoder that the input has ended, so it gives out the frames
            // it still holds back. Without it the last frames could be lost. The scaler is freed
            // only afterwards, as these frames may need it.
            avcodec_send_packet(decoders[i], nullptr);
            drain(i);
            avcodec_free_context(&decoders[i]);
        }
    }
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&fmt);
    return true;
}

// Goertzel's algorithm: a two-term recurrence that measures one frequency without a full
// transform. The result is exact for a sine over whole periods and approximate otherwise.
double ToneAmplitude(const std::vector<float> &samples, size_t from, size_t count, double hz,
                     int rate)
{
    if (from >= samples.size() || count == 0 || rate <= 0)
        return 0;
    // Cuts the range at the end of the samples: 100 samples, from 90 and count 48 leave 10. The
    // check above keeps the subtraction from wrapping.
    count = std::min(count, samples.size() - from);
    const double w = 2 * M_PI * hz / rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < count; ++i) {
        const double s0 = samples[from + i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // Rounding can push the power just below zero, which sqrt would turn into NaN. For 48 samples
    // of a 1000 Hz sine of amplitude 0.5 at 48000 Hz, the root is 48 * 0.5 / 2 = 12, and 2 * 12 /
    // 48 gives 0.5 back.
    return 2 * std::sqrt(std::max(power, 0.0)) / double(count);
}

// Each channel must be within the tolerance by itself, bounds included: with 5, red 200 matches
// 205 but not 206. Alpha is ignored.
bool ColourNear(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

MediaFileRecorder::RecordInfo MakeRecordInfo(const QString &file)
{
    MediaFileRecorder::RecordInfo info;
    memset(&info, 0, sizeof info);
    const QByteArray name = file.toLocal8Bit();
    // Copies at most 1023 bytes without a terminator; the zeros from memset end the name.
    memcpy(info.file_name, name.constData(), size_t(std::min<int>(name.size(), 1023)));
    info.record_video = true;
    info.record_mic = true;
    info.record_speaker = true;
    // The region is 1380 - 100 = 1280 by 770 - 50 = 720, equal to the output size, so a pixel in
    // the file matches one on the screen, offset by (100, 50).
    info.left = 100;
    info.right = 1380;
    info.top = 50;
    info.bottom = 770;
    info.dst_width = 1280;
    info.dst_height = 720;
    info.frame_rate = 15;
    info.quality = 2;
    return info;
}

} // namespace DeskRecTest
