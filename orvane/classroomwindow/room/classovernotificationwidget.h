#pragma once

#include <QFrame>
#include <QPointer>

class QGraphicsOpacityEffect;
class QLabel;
class QTimer;

namespace OV {

class CustomAroundShadowEffect;

// The small banner in the top right corner of the classroom window that counts down the last
// minutes of a class and then closes itself. Its parent is the window.
class ClassOverNotificationWidget final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kFadeInMs = 300;

    ClassOverNotificationWidget(int remainingSecs, QWidget *parent);
    ~ClassOverNotificationWidget() override;

    // The countdown's tick; 1000 ms unless a test shortens it for banners made afterwards.
    static void setTickIntervalMs(int ms);
    static int tickIntervalMs();
    // Minutes and seconds within the hour, as the banner shows them.
    static QString countdownText(int remainingSecs);

    int remainingSecs() const { return m_remaining; }
    QLabel *countdownLabel() const { return m_countdown; }
    QTimer *timer() const { return m_timer; }

public slots:
    void onTimeout();
    void onEnetrFullScreen();
    void onLeaveFullScreen();
    void onPrepareRebuild();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void placeNormally();

    int m_remaining = 0;
    QTimer *m_timer = nullptr;
    CustomAroundShadowEffect *m_shadow = nullptr;
    QPointer<QGraphicsOpacityEffect> m_opacity;
    bool m_fading = false;
    QLabel *m_countdown = nullptr;

    Q_DISABLE_COPY(ClassOverNotificationWidget)
};

} // namespace OV
