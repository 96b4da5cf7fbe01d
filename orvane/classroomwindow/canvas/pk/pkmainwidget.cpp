/*
 * Builds the score panel at the top of the canvas: a bar with both teams' buttons, scores and
 * progress, and a toggle that slides the panel away. Meta updates set the scores and animate the
 * split between the two progress frames, while packages and single records are sorted by team into
 * two member lists. Those lists are children of the canvas, not of the bar, so the bar has to
 * position, hide and delete them itself. Arrow and toggle states are expressed through object
 * names, which take effect once the widget is repolished.
 */
#include "orvane/classroomwindow/canvas/pk/pkmainwidget.h"

#include "orvane/classroomwindow/canvas/pk/pkgrouptable.h"
#include "base/locale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>

namespace OV {

namespace {

QString panelText(const char *key)
{
    return Locale::instance().GetStringFromID(QLatin1String(key));
}

// Style sheet rules that select by object name are matched when a widget is polished, so after a
// rename the old style must be removed and the new one applied.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

QPushButton *makeTeamButton(const char *name, const char *textKey, QWidget *parent)
{
    auto *button = new QPushButton(panelText(textKey), parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(90, 26);
    button->setMaximumWidth(59);
    button->setCursor(Qt::PointingHandCursor);
    button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    return button;
}

QLabel *fixedLabel(const char *name, int width, int height, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFixedSize(width, height);
    return label;
}

QLabel *makeScoreLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("0"), parent);
    label->setObjectName(QLatin1String(name));
    label->setMinimumWidth(26);
    return label;
}

QFrame *progressFrame(const char *name, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setFixedHeight(12);
    return frame;
}

} // namespace

// Scales with the screen but never drops below 596: 1920 gives 596, 2560 gives 794 and 1366 gives
// 596. Multiplying before dividing keeps the integer division from cutting the ratio to 0.
int pkPanelWidth(int screenWidth)
{
    return std::max(596, screenWidth * 596 / 1920);
}

// Equal scores are handled first, which also keeps 0 to 0 out of the division. At width 596 the
// frames share 294 and the least width is 8: a draw gives red 147, 3 to 1 gives 220, 0 to 5 gives
// 8, and 5 to 0 gives 286 so that blue keeps 8.
int pkRedProgressWidth(int red, int blue, int panelWidth)
{
    const int total = panelWidth - 302;
    const int least = int(total * 0.03);
    if (red == blue)
        return total / 2;
    int width = int(float(red) / float(red + blue) * float(total));
    if (width < least)
        width = least;
    if (width >= total)
        width = total - least;
    return width;
}

PKProgressWidget::PKProgressWidget(int panelWidth, ZoneFrameWrapper *room, QWidget *listParent, QWidget *parent)
    : QFrame(parent)
    , m_panelWidth(panelWidth)
    , m_redButton(makeTeamButton("PKRedTeamButton", "IDS_RED_TEAM_MEMBER", this))
    , m_blueButton(makeTeamButton("PKBlueTeamButton", "IDS_BLUE_TEAM_MEMBER", this))
    , m_redIcon(fixedLabel("PKRedTeamIcon", 20, 20, this))
    , m_blueIcon(fixedLabel("PKBlueTeamIcon", 20, 20, this))
    , m_redScoreLabel(makeScoreLabel("PKRedScore", this))
    , m_blueScoreLabel(makeScoreLabel("PKBlueScore", this))
    , m_redProgress(nullptr)
    , m_blueProgress(nullptr)
    , m_redArrow(fixedLabel("PKProgressWidgetListDropDown", 12, 7, this))
    , m_blueArrow(fixedLabel("PKProgressWidgetListDropDown", 12, 7, this))
{
    setObjectName(QStringLiteral("PKProgressWidget"));
    setMaximumWidth(panelWidth);
    setFixedHeight(kHeight);
    m_blueScoreLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto *area = new QWidget(this);
    // The two frames share panelWidth - 302, and the layout spacing of 4 between them makes up the
    // difference to 298.
    area->setMinimumWidth(panelWidth - 298);
    auto *areaLayout = new QHBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->setSpacing(4);
    m_redProgress = progressFrame("PKRedTeamProgress", area);
    m_blueProgress = progressFrame("PKBlueTeamProgress", area);
    areaLayout->addWidget(m_redProgress);
    areaLayout->addWidget(m_blueProgress);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(2);
    layout->addWidget(m_redButton);
    layout->addSpacing(5);
    layout->addWidget(m_redIcon);
    layout->addSpacing(5);
    layout->addWidget(m_redScoreLabel);
    layout->addWidget(area);
    layout->addWidget(m_blueScoreLabel);
    layout->addSpacing(5);
    layout->addWidget(m_blueIcon);
    layout->addSpacing(5);
    layout->addWidget(m_blueButton);
    layout->addSpacing(2);

    // The animations drive the minimum width, which the layout has to respect, so the frames
    // follow it without a fixed width of their own.
    m_redAnimation = new QPropertyAnimation(m_redProgress, "minimumWidth", this);
    m_redAnimation->setDuration(kAnimationMs);
    m_blueAnimation = new QPropertyAnimation(m_blueProgress, "minimumWidth", this);
    m_blueAnimation->setDuration(kAnimationMs);

    // As children of the canvas the lists can extend below the bar, which would clip its own
    // children to its 34 pixels.
    m_redList = new PKGroupTableView(room, listParent);
    m_redList->hide();
    m_blueList = new PKGroupTableView(room, listParent);
    m_blueList->hide();

    // A button consumes the mouse press, so mousePressEvent of the bar does not see it; forwarding
    // pressed makes clicked cover the buttons too.
    connect(m_redButton, &QPushButton::pressed, this, &PKProgressWidget::clicked);
    connect(m_blueButton, &QPushButton::pressed, this, &PKProgressWidget::clicked);
    connect(m_redButton, &QPushButton::clicked, this, [this] { onUserTableButtonClicked(0); });
    connect(m_blueButton, &QPushButton::clicked, this, [this] { onUserTableButtonClicked(1); });
    updateSplit();
}

