// A stand-in recognizer plug-in: answers what the test sets, counts its calls and keeps the
// last input.

#include "recognizer/irecognizer.h"

#include <vector>

// Builds a recognizer whose results come from one shared state instead of any real recognition.
// The test sets that state and reads it through the fakeRecognizer functions, while the recognizer
// object writes its calls and input into it. C linkage keeps the exported names unmangled, so they
// can be looked up by plain name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct State
{
    int creates = 0;
    int inits = 0;
    int recognizes = 0;
    int releases = 0;
    int destroys = 0;
    bool initResult = true;
    bool recognizeResult = true;
    int code = -1;
    std::vector<OV::Plugin::RecognizePoint> vertices;
    OV::Plugin::RecognizeInput lastInput;
    std::string lastModelFolder;
};

// The state belongs to the library and not to a recognizer object, so counts and answers outlast
// each create and destroy.
State &state()
{
    static State s;
    return s;
}

class FakeRecognizer final : public OV::Plugin::IRecognizer
{
public:
    bool init(const std::string &folder) override
    {
        ++state().inits;
        state().lastModelFolder = folder;
        return state().initResult;
    }
    void release() override { ++state().releases; }
    bool recognize(const OV::Plugin::RecognizeInput &input,
                   OV::Plugin::RecognizeOutput &output) override
    {
        // The call is counted and its input kept even when failure is set; output is then left
        // untouched.
        ++state().recognizes;
        state().lastInput = input;
        if (!state().recognizeResult)
            return false;
        output.code = state().code;
        output.vertices = state().vertices;
        return true;
    }
};

} // namespace

FAKE_EXPORT OV::Plugin::IRecognizer *createRecognizer()
{
    ++state().creates;
    return new FakeRecognizer;
}

FAKE_EXPORT void destroyRecognizer(OV::Plugin::IRecognizer *recognizer)
{
    // Null returns before the count, so destroys tells only of objects really deleted.
    if (!recognizer)
        return;
    ++state().destroys;
    delete recognizer;
}

FAKE_EXPORT void fakeRecognizerReset()
{
    // Also restores the defaults: both results true, code -1 and no vertices.
    state() = State();
}

FAKE_EXPORT void fakeRecognizerSetAnswer(int code, const double *xy, int count)
{
    // Replaces the earlier answer whole; count is in points, so xy must hold twice as many
    // doubles.
    state().code = code;
    state().vertices.clear();
    for (int i = 0; i < count; ++i)
        state().vertices.push_back({xy[2 * i], xy[2 * i + 1]});
}

FAKE_EXPORT void fakeRecognizerSetResults(bool init, bool recognize)
{
    state().initResult = init;
    state().recognizeResult = recognize;
}

// creates, inits, recognizes, releases, destroys
FAKE_EXPORT void fakeRecognizerCounts(int *counts)
{
    counts[0] = state().creates;
    counts[1] = state().inits;
    counts[2] = state().recognizes;
    counts[3] = state().releases;
    counts[4] = state().destroys;
}

// width, height, point count, first x, first y, last x, last y
FAKE_EXPORT void fakeRecognizerLastInput(double *values)
{
    const OV::Plugin::RecognizeInput &in = state().lastInput;
    values[0] = in.width;
    values[1] = in.height;
    values[2] = double(in.points.size());
    // An empty input reports zeros, as front and back need at least one point; with a single
    // point, first and last are the same.
    values[3] = in.points.empty() ? 0 : in.points.front().x;
    values[4] = in.points.empty() ? 0 : in.points.front().y;
    values[5] = in.points.empty() ? 0 : in.points.back().x;
    values[6] = in.points.empty() ? 0 : in.points.back().y;
}

FAKE_EXPORT const char *fakeRecognizerModelFolder()
{
    // The pointer stays valid only until the stored folder changes, so the caller should copy the
    // text at once.
    return state().lastModelFolder.c_str();
}
