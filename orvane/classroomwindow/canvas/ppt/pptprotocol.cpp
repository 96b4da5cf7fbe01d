/*
 * Turns the page's JSON messages into PPTPageMessage values, builds the scripts sent to the page,
 * and works out moves, layout, queue merges and sender rights. The functions keep no state;
 * callers pass in what they know. Unusable single fields become zero, false or empty, while a
 * message unusable as a whole yields no value and an error code.
 */
#include "orvane/classroomwindow/canvas/ppt/pptprotocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>

#include <cmath>
#include <limits>

namespace OV {

namespace {

int readInt(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // Only JSON numbers count: the string "3" gives 0, and so does a number outside the int range,
    // which would be undefined to cast. Fractions are cut, so 3.9 gives 3.
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(d);
}

bool readBool(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toBool(false); }

double readDouble(const QJsonObject &o, const char *key)
{
    const double d = o.value(QLatin1String(key)).toDouble(0.0);
    return std::isfinite(d) ? d : 0.0;
}

QString readString(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)).toString(); }

std::optional<PPTPageMessage> fail(PPTPageMessageError *error, PPTPageMessageError why)
{
    if (error)
        *error = why;
    return std::nullopt;
}

} // namespace

std::optional<PPTPageMessage> parsePPTPageMessage(const QString &text, PPTPageMessageError *error)
{
    if (error)
        *error = PPTPageMessageError::None;
    const QByteArray utf8 = text.toUtf8();
    // The limit is in UTF-8 bytes, not characters, and is checked before the JSON parser sees the
    // text.
    if (utf8.size() > kMaxPPTPageMessageBytes)
        return fail(error, PPTPageMessageError::TooLarge);
    const QJsonDocument doc = QJsonDocument::fromJson(utf8);
    if (!doc.isObject())
        return fail(error, PPTPageMessageError::NotAnObject);
    const QJsonObject o = doc.object();
    const QJsonValue typeValue = o.value(QLatin1String("type"));
    // Checked apart from readInt, which turns a missing type into 0 and would make it look like an
    // unknown type.
    if (!typeValue.isDouble())
        return fail(error, PPTPageMessageError::NoType);
    const int type = readInt(o, "type");
    if (type < 1 || type > 15)
        return fail(error, PPTPageMessageError::UnknownType);

    PPTPageMessage m;
    m.type = static_cast<PPTPageMessageType>(type);
    switch (m.type) {
    case PPTPageMessageType::InitInfo:
        m.init.total_slides = readInt(o, "total_slides");
        m.init.total_time = readInt(o, "total_time");
        m.init.width = readInt(o, "width");
        m.init.height = readInt(o, "height");
        m.init.event_trigger = readBool(o, "event_trigger");
        m.init.version = readInt(o, "version");
        break;
    case PPTPageMessageType::SlideChange:
        m.slide = readInt(o, "slide");
        break;
    case PPTPageMessageType::NextAnim:
    case PPTPageMessageType::PrevAnim:
        m.step = readInt(o, "step");
        break;
    case PPTPageMessageType::SlideEnd:
        m.slide = readInt(o, "slide");
        m.presEnd = readInt(o, "pres_end");
        break;
    case PPTPageMessageType::MediaState:
        m.id = readString(o, "id");
        m.isPlay = readBool(o, "is_play");
        m.posSeconds = readDouble(o, "pos");
        break;
    case PPTPageMessageType::TriggerEvent:
        m.triggerId = readInt(o, "id");
        break;
    case PPTPageMessageType::ProgressInfo:
        m.slide = readInt(o, "slide");
        m.step = readInt(o, "step");
        m.reportProgress = readBool(o, "report_progress");
        break;
    case PPTPageMessageType::H5TriggerEvent:
        m.xpath = readString(o, "xpath");
        if (m.xpath.toUtf8().size() > kMaxPPTXPathBytes)
            return fail(error, PPTPageMessageError::XPathTooLong);
        break;
    // The remaining types from 1 to 15 carry no fields that are read here; the type itself is the
    // message.
    default:
        break;
    }
    return m;
}

int readPPTClickCount(const QVariant &answer)
{
    const int type = answer.userType();
    if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt
        || type == QMetaType::ULongLong) {
        // The script's answer may arrive as an integer or as a double. Both paths accept whole
        // numbers from 0 to the int maximum: 4 and 4.0 give 4, while -1, 4.5 or a text give 0.
        const qlonglong v = answer.toLongLong();
        return v >= 0 && v <= std::numeric_limits<int>::max() ? static_cast<int>(v) : 0;
    }
    if (type == QMetaType::Double) {
        const double d = answer.toDouble();
        if (!std::isfinite(d) || d != std::floor(d) || d < 0 || d > std::numeric_limits<int>::max())
            return 0;
        return static_cast<int>(d);
    }
    return 0;
}

QString pptScriptLiteral(const QString &text)
{
    // QJsonDocument takes only an array or object at the top, so the text is wrapped in an array
    // to get JSON's quoting and escaping, and the brackets are cut off again.
    QString json = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    json = json.mid(1, json.size() - 2); // the one string of the array
    QString out;
    out.reserve(json.size() + 8);
    for (const QChar c : qAsConst(json)) {
        switch (c.unicode()) {
        // These characters can only stand inside the quotes, so an escape keeps the value the
        // same. It prevents a closing script tag from forming, and older JavaScript rejects a raw
        // U+2028 or U+2029 in a string.
        case '<': out += QLatin1String("\\u003c"); break;
        case '>': out += QLatin1String("\\u003e"); break;
        case '/': out += QLatin1String("\\/"); break;
        case 0x2028: out += QLatin1String("\\u2028"); break;
        case 0x2029: out += QLatin1String("\\u2029"); break;
        default: out += c;
        }
    }
    return out;
}

