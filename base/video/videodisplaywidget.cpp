/*
 * Takes I420 frames from a video thread and shows them on the GUI thread, in two ways: one widget
 * converts and scales to ARGB while storing the frame and paints with QPainter, the other copies
 * the planes and leaves the conversion to a shader. SetFrame() stores the picture under a mutex
 * and then raises a pending flag; a shared timer polls the flags and calls RefreshFrame(), which
 * schedules a paint. The paint takes the same mutex and draws the newest picture, so frames that
 * arrive faster than they are painted replace each other.
 */
#include "base/video/videodisplaywidget.h"


#include <QCoreApplication>
#include <QOpenGLBuffer>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QOpenGLContext>
#include <QOpenGLShader>
#include <QOpenGLShaderProgram>
#include <QOpenGLTexture>
#include <QPainter>
#include <QResizeEvent>

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>

namespace OV {

namespace {

// Width and height travel as one 64-bit value, so a reader cannot pair a new width with an old
// height. 640 x 360 becomes (640 << 32) + 360, and negative sides become 0.
quint64 packSize(int w, int h)
{
    return (quint64(quint32(qMax(0, w))) << 32) | quint64(quint32(qMax(0, h)));
}

QSize unpackSize(quint64 packed)
{
    return QSize(int(packed >> 32), int(packed & 0xFFFFFFFFu));
}

// Replaces buffer by one of exactly n bytes (a fresh allocation).
void reallocate(std::vector<uint8_t> &buffer, size_t n)
{
    // The swap gives the old memory back, which resize() to a smaller size would not. The old
    // content is lost, and both blocks exist for a moment.
    std::vector<uint8_t>(n).swap(buffer);
}

void release(std::vector<uint8_t> &buffer)
{
    // clear() would keep the capacity; swapping with an empty vector frees it.
    std::vector<uint8_t>().swap(buffer);
}

} // namespace

// ------------------------------------------------------------------------- repaints

// Hands new frames to the GUI thread. A queued signal per repaint would allocate an event on
// the video thread for every picture; instead the video thread only raises the surface's
// pending flag, and the GUI thread looks at the flags of the surfaces alive every few ms.
class RepaintPump final : public QObject
{
public:
    static RepaintPump *instance()
    {
        // The QPointer turns null when the application object deletes the pump, so a later call
        // builds a new one and does not use a dangling pointer. The first call must come from the
        // GUI thread, because the timer belongs to the thread that creates it.
        static QPointer<RepaintPump> pump;
        if (!pump)
            pump = new RepaintPump(QCoreApplication::instance());
        return pump;
    }

    void add(VideoDisplayWidget *w)
    {
        m_surfaces.insert(w);
        // start() on a running timer would begin its interval again, so adding surfaces in quick
        // succession could delay the polls.
        if (!m_timer.isActive())
            m_timer.start();
    }

    void remove(VideoDisplayWidget *w)
    {
        m_surfaces.remove(w);
        if (m_surfaces.isEmpty())
            m_timer.stop();
    }

private:
    explicit RepaintPump(QObject *parent)
        : QObject(parent)
    {
        m_timer.setInterval(VideoDisplayWidget::kRepaintPollMs);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // A refresh may destroy nothing, but copy anyway: surfaces come and go in slots.
            const QSet<VideoDisplayWidget *> surfaces = m_surfaces;
            for (VideoDisplayWidget *w : surfaces) {
                // An earlier RefreshFrame() in this round may have led to a surface being
                // destroyed. contains() compares addresses without touching the object, so it has
                // to come before the flag is read through w.
                if (m_surfaces.contains(w) && w->m_repaintPending.load())
                    w->RefreshFrame();
            }
        });
    }

    QTimer m_timer;
    QSet<VideoDisplayWidget *> m_surfaces;
};

// ------------------------------------------------------------------------- base

VideoDisplayWidget::VideoDisplayWidget(QWidget *parent)
    : QFrame(parent)
{
    // The pump cannot reach the widget while it is half built: its timer fires from the event loop
    // of this same thread, after the constructors have returned.
    RepaintPump::instance()->add(this);
}

