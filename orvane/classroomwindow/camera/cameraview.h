#pragma once

#include "sdk/roomwire/roomwire.h"

#include <QFrame>
#include <QMap>
#include <QRect>
#include <QSharedPointer>
#include <QVector>

class QPushButton;
class QScrollArea;

namespace OV {

class CameraContext;
class CameraViewLayout;
class PeerView;
struct GetPraiseResponse;

// The row of participant tiles of the classroom window: decides who gets a tile (the teacher
// and users on stage), creates every tile, keeps them in a scrollable strip and mediates the
// moves of tiles between the strip and the canvas. Also keeps the lesson's praise counts.
class CameraView final : public QFrame
{
    Q_OBJECT

public:
    // The strip of a participant's context (the program's when null).
    explicit CameraView(QWidget *parent = nullptr, CameraContext *context = nullptr);
    ~CameraView() override;

    CameraContext *context() const { return m_context; }

    void InitUsers();
    bool addUser(const RoomWire::UserInfo &user);
    PeerView *createPeerView(bool mainSpeaker);
    void adjustStripSize();
    void updateScrollButtons();
    void setOrientation(int orientation);
    int orientation() const { return m_orientation; }
    void setMaximumStripHeight(int height) { m_maxStripHeight = height; }
    int maximumStripHeight() const { return m_maxStripHeight; }
    int stripWidth() const;
    QVector<unsigned int> uidOrder() const;
    void applyPraiseData(const GetPraiseResponse &reply);
    int praiseCountOf(uint uid) const { return m_praiseCounts.value(uid, 0); }

    CameraViewLayout *stripLayout() const { return m_layout; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QFrame *scrollContent() const { return m_content; }
    QPushButton *leftButton() const { return m_left; }
    QPushButton *rightButton() const { return m_right; }
    QPushButton *upButton() const { return m_up; }
    QPushButton *downButton() const { return m_down; }

signals:
    void signal_peerViewForward(OV::PeerView *view);
    void signal_peerViewDirectMove(OV::PeerView *peerView, QRect geometry);
    void signal_userPraisedChanged(int uid, int count);

public slots:
    void OnUserLeave(RoomWire::UserInfo user_info);
    void OnUserStageStateChange(uint uid, bool set);
    void OnUserPraised(uint32_t uid);
    void OnClickLeftScrollBtn();
    void OnClickRightScrollBtn();
    void OnClickUpScrollBtn();
    void OnClickDownScrollBtn();
    void OnPeerViewDragged(OV::PeerView *peerView);
    void OnRestorePeerView(OV::PeerView *peer_view);
    void OnPeerViewReadyToRaise(OV::PeerView *peerView);
    void OnPeerViewRaiseDone(OV::PeerView *peerView);
    void OnPeerViewFallDone(OV::PeerView *peerView);
    void OnPeerViewDirectMove(OV::PeerView *peerView, QRect geometry);
    void OnPeerViewRemoved();

private slots:
    void showPlaceHolderBorder();
    void hidePlaceHolderBorder();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void onUserAdded(RoomWire::UserInfo user);

    CameraContext *const m_context;
    int m_orientation = 0;
    int m_maxStripHeight = 0;
    QScrollArea *m_scroll = nullptr;
    QFrame *m_content = nullptr;
    CameraViewLayout *m_layout = nullptr;
    QPushButton *m_left = nullptr;
    QPushButton *m_right = nullptr;
    QPushButton *m_up = nullptr;
    QPushButton *m_down = nullptr;
    QMap<uint, int> m_praiseCounts;

    Q_DISABLE_COPY(CameraView)
};

// The hide/show pair above the vertical strip of the screen-share window.
class VideoHideBtn final : public QFrame
{
    Q_OBJECT

public:
    explicit VideoHideBtn(QWidget *parent = nullptr);

    QPushButton *hideButton() const { return m_hide; }
    QPushButton *showButton() const { return m_show; }

signals:
    void signal_hideClicked(bool is_hide);

private:
    QPushButton *m_hide = nullptr;
    QPushButton *m_show = nullptr;

    Q_DISABLE_COPY(VideoHideBtn)
};

} // namespace OV
