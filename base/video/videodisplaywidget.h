#pragma once

#include "base/video/argbscaler.h"

#include <QColor>
#include <QFrame>
#include <mutex>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <vector>

class QOpenGLBuffer;
class QOpenGLShader;
class QOpenGLShaderProgram;
class QOpenGLTexture;

namespace OV {

// A widget that shows one live video stream of I420 frames. SetFrame may be called from any
// thread (one call at a time per surface); everything else runs on the GUI thread.
class VideoDisplayWidget : public QFrame
{
    Q_OBJECT

public:
    explicit VideoDisplayWidget(QWidget *parent = nullptr);
    ~VideoDisplayWidget() override;

    // Frames the surfaces refuse before touching any buffer: no planes, a size of 0 or less
    // or beyond this bound, or a row stride below the plane width.
    static constexpr int kMaxFrameSide = 4096;
    static bool isAcceptableFrame(const uint8_t *y, const uint8_t *u, const uint8_t *v,
                                  int yStride, int uStride, int vStride, int width, int height);

    QSize frameSizeHint() const { return m_frameSizeHint; }

    virtual void SetBackgroundColor(const QColor &color) = 0;
    virtual void SetFrame(const uint8_t *y, const uint8_t *u, const uint8_t *v, int yStride,
                          int uStride, int vStride, int width, int height);
    virtual void ClearFrame() = 0;
    virtual void RefreshFrame() = 0;
    virtual void SetFrameSize(const QSize &size);

    // Frames stored, frames dropped as unacceptable, repaints requested by frames.
    quint64 framesStored() const { return m_framesStored.load(); }
    quint64 framesRefused() const { return m_framesRefused.load(); }
    quint64 repaintsRequested() const { return m_repaintsRequested.load(); }
    // Buffer (re)allocations made by SetFrame, for tests of buffer reuse.
    quint64 bufferAllocations() const { return m_allocations.load(); }
    // A frame arrived that the GUI thread has not asked to paint yet.
    bool isRepaintPending() const { return m_repaintPending.load(); }
    // How often the GUI thread looks for surfaces with a new frame.
    static constexpr int kRepaintPollMs = 8;

signals:
    // Emitted on the thread that stored the frame, once per repaint the frame asks for.
    void displayFrame();

protected:
    // Called by a derived SetFrame that refused a frame.
    void noteRefused();
    void noteAllocation() { ++m_allocations; }
    // The queued repaint has run: the next frame asks for another one.
    void repaintDone() { m_repaintPending.store(false); }

private:
    friend class RepaintPump;
    QSize m_frameSizeHint;
    // Several frames before one repaint cost one queued signal, not one each.
    std::atomic<bool> m_repaintPending{false};
    std::atomic<quint64> m_framesStored{0};
    std::atomic<quint64> m_framesRefused{0};
    std::atomic<quint64> m_repaintsRequested{0};
    std::atomic<quint64> m_allocations{0};

    Q_DISABLE_COPY(VideoDisplayWidget)
};

// Converts frames to ARGB with libyuv on the caller's thread and paints them with QPainter.
class VideoDisplayGDIWidget : public VideoDisplayWidget
{
    Q_OBJECT

public:
    explicit VideoDisplayGDIWidget(QWidget *parent = nullptr);
    ~VideoDisplayGDIWidget() override;

    void SetBackgroundColor(const QColor &color) override;
    void SetFrame(const uint8_t *y, const uint8_t *u, const uint8_t *v, int yStride, int uStride,
                  int vStride, int width, int height) override;
    void ClearFrame() override;
    void RefreshFrame() override;
    void SetFrameSize(const QSize &size) override;

    // The size frames are scaled to, as last published by the GUI thread.
    QSize targetSize() const;
    QSize heldFrameSize() const;
    QSize heldScaledSize() const;
    quint64 framesPainted() const { return m_framesPainted.load(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Publishes the scaling target for the video thread: the hint when it is larger than the
    // widget both ways, else the widget's size.
    void publishTargetSize();

    QColor m_background = Qt::black;
    // A standard mutex, so a thread checker sees the order between the threads too.
    mutable std::mutex m_frameMutex;
    std::vector<uint8_t> m_frame;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    std::vector<uint8_t> m_scaled;
    ArgbScaler m_scaler;
    int m_scaledWidth = 0;
    int m_scaledHeight = 0;
    // Whether the scaled buffer holds the current frame.
    bool m_scaledCurrent = false;
    // width << 32 | height, written on the GUI thread only.
    std::atomic<quint64> m_target{0};
    std::atomic<quint64> m_framesPainted{0};

    Q_DISABLE_COPY(VideoDisplayGDIWidget)
};

// Copies the planes on the caller's thread; the GPU converts them.
class VideoDisplayOpenGLWidgetImpl : public QOpenGLWidget, protected QOpenGLFunctions
{
    Q_OBJECT

public:
    explicit VideoDisplayOpenGLWidgetImpl(QWidget *parent = nullptr);
    ~VideoDisplayOpenGLWidgetImpl() override;

    // Row strides of the plane copies: the plane widths rounded up to a multiple of 4 (the
    // default unpack alignment of the texture uploads).
    static int copyStride(int planeWidth) { return (planeWidth + 3) / 4 * 4; }

    void setBackgroundColor(const QColor &color);
    // Copies the planes; false when the frame was refused.
    bool setFrame(const uint8_t *y, const uint8_t *u, const uint8_t *v, int yStride, int uStride,
                  int vStride, int width, int height, bool *allocated);
    void clearFrame();
    bool isInitialised() const { return m_initialised; }
    QSize heldFrameSize() const;
    // Y and chroma strides of the held copies.
    QSize heldStrides() const;

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int w, int h) override;

private:
    void cleanup();
    void freePlanes();

    bool m_initialised = false;
    QColor m_background = Qt::black;
    mutable std::mutex m_frameMutex;
    std::vector<uint8_t> m_y, m_u, m_v;
    int m_width = 0;
    int m_height = 0;
    int m_yStride = 0;
    int m_uStride = 0;
    int m_vStride = 0;
    QOpenGLBuffer *m_vbo = nullptr;
    int m_texLocation[3] = {-1, -1, -1};
    QOpenGLTexture *m_textures[3] = {nullptr, nullptr, nullptr};
    unsigned m_textureIds[3] = {0, 0, 0};
    QOpenGLShader *m_vertexShader = nullptr;
    QOpenGLShader *m_fragmentShader = nullptr;
    QOpenGLShaderProgram *m_program = nullptr;

    Q_DISABLE_COPY(VideoDisplayOpenGLWidgetImpl)
};

// An OpenGL surface: an inner OpenGL widget that always has this widget's size.
class VideoDisplayOpenGLWidget : public VideoDisplayWidget
{
    Q_OBJECT

public:
    explicit VideoDisplayOpenGLWidget(QWidget *parent = nullptr);
    ~VideoDisplayOpenGLWidget() override;

    void SetBackgroundColor(const QColor &color) override;
    void SetFrame(const uint8_t *y, const uint8_t *u, const uint8_t *v, int yStride, int uStride,
                  int vStride, int width, int height) override;
    void ClearFrame() override;
    void RefreshFrame() override;

    VideoDisplayOpenGLWidgetImpl *inner() const { return m_impl; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    VideoDisplayOpenGLWidgetImpl *m_impl = nullptr;

    Q_DISABLE_COPY(VideoDisplayOpenGLWidget)
};

} // namespace OV
