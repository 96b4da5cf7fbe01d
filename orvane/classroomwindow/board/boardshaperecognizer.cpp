/*
 * Turns a drawn path into a shape code and vertices by asking a recognizer from a library loaded
 * at run time. The first ShapeRecognizer creates the shared plug-in object and the last one
 * deletes it, with g_clients keeping the count without a lock. recognize() samples the path, sends
 * the points relative to its bounding box, checks the answer and shifts the vertices back. Clients
 * hold weak references, so the plug-in object decides when the recognizer ends.
 */
#include "orvane/classroomwindow/board/boardshaperecognizer.h"

#include "recognizer/irecognizer.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cmath>

namespace OV {

namespace {

Q_LOGGING_CATEGORY(lcRecognizer, "ov.board.recognizer")

int g_clients = 0;
RecognizerPlugin *g_plugin = nullptr;
QString g_folder;

// Most codes fix the number of vertices: a rectangle with 3 fails, a closed polyline passes with 3
// or 4. Stickers pass with any number, even none, but a vertex that is infinite or NaN fails for
// them too.
bool validAnswer(int code, const std::vector<Plugin::RecognizePoint> &vertices)
{
    for (const Plugin::RecognizePoint &v : vertices) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y))
            return false;
    }
    const size_t n = vertices.size();
    switch (code) {
    case ShapeRecognizer::Line:
    case ShapeRecognizer::Arrow:
    case ShapeRecognizer::Circle:
    case ShapeRecognizer::Rectangle:
        return n == 2;
    case ShapeRecognizer::ClosedPolyline:
        return n == 3 || n == 4;
    case ShapeRecognizer::OpenPolyline:
        return n == 3;
    case ShapeRecognizer::Sticker1:
    case ShapeRecognizer::Sticker2:
    case ShapeRecognizer::Sticker3:
        return true;
    default:
        return false;
    }
}

} // namespace

void RecognizerPlugin::setLibraryFolder(const QString &folder)
{
    g_folder = folder;
}

QString RecognizerPlugin::libraryFolder()
{
    return g_folder.isEmpty() ? QCoreApplication::applicationDirPath() : g_folder;
}

RecognizerPlugin::RecognizerPlugin()
    : m_library(new QLibrary(libraryFolder() + QStringLiteral("/OVRecognizerPlugin")))
{
    if (!m_library->load()) {
        qCCritical(lcRecognizer) << "[Plugin] Recognizer Module Missing!";
        qCDebug(lcRecognizer) << m_library->errorString();
        return;
    }
    m_create = reinterpret_cast<CreateFn>(m_library->resolve("createRecognizer"));
    m_destroy = reinterpret_cast<DestroyFn>(m_library->resolve("destroyRecognizer"));
    // Both functions or neither: a recognizer made without its destroy function could not be
    // freed, and isLoaded() tests the pair.
    if (!m_create || !m_destroy) {
        qCCritical(lcRecognizer) << "[Plugin] Recognizer Module Missing!";
        m_create = nullptr;
        m_destroy = nullptr;
    }
}

RecognizerPlugin::~RecognizerPlugin()
{
    // The deleter's code lies in the library, so the owner is reset before unload(). Left to the
    // member's own destruction, it would run after the library is gone.
    if (m_recognizer) {
        m_recognizer->release();
        m_owner.reset();
        m_recognizer = nullptr;
    }
    if (m_library->isLoaded())
        m_library->unload();
}

QWeakPointer<Plugin::IRecognizer> RecognizerPlugin::createRecognizer()
{
    // The flag is set before the attempt, so a failed creation is not tried again until a new
    // plug-in object exists.
    if (!m_created && isLoaded()) {
        m_created = true;
        m_recognizer = m_create();
        bool ready = false;
        if (m_recognizer) {
            m_owner = QSharedPointer<Plugin::IRecognizer>(m_recognizer, m_destroy);
            const QString models = libraryFolder() + QStringLiteral("/Assets/Recognizer/");
            ready = m_recognizer->init(std::string(models.toLocal8Bit().constData()));
        }
        // A recognizer whose model failed stays: its own answers say so.
        if (!ready)
            qCCritical(lcRecognizer) << "[Plugin] Recognizer Module Initialization Failed!";
    }
    return m_owner.toWeakRef();
}

ShapeRecognizer::ShapeRecognizer()
{
    const bool first = g_clients == 0;
    ++g_clients;
    if (first && !g_plugin)
        g_plugin = new RecognizerPlugin;
    if (g_plugin)
        m_recognizer = g_plugin->createRecognizer();
}

ShapeRecognizer::~ShapeRecognizer()
{
    --g_clients;
    m_recognizer.clear();
    if (g_clients == 0 && g_plugin) {
        delete g_plugin;
        g_plugin = nullptr;
    }
}

int ShapeRecognizer::clientCount()
{
    return g_clients;
}

bool ShapeRecognizer::pluginLoaded()
{
    return g_plugin && g_plugin->isLoaded();
}

ShapeRecognizer::Result ShapeRecognizer::recognize(const QPainterPath &path) const
{
    Result result(None, {});
    const double length = path.length();
    // Written as a negated range so that a NaN length is refused as well.
    if (!(length >= kMinimumLength && length <= kMaximumLength))
        return result;
    const QSharedPointer<Plugin::IRecognizer> recognizer = m_recognizer.toStrongRef();
    if (!recognizer)
        return result;
    const QRectF box = path.boundingRect();
    Plugin::RecognizeInput input;
    input.width = box.width();
    input.height = box.height();
    const double end = std::ceil(length);
    input.points.reserve(size_t(end / 2) + 1);
    // One point every 2 units, the last always short of the path's end. A length of 50.5 gives end
    // 51 and 26 points at 0, 2 and so on to 50, which is also the number reserved.
    for (double at = 0; at < end; at += 2) {
        const QPointF p = path.pointAtPercent(path.percentAtLength(at)) - box.topLeft();
        input.points.push_back({p.x(), p.y()});
    }
    Plugin::RecognizeOutput output;
    // Preset, so an answer that leaves the code untouched counts as no shape.
    output.code = None;
    if (!recognizer->recognize(input, output))
        return result;
    // Tested before validAnswer(), which would refuse this code too but with a warning in the log
    // for an ordinary stroke.
    if (output.code == None)
        return result;
    if (!validAnswer(output.code, output.vertices)) {
        qCWarning(lcRecognizer) << "ignored a recognizer answer: code" << output.code << "with"
                                << output.vertices.size() << "vertices";
        return result;
    }
    result.first = output.code;
    // Undoes the shift made while sampling: with the box at (100, 40), an answered (30, 20)
    // becomes (130, 60).
    for (const Plugin::RecognizePoint &v : output.vertices)
        result.second.append(QPointF(v.x, v.y) + box.topLeft());
    return result;
}

} // namespace OV
