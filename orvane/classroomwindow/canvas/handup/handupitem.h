#pragma once

#include "sdk/roomwire/roomwire.h"

#include <QFrame>
#include <QObject>

#include <functional>

class QGraphicsOpacityEffect;
class QLabel;
class QParallelAnimationGroup;
class QPropertyAnimation;
class QPushButton;
class QTimer;

namespace OV {

class HandupItem;
class ZoneFrameWrapper;

// How long a row waits before it fades out, and how long each fade takes.
struct HandupRowTiming
{
    int holdMs = 3000;
    int animationMs = 200;
};

// The fade of one row: in (height and opacity up) and out (both down).
class HandupItemAnimations final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(HandupItemAnimations)

public:
    enum Kind { Show = 0, Hide = 1 };

    HandupItemAnimations(HandupItem *row, QGraphicsOpacityEffect *effect, int durationMs);
    ~HandupItemAnimations() override;

    Kind kind() const { return m_kind; }
    void setKind(Kind kind) { m_kind = kind; }
    // Plays the animation of the current kind.
    void start();
    void startShowAnimation();
    void startHideAnimation();

signals:
    void showAnimationFinished();
    void hideAnimationFinished();

private:
    void prepare();

    HandupItem *m_row;
    Kind m_kind = Show;
    QPropertyAnimation *m_height = nullptr;
    QPropertyAnimation *m_opacity = nullptr;
    QParallelAnimationGroup *m_group = nullptr;
};

// One raised hand in the teacher's list: the name, a hand and the button that calls the
// student on stage. It fades in, stays a while and fades out, then closes and deletes itself.
class HandupItem final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(HandupItem)

public:
    static constexpr int kHeight = 32;
    static constexpr int kWidth = 170;
    static constexpr int kNameWidth = 55;

    // Brings the user's tile onto the canvas after the stage call.
    using TileFallHook = std::function<void(uint uid)>;

    HandupItem(const RoomWire::UserInfo &user, QWidget *parent = nullptr,
               ZoneFrameWrapper *room = nullptr, HandupRowTiming timing = HandupRowTiming());
    ~HandupItem() override;

    RoomWire::UserInfo userInfo() const { return m_user; }
    HandupItemAnimations *animations() const { return m_animations; }
    QPushButton *actionButton() const { return m_button; }
    QLabel *nameLabel() const { return m_name; }
    bool isHolding() const;
    // What is left of the hold before the fade-out, -1 when it is not running.
    int holdRemainingMs() const;
    void setTileFallHook(TileFallHook hook) { m_fallHook = std::move(hook); }

signals:
    void applyStartShow(OV::HandupItem *self);
    void applyStartHide(OV::HandupItem *self);
    void animationFinished(OV::HandupItem *self);

public slots:
    void OnClickSpeak();
    void OnUserStageStateChange(bool set);
    void OnUserMicStateChange(bool set);
    void onShowAnimationFinished();
    void onHideAnimationFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void onHoldTimeout();
    void updateButton();

    RoomWire::UserInfo m_user;
    ZoneFrameWrapper *m_room;
    HandupRowTiming m_timing;
    QLabel *m_name = nullptr;
    QLabel *m_icon = nullptr;
    QPushButton *m_button = nullptr;
    QTimer *m_holdTimer = nullptr;
    HandupItemAnimations *m_animations = nullptr;
    TileFallHook m_fallHook;
};

} // namespace OV

Q_DECLARE_METATYPE(OV::HandupItem *)
