/*
 * Runs a team competition on a classroom canvas, from the panel with the live counts to the result
 * banner and the winners' cards. Incoming state enters through applyMeta and applyUserInfo and
 * goes to the handler first, which feeds the panel. PKTeacherObject adds the start, the counting
 * of praises and the end; PKStudentObject adds a badge that follows the panel. At the end, counts
 * and winners must be read before the competition is cleared; a PKAward then lives on by itself
 * until the cards are given or given up.
 */
#include "orvane/classroomwindow/canvas/pk/pkobject.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/camera/pkusergroupmap.h"
#include "orvane/classroomwindow/canvas/pk/pkmainwidget.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "orvane/common/serverconfig.h"
#include "orvane/http/scorehttphelper.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMoveEvent>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <QtDebug>

namespace OV {

namespace {

QString resultText(const char *key)
{
    return Locale::instance().GetStringFromID(QLatin1String(key));
}

QLabel *resultScoreLabel(const QString &value, QWidget *parent)
{
    // The caller places the label with move(), outside the layout, so it has to take the size of
    // its text here.
    auto *label = new QLabel(value, parent);
    label->setObjectName(QStringLiteral("PKResultScore"));
    label->setTextFormat(Qt::PlainText);
    label->adjustSize();
    return label;
}

} // namespace

PKProviders::Course PKProviders::courseNow() const
{
    // A set provider wins over the open window. With neither, the defaults stand: window closed,
    // no course id, canGiveScore 0. Nothing is cached, so two calls in a row can differ.
    if (course)
        return course();
    Course now;
    if (ClassroomWindow *window = ClassroomWindow::current()) {
        now.windowOpen = true;
        now.courseId = window->courseInfo().course_id;
        now.canGiveScore = window->courseInfo().can_give_score;
    }
    return now;
}

int PKProviders::screenWidthOf(const QWidget *canvas) const
{
    if (screenWidth)
        return screenWidth();
    // windowHandle() is null until the top-level window has a native window; the primary screen
    // stands in then, and 1920 if there is no screen at all.
    const QWindow *window = canvas ? canvas->window()->windowHandle() : nullptr;
    const QScreen *screen = window ? window->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 1920;
}

// --- result banner ---

PKResultWidget::PKResultWidget(int kind, int red, int blue, QWidget *parent, const PKProviders::Course &course)
    : MaskLayerWidget(parent)
    , m_timer(new QTimer(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("PKResultWidget"));
    setFixedSize(460, 265);

    auto *picture = new QLabel(this);
    picture->setFixedSize(460, 265);
    static const char *const kPictures[] = {"PKResultRedTeamVictory", "PKResultBlueTeamVictory", "PKResultTied"};
    // The clamp keeps the index inside the three names: a kind of 5 picks the tie picture.
    picture->setObjectName(QLatin1String(kPictures[qBound(0, kind, 2)]));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(picture);

    if (course.windowOpen && course.canGiveScore >= 1) {
        auto *line = new QLabel(this);
        line->setObjectName(QStringLiteral("PKResultScore"));
        line->setMinimumWidth(186);
        line->setTextFormat(Qt::PlainText);
        if (kind == RedWon || kind == BlueWon) {
            line->setText(QString(resultText(kind == RedWon ? "IDS_RED_TEAM" : "IDS_BLUE_TEAM") + resultText("IDS_EVERYONE_GET_ON_CARD")));
            line->move(137, 202);
        } else {
            line->setText(resultText("IDS_NOBODY_GET_CARD"));
            line->move(151, 211);
        }
        line->adjustSize();
    }
    // Made after the picture label, so both scores are stacked above it. The fixed positions rely
    // on the fixed 460 by 265 size.
    resultScoreLabel(QString::number(red), this)->move(180, 162);
    resultScoreLabel(QString::number(blue), this)->move(252, 162);

    m_timer->setSingleShot(true);
    // A coarse timer may fire 5 % early; the score module goes on when the banner goes.
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(kDisplayMs);
    // The signal goes out before close(), while the banner still exists. close() then deletes it
    // through WA_DeleteOnClose, which turns the QPointer in PKObject null.
    connect(m_timer, &QTimer::timeout, this, [this] {
        emit resultTimeout();
        close();
    });
}

PKResultWidget::~PKResultWidget() = default;

void PKResultWidget::showEvent(QShowEvent *event)
{
    MaskLayerWidget::showEvent(event);
    // Another show event during the countdown must not restart it; the time runs from the first
    // show.
    if (!m_timer->isActive())
        m_timer->start();
    raise();
}

// --- the competition on this client ---

PKObject::PKObject(QWidget *canvas, ZoneFrameWrapper *room, const PKProviders &providers)
    : QObject(canvas)
    , m_canvas(canvas)
    , m_room(room ? room : ZoneFrameWrapper::instance())
    , m_providers(providers)
    , m_handler(new PKKVHandler(m_room, this))
    , m_panel(new PKMainWidget(pkPanelWidth(m_providers.screenWidthOf(canvas)), m_room, canvas))
{
    // The handler and the panel are built in the initialiser list from m_room and m_providers, so
    // those two must stay declared before them in the class.
    if (m_providers.environment)
        m_handler->setEnvironmentProvider(m_providers.environment);
    connect(m_handler, &PKKVHandler::newPackageAdded, m_panel.data(), &PKMainWidget::onPackageAdded);
    connect(m_handler, &PKKVHandler::userInfoUpdated, m_panel.data(), &PKMainWidget::onUserInfoUpdated);
}

PKObject::~PKObject()
{
    // The panel is not a child of this object, so it is removed here; the pointer is null if it
    // was deleted earlier.
    if (m_panel)
        m_panel->deleteLater();
}

// The base object neither starts nor counts anything; its state comes in through applyMeta and
// applyUserInfo. PKTeacherObject overrides both this and onUserPraised.
void PKObject::start() {}

void PKObject::onUserPraised(uint) {}

bool PKObject::isAvailable() const
{
    return m_handler->isAvailable();
}

void PKObject::placePanel()
{
    if (!m_panel || !m_canvas)
        return;
    const int x = m_canvas->width() / 2 - m_panel->width() / 2;
    // A panel whose top lies above the canvas keeps its height: y = -30 stays -30, while y = 0 or
    // more becomes kShownY. Only x is then centred, so a 400 wide panel on a 1200 wide canvas goes
    // to x = 400.
    const int y = m_panel->y() < 0 ? m_panel->y() : PKMainWidget::kShownY;
    m_panel->move(x, y);
}

void PKObject::showPanel()
{
    if (!m_panel || m_panel->parentWidget() != m_canvas)
        return;
    placePanel();
    m_panel->show();
    m_panel->raise();
}

void PKObject::relayout()
{
    if (m_panel && m_panel->isVisible() && m_panel->parentWidget() == m_canvas)
        placePanel();
}

void PKObject::applyMeta(const PKMetaSyncCmd &meta)
{
    // The handler takes the meta first, because isAvailable() must answer for the new state and
    // not for the previous one.
    m_handler->applyMeta(meta);
    if (!m_handler->isAvailable())
        return;
    if (m_panel)
        m_panel->updateUI(meta);
    showPanel();
}

void PKObject::applyUserInfo(int packageIndex, const QByteArray &value)
{
    if (m_handler->isAvailable())
        m_handler->applyUserInfo(packageIndex, value);
}

void PKObject::finish()
{
    if (parentIsCanvas()) {
        // Group 0 is red and group 1 is blue. Counts of 3 and 5 give BlueWon; equal counts, 0 and
        // 0 included, give Tie.
        const int red = m_handler->praiseCount(0);
        const int blue = m_handler->praiseCount(1);
        const int kind = red < blue ? PKResultWidget::BlueWon : (red == blue ? PKResultWidget::Tie : PKResultWidget::RedWon);
        auto *banner = new PKResultWidget(kind, red, blue, m_canvas, m_providers.courseNow());
        const int screenWidth = m_providers.screenWidthOf(m_canvas);
        // The top offset is 172 on a 1920 wide screen and scales with the width: 1280 gives 114.
        // Multiplying before dividing keeps the integer division from losing the ratio.
        banner->move(m_canvas->width() / 2 - banner->width() / 2, screenWidth * 172 / 1920);
        banner->show();
        m_result = banner;
    }
    PKUserGroupMap::instance().clear();
}

// --- student ---

PKStudentObject::PKStudentObject(QWidget *canvas, ZoneFrameWrapper *room, const PKProviders &providers)
    : PKObject(canvas, room, providers)
{
    if (m_panel)
        m_panel->installEventFilter(this);
    connect(m_handler, &PKKVHandler::localUserInfoUpdated, this, &PKStudentObject::onLocalUserInfoUpdated);
}

PKStudentObject::~PKStudentObject()
{
    if (m_badge)
        m_badge->deleteLater();
}

void PKStudentObject::onLocalUserInfoUpdated(const PKUserInfo &info)
{
    const uint me = m_handler->localUid();
    if (me == 0)
        return;
    if (info.uid != me)
        qWarning("PKStudent::onLocalUserInfoUpdated wrong uid");
    // Any group other than 0 counts as blue. The object name also serves as the badge's memory of
    // its team, since placeBadge reads the side back from it.
    const QString name = info.group != 0 ? QStringLiteral("PKBlueTeamLabel") : QStringLiteral("PKRedTeamLabel");
    if (m_badge) {
        m_badge->setObjectName(name);
        // A style sheet rule that selects by object name is not applied again when the name
        // changes, so the style is taken off and put back.
        m_badge->style()->unpolish(m_badge);
        m_badge->style()->polish(m_badge);
    } else if (m_canvas) {
        m_badge = new QLabel(m_canvas);
        m_badge->setFixedSize(34, 34);
        m_badge->setObjectName(name);
    }
    if (!m_badge)
        return;
    if (!m_panel || !m_panel->isVisible()) {
        m_badge->hide();
        return;
    }
    placeBadge(m_panel->pos());
    m_panel->updateTeamMessage(info.group);
}

void PKStudentObject::placeBadge(const QPoint &panelPos)
{
    // Red sits left of the panel and blue right of it. With the panel at x = 400 and 300 wide, the
    // 34 wide badge goes to 400 - 34 - 10 = 356 or to 400 + 300 + 10 = 710.
    if (!m_badge || !m_panel)
        return;
    if (m_badge->objectName() == QLatin1String("PKRedTeamLabel"))
        m_badge->move(panelPos.x() - m_badge->width() - kBadgeGap, panelPos.y());
    else if (m_badge->objectName() == QLatin1String("PKBlueTeamLabel"))
        m_badge->move(panelPos.x() + m_panel->width() + kBadgeGap, panelPos.y());
    else {
        m_badge->hide();
        return;
    }
    m_badge->show();
    m_badge->raise();
}

bool PKStudentObject::eventFilter(QObject *watched, QEvent *event)
{
    // The badge is a sibling of the panel and does not move with it, so each move of the panel
    // places it again. The event still goes on to the panel.
    if (watched == m_panel.data() && event->type() == QEvent::Move && m_badge)
        placeBadge(static_cast<QMoveEvent *>(event)->pos());
    return PKObject::eventFilter(watched, event);
}

// --- award ---

PKAward::PKAward(QWidget *canvas, ZoneFrameWrapper *room, const PKProviders &providers, const QString &courseId,
                 const QVector<int> &winners)
    : QObject(canvas)
    , m_canvas(canvas)
    , m_room(room)
    , m_providers(providers)
    , m_score(new ScoreHttpHelper(this))
    , m_courseId(courseId)
    , m_winners(winners)
{
    connect(m_score, &ScoreHttpHelper::pkOverGiveScoreSucceed, this, &PKAward::onSucceeded);
    connect(m_score, &ScoreHttpHelper::pkOverGiveScoreNetError, this, &PKAward::onFailed);
}

PKAward::~PKAward() = default;

void PKAward::start()
{
    send();
}

void PKAward::send()
{
    // Counted before the request goes out, so onFailed sees a number that includes the failed try:
    // with kAttempts at 3, failures 1 and 2 are retried and the third is final.
    ++m_attempts;
    m_score->pkOverGiveScore(m_courseId, m_winners);
}

void PKAward::onSucceeded()
{
    // deleteLater() leaves the award alive until the event loop runs, so an answer arriving after
    // the outcome is settled must be ignored.
    if (m_done)
        return;
    m_done = true;
    // Written from the cleared state, as the competition object would write it.
    PKKVHandler closer(m_room);
    // The competition object may be gone by now, so a handler is made just for this write, with
    // the same environment source.
    if (m_providers.environment)
        closer.setEnvironmentProvider(m_providers.environment);
    closer.closeForLesson();
    emit finished(true);
    deleteLater();
}

void PKAward::onFailed()
{
    if (m_done)
        return;
    if (m_attempts < kAttempts) {
        qWarning("PKAward: the cards were refused or lost (attempt %d of %d), asking again", m_attempts, kAttempts);
        // With this as the context object, the retry is dropped if the award is deleted during the
        // wait.
        QTimer::singleShot(m_retryMs, this, &PKAward::send);
        return;
    }
    m_done = true;
    qWarning("PKAward: no cards after %d attempts", m_attempts);
    if (m_canvas)
        ToastWidget::showToast(m_canvas, resultText("IDS_SEND_CARD_NET_ERROR_V2"), 3000);
    emit finished(false);
    deleteLater();
}

// --- teacher ---

PKTeacherObject::PKTeacherObject(QWidget *canvas, ZoneFrameWrapper *room, const PKProviders &providers)
    : PKObject(canvas, room, providers)
{
    connect(m_room, &ZoneFrameWrapper::signal_user_praised, this, &PKTeacherObject::onUserPraised);
}

PKTeacherObject::~PKTeacherObject() = default;

void PKTeacherObject::start()
{
    // finish() drops the panel when it hands out cards, and the connections made in the base
    // constructor go with it. Another start therefore builds a new panel and connects it again.
    if (!m_panel && m_canvas) {
        m_panel = new PKMainWidget(pkPanelWidth(m_providers.screenWidthOf(m_canvas)), m_room, m_canvas);
        connect(m_handler, &PKKVHandler::newPackageAdded, m_panel.data(), &PKMainWidget::onPackageAdded);
        connect(m_handler, &PKKVHandler::userInfoUpdated, m_panel.data(), &PKMainWidget::onUserInfoUpdated);
    }
    m_running = true;
    m_handler->pushUserInfo();
    showPanel();
}

void PKTeacherObject::onUserPraised(uint uid)
{
    // A praise after the end changes nothing.
    if (!m_running)
        return;
    m_handler->addPraise(uid);
    if (m_panel)
        m_panel->updateUI(m_handler->meta());
}

void PKTeacherObject::finish()
{
    // Cleared first, so that a praise arriving from here on no longer counts. The base finish
    // comes next because the banner needs the counts that clearCompetition() is about to remove.
    m_running = false;
    PKObject::finish();
    const PKProviders::Course course = m_providers.courseNow();
    if (course.windowOpen && course.canGiveScore != 0) {
        // Winners are copied out before the clearing below. The course is then asked again, and
        // the award uses the course id of that second answer.
        const QVector<int> winners = m_handler->winners();
        const PKProviders::Course still = m_providers.courseNow();
        if (still.windowOpen && still.canGiveScore != 0 && !winners.isEmpty()) {
            m_handler->clearCompetition();
            auto *award = new PKAward(m_canvas, m_room, m_providers, still.courseId, winners);
            award->setRetryMs(m_awardRetryMs);
            // Announced before start(), so a listener can connect to finished() before the first
            // request is sent.
            emit awardStarted(award);
            award->start();
            if (m_panel)
                m_panel->deleteLater();
            // deleteLater() alone would leave the pointer set until the event loop runs, and
            // start() would then reuse a dying panel.
            m_panel = nullptr;
            return;
        }
    }
    // Reached when no cards go out: the window is closed, the course gives none, or there are no
    // winners. The panel is kept.
    m_handler->clearCompetition();
}

PKObject *createPKObject(QWidget *canvas, ZoneFrameWrapper *room, const PKProviders &providers)
{
    // The room is settled once, so the role is asked of the same room the new object will work
    // with.
    ZoneFrameWrapper *wrapper = room ? room : ZoneFrameWrapper::instance();
    if (wrapper->isLocalTeacher())
        return new PKTeacherObject(canvas, wrapper, providers);
    return new PKStudentObject(canvas, wrapper, providers);
}

} // namespace OV
