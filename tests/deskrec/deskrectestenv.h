#pragma once
// What the recorder tests need around them: their own X server and sound server (stopped by
// pid), the library's log lines, and readers for the files it writes.

#include "deskrec/deskrec.h"
#include "tests/support/soundserver.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <sys/types.h>
#include <vector>

namespace DeskRecTest {

using OV::Test::ChildProcess;
using OV::Test::SoundServer;

// Xvfb on a free display (-displayfd), 1920 x 1080 x 24, black root; DISPLAY points at it
// while it runs.
class DisplayServer
{
public:
    bool start(int width = 1920, int height = 1080, const QStringList &extraArgs = {});
    void stop();
    QString display() const { return m_display; }
    ChildProcess &process() { return m_process; }

private:
    ChildProcess m_process;
    QString m_display;
    QByteArray m_previousDisplay;
};

// A window of one colour on the display, without a window manager so it stays where put.
class ColourWindow
{
public:
    ColourWindow();
    ~ColourWindow();
    bool show(int x, int y, int width, int height, QRgb colour);
    void setColour(QRgb colour);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The library's log lines, from every thread.
class Log
{
public:
    static void install();
    static void clear();
    static QStringList lines();
    static bool contains(const QString &text);
    static int count(const QString &text);
};

struct ProbeResult
{
    QJsonObject video;  // ffprobe's stream object
    QJsonObject audio;
    QJsonObject format;
    int videoStreams = 0;
    int audioStreams = 0;
};
// ffprobe -show_streams -show_format -count_frames.
bool Probe(const QString &path, ProbeResult *result, QString *error);

// Decodes every video frame (RGB) and the sound (mono mix at the file's rate).
struct DecodedMedia
{
    std::vector<double> videoPts;     // seconds, decode order as presented
    std::vector<double> videoPacketPts; // seconds, packet order
    std::vector<double> audioPacketPts; // seconds, packet order
    std::vector<float> sound;         // mono, starting at soundStart
    double soundStart = 0;
    int soundRate = 0;
    int soundChannels = 0;
};
bool Decode(const QString &path, DecodedMedia *media,
            const std::function<void(double pts, const QImage &frame)> &onFrame = {});

// Amplitude of one frequency in samples[from, from + count) (a sine of amplitude A gives ~A).
double ToneAmplitude(const std::vector<float> &samples, size_t from, size_t count, double hz,
                     int rate);

bool ColourNear(QRgb a, QRgb b, int tolerance);

MediaFileRecorder::RecordInfo MakeRecordInfo(const QString &file);

} // namespace DeskRecTest
