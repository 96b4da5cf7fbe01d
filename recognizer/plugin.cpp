// The plug-in's two exports and its load and unload notes.

#include "recognizer/recognizerengine.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The notes go where a debugger reads them: standard error, and only while one is attached.
bool debuggerAttached()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return false;
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            int pid = 0;
            attached = std::sscanf(line + 10, "%d", &pid) == 1 && pid != 0;
            break;
        }
    }
    std::fclose(status);
    return attached;
}

void debugOutput(const char *text)
{
    if (debuggerAttached())
        std::fputs(text, stderr);
}

__attribute__((constructor)) void attached()
{
    debugOutput("OVRecognizerPlugin.dll Attached!\n");
}

__attribute__((destructor)) void detached()
{
    debugOutput("OVRecognizerPlugin.dll Detached!\n");
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) OV::Plugin::IRecognizer *createRecognizer()
{
    try {
        return new OV::Plugin::RecognizerEngine;
    } catch (...) {
        return nullptr;
    }
}

__attribute__((visibility("default"))) void destroyRecognizer(OV::Plugin::IRecognizer *recognizer)
{
    delete recognizer;
}

}
