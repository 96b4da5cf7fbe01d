/*
 * Wraps the QML of the dice, the race and the timer in widgets on the canvas. C++ drives the QML
 * by name, through function calls and properties on items found by object name, and QML signals
 * come back as Qt signals for clicks, showing and closing. show() and close() only ask the QML:
 * the widget appears at aboutToShow and is deleted after aboutToDestroy. The times kept at the top
 * are shared by all views and read while a view is being set up, so they must be set before.
 */
#include "orvane/classroomwindow/gadget/gadgetsview.h"

#include "base/player/audiooutput.h"
#include "base/player/avplayer.h"
#include "base/player/shortsound.h"

#include <QMouseEvent>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqml.h>

namespace OV {

namespace {

// Seconds, apart from the tumble time in milliseconds. A tumble time of 0 is not passed on, which
// leaves the QML its own value.
int g_raceTotalTime = 0;
int g_racePreparationTime = 0;
int g_timerDefaultLength = 0;
int g_diceTumbleMs = 0;

// Object names inside the QML; an empty name stands for the root.
const QString kMain = QStringLiteral("main");
const QString kDrag = QStringLiteral("drag");

} // namespace

void setRaceTotalTime(int seconds) { g_raceTotalTime = seconds; }
int raceTotalTime() { return g_raceTotalTime; }
void setRacePreparationTime(int seconds) { g_racePreparationTime = seconds; }
int racePreparationTime() { return g_racePreparationTime; }
void setTimerDefaultLength(int seconds) { g_timerDefaultLength = seconds; }
int timerDefaultLength() { return g_timerDefaultLength; }
void setDiceTumbleMs(int ms) { g_diceTumbleMs = ms; }
int diceTumbleMs() { return g_diceTumbleMs; }

GadgetsView::GadgetsView(GadgetsId id, Placement placement, const QString &qmlFile, QWidget *parent)
    : QmlWidget(qmlFile, parent)
    , m_id(id)
    , m_placement(placement)
{
    // Hidden until the QML's show announces itself (onAboutToShow shows the widget).
    QWidget::hide();
    // The QML's signals exist only at run time, hence the connections by text. A wrong name or
    // signature shows up as a warning when the view is created, not when the code is built.
    if (QObject *root = qmlItem()) {
        connect(root, SIGNAL(aboutToShow()), this, SLOT(onAboutToShow()));
        connect(root, SIGNAL(aboutToClose()), this, SLOT(onAboutToClose()));
        connect(root, SIGNAL(aboutToDestroy()), this, SLOT(onAboutToDestroy()));
    }
    if (QObject *drag = qmlItem(kDrag)) {
        connect(drag, SIGNAL(dragging(qreal, qreal)), this, SLOT(onDragging(qreal, qreal)));
        connect(drag, SIGNAL(dragBegun(qreal, qreal)), this, SLOT(onDragBegun(qreal, qreal)));
        connect(drag, SIGNAL(dragFinished(qreal, qreal)), this, SLOT(onDragFinished(qreal, qreal)));
    }
}

GadgetsView::~GadgetsView() = default;

QObject *GadgetsView::qmlItem(const QString &name) const
{
    QQuickItem *root = rootObject();
    // findChild looks only below the root, so the root's own name is compared first. Without a
    // loaded root the result is null.
    if (!root || name.isEmpty() || root->objectName() == name)
        return root;
    return root->findChild<QObject *>(name);
}

QVariant GadgetsView::invokeQml(const QString &item, const char *function, const QVariantList &args) const
{
    QObject *target = qmlItem(item);
    if (!target)
        return QVariant();
    QVariant result;
    bool ok = false;
    // The argument list of invokeMethod is fixed when the code is built, so each count has its own
    // call. Callers pass two arguments at most.
    switch (args.size()) {
    case 0:
        ok = QMetaObject::invokeMethod(target, function, Q_RETURN_ARG(QVariant, result));
        break;
    case 1:
        ok = QMetaObject::invokeMethod(target, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, args.at(0)));
        break;
    default:
        ok = QMetaObject::invokeMethod(target, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, args.at(0)),
                                       Q_ARG(QVariant, args.at(1)));
        break;
    }
    // The result is then an invalid QVariant, which callers read as 0, false or an empty text.
    if (!ok)
        qWarning("GadgetsView: no QML function %s on '%s'", function, qPrintable(item));
    return result;
}

