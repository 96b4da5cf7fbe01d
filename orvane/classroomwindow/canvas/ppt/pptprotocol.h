#pragma once

// The presentation page's protocol, apart from any web engine: the page's messages read into
// values, the program's scripts written with their arguments as script literals, and the
// rules the PPT window applies to them (which move reaches a wanted position, where the page
// sits in its frame, how a peer's list of HTML triggers merges with the fired one).

#include <QMetaType>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QVector>

#include <optional>

namespace OV {

struct PPTInitInfo
{
    int total_slides = 0;
    int width = 0;
    int height = 0;
    int total_time = 0;
    bool event_trigger = false;
    int version = 0;

    bool operator==(const PPTInitInfo &o) const
    {
        return total_slides == o.total_slides && width == o.width && height == o.height
            && total_time == o.total_time && event_trigger == o.event_trigger && version == o.version;
    }
};

struct PPTProgressInfo
{
    int slide = -1;
    int step = -1;
    bool report_progress = false;
};

enum class PPTPageMessageType {
    InitInfo = 1,
    LoadingStart = 2,
    LoadingEnd = 3,
    SlideChange = 4,
    NextAnim = 5,
    PrevAnim = 6,
    ProgressChange = 7,
    PlayingStart = 8,
    PlayingEnd = 9,
    SlideEnd = 10,
    SlideOutlineLoad = 11,
    MediaState = 12,
    TriggerEvent = 13,
    ProgressInfo = 14,
    H5TriggerEvent = 15,
};

// One page message with the fields of its type; the others keep their defaults.
struct PPTPageMessage
{
    PPTPageMessageType type = PPTPageMessageType::LoadingStart;
    PPTInitInfo init;
    int slide = 0;
    int step = 0;
    bool reportProgress = false;
    int presEnd = 0;
    QString id;
    bool isPlay = false;
    double posSeconds = 0.0;
    int triggerId = 0;
    QString xpath;
};

// Anything larger is no page message of ours.
constexpr int kMaxPPTPageMessageBytes = 64 * 1024;
constexpr int kMaxPPTXPathBytes = 4 * 1024;
constexpr int kMaxPPTH5Queue = 1000;

enum class PPTPageMessageError { None, TooLarge, NotAnObject, NoType, UnknownType, XPathTooLong };

// Empty (and *error set) for a text that is too large, no JSON object, has no numeric
// "type" or one not listed, or an xpath that is too long. Missing fields read 0, false, "".
std::optional<PPTPageMessage> parsePPTPageMessage(const QString &text, PPTPageMessageError *error = nullptr);

// The page's answer to ClickCount: a whole number, anything else 0.
int readPPTClickCount(const QVariant &answer);

// --- scripts run in the page ---
// Peers' strings enter as JSON string literals that are also safe inside an HTML script
// element, so nothing they hold can end the literal or the statement.
QString pptScriptLiteral(const QString &text);
QString pptGotoStepScript(int slide, int step);
QString pptNextScript();
QString pptPrevScript();
QString pptClickCountScript(int slide);
QString pptActiveClickScript(const QString &xpath);
QString pptRunTriggerScript(int triggerId);
QString pptSetMediaStateScript(const QString &elementId, bool play, double positionMs);

// --- the window's rules ---
enum class PPTMove { Next, Prev, Jump };

struct PPTMoveState
{
    int version = 0;
    bool playing = false;
    int slide = -1;
    int step = -1;
    // Entry n - 1: the last step index of slide n, as the page answered.
    QVector<int> stepCounts;

    // -1 when the page has not answered for that slide (yet).
    int stepCountOf(int slide) const
    {
        return slide >= 1 && slide <= stepCounts.size() ? stepCounts.at(slide - 1) : -1;
    }
};

// The script that takes the page from the state's position to (slide, step).
PPTMove choosePPTMove(const PPTMoveState &state, int slide, int step);

// One step back from the state's position; from step 0 the previous slide's last step, or
// its step 0 while the page has not told that slide's step count.
QPoint pptStepBackTarget(const PPTMoveState &state); // x: slide, y: step

// The page's place in a frame, keeping its aspect ratio (16:9 when it told no size).
QRect layoutPPTPage(const QSize &frame, const QSize &page);

// A peer's full list of fired HTML triggers against this page's list.
struct PPTH5QueueMerge
{
    bool rebuild = false;
    // Rebuild: the whole incoming list; otherwise the xpaths to append and run.
    QVector<QString> run;
};
PPTH5QueueMerge mergePPTH5Queue(const QVector<QString> &fired, const QVector<QString> &incoming);

// Who may send the presentation's control messages, by the room's identity and state of the
// sender (never the message's own word): media (type 30 with a media flag) only the teacher;
// page triggers and HTML triggers the teacher, an assistant or a student with board rights.
bool pptControlSenderAllowed(int cmdType, int triggerFlag, uint identity, uint state);

} // namespace OV

Q_DECLARE_METATYPE(OV::PPTInitInfo)
Q_DECLARE_METATYPE(OV::PPTProgressInfo)
