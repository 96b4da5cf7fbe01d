#pragma once

#include "orvane/classroomwindow/score/congratulationwidget.h"
#include "orvane/classroomwindow/score/scoreenvironment.h"
#include "orvane/common/protocol/commands.h"
#include "orvane/http/scorepayloads.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace OV {

class ScoreHttpHelper;
class ScoreNotifier;

// Common base of the student's and the teacher's score objects: the score client, the push
// notifier, the canvas as parent of every dialog, and the congratulation banners, one at a
// time in arrival order.
class ScoreBaseObject : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ScoreBaseObject)

public:
    explicit ScoreBaseObject(QObject *parent = nullptr, ScoreEnvironment environment = ScoreEnvironment());
    ~ScoreBaseObject() override;

    virtual void openScorePanel() = 0;
    // Shows the congratulation of a command already checked (see receiveScoreSync).
    virtual void onScoreSync(const OV::ScoreSyncCmd &cmd);
    // The same under the name some callers use.
    void onSyncScore(const OV::ScoreSyncCmd &cmd) { onScoreSync(cmd); }

    // A type-13 command as the room delivered it. Only a student in the room may announce
    // a reached target, and only their own: anything else is logged and dropped. The banner
    // shows the name the room knows the student by, and the picture only when it lies on the
    // score service's host.
    bool receiveScoreSync(uint senderUid, const OV::ScoreSyncCmd &cmd);

    // Banners waiting behind the one shown: one per student and this many in all; more are
    // dropped, logged once until the queue has run empty.
    static constexpr int kMaxQueuedBanners = 10;

    ScoreHttpHelper *scoreClient() const { return m_client; }
    ScoreNotifier *notifier() const { return m_notifier; }
    QWidget *host() const { return m_host; }
    const ScoreEnvironment &environment() const { return m_environment; }
    CongratulationWidget *currentBanner() const { return m_banner; }
    int queuedBannerCount() const { return m_queue.size(); }
    int droppedBannerCount() const { return m_droppedBanners; }

public slots:
    virtual void onPKResultWidgetDestroyed();

signals:
    // A banner went on screen (for tests and the canvas's bookkeeping).
    void bannerShown(OV::CongratulationWidget *banner);

private:
    void onCtrlMessage(uint sender, const QByteArray &text);
    void showBanner(const GetGiftItemNotifyResp &record);
    void showNextBanner();

    ScoreEnvironment m_environment;
    ScoreHttpHelper *m_client;
    ScoreNotifier *m_notifier;
    QWidget *m_host = nullptr;
    QPointer<CongratulationWidget> m_banner;
    QList<GetGiftItemNotifyResp> m_queue;
    int m_droppedBanners = 0;
    bool m_dropLogged = false;
};

} // namespace OV