// If the canvas has destroyed a list first, its QPointer reads null and the delete does nothing.
PKProgressWidget::~PKProgressWidget()
{
    // The lists live on the canvas; they go with the bar.
    delete m_redList.data();
    delete m_blueList.data();
}

// With fewer than two groups the old scores stay on show; with more, the first two are used.
void PKProgressWidget::updateUI(const PKMetaSyncCmd &meta)
{
    if (meta.groups.size() != 2)
        qWarning("PKProgressWidget::updateUI wrong group count");
    if (meta.groups.size() < 2)
        return;
    m_redScore = meta.groups.at(0).praise_count;
    m_blueScore = meta.groups.at(1).praise_count;
    updateSplit();
    m_redScoreLabel->setText(QString::number(m_redScore));
    m_blueScoreLabel->setText(QString::number(m_blueScore));
}

// For team 1 the blue button gets the "our side" text and the red one the "other side" text. A
// team outside 0 and 1, such as -1 for none, leaves both texts unchanged.
void PKProgressWidget::updateTeamMessage(int team)
{
    if (team >= 2 || team < 0) {
        qWarning("PKProgressWidget::updateTeamMessage wrong group count");
        return;
    }
    const QString ours = panelText("IDS_OUR_SIDE");
    const QString theirs = panelText("IDS_OTHER_SIDE");
    m_redButton->setText((team == 0 ? ours : theirs) + panelText("IDS_RED_TEAM"));
    m_blueButton->setText((team == 1 ? ours : theirs) + panelText("IDS_BLUE_TEAM"));
}

void PKProgressWidget::setUsers(int team, const QVector<PKUserInfo> &users)
{
    if (PKGroupTableView *view = list(team))
        view->setUsers(users);
}

void PKProgressWidget::updateUser(int team, const PKUserInfo &user)
{
    if (PKGroupTableView *view = list(team))
        view->updateUser(user);
}

// Each run starts from the width on screen, so a score that arrives mid-animation bends the
// movement instead of making it jump. At width 596, 3 to 1 ends at 220 for red and 74 for blue.
void PKProgressWidget::updateSplit()
{
    const int total = m_panelWidth - 302;
    const int red = pkRedProgressWidth(m_redScore, m_blueScore, m_panelWidth);
    m_redAnimation->stop();
    m_blueAnimation->stop();
    m_redAnimation->setStartValue(m_redProgress->width());
    m_redAnimation->setEndValue(red);
    m_blueAnimation->setStartValue(m_blueProgress->width());
    m_blueAnimation->setEndValue(total - red);
    m_redAnimation->start();
    m_blueAnimation->start();
}

void PKProgressWidget::onUserTableButtonClicked(int team)
{
    PKGroupTableView *view = list(team);
    if (!view)
        return;
    QLabel *mark = arrow(team);
    if (view->isVisible()) {
        view->hide();
        mark->setObjectName(QStringLiteral("PKProgressWidgetListDropDown"));
    } else {
        QPushButton *button = teamButton(team);
        QWidget *canvas = view->parentWidget();
        // Button and canvas are both mapped to the window, and the difference is the button's
        // place in canvas coordinates, which move() on the list expects. The list is then centred
        // under the button with a gap of 10.
        const QPoint at = canvas ? button->mapTo(canvas->window(), QPoint(0, 0)) - canvas->mapTo(canvas->window(), QPoint(0, 0))
                                 : button->pos();
        view->move(at + QPoint(button->width() / 2 - view->width() / 2, button->height() + 10));
        view->show();
        view->raise();
        mark->setObjectName(QStringLiteral("PKProgressWidgetListDropUp"));
    }
    repolish(mark);
}

void PKProgressWidget::mousePressEvent(QMouseEvent *event)
{
    emit clicked();
    QFrame::mousePressEvent(event);
}