VideoDisplayWidget::~VideoDisplayWidget()
{
    // The pump holds plain pointers, so a surface has to sign off before it is gone.
    RepaintPump::instance()->remove(this);
}

bool VideoDisplayWidget::isAcceptableFrame(const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                           int yStride, int uStride, int vStride, int width,
                                           int height)
{
    if (!y || !u || !v)
        return false;
    if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide)
        return false;
    // Chroma has half the resolution, rounded up: a width of 5 needs 3 samples, not 2. With a
    // shorter stride the conversion would read past the row; negative strides fail this test too.
    const int chromaWidth = (width + 1) / 2;
    return yStride >= width && uStride >= chromaWidth && vStride >= chromaWidth;
}

void VideoDisplayWidget::SetFrame(const uint8_t *, const uint8_t *, const uint8_t *, int, int,
                                  int, int, int)
{
    ++m_framesStored;
    // exchange() returns the old value, so just the first frame since the flag was lowered counts
    // a request and emits the signal. Further frames before the next refresh replace the stored
    // picture silently.
    if (!m_repaintPending.exchange(true)) {
        ++m_repaintsRequested;
        emit displayFrame();
    }
}

void VideoDisplayWidget::SetFrameSize(const QSize &size)
{
    m_frameSizeHint = size;
}

void VideoDisplayWidget::noteRefused()
{
    // Logged for the first refusal only; a bad stream would otherwise write a line for each frame.
    if (++m_framesRefused == 1)
        qWarning("VideoDisplayWidget: dropped an unusable video frame");
}

// ------------------------------------------------------------------------- GDI

VideoDisplayGDIWidget::VideoDisplayGDIWidget(QWidget *parent)
    : VideoDisplayWidget(parent)
{
    // Gives SetFrame() a target before the first resize or show event.
    publishTargetSize();
}

VideoDisplayGDIWidget::~VideoDisplayGDIWidget() = default;

void VideoDisplayGDIWidget::SetBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

void VideoDisplayGDIWidget::publishTargetSize()
{
    const QSize hint = frameSizeHint();
    const QSize own = size();
    // The hint wins only when it is larger both ways. On a 640 x 360 widget a hint of 1280 x 720
    // is used, and painting shrinks the picture; a hint of 1280 x 300 is passed over for the
    // widget's own size.
    const QSize target = (hint.isValid() && hint.width() > own.width() && hint.height() > own.height())
                             ? hint
                             : own;
    m_target.store(packSize(target.width(), target.height()));
}

QSize VideoDisplayGDIWidget::targetSize() const
{
    return unpackSize(m_target.load());
}

void VideoDisplayGDIWidget::SetFrameSize(const QSize &size)
{
    // The base class stores the hint that publishTargetSize() reads, so it goes first.
    VideoDisplayWidget::SetFrameSize(size);
    publishTargetSize();
}

void VideoDisplayGDIWidget::resizeEvent(QResizeEvent *event)
{
    VideoDisplayWidget::resizeEvent(event);
    publishTargetSize();
}

void VideoDisplayGDIWidget::showEvent(QShowEvent *event)
{
    VideoDisplayWidget::showEvent(event);
    publishTargetSize();
}