QVariant GadgetsView::qmlProperty(const QString &item, const char *name) const
{
    QObject *target = qmlItem(item);
    return target ? target->property(name) : QVariant();
}

void GadgetsView::setQmlProperty(const QString &item, const char *name, const QVariant &value) const
{
    // A missing item is skipped without a warning, unlike in invokeQml.
    if (QObject *target = qmlItem(item))
        target->setProperty(name, value);
}

// Hides QWidget::show(), which is not virtual: called through a QWidget pointer, that one would
// show the widget without telling the QML.
void GadgetsView::show()
{
    invokeQml(QString(), "show");
}

void GadgetsView::close()
{
    invokeQml(QString(), "close");
}

void GadgetsView::shake()
{
    invokeQml(QString(), "shake");
}

void GadgetsView::setOwner(bool owner)
{
    setQmlProperty(QString(), "$owner", owner);
}

bool GadgetsView::isOwner() const
{
    return qmlProperty(QString(), "$owner").toBool();
}

void GadgetsView::setObserver(bool observer)
{
    // A disabled root gets no mouse or key input, but function calls and property changes from C++
    // still reach it.
    if (QQuickItem *root = rootObject())
        root->setEnabled(!observer);
    setQmlProperty(QString(), "$observer", observer);
}

bool GadgetsView::isObserver() const
{
    return qmlProperty(QString(), "$observer").toBool();
}

// Compares where the widget stood at the start and at the end of the drag, not the mouse. A shift
// of 3 right and 2 down counts as 5; below the slack it is a click.
bool GadgetsView::isClick() const
{
    return (m_dragFinishPos - m_dragBeginPos).manhattanLength() < kClickSlackPx;
}

void GadgetsView::onAboutToShow()
{
    // Slots of shown() run before the widget turns visible.
    emit shown();
    QWidget::show();
}

void GadgetsView::onAboutToClose()
{
    // Only passes the news on; the widget lives until the QML signals aboutToDestroy.
    emit closed();
}

void GadgetsView::onAboutToDestroy()
{
    // The signal comes from the QML inside this widget, which must survive until the emission
    // returns.
    deleteLater();
}

// Each axis is judged alone, so a gadget at the edge still slides along it. With a parent 800 wide
// and a gadget 200 wide, a target x of 610 is refused while a fitting y is taken.
void GadgetsView::moveInsideParent(const QPoint &target)
{
    QWidget *parent = parentWidget();
    if (!parent)
        return;
    QPoint next = pos();
    if (target.x() >= 0 && target.x() + width() <= parent->width())
        next.setX(target.x());
    if (target.y() >= 0 && target.y() + height() <= parent->height())
        next.setY(target.y());
    move(next);
}

void GadgetsView::onDragging(qreal x, qreal y)
{
    if (!parentWidget())
        return;
    // x and y are steps from the current place; their fractions are cut off.
    moveInsideParent(pos() + QPoint(int(x), int(y)));
}

void GadgetsView::onDragBegun(qreal, qreal)
{
    m_dragBeginPos = pos();
}

void GadgetsView::onDragFinished(qreal, qreal)
{
    m_dragFinishPos = pos();
}

void GadgetsView::enterEvent(QEvent *event)
{
    QmlWidget::enterEvent(event);
    // Observers carry the owner flag too, so it takes both tests to find the one who may operate
    // the gadget.
    if (isOwner() && !isObserver())
        setQmlProperty(QString(), "$hovered", true);
}

void GadgetsView::leaveEvent(QEvent *event)
{
    QmlWidget::leaveEvent(event);
    if (isOwner() && !isObserver())
        setQmlProperty(QString(), "$hovered", false);
}

void GadgetsView::mouseMoveEvent(QMouseEvent *event)
{
    // The observer's QML root is disabled, so the widget itself follows the mouse.
    if ((event->buttons() & Qt::LeftButton) && isObserver()) {
        // The first move only notes the distance between widget and mouse. With the widget at x
        // 100 and the mouse at 300 it is -200, so a mouse at 310 puts the widget at 110.
        if (!m_dragOffset)
            m_dragOffset = pos() - event->globalPos();
        else
            moveInsideParent(event->globalPos() + *m_dragOffset);
    }
    QmlWidget::mouseMoveEvent(event);
}

