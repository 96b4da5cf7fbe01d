/*
 * Runs the timer, race and dice gadgets of a class on both ends of the room. Most local presses go
 * through the handler to the class-tool service first, and the room command and the local view
 * change follow once the service accepted them. A received command enters at the manager, which
 * queues it until setInitialState has restored the class and then hands it to the handler, which
 * checks the sender before it touches a view. Canvas and role must be set before views are
 * created, since views are built on the one and wired by the other.
 */
#include "orvane/classroomwindow/gadget/gadgetsmanager.h"

#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/room/zoneframewrapper.h"

#include <QDateTime>
#include <QTimer>
#include <QtDebug>

namespace OV {

namespace {

// The longest countdown, 3599 seconds; longer received or restored times are cut to it.
constexpr int kMaxTimerSeconds = 59 * 60 + 59;
// No race runs longer; a larger time from the service would overflow in milliseconds.
constexpr int kMaxRaceSeconds = 60 * 60;

// The process's room is asked for only when no room was given, so a manager over its own room
// stays independent of it.
ZoneFrameWrapper *roomOr(ZoneFrameWrapper *room)
{
    return room ? room : ZoneFrameWrapper::instance();
}

const char *flagText(bool flag)
{
    return flag ? "true" : "false";
}

// A copy of a received gadget command, to keep while it waits for the restore.
std::shared_ptr<BaseCmd> copyGadgetCmd(const BaseCmd *command)
{
    // Each case copies the concrete class, since copying through BaseCmd would lose the fields.
    // The dynamic_cast confirms that the object is what its type says; a mismatch falls through to
    // the null result, and onGadgetCmd then drops the command.
    switch (command->type) {
    case CmdGadgetDestroy:
        if (auto *c = dynamic_cast<const GadgetDestroyCmd *>(command))
            return std::make_shared<GadgetDestroyCmd>(*c);
        break;
    case CmdDiceGadgetPlay:
        if (auto *c = dynamic_cast<const DiceGadgetPlayCmd *>(command))
            return std::make_shared<DiceGadgetPlayCmd>(*c);
        break;
    case CmdRaceGadgetStart:
        if (auto *c = dynamic_cast<const RaceGadgetStartCmd *>(command))
            return std::make_shared<RaceGadgetStartCmd>(*c);
        break;
    case CmdRaceGadgetFinish:
        if (auto *c = dynamic_cast<const RaceGadgetFinishCmd *>(command))
            return std::make_shared<RaceGadgetFinishCmd>(*c);
        break;
    case CmdTimerGadgetStart:
        if (auto *c = dynamic_cast<const TimerGadgetStartCmd *>(command))
            return std::make_shared<TimerGadgetStartCmd>(*c);
        break;
    default:
        break;
    }
    return {};
}

bool isGadgetCmdType(int type)
{
    // Relies on the gadget types being consecutive numbers, with destroy first and timer start
    // last.
    return type >= CmdGadgetDestroy && type <= CmdTimerGadgetStart;
}

} // namespace

int gadgetRoleForIdentity(uint identity)
{
    if (identity == RoomWire::kIdentityTeacher)
        return GadgetController;
    if (identity == RoomWire::kIdentityAssistant || identity == 3)
        return GadgetObserver;
    return GadgetParticipant;
}

bool sendGadgetCmd(const BaseCmd *command, ZoneFrameWrapper *room)
{
    // The room signals a refusal with -1; any other result counts as sent.
    return roomOr(room)->SendCtrlMsg(0, 0, command) != -1;
}

void runGadgetOperation(QObject *context, const QString &courseId, const GadgetRequest &request,
                        const GadgetCallback &onSuccess, const GadgetCallback &onFailure)
{
    // Created without a parent; the two deleteLater connections below free it.
    auto *client = new GadgetHttpHelper(courseId);
    // An empty callback is not connected, because calling an empty std::function throws.
    if (onSuccess)
        QObject::connect(client, &GadgetHttpHelper::gadgetOperationOk, context, [onSuccess] { onSuccess(); });
    if (onFailure)
        QObject::connect(client, &GadgetHttpHelper::gadgetOperationError, context, [onFailure] { onFailure(); });
    // The client is its own receiver here, so it is freed even when the context died while the
    // request was under way.
    QObject::connect(client, &GadgetHttpHelper::gadgetOperationOk, client, &QObject::deleteLater);
    QObject::connect(client, &GadgetHttpHelper::gadgetOperationError, client, &QObject::deleteLater);
    // Started last, so that an outcome signalled at once already finds its connections.
    request(client);
}

int pickRaceWinner(const QList<int> &uids, QRandomGenerator &random)
{
    const int n = uids.size();
    if (n == 0)
        return -1;
    if (n == 1)
        return uids.first();
    // The sum of the weights n down to 1. For three presses it is 6: r from 0 to 2 picks the
    // first, 3 and 4 the second, 5 the third.
    const quint64 total = quint64(n) * quint64(n + 1) / 2;
    const quint64 r = random.generate64() % total;
    quint64 end = 0;
    for (int k = 0; k < n; ++k) {
        end += quint64(n - k);
        if (r < end)
            return uids.at(k);
    }
    // Not reached for a filled list: after the last step end equals total, and r is below total.
    return -1;
}

QString gadgetUserName(int uid, ZoneFrameWrapper *room)
{
    // Tested before the cast to uint, which would turn -1 into a large uid.
    if (uid == -1)
        return QString();
    RoomWire::UserInfo user;
    if (!roomOr(room)->findUser(uint(uid), user))
        return QStringLiteral("UID:%1").arg(uid);
    // simplified() trims the name and turns line breaks and runs of spaces into single spaces, so
    // it stays on one line.
    return QString::fromUtf8(user.name.c_str(), int(user.name.size())).simplified();
}

int gadgetLocalUid(ZoneFrameWrapper *room)
{
    RoomWire::IZoneFrame *frame = roomOr(room)->zoneFrame();
    RoomWire::UserInfo me;
    // localUser answers 0 for success.
    if (!frame || frame->localUser(me) != 0)
        return 0;
    return int(me.uid);
}

// --- the sending side ---

GadgetsMessageHandler::GadgetsMessageHandler(GadgetsManager *manager)
    : QObject(manager)
    , m_manager(manager)
{
}

GadgetsMessageHandler::~GadgetsMessageHandler() = default;

// Looked up each time instead of kept, because the view can be destroyed while a request is under
// way. Null when no race is open.
RaceGadgetsView *GadgetsMessageHandler::race() const
{
    return qobject_cast<RaceGadgetsView *>(m_manager->gadget(GadgetsRace));
}

// The handler is the context: once reset() has deleted it, the success steps of requests still
// under way no longer run. Without a failure callback, a refused request leaves room and view as
// they are.
void GadgetsMessageHandler::run(const GadgetRequest &request, const GadgetCallback &onSuccess)
{
    runGadgetOperation(this, m_manager->courseId(), request, onSuccess);
}

void GadgetsMessageHandler::onGadgetClosed()
{
    // sender() is set only while a signal calls this slot; a direct call ends here.
    auto *view = qobject_cast<GadgetsView *>(sender());
    if (!view)
        return;
    // The request keeps this number and not the view, which may be gone before the request ends.
    const int id = view->id();
    view->close();
    // The gadget closes whatever the service answers.
    run([id](GadgetHttpHelper *client) { client->destroyGadget(GadgetType(id)); }, {});
    // Sent without waiting for the service, unlike the other commands of this class.
    GadgetDestroyCmd destroy;
    destroy.type = id;
    sendGadgetCmd(&destroy, m_manager->room());
}

void GadgetsMessageHandler::onDiceGadgetShown()
{
    // Face 0 is not a throw. It means that the dice is open, and receivers create their dice for
    // it.
    run([](GadgetHttpHelper *client) { client->sendDiceGadgetPlayRequest({0}); },
        [this] {
            DiceGadgetPlayCmd open;
            open.number = 0;
            sendGadgetCmd(&open, m_manager->room());
        });
}

void GadgetsMessageHandler::onDiceGadgetDiceClicked()
{
    // Drawn once: the service, the room and the local dice get the same face.
    const int face = int(m_manager->random().bounded(6u)) + 1;
    run([face](GadgetHttpHelper *client) { client->sendDiceGadgetPlayRequest({face}); },
        [this, face] {
            DiceGadgetPlayCmd play;
            play.number = quint8(face);
            // If the room refuses the throw, the local dice stays still too and shows no face that
            // the others lack.
            if (!sendGadgetCmd(&play, m_manager->room()))
                return;
            // Looked up now, not before the request, since the dice may have been closed in
            // between.
            if (auto *dice = qobject_cast<DiceGadgetsView *>(m_manager->gadget(GadgetsDice)))
                dice->playDice(face);
        });
}

// Serves two kinds of click: the owner's opens the race for the room (student 0), a participant's
// is a press in a running race (student 1).
void GadgetsMessageHandler::onRaceGadgetStartButtonClicked()
{
    RaceGadgetsView *view = race();
    if (!view)
        return;
    // Read once, so that the request, the command and the steps after them agree on who clicked.
    const bool owner = view->isOwner();
    run([owner](GadgetHttpHelper *client) { client->sendRaceGadgetStartRequest({owner ? 0 : 1}); },
        [this, owner] {
            RaceGadgetStartCmd start;
            // For a press, receivers compare this uid with the sender the room reports and drop
            // the command when they differ.
            start.uid = gadgetLocalUid(m_manager->room());
            start.student = owner ? 0 : 1;
            if (!sendGadgetCmd(&start, m_manager->room()))
                return;
            RaceGadgetsView *view = race();
            if (!view)
                return;
            view->startRacing();
            // The owner starts with an empty list, which also replaces the one of an earlier race.
            // handleGadgetCmd fills it with the presses until the finish.
            if (owner)
                m_joinList = std::make_unique<QList<int>>();
            view->setTotalPeople(m_manager->room()->studentCount());
        });
}

void GadgetsMessageHandler::onRaceGadgetFinishButtonClicked()
{
    // Without a list no race is running here, or its finish has already gone through.
    if (!m_joinList)
        return;
    // Drawn before the request, so that service, room and local view name the same winner.
    const int winner = pickRaceWinner(*m_joinList, m_manager->random());
    RaceGadgetFinishRequest request;
    // Nobody is written in two ways: the service gets uid 0 with flag -1, while the room command
    // below carries uid -1.
    request.uid = winner == -1 ? 0 : winner;
    request.choice_flag = winner == -1 ? -1 : 1;
    run([request](GadgetHttpHelper *client) { client->sendRaceGadgetFinishRequest(request); },
        [this, winner] {
            RaceGadgetFinishCmd finish;
            finish.uid = winner;
            if (!sendGadgetCmd(&finish, m_manager->room()))
                return;
            // Dropped only after the room took the command; a refusal before that keeps the
            // presses for another finish.
            m_joinList.reset();
            if (RaceGadgetsView *view = race()) {
                view->setWinnerId(winner);
                view->setWinnerName(gadgetUserName(winner, m_manager->room()));
                view->finishRacing();
            }
        });
}

// The destroy command closes the race in the room, while the local view stays open and is
// restarted for another round.
void GadgetsMessageHandler::onRaceGadgetChosenButtonClicked()
{
    run([](GadgetHttpHelper *client) { client->destroyGadget(GadgetRace); },
        [this] {
            GadgetDestroyCmd destroy;
            destroy.type = GadgetsRace;
            if (!sendGadgetCmd(&destroy, m_manager->room()))
                return;
            RaceGadgetsView *view = race();
            if (!view)
                return;
            // Read before restartRacing() touches the view. Both 0 and -1 mean that there is no
            // winner, and then no signal goes out.
            const int winner = view->winnerId();
            if (winner > 0)
                emit m_manager->raceChosen(winner);
            view->restartRacing();
        });
}

void GadgetsMessageHandler::onTimerGadgetStartButtonClicked()
{
    auto *view = qobject_cast<TimerGadgetsView *>(m_manager->gadget(GadgetsTimer));
    if (!view)
        return;
    // Read at the click, so service, room and local clock get the same length even if the box
    // changes before the answer.
    const int time = view->currentTime();
    run([time](GadgetHttpHelper *client) { client->sendTimerGadgetStartRequest({time}); },
        [this, time] {
            TimerGadgetStartCmd start;
            start.time = time;
            if (!sendGadgetCmd(&start, m_manager->room()))
                return;
            auto *view = qobject_cast<TimerGadgetsView *>(m_manager->gadget(GadgetsTimer));
            if (!view)
                return;
            view->setValue(time);
            view->startCountingDown();
            // The length just used becomes the one that the next timer view opens with.
            if (view->isOwner())
                setTimerDefaultLength(time);
        });
}

void GadgetsMessageHandler::restoreRaceJoinList(const QList<int> &uids)
{
    // A list that already exists is kept, so a restore cannot wipe presses collected here.
    if (!m_joinList)
        m_joinList = std::make_unique<QList<int>>(uids);
}

// The identity comes from the room's user list and not from the command. A sender the room does
// not know may not drive.
bool GadgetsMessageHandler::senderMayDrive(uint sender) const
{
    RoomWire::UserInfo who;
    return m_manager->room()->findUser(sender, who)
           && (who.identity == RoomWire::kIdentityTeacher || who.identity == RoomWire::kIdentityAssistant);
}

// Checks the sender first, then the content, and only then changes a view. Queued commands come
// through here as well, so their senders are looked up when they are applied and not when they
// arrived.
void GadgetsMessageHandler::handleGadgetCmd(const BaseCmd *command, uint sender)
{
    if (!command)
        return;
    const int type = command->type;
    const auto *start = type == CmdRaceGadgetStart ? dynamic_cast<const RaceGadgetStartCmd *>(command) : nullptr;
    // A race start with student 1 is a press; with another value it opens the race, which takes a
    // teacher or an assistant.
    const bool press = start && start->student == 1;
    if (press) {
        // A press counts only for the student who sent it.
        RoomWire::UserInfo who;
        if (uint(start->uid) != sender || !m_manager->room()->findUser(sender, who)
            || who.identity != RoomWire::kIdentityStudent) {
            qWarning("GadgetsMessageHandler: dropped a race press for %d sent by %u", start->uid, sender);
            return;
        }
    } else if (!senderMayDrive(sender)) {
        qWarning("GadgetsMessageHandler: dropped gadget command %d sent by %u", type, sender);
        return;
    }

    switch (type) {
    case CmdGadgetDestroy: {
        const auto *c = dynamic_cast<const GadgetDestroyCmd *>(command);
        if (!c)
            return;
        if (c->type != GadgetsTimer && c->type != GadgetsRace && c->type != GadgetsDice) {
            qWarning("GadgetsMessageHandler: destroy of unknown gadget %d ignored", c->type);
            return;
        }
        m_manager->closeGadget(c->type);
        break;
    }
    case CmdDiceGadgetPlay: {
        const auto *c = dynamic_cast<const DiceGadgetPlayCmd *>(command);
        if (!c)
            return;
        if (c->number > 6) {
            qWarning("GadgetsMessageHandler: dice face %d ignored", int(c->number));
            return;
        }
        // 0 opens the dice, 1 to 6 throw it. A throw does not open a dice that is missing.
        if (c->number == 0) {
            m_manager->createGadget(GadgetsDice);
        } else if (auto *dice = qobject_cast<DiceGadgetsView *>(m_manager->gadget(GadgetsDice))) {
            dice->playDice(c->number);
        }
        break;
    }
    case CmdRaceGadgetStart: {
        const auto *c = dynamic_cast<const RaceGadgetStartCmd *>(command);
        if (!c)
            return;
        const int role = m_manager->classMode();
        if (press) {
            // Presses are followed by the controller and the observers; another participant has
            // nothing to count.
            if (role == GadgetParticipant)
                return;
            // Where the race is being run, a second press by the same student changes neither the
            // order nor the count. Without a list the press only raises the count.
            if (m_joinList) {
                if (m_joinList->contains(c->uid))
                    return;
                m_joinList->append(c->uid);
            }
            if (RaceGadgetsView *view = race())
                view->increaseCurrentPeople();
            return;
        }
        // The controller's view was already started when the service accepted its own click.
        if (role == GadgetController)
            return;
        auto *view = qobject_cast<RaceGadgetsView *>(m_manager->createGadget(GadgetsRace));
        // A participant's view is only opened here and starts racing after the student's own
        // press. An observer cannot press, so its race is started at once.
        if (view && role == GadgetObserver) {
            view->startRacing();
            view->setTotalPeople(m_manager->room()->studentCount());
        }
        break;
    }
    case CmdRaceGadgetFinish: {
        const auto *c = dynamic_cast<const RaceGadgetFinishCmd *>(command);
        if (!c)
            return;
        // Applies to an open race only. A uid of -1 gives an empty winner name.
        if (RaceGadgetsView *view = race()) {
            view->setWinnerId(c->uid);
            view->setWinnerName(gadgetUserName(c->uid, m_manager->room()));
            view->finishRacing();
        }
        break;
    }
    case CmdTimerGadgetStart: {
        const auto *c = dynamic_cast<const TimerGadgetStartCmd *>(command);
        if (!c)
            return;
        // Negative times are refused, while long ones are cut below: 4000 becomes 3599.
        if (c->time < 0) {
            qWarning("GadgetsMessageHandler: timer start with %d seconds ignored", c->time);
            return;
        }
        auto *view = qobject_cast<TimerGadgetsView *>(m_manager->createGadget(GadgetsTimer));
        if (!view)
            return;
        view->setValue(qMin(c->time, kMaxTimerSeconds));
        view->startCountingDown();
        break;
    }
    default:
        break;
    }
}

// --- the manager ---

GadgetsManager *GadgetsManager::s_instance = nullptr;

// Built on first use without a lock, so it belongs to the thread that owns the views. It has no
// parent and lives until destroyInstance().
GadgetsManager *GadgetsManager::instance()
{
    if (!s_instance)
        s_instance = new GadgetsManager();
    return s_instance;
}

void GadgetsManager::destroyInstance()
{
    delete s_instance;
    // Cleared so that the next instance() builds a new manager.
    s_instance = nullptr;
}

GadgetsManager::GadgetsManager(ZoneFrameWrapper *room, QObject *parent)
    : QObject(parent)
    , m_room(roomOr(room))
    , m_random(quint32(QDateTime::currentSecsSinceEpoch()))
    , m_course([] {
        // Asked anew on each call, so a request uses the course of the window that is current when
        // it starts. Without a window the id is empty.
        ClassroomWindow *window = ClassroomWindow::current();
        return window ? window->courseInfo().course_id : QString();
    })
{
    // A child of the manager, hence no delete in the destructor.
    m_handler = new GadgetsMessageHandler(this);
}

GadgetsManager::~GadgetsManager()
{
    // Views live on the canvas; they must not outlive the manager that tracks them.
    const QList<GadgetsView *> views = m_views.values();
    // The loop runs over a copy, and each view is disconnected before its delete, so that the
    // destroyed signal does not reach a manager that is being torn down.
    m_views.clear();
    for (GadgetsView *view : views) {
        disconnect(view, nullptr, this, nullptr);
        delete view;
    }
}

QString GadgetsManager::courseId() const
{
    return m_course ? m_course() : QString();
}

void GadgetsManager::setCanvasView(QWidget *canvas)
{
    // Held by a QPointer, so it turns null when the canvas is deleted and createGadget then
    // refuses.
    m_canvas = canvas;
}

// Counts for views created later: an open view keeps the owner flag and the connections it got in
// createGadget.
void GadgetsManager::setClassMode(int role)
{
    m_role = role;
}

GadgetsView *GadgetsManager::gadget(int id) const
{
    return m_views.value(id, nullptr);
}

// Keeps one view for each gadget: a missing one is created and wired for the current role, an
// existing one is shown or brought to the front. Null when the restore has not begun or there is
// no canvas, so callers check the result.
GadgetsView *GadgetsManager::createGadget(int id)
{
    // m_initializing lets setInitialState open views before m_initialized is set.
    if (!m_initialized && !m_initializing) {
        qWarning().noquote() << QStringLiteral("createGadget failed, m_initialized: ") + QLatin1String(flagText(m_initialized))
                                    + QStringLiteral(",m_initializing: ") + QLatin1String(flagText(m_initializing));
        return nullptr;
    }
    if (!m_canvas) {
        qWarning("createGadget failed, no canvas");
        return nullptr;
    }
    const bool controller = m_role == GadgetController;
    GadgetsView *view = gadget(id);
    if (!view) {
        if (id == GadgetsTimer) {
            auto *timer = new TimerGadgetsView(m_canvas);
            if (controller)
                connect(timer, &TimerGadgetsView::startButtonClicked, m_handler,
                        &GadgetsMessageHandler::onTimerGadgetStartButtonClicked);
            view = timer;
        } else if (id == GadgetsRace) {
            auto *race = new RaceGadgetsView(m_canvas);
            // Connected for every role, because a participant's press arrives as raceStarted too.
            connect(race, &RaceGadgetsView::raceStarted, m_handler, &GadgetsMessageHandler::onRaceGadgetStartButtonClicked);
            if (controller) {
                connect(race, &RaceGadgetsView::raceChosen, m_handler,
                        &GadgetsMessageHandler::onRaceGadgetChosenButtonClicked);
                connect(race, &RaceGadgetsView::raceFinished, m_handler,
                        &GadgetsMessageHandler::onRaceGadgetFinishButtonClicked);
            }
            view = race;
        } else {
            auto *dice = new DiceGadgetsView(m_canvas);
            if (controller) {
                // A dice restored during the restore does not announce itself again.
                if (m_initialized)
                    connect(dice, &GadgetsView::shown, m_handler, &GadgetsMessageHandler::onDiceGadgetShown);
                connect(dice, &DiceGadgetsView::diceClicked, m_handler, &GadgetsMessageHandler::onDiceGadgetDiceClicked);
            }
            view = dice;
        }
        // An observer's view carries the owner flag as well, but its QML takes no input and the
        // controller connections are left out.
        if (m_role == GadgetObserver) {
            view->setOwner(true);
            view->setObserver(true);
        } else {
            view->setOwner(controller);
        }
        m_views.insert(view->id(), view);
        // A view can go without the manager's doing, through its QML or together with the canvas.
        // This removes it from the table, so that gadget() returns no dangling pointer.
        connect(view, &QObject::destroyed, this, &GadgetsManager::onGadgetViewDestroyed);
        if (controller)
            connect(view, &GadgetsView::closed, m_handler, &GadgetsMessageHandler::onGadgetClosed);
    }
    // A second open of a visible gadget only brings it forward; for the controller it also shakes.
    if (view->isVisible()) {
        view->raise();
        if (controller)
            view->shake();
    } else {
        view->show();
        view->raise();
    }
    return view;
}

// Only asks the view to close; its entry stays in the table until the view is destroyed.
void GadgetsManager::closeGadget(int id)
{
    if (GadgetsView *view = gadget(id))
        view->close();
}

void GadgetsManager::onGadgetViewDestroyed(QObject *view)
{
    // Compared by address and not by id: when destroyed is emitted, only the QObject part is left
    // and id() must not be called.
    for (auto it = m_views.begin(); it != m_views.end(); ++it) {
        if (it.value() == view) {
            m_views.erase(it);
            return;
        }
    }
}

void GadgetsManager::onGadgetCmd(const BaseCmd *command, uint sender)
{
    if (!m_handler || !command || !isGadgetCmdType(command->type))
        return;
    if (!m_initialized && !m_initializing) {
        // Before the restore the views cannot open: keep the command for right after it.
        std::shared_ptr<BaseCmd> copy = copyGadgetCmd(command);
        if (!copy)
            return;
        if (m_queue.size() >= kMaxQueuedCommands) {
            qWarning("GadgetsManager: %d gadget commands wait for the restore, dropped the oldest", kMaxQueuedCommands);
            m_queue.removeFirst();
            // The two lists change together, since entry i of one belongs to entry i of the other.
            m_queueSenders.removeFirst();
        }
        m_queue.append(copy);
        m_queueSenders.append(sender);
        return;
    }
    m_handler->handleGadgetCmd(command, sender);
}

void GadgetsManager::onCtrlMessage(uint sender, const QByteArray &text)
{
    // Lives for this call only; onGadgetCmd makes its own copy of what has to wait.
    const std::shared_ptr<BaseCmd> command = parseCmd(text);
    if (command && isGadgetCmdType(command->type))
        onGadgetCmd(command.get(), sender);
}

void GadgetsManager::applyQueued()
{
    // Moved out first, so that nothing a command sets off, such as a reset(), changes the lists
    // being walked. The clear() calls then leave the moved-from members surely empty.
    const QVector<std::shared_ptr<BaseCmd>> queue = std::move(m_queue);
    const QVector<uint> senders = std::move(m_queueSenders);
    m_queue.clear();
    m_queueSenders.clear();
    for (int i = 0; i < queue.size(); ++i)
        m_handler->handleGadgetCmd(queue.at(i).get(), senders.at(i));
}

void GadgetsManager::setInitialState(const GadgetsInitialState &state)
{
    // Opens createGadget for the restore. m_initialized stays false until the end, which tells a
    // restored dice from a new one.
    m_initializing = true;
    // Set before any view is created, because the race view reads both times in its constructor.
    // Values of 0 or less fall back to 5 and 3 seconds.
    setRaceTotalTime(state.preempt_last_time > 0 ? state.preempt_last_time : 5);
    setRacePreparationTime(state.preempt_prepare_time > 0 ? state.preempt_prepare_time : 3);
    const bool controller = m_role == GadgetController;
    if (controller)
        setTimerDefaultLength(state.last_counter_cnt > 0 ? state.last_counter_cnt : 60);

    // -1 means that no dice was open. 0 restores one that was not thrown yet, 1 to 6 its last
    // face.
    if (state.sifter_result != -1) {
        if (state.sifter_result < 0 || state.sifter_result > 6) {
            qWarning("GadgetsManager: restored dice face %d ignored", state.sifter_result);
        } else if (auto *dice = qobject_cast<DiceGadgetsView *>(createGadget(GadgetsDice))) {
            dice->modifyDice(state.sifter_result);
        }
    }

    if (state.preempt_remain < -1)
        qWarning("GadgetsManager: restored race with %d seconds left ignored", state.preempt_remain);
    // -1 means no race. Only the controller restores one, since the winner is drawn on its side.
    if (state.preempt_remain >= 0 && controller) {
        if (auto *race = qobject_cast<RaceGadgetsView *>(createGadget(GadgetsRace))) {
            // Other than 0, the race is already decided and its result is shown right away.
            if (state.preempt_choice != 0) {
                race->setWinnerId(state.preempt_choice);
                race->setWinnerName(gadgetUserName(state.preempt_choice, m_room));
                race->finishRacing();
            } else {
                // Hides the widget alone, without a QML call, so no close is announced. The timer
                // below shows it again when the race ends.
                race->QWidget::hide();
                m_handler->restoreRaceJoinList(state.preempt_uids);
                const int remainSeconds = qMin(state.preempt_remain, kMaxRaceSeconds);
                if (remainSeconds != state.preempt_remain)
                    qWarning("GadgetsManager: restored race with %d seconds left, ends after %d",
                             state.preempt_remain, remainSeconds);
                // Cannot overflow after the cut: 3600 seconds are 3,600,000 milliseconds.
                const int remainMs = remainSeconds * 1000;
                QPointer<RaceGadgetsView> guarded(race);
                // A repeated restore replaces the timer that is still waiting; deleting null does
                // nothing.
                delete m_restoredRaceEnd;
                m_restoredRaceEnd = new QTimer(this);
                m_restoredRaceEnd->setSingleShot(true);
                connect(m_restoredRaceEnd, &QTimer::timeout, this, [this, guarded] {
                    // The timer is emitting this very signal, so it is deleted later. The pointer
                    // is cleared at once, and restoredRaceRemainingMs() then gives -1.
                    m_restoredRaceEnd->deleteLater();
                    m_restoredRaceEnd = nullptr;
                    if (!guarded)
                        return;
                    guarded->show();
                    // Raised as if the QML had reported the end: it leads to
                    // onRaceGadgetFinishButtonClicked, which draws from the restored list.
                    emit guarded->raceFinished();
                });
                m_restoredRaceEnd->start(remainMs);
            }
        }
    }

    if (state.counter_remain < -1)
        qWarning("GadgetsManager: restored timer with %d seconds left ignored", state.counter_remain);
    // -1 means no timer, 0 one that has run out, more than 0 one that still runs.
    if (state.counter_remain >= 0) {
        if (auto *timer = qobject_cast<TimerGadgetsView *>(createGadget(GadgetsTimer))) {
            if (state.counter_remain > 0) {
                // Also keeps the view's delayed initClock from putting the default length over
                // this value in an owner's box.
                timer->setValue(qMin(state.counter_remain, kMaxTimerSeconds));
                timer->setClockStatus(TimerGadgetsView::Running);
                timer->startCountingDown();
            } else {
                timer->setClockStatus(TimerGadgetsView::Finished);
            }
        }
    }

    // Switched before applyQueued(), so that the waiting commands run under the same state as live
    // ones.
    m_initialized = true;
    m_initializing = false;
    applyQueued();
}

int GadgetsManager::restoredRaceRemainingMs() const
{
    return m_restoredRaceEnd ? m_restoredRaceEnd->remainingTime() : -1;
}

// Commands received after this wait again until the next setInitialState. Role, room, random
// generator and course provider stay.
void GadgetsManager::reset()
{
    m_canvas = nullptr;
    m_initialized = false;
    m_initializing = false;
    m_queue.clear();
    m_queueSenders.clear();
    // A new handler starts without a join list, and the old one takes the callbacks of its open
    // requests with it.
    delete m_handler;
    m_handler = new GadgetsMessageHandler(this);
    const QList<GadgetsView *> views = m_views.values();
    m_views.clear();
    for (GadgetsView *view : views) {
        disconnect(view, nullptr, this, nullptr);
        // Not deleted at once, in case reset() is reached from a signal of one of these views.
        view->deleteLater();
    }
}

} // namespace OV