void VideoDisplayGDIWidget::SetFrame(const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                     int yStride, int uStride, int vStride, int width, int height)
{
    if (!isAcceptableFrame(y, u, v, yStride, uStride, vStride, width, height)) {
        // A refused frame leaves the last picture in place and asks for no repaint.
        noteRefused();
        return;
    }
    {
        // Held through conversion and scaling, because both write into the buffers that
        // paintEvent() draws from without a copy.
        std::lock_guard<std::mutex> lock(m_frameMutex);
        if (width != m_frameWidth || height != m_frameHeight || m_frame.empty()) {
            reallocate(m_frame, size_t(width) * size_t(height) * 4);
            m_frameWidth = width;
            m_frameHeight = height;
            noteAllocation();
        }
        // The widget's size is read on the GUI thread only; this is its published copy.
        const QSize target = targetSize();
        // Rows are stored without padding, hence the stride of width * 4. libyuv's ARGB lies in
        // memory as B, G, R, A, which is what QImage::Format_ARGB32 means on a little-endian
        // machine.
        libyuv::I420ToARGB(y, yStride, u, uStride, v, vStride, m_frame.data(), width * 4, width,
                           height);
        // Without this, a frame that needs no scaling would leave paintEvent() drawing the scaled
        // picture of an earlier one.
        m_scaledCurrent = false;
        if (!target.isEmpty() && target != QSize(width, height)) {
            if (target.width() != m_scaledWidth || target.height() != m_scaledHeight
                || m_scaled.empty()) {
                reallocate(m_scaled, size_t(target.width()) * size_t(target.height()) * 4);
                m_scaledWidth = target.width();
                m_scaledHeight = target.height();
                noteAllocation();
            }
            m_scaler.scale(m_frame.data(), width * 4, width, height, m_scaled.data(),
                           m_scaledWidth * 4, m_scaledWidth, m_scaledHeight);
            m_scaledCurrent = true;
        }
    }
    // Called after the block above has released the mutex: a slot connected directly to
    // displayFrame() may ask for heldFrameSize(), which takes the same non-recursive mutex.
    VideoDisplayWidget::SetFrame(y, u, v, yStride, uStride, vStride, width, height);
}

void VideoDisplayGDIWidget::ClearFrame()
{
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        release(m_frame);
        release(m_scaled);
        // With the sizes back at zero, the next accepted frame allocates its buffer again,
        // whatever its size.
        m_frameWidth = m_frameHeight = 0;
        m_scaledWidth = m_scaledHeight = 0;
        m_scaledCurrent = false;
    }
    update();
}

void VideoDisplayGDIWidget::RefreshFrame()
{
    // A hidden widget gets no resize events: catch up with its size before the next frame.
    publishTargetSize();
    repaintDone();
    // update() merely queues a paint, and Qt merges several requests into one.
    update();
}

QSize VideoDisplayGDIWidget::heldFrameSize() const
{
    std::lock_guard<std::mutex> lock(m_frameMutex);
    return QSize(m_frameWidth, m_frameHeight);
}

QSize VideoDisplayGDIWidget::heldScaledSize() const
{
    std::lock_guard<std::mutex> lock(m_frameMutex);
    return QSize(m_scaledWidth, m_scaledHeight);
}

void VideoDisplayGDIWidget::paintEvent(QPaintEvent *)
{
    // Held for the whole paint, since the QImage below only wraps the buffer and a reallocation
    // would pull it away. drawFrame() runs under this lock too, so it must not call anything that
    // takes the mutex again, such as heldFrameSize() or ClearFrame().
    std::lock_guard<std::mutex> lock(m_frameMutex);
    QPainter painter(this);
    if (!m_frame.empty()) {
        const bool scaled = m_scaledCurrent && !m_scaled.empty();
        const QImage image(scaled ? m_scaled.data() : m_frame.data(),
                           scaled ? m_scaledWidth : m_frameWidth,
                           scaled ? m_scaledHeight : m_frameHeight,
                           (scaled ? m_scaledWidth : m_frameWidth) * 4, QImage::Format_ARGB32);
        painter.drawImage(rect(), image);
        ++m_framesPainted;
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_background);
        painter.drawRect(rect());
    }
    drawFrame(&painter);
}

// ------------------------------------------------------------------------- OpenGL

namespace {

// The corners arrive in clip coordinates already, from -1 to 1, so no matrix is applied.
const char kVertexShader[] = R"(attribute vec4 vertexIn;
attribute vec2 textureIn;
varying vec2 texCoord;
void main(void)
{
    gl_Position = vertexIn;
    texCoord = textureIn;
}
)";

