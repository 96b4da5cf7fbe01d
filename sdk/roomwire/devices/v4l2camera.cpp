/*
 * Lists the machine's video4linux2 capture devices and runs one reader thread per started camera.
 * The reader opens the device, copies its stream parameters, then replaces a one-packet slot with
 * each new packet, so a slow consumer skips frames instead of falling behind. newestPicture, on
 * the video thread, empties that slot and decodes outside the lock. One mutex guards the slot and
 * the parameters, while atomics carry the stop request and the lost state between threads.
 */
#include "sdk/roomwire/devices/v4l2camera.h"

#include "sdk/roomwire/devices/devicenames.h"

#include <fcntl.h>
#include <mutex>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

namespace RoomWire {
namespace Devices {

namespace {

// The lookup finds the format only after libavdevice has registered its devices, and camera
// threads may arrive here together, hence the once-flag. Null when FFmpeg was built without this
// input.
const AVInputFormat *v4l2Format()
{
    static std::once_flag registered;
    std::call_once(registered, [] { avdevice_register_all(); });
    return av_find_input_format("video4linux2");
}

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct DictionaryFree {
    void operator()(AVDictionary *d) const { av_dict_free(&d); }
};

} // namespace

std::vector<CameraDevice> listV4l2Cameras()
{
    std::vector<CameraDevice> out;
    const AVInputFormat *format = v4l2Format();
    AVDeviceInfoList *list = nullptr;
    // Failure and an absent format both give an empty list, so callers cannot tell them from a
    // machine without cameras.
    if (!format || avdevice_list_input_sources(format, nullptr, nullptr, &list) < 0 || !list) {
        avdevice_free_list_devices(&list);
        return out;
    }
    std::vector<std::string> labels;
    for (int i = 0; i < list->nb_devices; ++i) {
        const AVDeviceInfo *device = list->devices[i];
        if (!device || !device->device_name)
            continue;
        const std::string described = device->device_description && *device->device_description
            ? device->device_description
            : device->device_name;
        // The labels given so far are passed in, so two identical cameras still get different
        // names.
        CameraDevice camera{device->device_name, uniqueDeviceName(described, labels)};
        labels.push_back(camera.label);
        out.push_back(std::move(camera));
    }
    avdevice_free_list_devices(&list);
    return out;
}

bool cameraAccessible(const std::string &id)
{
    // The answer holds only for this moment, as the descriptor is closed again at once.
    const int fd = ::open(id.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

V4l2Camera::V4l2Camera(std::string id, Log log) : m_id(std::move(id)), m_log(std::move(log)) {}

V4l2Camera::~V4l2Camera()
{
    stop();
}

void V4l2Camera::start()
{
    // A reader that ended by itself is still joinable, so after a loss stop() must run before
    // start() has any effect.
    if (m_reader.joinable())
        return;
    m_stopping = false;
    m_lost = false;
    m_reader = std::thread(&V4l2Camera::readLoop, this);
}

void V4l2Camera::stop()
{
    // Set before the join: the read loop and FFmpeg's interrupt callback both watch it, and
    // without it the join could wait on a silent camera forever.
    m_stopping = true;
    if (m_reader.joinable())
        m_reader.join();
}

int V4l2Camera::interrupted(void *self)
{
    return static_cast<V4l2Camera *>(self)->m_stopping.load() ? 1 : 0;
}

FormatPtr V4l2Camera::openDevice(bool withSize)
{
    AVFormatContext *context = avformat_alloc_context();
    if (!context)
        return nullptr;
    // Installed before the open, so that a stop can break off the open as well as later reads.
    context->interrupt_callback.callback = &V4l2Camera::interrupted;
    context->interrupt_callback.opaque = this;
    AVDictionary *raw = nullptr;
    if (withSize) {
        // What most cameras offer; a camera that cannot is opened as it comes.
        av_dict_set(&raw, "video_size", "640x480", 0);
        av_dict_set(&raw, "framerate", "30", 0);
    }
    std::unique_ptr<AVDictionary, DictionaryFree> options(raw);
    // avformat_open_input frees the dictionary it is given and leaves one with the unused options
    // in its place, so ownership is let go here and taken back after the call.
    AVDictionary *passed = options.release();
    // On failure avformat_open_input frees the context itself.
    const int rc = avformat_open_input(&context, m_id.c_str(), v4l2Format(), &passed);
    options.reset(passed);
    if (rc < 0) {
        m_log(2, "camera " + m_id + " does not open: " + errorText(rc));
        return nullptr;
    }
    return FormatPtr(context);
}

void V4l2Camera::readLoop()
{
    FormatPtr device = openDevice(true);
    // The second try lets the driver choose size and rate; it is skipped when the first failed
    // because of a stop.
    if (!device && !m_stopping)
        device = openDevice(false);
    if (!device || device->nb_streams < 1) {
        if (!m_stopping)
            m_lost = true;
        return;
    }
    {
        // The video thread opens its decoder from this copy and so never touches the format
        // context, which belongs to this thread.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stream.reset(avcodec_parameters_alloc());
        if (!m_stream || avcodec_parameters_copy(m_stream.get(), device->streams[0]->codecpar) < 0) {
            m_lost = true;
            return;
        }
    }
    m_log(1, "camera " + m_id + " opened");
    PacketPtr packet(av_packet_alloc());
    while (packet && !m_stopping) {
        const int rc = av_read_frame(device.get(), packet.get());
        if (rc == AVERROR(EAGAIN)) {
            usleep(2000);
            continue;
        }
        if (rc < 0) {
            if (!m_stopping) {
                m_log(3, "camera " + m_id + " stopped answering: " + errorText(rc));
                m_lost = true;
            }
            break;
        }
        // Allocated before taking the lock, which is then held just for the pointer swap.
        PacketPtr next(av_packet_alloc());
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_newest = std::move(packet);
        }
        packet = std::move(next);
    }
}

const AVFrame *V4l2Camera::newestPicture()
{
    PacketPtr packet;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Moving the packet out leaves the slot empty, so a second call before the next packet
        // returns the same picture without decoding.
        packet = std::move(m_newest);
        // The decoder is opened once, on the first packet, under the lock because the reader
        // writes m_stream.
        if (packet && !m_decoder.isOpen() && m_stream && !m_decoder.open(*m_stream)) {
            m_log(3, "camera " + m_id + ": its picture format cannot be decoded");
            m_lost = true;
            return nullptr;
        }
    }
    if (packet) {
        // A packet that yields no picture leaves the previous one showing.
        if (const AVFrame *picture = m_decoder.decode(*packet))
            m_picture = picture;
    }
    return m_picture;
}

} // namespace Devices
} // namespace RoomWire