void GadgetsView::mousePressEvent(QMouseEvent *event)
{
    raise();
    QmlWidget::mousePressEvent(event);
}

void GadgetsView::mouseReleaseEvent(QMouseEvent *event)
{
    // The next drag must measure anew, or the widget would jump by the old distance.
    m_dragOffset.reset();
    QmlWidget::mouseReleaseEvent(event);
}

void GadgetsView::showEvent(QShowEvent *event)
{
    // Placed on the first show only, so a gadget that was dragged stays where it is when it is
    // shown again.
    if (m_firstShow) {
        m_firstShow = false;
        QWidget *parent = parentWidget();
        if (m_placement == TopLeft) {
            move(15, isOwner() && !isObserver() ? 35 : 15);
        } else if (m_placement == Centred && parent) {
            // A gadget 300 wide in a parent 800 wide starts at x 250.
            move((parent->width() - width()) / 2, (parent->height() - height()) / 2);
        } else {
            move(0, 0);
        }
    }
    QmlWidget::showEvent(event);
}

// --- dice ---

DiceGadgetsView::DiceGadgetsView(QWidget *parent)
    : GadgetsView(GadgetsDice, Centred, QStringLiteral("Gadgets/Dice/DiceGadgetView.qml"), parent)
{
    if (QObject *main = qmlItem(kMain))
        connect(main, SIGNAL(diceClicked()), this, SLOT(onDiceClicked()));
    if (diceTumbleMs() > 0)
        setQmlProperty(kMain, "tumbleMs", diceTumbleMs());
}

void DiceGadgetsView::playDice(int face)
{
    invokeQml(kMain, "playDice", {face});
}

void DiceGadgetsView::modifyDice(int face)
{
    // 0 stands for a dice that was opened but not thrown, and it shows a 1.
    invokeQml(kMain, "modifyDice", {face == 0 ? 1 : face});
}

int DiceGadgetsView::face() const
{
    // During a roll the face it will land on is reported, not the one still showing.
    const QVariant rolling = qmlProperty(kMain, "rolling");
    if (rolling.toBool())
        return qmlProperty(kMain, "pendingFace").toInt();
    return qmlProperty(kMain, "face").toInt();
}

void DiceGadgetsView::onDiceClicked()
{
    // The end of a drag can arrive as a click too; only a dice that stayed in place counts as
    // clicked.
    if (isClick())
        emit diceClicked();
}

// --- race ---

RaceGadgetsView::RaceGadgetsView(QWidget *parent)
    : GadgetsView(GadgetsRace, Centred, QStringLiteral("Gadgets/Race/RaceGadgetView.qml"), parent)
{
    setQmlProperty(QString(), "$raceTotalTime", raceTotalTime());
    setQmlProperty(QString(), "$racePrepareTime", racePreparationTime());
    if (QObject *drag = qmlItem(kDrag))
        connect(drag, SIGNAL(clicked(QQuickMouseEvent *)), this, SLOT(onRaceClicked()));
    if (QObject *main = qmlItem(kMain)) {
        // Passed on signal to signal. Which of them has an effect is decided by the connections
        // made in createGadget.
        connect(main, SIGNAL(raceChosen()), this, SIGNAL(raceChosen()));
        connect(main, SIGNAL(raceStarted()), this, SIGNAL(raceStarted()));
        connect(main, SIGNAL(raceFinished()), this, SIGNAL(raceFinished()));
    }
}