void PKProgressWidget::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    placeArrows();
}

// Hiding the bar does not hide the lists, as they are not its children.
void PKProgressWidget::hideEvent(QHideEvent *event)
{
    if (m_redList)
        m_redList->hide();
    if (m_blueList)
        m_blueList->hide();
    QFrame::hideEvent(event);
}

// The arrows are in no layout, so they are set by hand over the buttons: at height 34 their y is
// 17 - 3 = 14. The blue one is 12 wide and starts 16 before the button's right edge, leaving 4.
void PKProgressWidget::placeArrows()
{
    const int y = height() / 2 - m_redArrow->height() / 2;
    m_redArrow->move(m_redButton->x() + 3, y);
    m_blueArrow->move(m_blueButton->x() + m_blueButton->width() - 16, y);
    m_redArrow->raise();
    m_blueArrow->raise();
}

PKMainWidget::PKMainWidget(int panelWidth, ZoneFrameWrapper *room, QWidget *canvas)
    : QFrame(canvas)
    , m_bar(new PKProgressWidget(panelWidth, room, canvas, this))
    , m_toggle(new QPushButton(this))
{
    setFixedWidth(panelWidth);
    m_toggle->setObjectName(QStringLiteral("PKMainWidgetToggleInButton"));
    m_toggle->setFixedSize(48, 24);
    m_toggle->setCursor(Qt::PointingHandCursor);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar, 0, Qt::AlignHCenter);
    layout->addWidget(m_toggle, 0, Qt::AlignHCenter);
    connect(m_toggle, &QPushButton::clicked, this, &PKMainWidget::onToggleBtnClicked);
    connect(m_bar, &PKProgressWidget::clicked, this, &PKMainWidget::clicked);
    hide();
}

PKMainWidget::~PKMainWidget() = default;

void PKMainWidget::updateUI(const PKMetaSyncCmd &meta)
{
    m_bar->updateUI(meta);
}

void PKMainWidget::updateTeamMessage(int team)
{
    m_bar->updateTeamMessage(team);
}

// Records whose group is neither 0 nor 1 go to no list, and a team without records in this package
// leaves its list untouched.
void PKMainWidget::onPackageAdded(const PKKVPackage &package)
{
    QVector<PKUserInfo> red;
    QVector<PKUserInfo> blue;
    red.reserve(package.users.size() / 2);
    blue.reserve(package.users.size() / 2);
    for (const PKUserInfo &info : package.users) {
        if (info.group == 0)
            red.append(info);
        else if (info.group == 1)
            blue.append(info);
    }
    if (!red.isEmpty())
        m_bar->setUsers(0, red);
    if (!blue.isEmpty())
        m_bar->setUsers(1, blue);
}

void PKMainWidget::onUserInfoUpdated(const PKUserInfo &info)
{
    if (info.group == 0 || info.group == 1)
        m_bar->updateUser(info.group, info);
}

// The current position decides, even mid-slide: at -10 the panel comes back to 5, at 2 it goes up.
void PKMainWidget::onToggleBtnClicked()
{
    if (y() < 0)
        toggleOut();
    else
        toggleIn();
}

void PKMainWidget::toggleIn()
{
    // Moving up by the bar's height leaves the toggle below it in view, so the panel can be
    // brought back.
    slideTo(-PKProgressWidget::kHeight, &PKMainWidget::onToggleInFinished);
}

void PKMainWidget::toggleOut()
{
    slideTo(kShownY, &PKMainWidget::onToggleOutFinished);
}

// A slide stopped before its end does not emit finished, so the handler of an interrupted slide is
// not run. The new one starts from the current position and keeps x, which lets a reversal
// continue smoothly.
void PKMainWidget::slideTo(int y, void (PKMainWidget::*finished)())
{
    if (m_slide)
        m_slide->stop();
    auto *slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(kSlideMs);
    slide->setEasingCurve(QEasingCurve::OutQuad);
    slide->setStartValue(pos());
    slide->setEndValue(QPoint(x(), y));
    connect(slide, &QPropertyAnimation::finished, this, finished);
    m_slide = slide;
    // The animation deletes itself when it stops; m_slide is a QPointer so that it then reads
    // null.
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void PKMainWidget::renameToggle(const QString &name)
{
    m_toggle->setObjectName(name);
    repolish(m_toggle);
    m_toggle->repaint();
}

// The toggle is named after what the next click does, so it gets the "out" name once the panel has
// slid in, and the reverse in onToggleOutFinished.
void PKMainWidget::onToggleInFinished()
{
    renameToggle(QStringLiteral("PKMainWidgetToggleOutButton"));
    emit signalOnToggleIn();
}

void PKMainWidget::onToggleOutFinished()
{
    renameToggle(QStringLiteral("PKMainWidgetToggleInButton"));
    emit signalOnToggleOut();
}

} // namespace OV