// Each plane is a one-channel texture, hence the .r reads. A chroma sample of 128 reads as
// 128/255, about 0.50196, and drops to almost 0 after the subtraction, which leaves r, g and b
// equal to the luma: grey. The precision line is there because OpenGL ES fragment shaders have no
// default for floats.
const char kFragmentShader[] = R"(#ifdef GL_ES
precision mediump float;
#endif
#define UVCoordScale 1.0
varying vec2 texCoord;
uniform sampler2D tex0;
uniform sampler2D tex1;
uniform sampler2D tex2;
void main(void)
{
    vec3 yuv;
    yuv.x = texture2D(tex0, texCoord).r;
    yuv.y = texture2D(tex1, texCoord * UVCoordScale).r - 0.501960814;
    yuv.z = texture2D(tex2, texCoord * UVCoordScale).r - 0.501960814;
    float r = dot(yuv, vec3(1.0, 0.000, 1.402));
    float g = dot(yuv, vec3(1.0, -0.3441, -0.7141));
    float b = dot(yuv, vec3(1.0, 1.772, 0.000));
    gl_FragColor = vec4(r, g, b, 1.0);
}
)";

} // namespace

VideoDisplayOpenGLWidgetImpl::VideoDisplayOpenGLWidgetImpl(QWidget *parent)
    : QOpenGLWidget(parent)
{
}

VideoDisplayOpenGLWidgetImpl::~VideoDisplayOpenGLWidgetImpl()
{
    // Has to happen here, while the context can still be made current to delete the GL objects.
    cleanup();
    // The base class destroys the context after this object is gone: its notice must not
    // reach cleanup() on a half-destroyed widget.
    if (QOpenGLContext *c = context())
        disconnect(c, &QOpenGLContext::aboutToBeDestroyed, this, nullptr);
}

void VideoDisplayOpenGLWidgetImpl::setBackgroundColor(const QColor &color)
{
    // Only stored: initializeGL() and a paint without a picture turn it into the clear colour.
    m_background = color;
}

// Callers hold m_frameMutex, which cannot be locked a second time here. paintGL() takes empty
// planes to mean that there is no picture.
void VideoDisplayOpenGLWidgetImpl::freePlanes()
{
    release(m_y);
    release(m_u);
    release(m_v);
    m_width = m_height = 0;
    m_yStride = m_uStride = m_vStride = 0;
}

bool VideoDisplayOpenGLWidgetImpl::setFrame(const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                            int yStride, int uStride, int vStride, int width,
                                            int height, bool *allocated)
{
    if (!VideoDisplayWidget::isAcceptableFrame(y, u, v, yStride, uStride, vStride, width, height))
        return false;
    std::lock_guard<std::mutex> lock(m_frameMutex);
    // The copy has strides of its own, independent of the incoming ones, so new buffers are needed
    // only when the picture size changes.
    const int ys = copyStride(width);
    const int cs = copyStride((width + 1) / 2);
    const int ch = (height + 1) / 2;
    if (width != m_width || height != m_height || m_y.empty()) {
        reallocate(m_y, size_t(height) * size_t(ys));
        reallocate(m_u, size_t(cs) * size_t(ch));
        reallocate(m_v, size_t(cs) * size_t(ch));
        m_width = width;
        m_height = height;
        m_yStride = ys;
        m_uStride = m_vStride = cs;
        // Set on an allocation and otherwise left alone, so the caller has to start it at false.
        if (allocated)
            *allocated = true;
    }
    libyuv::I420Copy(y, yStride, u, uStride, v, vStride, m_y.data(), m_yStride, m_u.data(),
                     m_uStride, m_v.data(), m_vStride, width, height);
    return true;
}

void VideoDisplayOpenGLWidgetImpl::clearFrame()
{
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        freePlanes();
    }
    update();
}

QSize VideoDisplayOpenGLWidgetImpl::heldFrameSize() const
{
    std::lock_guard<std::mutex> lock(m_frameMutex);
    return QSize(m_width, m_height);
}

QSize VideoDisplayOpenGLWidgetImpl::heldStrides() const
{
    std::lock_guard<std::mutex> lock(m_frameMutex);
    // The QSize serves as a pair: luma stride first, then the chroma stride, which U and V share.
    return QSize(m_yStride, m_uStride);
}

