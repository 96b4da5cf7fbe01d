#pragma once

#include "base/lottie/lottieview.h"

#include <QPointer>
#include <QSharedPointer>
#include <QWidget>

class QLabel;

namespace OV {

class CameraContext;
struct GivePraiseResponse;
namespace Media {
class ShortSound;
}

// The praise layer of one tile: the praise counter, the praise animation with its sound, and
// the praise given from the tile.
class PeerPraiseView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCountUpdateMs = 1000;

    PeerPraiseView(int uid, QWidget *parent = nullptr, CameraContext *context = nullptr);
    ~PeerPraiseView() override;

    int uid() const { return m_uid; }
    bool isBusy() const { return m_busy; }
    int count() const { return m_count; }
    int pending() const { return m_pending; }
    // The count's icon and label are made with the first count shown.
    QLabel *iconLabel() const;
    QLabel *countLabel() const;
    LottieView *animation() const { return m_animation.data(); }
    Media::ShortSound *sound() const { return m_sound; }

    // The tile's praise button.
    void praise();
    // One more praise was announced for this participant.
    void setPraised();
    void setCount(int count);
    void playPraiseAnimation();

    // Lesson-wide: the praises the lesson allows (0: praising is off) and those given so far.
    static void setPraiseLimit(int limit);
    static void setPraiseCount(int count);
    static int praiseLimit();
    static int praiseCount();
    static void increasePraiseCount();

signals:
    void animationStarted();

public slots:
    void onPraiseButtonClicked();
    void onPraiseAnimationFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void makeCountLabels();
    void showCount();
    void refuse(const QString &text);
    void onGivePraiseReply(QSharedPointer<OV::GivePraiseResponse> response);

    CameraContext *const m_context;
    int m_uid;
    bool m_busy = false;
    int m_count = 0;
    int m_pending = 0;
    QLabel *m_icon = nullptr;
    QLabel *m_countLabel = nullptr;
    Media::ShortSound *m_sound = nullptr;
    QPointer<LottieView> m_animation;
    // A count update is due: the running animation's update takes every praise announced.
    bool m_updateDue = false;

    Q_DISABLE_COPY(PeerPraiseView)
};

} // namespace OV
