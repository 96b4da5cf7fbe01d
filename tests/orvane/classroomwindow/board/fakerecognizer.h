/*
 * Lets a test script the recognizer and read back what the board asked of it. Each method looks up
 * a C function in the loaded library by name and calls it, passing plain numbers and arrays across
 * the border. Call install to point the board at the same folder; the constructor only loads the
 * library for this handle.
 */
#pragma once

// The test's handle on the stand-in recognizer plug-in (a library of its own folder, named as
// the real one). The handle keeps the library loaded, so its counts live across the board's
// own loads and unloads.

#include "orvane/classroomwindow/board/boardshaperecognizer.h"

#include <QLibrary>
#include <QPointF>
#include <QVector>

namespace OV {
namespace Test {

class FakeRecognizer
{
public:
    struct Counts
    {
        int creates = 0;
        int inits = 0;
        int recognizes = 0;
        int releases = 0;
        int destroys = 0;
    };
    struct Input
    {
        double width = 0;
        double height = 0;
        int points = 0;
        QPointF first;
        QPointF last;
    };

    FakeRecognizer()
        : m_library(QStringLiteral(OV_FAKE_RECOGNIZER_DIR "/OVRecognizerPlugin"))
    {
        m_library.load();
    }
    ~FakeRecognizer() { m_library.unload(); }

    static void install() { RecognizerPlugin::setLibraryFolder(QStringLiteral(OV_FAKE_RECOGNIZER_DIR)); }
    bool isLoaded() const { return m_library.isLoaded(); }

    void reset() { call<void (*)()>("fakeRecognizerReset")(); }
    // Flattens the points into x, y pairs but passes the number of points: (1, 2), (3, 4) goes
    // over as 1, 2, 3, 4 with a count of 2.
    void setAnswer(int code, const QVector<QPointF> &vertices)
    {
        QVector<double> xy;
        for (const QPointF &p : vertices)
            xy << p.x() << p.y();
        call<void (*)(int, const double *, int)>("fakeRecognizerSetAnswer")(
            code, xy.constData(), vertices.size());
    }
    void setResults(bool init, bool recognize)
    {
        call<void (*)(bool, bool)>("fakeRecognizerSetResults")(init, recognize);
    }
    Counts counts()
    {
        int c[5] = {};
        call<void (*)(int *)>("fakeRecognizerCounts")(c);
        return {c[0], c[1], c[2], c[3], c[4]};
    }
    Input lastInput()
    {
        // The array size and the order of its values must match what the library's function
        // writes.
        double v[7] = {};
        call<void (*)(double *)>("fakeRecognizerLastInput")(v);
        return {v[0], v[1], int(v[2]), QPointF(v[3], v[4]), QPointF(v[5], v[6])};
    }
    QString modelFolder()
    {
        return QString::fromLocal8Bit(call<const char *(*)()>("fakeRecognizerModelFolder")());
    }

private:
    // The cast checks nothing, so F must match the exported function's signature exactly, and the
    // library must be loaded.
    template <class F>
    F call(const char *name)
    {
        return reinterpret_cast<F>(m_library.resolve(name));
    }
    QLibrary m_library;
};

} // namespace Test
} // namespace OV
