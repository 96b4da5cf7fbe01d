#pragma once

#include "orvane/classroomwindow/gadget/gadgetsview.h"
#include "orvane/common/protocol/commands.h"
#include "orvane/http/gadget/gadgethttphelper.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>

namespace OV {

class GadgetsManager;
class ZoneFrameWrapper;

// Gadget roles of the local user.
enum GadgetRole : int {
    GadgetController = 1,
    GadgetParticipant = 2,
    GadgetObserver = 3,
};

// The role of a room identity: the teacher drives, the assistant and identity 3 watch,
// everybody else takes part.
int gadgetRoleForIdentity(uint identity);

// Sends a gadget command to everybody (receiver 0, priority 0) through the room;
// false when the room refused it.
bool sendGadgetCmd(const BaseCmd *command, ZoneFrameWrapper *room = nullptr);

// One class-tool request on its own client. `request` starts it on the client; `onSuccess`
// and `onFailure` (either may be empty) run only while `context` lives; the client deletes
// itself after either outcome.
using GadgetRequest = std::function<void(GadgetHttpHelper *)>;
using GadgetCallback = std::function<void()>;
void runGadgetOperation(QObject *context, const QString &courseId, const GadgetRequest &request,
                        const GadgetCallback &onSuccess, const GadgetCallback &onFailure = {});

// The winner among the students who pressed, in the order they pressed: the k-th of n gets the
// weight n - k, so earlier presses are likelier to win. -1 for nobody.
int pickRaceWinner(const QList<int> &uids, QRandomGenerator &random);

// A room user's name for the race: empty for -1, "UID:<uid>" when the user is not in the room.
QString gadgetUserName(int uid, ZoneFrameWrapper *room = nullptr);
// The local user's uid from the room's frame; 0 without a frame or local user.
int gadgetLocalUid(ZoneFrameWrapper *room = nullptr);

// The sending side: button presses of the local views become service requests and, once the
// service accepted them, gadget commands to the room; received commands are applied here too.
class GadgetsMessageHandler final : public QObject
{
    Q_OBJECT

public:
    explicit GadgetsMessageHandler(GadgetsManager *manager);
    ~GadgetsMessageHandler() override;

    void handleGadgetCmd(const BaseCmd *command, uint sender);
    // Adopts the uids as the race's join list, unless one exists.
    void restoreRaceJoinList(const QList<int> &uids);
    // Null when no race of this controller is running.
    const QList<int> *raceJoinList() const { return m_joinList.get(); }

public slots:
    void onGadgetClosed();
    void onDiceGadgetShown();
    void onDiceGadgetDiceClicked();
    void onRaceGadgetStartButtonClicked();
    void onRaceGadgetFinishButtonClicked();
    void onRaceGadgetChosenButtonClicked();
    void onTimerGadgetStartButtonClicked();

private:
    bool senderMayDrive(uint sender) const;
    void run(const GadgetRequest &request, const GadgetCallback &onSuccess);
    RaceGadgetsView *race() const;

    GadgetsManager *m_manager;
    std::unique_ptr<QList<int>> m_joinList;

    Q_DISABLE_COPY(GadgetsMessageHandler)
};

// The gadgets of one classroom: opens views on the canvas, applies received commands,
// restores a running class's gadgets, and forgets everything on reset.
class GadgetsManager final : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxQueuedCommands = 64;

    // The process's manager, over the process's room.
    static GadgetsManager *instance();
    static void destroyInstance();

    // A manager over a participant's room (the process's room when null).
    explicit GadgetsManager(ZoneFrameWrapper *room = nullptr, QObject *parent = nullptr);
    ~GadgetsManager() override;

    void setCanvasView(QWidget *canvas);
    QWidget *canvasView() const { return m_canvas; }
    void setClassMode(int role);
    int classMode() const { return m_role; }

    GadgetsView *createGadget(int id);
    GadgetsView *gadget(int id) const;
    void closeGadget(int id);

    // A received gadget command (types 20 to 24) with the uid the room reports as its sender.
    // Before the restore has been applied, commands wait and are applied right after it.
    void onGadgetCmd(const BaseCmd *command, uint sender);
    // A received control message: gadget commands go to onGadgetCmd, others are ignored.
    void onCtrlMessage(uint sender, const QByteArray &text);
    void setInitialState(const GadgetsInitialState &state);
    void reset();

    bool isInitialized() const { return m_initialized; }
    GadgetsMessageHandler *messageHandler() const { return m_handler; }
    ZoneFrameWrapper *room() const { return m_room; }
    int queuedCommandCount() const { return m_queue.size(); }
    // Until a restored running race ends and is shown; -1 when none waits.
    int restoredRaceRemainingMs() const;

    // Dice faces and race winners are drawn from here (seeded with the time at start).
    QRandomGenerator &random() { return m_random; }
    void seedRandom(quint32 seed) { m_random.seed(seed); }

    // The course whose class tools are driven (the open classroom window's by default).
    using CourseProvider = std::function<QString()>;
    void setCourseProvider(CourseProvider provider) { m_course = std::move(provider); }
    QString courseId() const;

signals:
    void raceChosen(int userId);

public slots:
    void onGadgetViewDestroyed(QObject *view);

private:
    friend class GadgetsMessageHandler;

    void applyQueued();

    ZoneFrameWrapper *m_room;
    QPointer<QWidget> m_canvas;
    int m_role = GadgetObserver;
    bool m_initialized = false;
    bool m_initializing = false;
    QHash<int, GadgetsView *> m_views;
    GadgetsMessageHandler *m_handler = nullptr;
    QRandomGenerator m_random;
    CourseProvider m_course;
    QVector<std::shared_ptr<BaseCmd>> m_queue;
    QVector<uint> m_queueSenders;
    QPointer<QTimer> m_restoredRaceEnd;

    static GadgetsManager *s_instance;

    Q_DISABLE_COPY(GadgetsManager)
};

} // namespace OV