// The race keeps its state in the QML: the course of the race belongs to the main item, the winner
// and the counts to the root.
void RaceGadgetsView::startRacing() { invokeQml(kMain, "startRacing"); }
void RaceGadgetsView::finishRacing() { invokeQml(kMain, "finishRacing"); }
void RaceGadgetsView::restartRacing() { invokeQml(kMain, "restartRacing"); }
void RaceGadgetsView::increaseCurrentPeople() { invokeQml(QString(), "increaseCurrentPeople"); }
void RaceGadgetsView::setWinnerId(int uid) { setQmlProperty(QString(), "$raceWinnerId", uid); }
void RaceGadgetsView::setWinnerName(const QString &name) { setQmlProperty(QString(), "$raceWinnerName", name); }
void RaceGadgetsView::setTotalPeople(int count) { setQmlProperty(QString(), "$raceTotalPeople", count); }
// 0 when no winner was set, since an empty value converts to 0.
int RaceGadgetsView::winnerId() const { return qmlProperty(QString(), "$raceWinnerId").toInt(); }
QString RaceGadgetsView::face() const { return qmlProperty(kMain, "face").toString(); }
int RaceGadgetsView::currentPeople() const { return qmlProperty(QString(), "$raceCurrentPeople").toInt(); }

void RaceGadgetsView::onRaceClicked()
{
    // The drag item receives the mouse, so a real click is handed on to the button from here.
    if (isClick())
        invokeQml(kMain, "triggerButtonClick");
}

// --- timer ---

TimerGadgetsView::TimerGadgetsView(QWidget *parent)
    : GadgetsView(GadgetsTimer, TopLeft, QStringLiteral("Gadgets/Timer/TimerGadgetView.qml"), parent)
{
    // Put off until control is back in the event loop, because the owner flag that initClock needs
    // is set only after construction.
    QTimer::singleShot(0, this, &TimerGadgetsView::initClock);
    if (QObject *buttons = qmlItem(QStringLiteral("buttons")))
        connect(buttons, SIGNAL(startButtonClicked()), this, SIGNAL(startButtonClicked()));
    if (QObject *indicator = qmlItem(QStringLiteral("indicator"))) {
        connect(indicator, SIGNAL(shown()), this, SLOT(onIndicatorShown()));
        connect(indicator, SIGNAL(hidden()), this, SLOT(onIndicatorHidden()));
    }
}

TimerGadgetsView::~TimerGadgetsView() = default;

void TimerGadgetsView::initClock()
{
    // m_firstInit is already false when a value or a status came in before this delayed call; the
    // default must not overwrite it.
    if (isOwner() && m_firstInit) {
        m_firstInit = false;
        invokeQml(QStringLiteral("box"), "setValue", {timerDefaultLength()});
    }
    if (isOwner())
        setQmlProperty(kMain, "$clockTime", timerDefaultLength());
}

void TimerGadgetsView::setValue(int seconds)
{
    // Also called before initClock has run, for example by the restore.
    if (isOwner())
        m_firstInit = false;
    invokeQml(QStringLiteral("box"), "setValue", {seconds});
}

void TimerGadgetsView::setClockStatus(int status)
{
    if (isOwner())
        m_firstInit = false;
    invokeQml(kMain, "setClockStatus", {status});
}

void TimerGadgetsView::startCountingDown()
{
    invokeQml(QStringLiteral("box"), "startCountingDown");
}

int TimerGadgetsView::currentTime() const
{
    // 0 when the box or its function is missing.
    return invokeQml(QStringLiteral("box"), "currentTime").toInt();
}

int TimerGadgetsView::clockStatus() const
{
    return qmlProperty(kMain, "$clockStatus").toInt();
}

void TimerGadgetsView::onIndicatorShown()
{
    // Created at the first use, so a timer that never shows its indicator loads no sound. With
    // this view as its parent, it goes when the view goes.
    if (!m_sound) {
        m_sound = new Media::ShortSound(QStringLiteral("qrc:/sound/Timer.wav"), this);
        if (Media::AudioOutput *audio = m_sound->player()->audio())
            audio->setVolume(0.8);
    }
    m_sound->play();
}

void TimerGadgetsView::onIndicatorHidden()
{
    // The indicator may be hidden before it was ever shown, and then there is nothing to stop.
    if (m_sound)
        m_sound->stop();
}

void registerGadgetQmlTypes()
{
    // QML can read the state names through this type but cannot create it. Must run before QML
    // that imports the module is loaded.
    qmlRegisterUncreatableType<TimerGadgetsView>("OV.TimerGadget", 1, 0, "TimerGadget",
                                                 QStringLiteral("TimerGadget only names the timer states"));
}

} // namespace OV