void VideoDisplayOpenGLWidgetImpl::initializeGL()
{
    // Resolves the GL functions for the current context, so it comes before any gl call.
    initializeOpenGLFunctions();

    // Eight position floats, then eight for the texture. The vertical axis is flipped: the bottom
    // left corner (-1, -1) gets (0, 1), because the first uploaded row is the top of the picture.
    static const GLfloat vertices[] = {
        -1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f, -1.0f, // positions
        0.0f,  1.0f,  0.0f,  0.0f, 1.0f, 0.0f, 1.0f, 1.0f,  // texture coordinates
    };
    m_vbo = new QOpenGLBuffer(QOpenGLBuffer::VertexBuffer);
    m_vbo->create();
    m_vbo->bind();
    m_vbo->allocate(vertices, int(sizeof(vertices)));

    m_vertexShader = new QOpenGLShader(QOpenGLShader::Vertex);
    if (!m_vertexShader->compileSourceCode(kVertexShader))
        qWarning() << "VideoDisplayOpenGLWidget: vertex shader" << m_vertexShader->log();
    m_fragmentShader = new QOpenGLShader(QOpenGLShader::Fragment);
    if (!m_fragmentShader->compileSourceCode(kFragmentShader))
        qWarning() << "VideoDisplayOpenGLWidget: fragment shader" << m_fragmentShader->log();

    m_program = new QOpenGLShaderProgram;
    m_program->addShader(m_vertexShader);
    m_program->addShader(m_fragmentShader);
    // Attribute locations take effect at link time, so they are bound before link().
    m_program->bindAttributeLocation("vertexIn", 0);
    m_program->bindAttributeLocation("textureIn", 1);
    if (!m_program->link())
        qWarning() << "VideoDisplayOpenGLWidget: program" << m_program->log();
    m_program->bind();
    m_program->enableAttributeArray(0);
    m_program->enableAttributeArray(1);
    // Both calls refer to the buffer bound above. A vertex takes 2 floats, so the stride is 8
    // bytes, and the texture coordinates start at byte 32, after the eight position floats.
    m_program->setAttributeBuffer(0, GL_FLOAT, 0, 2, 2 * sizeof(GLfloat));
    m_program->setAttributeBuffer(1, GL_FLOAT, 8 * sizeof(GLfloat), 2, 2 * sizeof(GLfloat));

    m_texLocation[0] = m_program->uniformLocation("tex0");
    m_texLocation[1] = m_program->uniformLocation("tex1");
    m_texLocation[2] = m_program->uniformLocation("tex2");
    for (int i = 0; i < 3; ++i) {
        m_textures[i] = new QOpenGLTexture(QOpenGLTexture::Target2D);
        // Creates just the texture name; paintGL() gives it storage, since the plane sizes come
        // with the frames.
        m_textures[i]->create();
        m_textureIds[i] = m_textures[i]->textureId();
    }

    glClearColor(GLfloat(m_background.redF()), GLfloat(m_background.greenF()),
                 GLfloat(m_background.blueF()), GLfloat(m_background.alphaF()));
    m_initialised = true;
    // Direct, so that cleanup() runs during the signal while the context still exists. Moving the
    // widget to another window can replace the context, after which initializeGL() runs again.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this,
            &VideoDisplayOpenGLWidgetImpl::cleanup, Qt::DirectConnection);
}

void VideoDisplayOpenGLWidgetImpl::cleanup()
{
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        freePlanes();
    }
    // Tested after the planes are freed, because setFrame() may store a picture before GL is set
    // up. It also ends a second call, as the destructor and the context signal both lead here.
    if (!m_initialised)
        return;
    makeCurrent();
    if (m_vbo) {
        m_vbo->destroy();
        delete m_vbo;
        m_vbo = nullptr;
    }
    for (int i = 0; i < 3; ++i) {
        delete m_textures[i];
        m_textures[i] = nullptr;
        m_textureIds[i] = 0;
    }
    if (m_program) {
        // The program does not own its shaders; they are detached here and deleted separately
        // below.
        m_program->removeAllShaders();
        delete m_program;
        m_program = nullptr;
    }
    delete m_vertexShader;
    m_vertexShader = nullptr;
    delete m_fragmentShader;
    m_fragmentShader = nullptr;
    doneCurrent();
    m_initialised = false;
}

