#pragma once

#include "base/lottie/ilottie.h"

#include <QPointer>
#include <QWidget>

class BatchRenderer;
class QTimer;

namespace OV {

// Plays one Lottie animation file. Frames come from the process-wide render thread; the view
// paints whichever frame is ready and advances one frame per paint.
class LottieView : public QWidget, public ILottie
{
    Q_OBJECT

public:
    enum Flag {
        PlayOnce = 0x02,           // sets the loop limit to 1
        AutoPlay = 0x04,           // plays at the end of loading, shown or not
        FixedSize = 0x08,          // fixed at the file's size and painted unscaled
        DeleteWhenFinished = 0x40, // deleteLater() once finished
    };

    LottieView(const QString &filePath, int flags, QWidget *parent = nullptr);
    explicit LottieView(QWidget *parent = nullptr);
    ~LottieView() override;

    LottieView(const LottieView &) = delete;
    LottieView &operator=(const LottieView &) = delete;

    void setFlags(int flags);
    int flags() const { return m_flags; }
    // Number of passes to play; -1 plays without end.
    void setLoops(int loops);
    int loops() const { return m_loopLimit; }
    int loopCount() const { return m_loopCount; }
    int currentFrame() const { return m_currentFrame; }
    int frameIntervalMs() const;
    bool isPlaying() const;
    QString filePath() const { return m_filePath; }

    // Returns false when the file does not open; the view then stays empty and unregistered.
    bool load(const QString &filePath);

    // Timer interval for a frame rate: 1000 / fr ms, 16 ms when there is no usable rate.
    static int intervalForFrameRate(double frameRate);

    int endFrame() const override { return m_endFrame; }
    int startFrame() const override { return m_startFrame; }
    QByteArray animationData() const override { return m_animationData; }

public slots:
    void show();
    void hide();
    void play();
    void stop();
    void pause();
    void reset();
    void render();

signals:
    void finished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void gotoCurrentFrame();

    int m_width = 0;
    int m_height = 0;
    int m_loopLimit = -1;
    int m_loopCount = 0;
    int m_endFrame = 0;
    int m_startFrame = 0;
    int m_currentFrame = 0;
    QString m_filePath;
    QByteArray m_animationData;
    int m_flags = 0;
    QTimer *m_timer = nullptr;
    // The renderer is deleted with the application object; a view that outlives it must not
    // call into it.
    QPointer<BatchRenderer> m_renderer;
};

// Auto-playing, fixed-size view.
class SimpleLottieView : public LottieView
{
    Q_OBJECT

public:
    explicit SimpleLottieView(const QString &filePath, QWidget *parent = nullptr);
};

} // namespace OV
