#pragma once

#include "orvane/classroomwindow/canvas/handup/handupitem.h"

#include <QFrame>
#include <QHash>
#include <QList>
#include <QMap>

class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace OV {

class ZoneFrameWrapper;

// Plays the rows' fades one at a time, in order of request. While held (the teacher's mouse
// is over the list) fade-outs wait and only fade-ins play.
class HandupItemAnimationsSequence final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(HandupItemAnimationsSequence)

public:
    explicit HandupItemAnimationsSequence(QObject *parent = nullptr);
    ~HandupItemAnimationsSequence() override;

    void enqueue(HandupItem *row);
    void setHovered();
    void reset();

    bool isHeld() const { return m_hold; }
    int queued() const { return m_queue.size(); }

public slots:
    void onItemPlayFinished(OV::HandupItem *row);

private:
    void playNext();
    void forget(HandupItem *row);

    QList<HandupItem *> m_queue;
    QHash<HandupItem *, QMetaObject::Connection> m_known;
    bool m_hold = false;
};

// The teacher's list of raised hands: one row per uid, newest at the bottom, six rows tall with
// scroll buttons beyond that, and a drop-down to fifteen rows from sixteen on. Rows fade out
// three seconds after they appear; while the mouse rests on the list nothing fades out, and a
// second after it leaves the list is cleared.
class HandupView final : public QFrame
{
    Q_OBJECT
    Q_DISABLE_COPY(HandupView)

public:
    static constexpr int kRowGap = 6;
    static constexpr int kShownRows = 6;
    static constexpr int kDropDownRows = 15;
    static constexpr int kDropDownFrom = 16;
    static constexpr int kScrollStep = HandupItem::kHeight + kRowGap;

    struct Timing
    {
        HandupRowTiming row;
        int clearMs = 1000;
    };

    // room null: the process's room wrapper.
    explicit HandupView(QWidget *parent = nullptr, ZoneFrameWrapper *room = nullptr);
    ~HandupView() override;

    // Test seam: shorter intervals for rows made afterwards.
    void setTiming(Timing timing) { m_timing = timing; }
    void setTileFallHook(HandupItem::TileFallHook hook) { m_fallHook = std::move(hook); }

    void addHandup(const RoomWire::UserInfo &user);
    void addUser(const RoomWire::UserInfo &user);

    HandupItem *row(uint uid) const { return m_rows.value(uid); }
    QList<HandupItem *> rowsInOrder() const;
    int rowCount() const { return m_rows.size(); }
    HandupItemAnimationsSequence *sequence() const { return m_sequence; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QPushButton *scrollUpButton() const { return m_up; }
    QPushButton *scrollDownButton() const { return m_down; }
    QPushButton *dropDownButton() const { return m_dropDown; }
    bool isClearPending() const;

    // The list height for n rows.
    int heightFor(int rows) const;

public slots:
    // A raised hand the room reported: shown only on the teacher's screen and only for a user
    // the room knows.
    void OnUserHandup(uint uid);
    void OnUserMicStateChange(uint uid, bool set);
    void OnUserStageStateChange(uint uid, bool set);
    void onItemApplyAnimation(OV::HandupItem *item);
    void clearAll();
    void OnScrollBarValueChanged(int value);
    void OnScrollBarRangeChanged(int min, int max);
    void onScrollUpBtnClicked();
    void onScrollDownBtnClicked();
    void resizeOnDropDownBtnClicked();

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void onRowDestroyed(uint uid, QObject *row);
    void updateScrollButtons();

    ZoneFrameWrapper *m_room;
    Timing m_timing;
    HandupItem::TileFallHook m_fallHook;
    QMap<uint, HandupItem *> m_rows;
    QScrollArea *m_scroll = nullptr;
    QFrame *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
    QPushButton *m_dropDown = nullptr;
    HandupItemAnimationsSequence *m_sequence = nullptr;
    QTimer *m_clearTimer = nullptr;
};

} // namespace OV