void VideoDisplayOpenGLWidgetImpl::paintGL()
{
    std::lock_guard<std::mutex> lock(m_frameMutex);
    if (!m_y.empty() && !m_u.empty() && !m_v.empty() && m_program) {
        glClear(GL_COLOR_BUFFER_BIT);
        const int cw = (m_width + 1) / 2;
        const int ch = (m_height + 1) / 2;
        const uint8_t *planes[3] = {m_y.data(), m_u.data(), m_v.data()};
        const int widths[3] = {m_width, cw, cw};
        const int heights[3] = {m_height, ch, ch};
        for (int i = 0; i < 3; ++i) {
            glActiveTexture(GL_TEXTURE0 + GLenum(i));
            glBindTexture(GL_TEXTURE_2D, m_textureIds[i]);
            // No stride is passed, and GL by default expects rows to start at multiples of four
            // bytes: a plane 638 wide needs a stride of 640, and copyStride() has to match that.
            // The data is copied before the call returns.
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RED, widths[i], heights[i], 0, GL_RED,
                         GL_UNSIGNED_BYTE, planes[i]);
            // The default minifying filter needs mipmaps, which are not uploaded here. Clamping
            // keeps the picture's edges from blending with the opposite side.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        // A sampler takes the number of a texture unit, not a texture id.
        m_program->setUniformValue(m_texLocation[0], 0);
        m_program->setUniformValue(m_texLocation[1], 1);
        m_program->setUniformValue(m_texLocation[2], 2);
        // The fan makes two triangles from the four corners, 0-1-2 and 0-2-3, which cover the
        // whole viewport.
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    } else {
        // Set again because the colour may have changed since initializeGL().
        glClearColor(GLfloat(m_background.redF()), GLfloat(m_background.greenF()),
                     GLfloat(m_background.blueF()), GLfloat(m_background.alphaF()));
        glClear(GL_COLOR_BUFFER_BIT);
    }
}

void VideoDisplayOpenGLWidgetImpl::resizeGL(int w, int h)
{
    glViewport(0, 0, w, h == 0 ? 1 : h);
}

VideoDisplayOpenGLWidget::VideoDisplayOpenGLWidget(QWidget *parent)
    : VideoDisplayWidget(parent), m_impl(new VideoDisplayOpenGLWidgetImpl(this))
{
}

// m_impl needs no delete: it was created as a child of this widget, and Qt destroys it along with
// its parent.
VideoDisplayOpenGLWidget::~VideoDisplayOpenGLWidget() = default;

void VideoDisplayOpenGLWidget::SetBackgroundColor(const QColor &color)
{
    m_impl->setBackgroundColor(color);
}

void VideoDisplayOpenGLWidget::SetFrame(const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                        int yStride, int uStride, int vStride, int width,
                                        int height)
{
    bool allocated = false;
    if (!m_impl->setFrame(y, u, v, yStride, uStride, vStride, width, height, &allocated)) {
        noteRefused();
        return;
    }
    if (allocated)
        noteAllocation();
    // Reached once the copy is stored, so whoever sees the flag finds this picture or a newer one.
    VideoDisplayWidget::SetFrame(y, u, v, yStride, uStride, vStride, width, height);
}

void VideoDisplayOpenGLWidget::ClearFrame()
{
    m_impl->clearFrame();
}

void VideoDisplayOpenGLWidget::RefreshFrame()
{
    repaintDone();
    // The inner widget does the painting, so the update goes to it.
    m_impl->update();
}

void VideoDisplayOpenGLWidget::resizeEvent(QResizeEvent *event)
{
    VideoDisplayWidget::resizeEvent(event);
    // No layout manages the inner widget, so it is kept at the full size by hand.
    m_impl->resize(event->size());
}

} // namespace OV
