/*
 * Creates an OpenGL 3.3 core context without a visible window and checks that the driver is good
 * enough. GLFW is tried first, and EGL without surfaces is used only when GLFW itself cannot
 * start. Both platforms are shared by the process: user counts under one mutex start a platform
 * for its first context and shut it down with the last. A new context is current on the calling
 * thread, which the version and driver checks in createContext depend on, and a context that fails
 * them is destroyed, giving its user count back.
 */
#include "skinglow/glcontext.h"

#include "skinglow/sglog.h"
#include "skinglow/skinglowtesting.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace FaceBeauty {

namespace {

// GLFW and EGL display calls are not thread-safe; every start, window and shutdown goes
// through this lock, and so do the user counts that decide when to shut down.
std::mutex g_platformMutex;
// Zero means GLFW is not running: the next creation calls glfwInit, and dropping back to zero
// calls glfwTerminate.
int g_glfwUsers = 0;
int g_eglUsers = 0;
// Shared by every EglContext, and EGL_NO_DISPLAY whenever g_eglUsers is zero.
EGLDisplay g_eglDisplay = EGL_NO_DISPLAY;
bool g_glfwStarting = false;

// Guards only the test overrides below. It is never held together with g_platformMutex, so the two
// need no locking order.
std::mutex g_driverMutex;
bool g_driverOverride = false;
std::string g_rendererOverride;
std::string g_versionOverride;

// Compared number by number in driverSupported, not as text, because "10" would sort before "9" as
// a string.
const char kMinimumIntelDriver[] = "9.17.10.4229";

void onGlfwError(int code, const char *description)
{
    // A failed start is followed by the EGL fallback, so it is no error yet.
    sgLog(g_glfwStarting ? LogWarning : LogError, "glfw failed, %d, %s", code,
          description ? description : "");
}

void onFramebufferSize(GLFWwindow *, int width, int height)
{
    glViewport(0, 0, width, height);
}

class GlfwContext final : public GlContext {
public:
    // Takes over the window together with the user count that createGlfwContext has already added
    // for it.
    explicit GlfwContext(GLFWwindow *window) : m_window(window) {}
    ~GlfwContext() override
    {
        // The destructor takes the platform lock itself, so a context must never be destroyed by
        // code that holds it. The window goes before glfwTerminate, and its context must not be
        // current on another thread.
        std::lock_guard<std::mutex> lock(g_platformMutex);
        glfwDestroyWindow(m_window);
        if (--g_glfwUsers == 0)
            glfwTerminate();
    }
    bool makeCurrent() override
    {
        glfwMakeContextCurrent(m_window);
        // glfwMakeContextCurrent returns nothing, so success is read back from the current
        // context.
        return glfwGetCurrentContext() == m_window;
    }
    void doneCurrent() override { glfwMakeContextCurrent(nullptr); }
    const char *backend() const override { return "glfw"; }

private:
    GLFWwindow *m_window;
};

class EglContext final : public GlContext {
public:
    explicit EglContext(EGLContext context) : m_context(context) {}
    ~EglContext() override
    {
        std::lock_guard<std::mutex> lock(g_platformMutex);
        // EGL only marks a context for deletion while it is current, so it is released first to be
        // destroyed at once. This covers the calling thread only.
        if (eglGetCurrentContext() == m_context)
            eglMakeCurrent(g_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(g_eglDisplay, m_context);
        if (--g_eglUsers == 0) {
            eglTerminate(g_eglDisplay);
            // Clearing the display keeps it in step with the count; the next createEglContext
            // initialises a new one.
            g_eglDisplay = EGL_NO_DISPLAY;
        }
    }
    bool makeCurrent() override
    {
        // The bound API is per thread.
        eglBindAPI(EGL_OPENGL_API);
        // Binding without any surface needs EGL_KHR_surfaceless_context, which createEglContext
        // has checked on this display.
        return eglMakeCurrent(g_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
    }
    void doneCurrent() override
    {
        eglMakeCurrent(g_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    const char *backend() const override { return "egl surfaceless"; }

private:
    EGLContext m_context;
};

bool hasExtension(const char *list, const char *name)
{
    // eglQueryString returns null when it cannot answer, which counts as the extension being
    // absent.
    if (!list)
        return false;
    const size_t length = strlen(name);
    for (const char *p = strstr(list, name); p; p = strstr(p + 1, name)) {
        // Accepts whole words only: searching for "EGL_foo" skips "EGL_foo_bar", where the match
        // is followed by '_', and goes on from the next character. Testing p == list first keeps
        // p[-1] inside the string.
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
            return true;
    }
    return false;
}

// Caller holds g_platformMutex.
std::unique_ptr<GlContext> createGlfwContext(int width, int height, bool *platformMissing)
{
    // GLFW allows this before glfwInit, so the errors of a failed start are reported too.
    glfwSetErrorCallback(onGlfwError);
    if (g_glfwUsers == 0) {
        g_glfwStarting = true;
        const bool started = glfwInit() == GLFW_TRUE;
        g_glfwStarting = false;
        if (!started) {
            sgLog(LogWarning, "glfwInit failed, width: %d, height: %d", width, height);
            *platformMissing = true;
            return nullptr;
        }
    }
    // Counted before the window exists, so the failure branch below can give the count back and
    // shut GLFW down if this was its only user.
    ++g_glfwUsers;
    // Hints persist between windows in GLFW, so they are reset before being set.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    // Both sides fall back together: 640x0 becomes 320x240, not 640x240.
    const int windowWidth = width < 1 || height < 1 ? 320 : width;
    const int windowHeight = width < 1 || height < 1 ? 240 : height;
    GLFWwindow *window = glfwCreateWindow(windowWidth, windowHeight, "beauty", nullptr, nullptr);
    if (!window) {
        sgLog(LogError, "glfwCreateWindow failed, width: %d, height: %d", windowWidth,
              windowHeight);
        if (--g_glfwUsers == 0)
            glfwTerminate();
        // platformMissing stays false here, so a window that cannot be created does not lead to
        // the EGL fallback.
        return nullptr;
    }
    glfwMakeContextCurrent(window);
    glfwSetFramebufferSizeCallback(window, onFramebufferSize);
    sgLog(LogInfo, "glfw version: %s", glfwGetVersionString());
    return std::make_unique<GlfwContext>(window);
}

// Caller holds g_platformMutex.
std::unique_ptr<GlContext> createEglContext()
{
    if (!epoxy_has_egl()) {
        sgLog(LogError, "egl failed: no EGL library");
        return nullptr;
    }
    if (g_eglUsers == 0) {
        // Client extensions are queried without a display, since this one decides whether the
        // display can be requested at all.
        if (!hasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS),
                          "EGL_MESA_platform_surfaceless")) {
            sgLog(LogError, "egl failed: no surfaceless platform");
            return nullptr;
        }
        EGLDisplay display =
            eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
            sgLog(LogError, "egl failed: initialise, 0x%x", eglGetError());
            return nullptr;
        }
        // Stored only after eglInitialize succeeds, so a failed start leaves the count and the
        // display untouched for the next attempt.
        g_eglDisplay = display;
    }
    // From here on every failure has to go through fail, which returns this count and terminates
    // the display if nobody else uses it.
    ++g_eglUsers;
    auto fail = [](const char *what) -> std::unique_ptr<GlContext> {
        sgLog(LogError, "egl failed: %s, 0x%x", what, eglGetError());
        if (--g_eglUsers == 0) {
            eglTerminate(g_eglDisplay);
            g_eglDisplay = EGL_NO_DISPLAY;
        }
        return nullptr;
    };
    if (!hasExtension(eglQueryString(g_eglDisplay, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context"))
        return fail("no surfaceless context");
    if (!eglBindAPI(EGL_OPENGL_API))
        return fail("bind OpenGL");
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // eglChooseConfig can succeed and still match nothing, hence the check on the count. The
    // context is then made without a config if the display supports that.
    if (!eglChooseConfig(g_eglDisplay, configAttributes, &config, 1, &configs) || configs < 1) {
        if (!hasExtension(eglQueryString(g_eglDisplay, EGL_EXTENSIONS),
                          "EGL_KHR_no_config_context"))
            return fail("no config");
        config = EGL_NO_CONFIG_KHR;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(g_eglDisplay, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT)
        return fail("create context");
    if (!eglMakeCurrent(g_eglDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        eglDestroyContext(g_eglDisplay, context);
        return fail("make current");
    }
    sgLog(LogInfo, "egl version: %s", eglQueryString(g_eglDisplay, EGL_VERSION));
    return std::make_unique<EglContext>(context);
}

const char *glText(GLenum name)
{
    const char *text = reinterpret_cast<const char *>(glGetString(name));
    // glGetString may return null, which neither a %s nor a std::string can take.
    return text ? text : "";
}

} // namespace

bool driverSupported(const char *renderer, const char *version)
{
    // Missing strings and renderers other than Intel pass without a version check.
    if (!renderer || !version || !strstr(renderer, "Intel"))
        return true;
    // Only the Windows driver names its build; other drivers (Mesa) have no such minimum.
    const char *build = strstr(version, "Build ");
    if (!build)
        return true;
    // Skips the six characters of "Build ". With "Build 9.17.10.2867" the first three parts are
    // equal and 2867 < 4229 refuses the driver; "Build 10.18.10.3308" is accepted at the first
    // part, as 10 > 9.
    const char *have = build + 6;
    const char *need = kMinimumIntelDriver;
    for (int part = 0; part < 4; ++part) {
        const long a = strtol(have, nullptr, 10);
        const long b = strtol(need, nullptr, 10);
        if (a != b)
            return a > b;
        // A missing part reads as 0.
        have = strchr(have, '.');
        have = have ? have + 1 : "";
        need = strchr(need, '.');
        need = need ? need + 1 : "";
    }
    return true;
}

std::unique_ptr<GlContext> createContext(int width, int height)
{
    // Declared outside the locked block on purpose: the failure returns further down destroy the
    // context, whose destructor locks g_platformMutex again, and std::mutex is not recursive.
    std::unique_ptr<GlContext> context;
    {
        std::lock_guard<std::mutex> lock(g_platformMutex);
        bool platformMissing = false;
        context = createGlfwContext(width, height, &platformMissing);
        if (!context && platformMissing) {
            sgLog(LogInfo, "falling back to an EGL surfaceless context");
            context = createEglContext();
        }
        if (!context)
            return nullptr;
    }
    // epoxy reports the version as major times ten plus minor, so 33 is 3.3. Both calls need a
    // current context.
    if (!epoxy_is_desktop_gl() || epoxy_gl_version() < 33) {
        sgLog(LogError, "init_glad error!");
        context->doneCurrent();
        return nullptr;
    }
    sgLog(LogInfo, "init_window ok! width: %d, height: %d", width, height);
    sgLog(LogInfo, "context: %s", context->backend());
    sgLog(LogInfo, "opengl render: %s", glText(GL_RENDERER));
    sgLog(LogInfo, "opengl version: %s", glText(GL_VERSION));

    // Copied so that the test override can replace them for the check; the log lines above still
    // show the real driver.
    std::string renderer = glText(GL_RENDERER);
    std::string version = glText(GL_VERSION);
    {
        std::lock_guard<std::mutex> lock(g_driverMutex);
        if (g_driverOverride) {
            renderer = g_rendererOverride;
            version = g_versionOverride;
        }
    }
    if (!driverSupported(renderer.c_str(), version.c_str())) {
        sgLog(LogError, "version not supported!");
        context->doneCurrent();
        return nullptr;
    }
    return context;
}

namespace Testing {

void setDriverStrings(const char *renderer, const char *version)
{
    std::lock_guard<std::mutex> lock(g_driverMutex);
    // Both strings are needed to switch the override on, so passing null for either one restores
    // the real driver strings.
    g_driverOverride = renderer && version;
    g_rendererOverride = renderer ? renderer : "";
    g_versionOverride = version ? version : "";
}

bool driverSupported(const char *renderer, const char *version)
{
    return FaceBeauty::driverSupported(renderer, version);
}

int contextUsers()
{
    std::lock_guard<std::mutex> lock(g_platformMutex);
    // A failed creation gives its count back, so this returns to its earlier value once the
    // contexts made in between are destroyed.
    return g_glfwUsers + g_eglUsers;
}

} // namespace Testing

} // namespace FaceBeauty