QString pptGotoStepScript(int slide, int step)
{
    // The page function takes the step before the slide: slide 3, step 2 becomes
    // window.GotoStep(2, 3, 1).
    return QStringLiteral("window.GotoStep(%1, %2, %3)").arg(step).arg(slide).arg(1);
}

QString pptNextScript() { return QStringLiteral("Presentation.Next()"); }
QString pptPrevScript() { return QStringLiteral("Presentation.Prev()"); }
QString pptClickCountScript(int slide) { return QStringLiteral("Presentation.ClickCount(%1)").arg(slide); }

QString pptActiveClickScript(const QString &xpath)
{
    return QStringLiteral("activeClick(%1)").arg(pptScriptLiteral(xpath));
}

QString pptRunTriggerScript(int triggerId) { return QStringLiteral("Presentation.RunTrigger(%1)").arg(triggerId); }

QString pptSetMediaStateScript(const QString &elementId, bool play, double positionMs)
{
    // The page counts in seconds, so 2500 ms is sent as 2.5.
    return QStringLiteral("window.SetMediaState(%1, %2, %3)")
        .arg(pptScriptLiteral(elementId))
        .arg(play ? 1 : 0)
        .arg(QString::number(positionMs / 1000.0, 'g', 6));
}

PPTMove choosePPTMove(const PPTMoveState &state, int slide, int step)
{
    if (state.playing || state.version >= 1)
        return PPTMove::Jump;
    const int cs = state.slide;
    const int cst = state.step;
    // A negative count means the number of steps is not known, and then crossing a slide border is
    // a jump. With 2 steps on slide 3, going from (3, 2) to (4, 0) is Next; with 4 steps on slide
    // 2, going from (3, 0) to (2, 4) is Prev.
    const int here = state.stepCountOf(cs);
    const int before = state.stepCountOf(cs - 1);
    if ((slide == cs && step == cst + 1) || (slide == cs + 1 && step == 0 && here >= 0 && cst == here))
        return PPTMove::Next;
    if ((slide == cs && step == cst - 1) || (slide == cs - 1 && cst == 0 && before >= 0 && step == before))
        return PPTMove::Prev;
    return PPTMove::Jump;
}

QPoint pptStepBackTarget(const PPTMoveState &state)
{
    if (state.step > 0)
        return QPoint(state.slide, state.step - 1);
    // From the start of a slide, back means the last step of the slide before, or its step 0 if
    // the count is not known.
    const int before = state.stepCountOf(state.slide - 1);
    return QPoint(state.slide - 1, before >= 0 ? before : 0);
}

QRect layoutPPTPage(const QSize &frame, const QSize &page)
{
    // Fits the page into the frame with its proportions kept, in 64 bits so the products cannot
    // overflow. A page without a size counts as 16 by 9.
    qint64 w = page.width();
    qint64 h = page.height();
    if (w <= 0 || h <= 0) {
        w = 16;
        h = 9;
    }
    const qint64 W = qMax(0, frame.width());
    const qint64 H = qMax(0, frame.height());
    // A is the width the page needs at full height, B the height it needs at full width. In a 1000
    // by 1000 frame, 16 by 9 gives A = 1777, too wide, so B = 562 is used with 219 above.
    const qint64 A = w * H / h;
    const qint64 B = h * W / w;
    if (A > W)
        return QRect(0, static_cast<int>((H - B) / 2), static_cast<int>(W), static_cast<int>(B));
    if (B > H)
        return QRect(static_cast<int>((W - A) / 2), 0, static_cast<int>(A), static_cast<int>(H));
    return QRect(0, 0, static_cast<int>(A), static_cast<int>(B));
}

PPTH5QueueMerge mergePPTH5Queue(const QVector<QString> &fired, const QVector<QString> &incoming)
{
    PPTH5QueueMerge result;
    const bool prefixDiffers = [&] {
        const int n = qMin(fired.size(), incoming.size());
        for (int i = 0; i < n; ++i) {
            if (fired.at(i) != incoming.at(i))
                return true;
        }
        return false;
    }();
    // Fired triggers cannot be taken back singly, so anything but a pure extension means a rebuild
    // that runs the whole incoming queue. Fired [a, b] with incoming [a, b, c] runs only [c]; with
    // incoming [a] it rebuilds and runs [a]; equal queues run nothing.
    if (fired.size() > incoming.size() || prefixDiffers) {
        result.rebuild = true;
        result.run = incoming;
        return result;
    }
    result.run = incoming.mid(fired.size());
    return result;
}

bool pptControlSenderAllowed(int cmdType, int triggerFlag, uint identity, uint state)
{
    constexpr uint kTeacher = 9;
    constexpr uint kAssistant = 12;
    constexpr uint kStudent = 6;
    constexpr uint kBoardRight = 16;
    const bool staff = identity == kTeacher || identity == kAssistant;
    // A student needs the board bit, whatever other bits are set: state 17 passes, state 1 does
    // not.
    const bool authorisedStudent = identity == kStudent && (state & kBoardRight);
    switch (cmdType) {
    case 30:
        // Any media bit makes it a media state.
        if (triggerFlag & 3)
            return identity == kTeacher;
        return staff || authorisedStudent;
    case 31:
    case 32:
        return staff || authorisedStudent;
    default:
        return false;
    }
}

} // namespace OV
