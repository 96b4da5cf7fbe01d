#pragma once

#include <QLibrary>
#include <QPainterPath>
#include <QPair>
#include <QPointF>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <QWeakPointer>

#include <memory>

namespace OV {
namespace Plugin {
struct IRecognizer;
}

// The shape recognizer plug-in, loaded from the program folder by base name
// ("OVRecognizerPlugin"), and the one recognizer it makes, initialised with the model folder
// beside the program. GUI thread only.
class RecognizerPlugin final
{
public:
    RecognizerPlugin();
    ~RecognizerPlugin();
    Q_DISABLE_COPY(RecognizerPlugin)

    // Where the plug-in and the model folder are looked for; the program folder when empty.
    static void setLibraryFolder(const QString &folder);
    static QString libraryFolder();

    bool isLoaded() const { return m_create && m_destroy; }
    // Creates and initialises the recognizer on the first call; empty without one.
    QWeakPointer<Plugin::IRecognizer> createRecognizer();

private:
    std::unique_ptr<QLibrary> m_library;
    Plugin::IRecognizer *m_recognizer = nullptr;
    QSharedPointer<Plugin::IRecognizer> m_owner;
    using CreateFn = Plugin::IRecognizer *(*)();
    using DestroyFn = void (*)(Plugin::IRecognizer *);
    CreateFn m_create = nullptr;
    DestroyFn m_destroy = nullptr;
    bool m_created = false;
};

// What a writing layer holds to ask the plug-in about its strokes. The first one loads the
// plug-in, later ones share its recognizer, the last one unloads it.
class ShapeRecognizer final
{
public:
    // Shape codes; -1 is no shape.
    enum Code : int {
        None = -1,
        Line = 1,
        Arrow = 2,
        Circle = 3,
        Rectangle = 4,
        ClosedPolyline = 51,
        OpenPolyline = 52,
        Sticker1 = 101,
        Sticker2 = 102,
        Sticker3 = 103,
    };
    static constexpr double kMinimumLength = 50.0;
    static constexpr double kMaximumLength = 5000.0;

    using Result = QPair<int, QVector<QPointF>>;

    ShapeRecognizer();
    ~ShapeRecognizer();
    Q_DISABLE_COPY(ShapeRecognizer)

    bool hasRecognizer() const { return !m_recognizer.isNull(); }
    // (code, vertices in the path's coordinates). Paths shorter than 50 or longer than 5000
    // units are not sent. An answer with an unknown code, the wrong number of vertices or a
    // vertex that is not finite is no shape.
    Result recognize(const QPainterPath &path) const;

    // Living clients and whether the plug-in is loaded, for diagnostics.
    static int clientCount();
    static bool pluginLoaded();

private:
    QWeakPointer<Plugin::IRecognizer> m_recognizer;
};

} // namespace OV
