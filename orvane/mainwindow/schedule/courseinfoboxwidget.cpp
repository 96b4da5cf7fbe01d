/*
 * Draws one course as a card with an upper part for name, time and teacher and a lower part for
 * the main courseware, and turns clicks into actions. setCourse() installs fresh parts and
 * connects the card to the shared course object, whose signals later refresh it, mark it urgent or
 * ask for its removal. Hovering over the upper part brings up a mask with the entrance button, and
 * hovering over the card animates a shadow. Actions that reach other windows go through
 * CourseCardRoutes, a replaceable set of functions kept in one store. A courseware choice travels
 * from the shared chooser to the server, and the reply updates the card.
 */
#include "orvane/mainwindow/schedule/courseinfoboxwidget.h"

#include "base/widgets/about/ourpelora.h"
#include "base/widgets/customaroundshadoweffect.h"
#include "base/widgets/elidedtextlabel.h"
#include "base/widgets/labels.h"
#include "base/widgets/roundcornermark.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/classroomwindow/launcher/classroomlauncher.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/protocol/vocabulary.h"
#include "orvane/http/coursehttphelper.h"
#include "orvane/http/timecalibrator.h"
#include "orvane/mainwindow/coursemate/coursematewidget.h"
#include "orvane/mainwindow/mainwindow.h"
#include "orvane/mainwindow/mainwindowtext.h"
#include "orvane/mainwindow/schedule/data/coursedownloadmanager.h"
#include "orvane/supervisionwindow/supervisionwindow.h"

#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

namespace OV {

namespace {

const char kDefaultAvatar[] = ":/Image/Content/schedule/icon_infobox_avatar.png";

// One set of routes for the whole process, filled with the defaults on first use, so current() can
// be called without any setup.
CourseCardRoutes &routeStore()
{
    static CourseCardRoutes routes = CourseCardRoutes::defaults();
    return routes;
}

// Plain text format keeps names and codes that come with the course from being read as markup.
QLabel *plainLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// Style sheet rules that depend on an object name or a property are not checked again when these
// change. Call this after such a change, or the widget keeps its old look.
void repolishCardWidget(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// ---------------------------------------------------------------- routes

CourseCardRoutes CourseCardRoutes::defaults()
{
    // The functions look up their window at the time of the call instead of capturing it, so the
    // routes stay usable when windows are closed and made again. Those that need an open window do
    // nothing without one.
    CourseCardRoutes routes;
    routes.enterClassroom = [](const CourseInfo &course) {
        if (MainWindow *window = MainWindow::instance())
            window->enterClassroom(course);
    };
    routes.enterReplay = [](const CourseInfo &course) {
        if (MainWindow *window = MainWindow::instance())
            window->enterReplay(course);
    };
    routes.classroomOpen = [] { return ClassroomWindow::isOpen(); };
    routes.classroomCourseId = [] {
        ClassroomWindow *window = ClassroomWindow::current();
        // An empty id means that no classroom is open.
        return window ? window->courseInfo().course_id : QString();
    };
    routes.updateClassroomCourse = [](const CourseInfo &course) {
        if (ClassroomWindow *window = ClassroomWindow::current())
            window->updateCourseInfo(course);
    };
    routes.raiseClassroom = [] {
        if (ClassroomWindow *window = ClassroomWindow::current()) {
            // Brings the window out of its minimized state first; activating and raising then put
            // it in front.
            window->showNormal();
            window->activateWindow();
            window->raise();
        }
    };
    routes.openCredits = [] {
        auto *credits = new OurPelora(MainWindow::instance());
        credits->setAttribute(Qt::WA_DeleteOnClose);
        credits->show();
    };
    routes.showSupervision = [] { SupervisionWindow::showWindow(); };
    routes.hostsOpenClass = [] { return ClassroomLauncher::isCurrentUserHostOfOpenClass(); };
    return routes;
}

const CourseCardRoutes &CourseCardRoutes::current()
{
    return routeStore();
}

void CourseCardRoutes::set(const CourseCardRoutes &routes)
{
    // A route left empty falls back to its default, so a caller can replace just one, and every
    // stored function can be called without a test. Passing an empty set restores all the
    // defaults.
    const CourseCardRoutes fallback = defaults();
    CourseCardRoutes &store = routeStore();
    store.enterClassroom = routes.enterClassroom ? routes.enterClassroom : fallback.enterClassroom;
    store.enterReplay = routes.enterReplay ? routes.enterReplay : fallback.enterReplay;
    store.classroomOpen = routes.classroomOpen ? routes.classroomOpen : fallback.classroomOpen;
    store.classroomCourseId = routes.classroomCourseId ? routes.classroomCourseId : fallback.classroomCourseId;
    store.updateClassroomCourse =
        routes.updateClassroomCourse ? routes.updateClassroomCourse : fallback.updateClassroomCourse;
    store.raiseClassroom = routes.raiseClassroom ? routes.raiseClassroom : fallback.raiseClassroom;
    store.openCredits = routes.openCredits ? routes.openCredits : fallback.openCredits;
    store.showSupervision = routes.showSupervision ? routes.showSupervision : fallback.showSupervision;
    store.hostsOpenClass = routes.hostsOpenClass ? routes.hostsOpenClass : fallback.hostsOpenClass;
}

// ---------------------------------------------------------------- upper part

CourseInfoBoxUpper::CourseInfoBoxUpper(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CourseInfoBox_upper"));
    setFixedSize(270, 106);

    m_name = new ElidedTextLabel(this);
    m_name->setObjectName(QStringLiteral("CourseInfoBox_upper14px"));
    m_name->setMinimumWidth(160);
    m_name->setWordWrap(true);
    m_time = plainLabel(QStringLiteral("CourseInfoBox_time"), this);
    m_extra = plainLabel(QStringLiteral("CourseInfoBox_upper12px"), this);
    // Hidden until applyUrgent() has a text for it.
    m_extra->hide();
    m_invite = plainLabel(QStringLiteral("CourseInfoBox_upper12px"), this);
    m_avatar = new RoundImgLabel(this);
    m_avatar->setFixedSize(44, 44);
    m_avatar->setRadius(6, 6);
    m_teacher = new ElidedTextLabel(this);
    m_teacher->setObjectName(QStringLiteral("CourseInfoBox_upper12px"));
    m_teacher->setMaxWidth(80);
    m_teacher->setAlignment(Qt::AlignCenter);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 0, 8, 0);
    layout->setSpacing(0);

    m_leftColumn = new QVBoxLayout;
    m_leftColumn->setContentsMargins(0, 0, 0, 0);
    m_leftColumn->setSpacing(0);
    m_timeRow = new QHBoxLayout;
    m_timeRow->setContentsMargins(0, 0, 0, 0);
    m_timeRow->setSpacing(0);
    // Aligned to the bottom like its neighbours, so texts of different heights in the row end at
    // the same edge.
    m_timeRow->addWidget(m_time, 0, Qt::AlignLeft | Qt::AlignBottom);
    m_timeRow->addSpacing(6);
    m_timeRow->addWidget(m_extra, 0, Qt::AlignBottom);
    m_timeRow->addSpacing(5);
    m_timeRow->addWidget(m_invite, 0, Qt::AlignBottom);
    m_timeRow->addStretch();
    m_leftColumn->addSpacing(14);
    m_leftColumn->addWidget(m_name);
    m_leftColumn->addSpacing(10);
    m_leftColumn->addLayout(m_timeRow);
    m_leftColumn->addStretch(1);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->addSpacing(16);
    right->addWidget(m_avatar, 0, Qt::AlignHCenter);
    right->addSpacing(4);
    right->addWidget(m_teacher);
    right->addStretch(1);

    layout->addLayout(m_leftColumn);
    layout->addStretch(1);
    layout->addLayout(right);
    layout->addSpacing(7);
}

CourseInfoBoxUpper::~CourseInfoBoxUpper() = default;

void CourseInfoBoxUpper::setCourse(const QSharedPointer<CourseInfoObject> &course)
{
    if (!course)
        return;
    const CourseInfo &info = course->info;
    // Both branches set the visibility, because a refresh can give or take away the code on the
    // same label.
    if (info.invite_code.isEmpty()) {
        m_invite->hide();
    } else {
        m_invite->setText(mainWindowText("IDS_INVITE_CODE") + QLatin1Char(' ') + info.invite_code);
        m_invite->show();
    }
    m_name->setFullText(info.course_name);
    // A negative time is raised to 0 before the cast: -1 as an unsigned number would be
    // 4294967295, a date far in the future.
    const QDateTime start = TimeCalibrator::fromTime_t(static_cast<unsigned int>(std::max<qint64>(info.course_time, 0)));
    m_time->setText(start.time().toString(QStringLiteral("hh:mm")));
    m_time->setAlignment(Qt::AlignCenter);
    // Each refresh falls back to the default picture; the card's loadAvatar() runs afterwards and
    // replaces it when there is a photo.
    setAvatar(QString::fromLatin1(kDefaultAvatar));
    m_teacher->setFullText(info.teacher_info.nick_name.isEmpty() ? QStringLiteral("-")
                                                                 : info.teacher_info.nick_name);
}

bool CourseInfoBoxUpper::isUrgent(const CourseInfoObject &course) const
{
    return course.info.status_flag == 2 || course.info.status_flag == 3;
}

QString CourseInfoBoxUpper::extraText(int) const
{
    // With an empty text, applyUrgent() keeps the extra label hidden.
    return QString();
}

void CourseInfoBoxUpper::setAvatar(const QString &file)
{
    m_avatarFile = file;
    m_avatar->setImage(file);
}

// Only turns the urgent look on; for a course that is not urgent it leaves the widgets as they
// are.
void CourseInfoBoxUpper::applyUrgent(const CourseInfoObject &course)
{
    if (!isUrgent(course))
        return;
    // The casts give the list a single element type, which the loop over labels of different
    // classes needs.
    for (QWidget *widget : {static_cast<QWidget *>(m_time), static_cast<QWidget *>(m_name),
                            static_cast<QWidget *>(m_invite), static_cast<QWidget *>(m_teacher),
                            static_cast<QWidget *>(m_extra), static_cast<QWidget *>(this)}) {
        // Set before the repolish, which is what makes style rules on this property take effect.
        widget->setProperty("urgent", true);
        repolishCardWidget(widget);
    }
    const QString extra = extraText(course.info.status_flag);
    m_extra->setText(extra);
    m_extra->setVisible(!extra.isEmpty());
    m_avatar->setBorder(Qt::white, 5);
    update();
}

void CourseInfoBoxUpper::showEvent(QShowEvent *event)
{
    // Starts from the font the label has at the time of showing, so only the hinting preference
    // changes.
    QFont font = m_time->font();
    font.setHintingPreference(QFont::PreferNoHinting);
    m_time->setFont(font);
    QFrame::showEvent(event);
}

// ---------------------------------------------------------------- lower part

CourseInfoBoxBottom::CourseInfoBoxBottom(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CourseInfoBox_btm"));
    setFixedSize(270, 46);

    m_coursewareButton = new QPushButton(this);
    m_coursewareButton->setObjectName(QStringLiteral("CourseInfoBox_btm_cwBtn"));
    m_coursewareButton->setFlat(true);
    m_coursewareButton->setCursor(Qt::PointingHandCursor);
    m_arrowButton = new QPushButton(this);
    m_arrowButton->setObjectName(QStringLiteral("CourseInfoBox_btm_mid"));
    m_dot = new RoundCornerMark(-1, -1, this);
    m_dot->setFixedSize(8, 8);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_row->addSpacing(16);
    m_row->addWidget(m_dot);
    m_row->addSpacing(5);
    m_row->addWidget(m_coursewareButton);
    m_row->addSpacing(8);
    m_row->addWidget(m_arrowButton, 0, Qt::AlignVCenter);
    m_row->addStretch(1);
    layout->addStretch();
    layout->addLayout(m_row);
    layout->addStretch();

    // The connection is kept so that onDotClicked() can cut exactly this one after the first
    // click.
    m_dotGame = connect(m_dot, &ClickableLabel::clicked, this, &CourseInfoBoxBottom::onDotClicked);
}

CourseInfoBoxBottom::~CourseInfoBoxBottom() = default;

void CourseInfoBoxBottom::setCourse(const QSharedPointer<CourseInfoObject> &course)
{
    if (!course)
        return;
    CurrentUserSession *session = CurrentUserSession::instance();
    // The host account has to be filled in: otherwise an empty account on both sides would make
    // the user the owner.
    const bool owner = session && !course->info.host_account.isEmpty()
        && session->account() == course->info.host_account;
    setCourseware(course->info.mate_info.net_path, !owner);
}

void CourseInfoBoxBottom::setCourseware(const QString &path, bool notOwner)
{
    const QFileInfo file(path);
    // Cut in the middle, so a long file name keeps its beginning and its suffix.
    const QString shown = path.isEmpty()
        ? QString()
        : m_coursewareButton->fontMetrics().elidedText(file.fileName(), Qt::ElideMiddle, kCoursewareElideWidth);
    // Someone else's course shows the courseware as a disabled button without arrow or dot. The
    // owner gets a working button, and the dot only while no courseware is set.
    if (notOwner) {
        m_coursewareButton->setEnabled(false);
        m_coursewareButton->setText(path.isEmpty() ? mainWindowText("IDS_NO_CW") : shown);
        m_arrowButton->hide();
        m_dot->hide();
    } else {
        m_coursewareButton->setEnabled(true);
        m_coursewareButton->setText(path.isEmpty() ? mainWindowText("IDS_ADD_CW") : shown);
        m_arrowButton->setEnabled(true);
        m_arrowButton->show();
        m_dot->setVisible(path.isEmpty());
    }
    // A tool tip decides by itself whether its text is rich text; escaping keeps a file name with
    // tags in it from being rendered.
    m_coursewareButton->setToolTip(path.isEmpty() ? QString() : file.fileName().toHtmlEscaped());
    // Comes after the dot's visibility is set: this call may put the dot back into the row but
    // does not show it, and it hides the dot when an icon takes its place.
    setTypeIcon(path.isEmpty() ? CoursewareOther : coursewareTypeFromSuffix(file.suffix()));
}

void CourseInfoBoxBottom::setTypeIcon(int coursewareType)
{
    // Types missing from this table, CoursewareOther among them, have no icon and leave the place
    // to the dot.
    static const QHash<int, QString> names{
        {CoursewarePDF, QStringLiteral("CourseInfoBoxPDFIcon")},
        {CoursewareWord, QStringLiteral("CourseInfoBoxWordIcon")},
        {CoursewarePPT, QStringLiteral("CourseInfoBoxPPTIcon")},
        {CoursewareAudio, QStringLiteral("CourseInfoBoxAudioIcon")},
        {CoursewareVideo, QStringLiteral("CourseInfoBoxVideoIcon")},
    };
    const auto name = names.constFind(coursewareType);
    if (name == names.constEnd()) {
        if (m_typeIcon && m_row->indexOf(m_typeIcon) >= 0) {
            // The dot and the icon share one place in the row. replaceWidget() hands the old
            // layout item to the caller, hence the delete; the widget itself lives on and has to
            // be hidden separately.
            delete m_row->replaceWidget(m_typeIcon, m_dot);
            m_typeIcon->hide();
        }
        return;
    }
    if (!m_typeIcon) {
        m_typeIcon = new QLabel(this);
        m_typeIcon->setFixedSize(18, 18);
    }
    // Skips the restyling when the type is the same as before.
    if (m_typeIcon->objectName() != *name) {
        m_typeIcon->setObjectName(*name);
        repolishCardWidget(m_typeIcon);
    }
    // False when an icon already holds the place; then only its style and visibility matter.
    if (m_row->indexOf(m_dot) >= 0) {
        delete m_row->replaceWidget(m_dot, m_typeIcon);
        m_dot->hide();
    }
    m_typeIcon->show();
}

void CourseInfoBoxBottom::onDotClicked()
{
    // The game runs once per card.
    disconnect(m_dotGame);
    auto *animation = new QPropertyAnimation(m_dot, "pos", this);
    // Read before the animation starts, since it is both the start and the end: the dot runs to
    // the left edge by half time and comes back to where the layout put it.
    const QPoint at = m_dot->pos();
    animation->setDuration(500);
    animation->setStartValue(at);
    animation->setKeyValueAt(0.5, QPoint(0, at.y()));
    animation->setEndValue(at);
    animation->setEasingCurve(QEasingCurve::OutBack);
    connect(animation, &QPropertyAnimation::finished, this, &CourseInfoBoxBottom::showPlayMark);
    // The animation deletes itself when it ends, so nothing needs to keep the pointer.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CourseInfoBoxBottom::showPlayMark()
{
    m_dot->setCursor(Qt::ArrowCursor);
    m_playMark = new RoundCornerMark(-1, -1, this);
    m_playMark->setColor(QColor(183, 215, 168));
    m_playMark->setFixedSize(m_dot->size());
    // A child made after its parent was shown stays invisible until it is shown itself.
    m_playMark->show();
    const int y = m_dot->y();
    // The mark is the animation's parent, so the animation cannot outlive what it moves.
    auto *animation = new QPropertyAnimation(m_playMark, "pos", m_playMark);
    animation->setDuration(500);
    animation->setStartValue(QPoint(-m_playMark->width(), y));
    // Stops 3 pixels left of the dot. With the dot at x = 16 and both 8 wide, the mark slides from
    // -8 to 16 - 8 - 3 = 5.
    animation->setEndValue(QPoint(m_dot->x() - m_playMark->width() - 3, y));
    animation->setEasingCurve(QEasingCurve::OutBounce);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    RoundCornerMark *mark = m_playMark;
    // The mark is also the context of the connection, so the lambda goes away with the pointer it
    // captured. A click sends the mark back beyond the left edge.
    connect(mark, &ClickableLabel::clicked, mark,
            [mark] { mark->bounceTo(mark->pos(), QPoint(-mark->width(), mark->y())); });
}

// ---------------------------------------------------------------- mask

CourseInfoBoxUpperMask::CourseInfoBoxUpperMask(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("CourseInfoBoxUpperMask"));
    setFixedSize(270, 106);
    m_button = new QPushButton(this);
    m_button->setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(m_button, 0, Qt::AlignCenter);
    layout->addStretch();
    connect(m_button, &QPushButton::clicked, this, &CourseInfoBoxUpperMask::startBtnClicked);
}

CourseInfoBoxUpperMask::~CourseInfoBoxUpperMask() = default;

void CourseInfoBoxUpperMask::setupButton()
{
    m_button->setObjectName(QStringLiteral("CourseInfoBoxUpperMask_entrance"));
    m_button->setFixedSize(90, 28);
    repolishCardWidget(m_button);
}

void CourseInfoBoxUpperMask::showEvent(QShowEvent *event)
{
    // Asked at each showing, because a class may have opened or closed since the last hover. While
    // one is open the button only tells so and cannot be pressed.
    const bool inClass = CourseCardRoutes::current().classroomOpen();
    m_button->setText(mainWindowText(inClass ? "IDS_ALREADY_IN_CLASS" : "IDS_ENTER_CLASS"));
    m_button->setEnabled(!inClass);
    QFrame::showEvent(event);
}

// ---------------------------------------------------------------- card

CourseInfoBoxWidget::CourseInfoBoxWidget(QWidget *parent)
    : QFrame(parent)
    , m_client(new CourseHttpHelper(this))
{
    setObjectName(QStringLiteral("CourseInfoBoxWidget"));
    setAttribute(Qt::WA_Hover);
    // The parts have fixed sizes; the card never stretches in a row.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

CourseInfoBoxWidget::~CourseInfoBoxWidget() = default;

void CourseInfoBoxWidget::installParts(CourseInfoBoxUpper *upper, CourseInfoBoxBottom *bottom,
                                       const QSharedPointer<CourseInfoObject> &course)
{
    // Deleting the upper part also deletes the mask, which is its child; the pointer is cleared
    // below so that the next hover makes a new mask.
    delete m_upper;
    delete m_bottom;
    m_mask = nullptr;
    m_upper = upper;
    // Enter and leave events of the upper part arrive at the card's eventFilter(), which shows and
    // hides the mask.
    m_upper->installEventFilter(this);
    m_bottom = bottom;
    // Cuts the old course off before the new one is stored. Without it the old object would go on
    // driving this card, and setting the same course again would run each slot twice.
    if (m_course)
        m_course->disconnect(this);
    m_course = course;
    refresh();
    // A widget holds one layout, so a later call reuses the first. The deleted parts have already
    // left it.
    auto *layout = qobject_cast<QVBoxLayout *>(this->layout());
    if (!layout) {
        layout = new QVBoxLayout(this);
        layout->setAlignment(Qt::AlignLeft);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    // Makes the card the parent of the upper part, which setCourse() creates without one.
    layout->addWidget(m_upper);
    layout->addWidget(m_bottom);
}

void CourseInfoBoxWidget::setCourse(const QSharedPointer<CourseInfoObject> &course)
{
    if (!course)
        return;
    installParts(new CourseInfoBoxUpper, new CourseInfoBoxBottom(this), course);
    connect(m_bottom->coursewareButton(), &QPushButton::clicked, this, &CourseInfoBoxWidget::onOptionMate);
    // The client outlives a change of course, so a repeated call must not add a second connection.
    // The bottom part is new each time and the course was disconnected in installParts(), so those
    // need no such guard.
    connect(m_client, &CourseHttpHelper::setMateReply, this, &CourseInfoBoxWidget::onSetMateReply,
            Qt::UniqueConnection);
    connect(m_client, &CourseHttpHelper::setMateNetError, this, &CourseInfoBoxWidget::onSetMateNetError,
            Qt::UniqueConnection);
    CourseInfoObject *object = m_course.data();
    connect(object, &CourseInfoObject::updated, this, &CourseInfoBoxWidget::slotCourseInfoUpdated);
    // Passed on as the card's own signal, the same one slotCourseOver() emits, so the owner
    // handles a deleted and an ended course alike.
    connect(object, &CourseInfoObject::deleted, this, &CourseInfoBoxWidget::infoBoxDeleted);
    connect(object, &CourseInfoObject::alreadyStart, this, &CourseInfoBoxWidget::slotAlreadyStart);
    connect(object, &CourseInfoObject::almostStart, this, &CourseInfoBoxWidget::slotAlmostStart);
    connect(object, &CourseInfoObject::over, this, &CourseInfoBoxWidget::slotCourseOver);
}

void CourseInfoBoxWidget::refresh()
{
    if (!m_course || !m_upper)
        return;
    // The order matters: setCourse() puts in the default picture, which loadAvatar() then
    // replaces. The reverse would wipe out the teacher's photo at each refresh.
    m_upper->setCourse(m_course);
    m_bottom->setCourse(m_course);
    updateUrgent();
    loadAvatar();
}

void CourseInfoBoxWidget::updateUrgent()
{
    if (m_course && m_upper)
        m_upper->applyUrgent(*m_course);
}

void CourseInfoBoxWidget::loadAvatar()
{
    const QString url = m_course->info.teacher_info.photo_url;
    if (url.isEmpty())
        return;
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    // Only web addresses are fetched; a file: address, for example, ends here and the default
    // picture stays.
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning() << "Teacher photo ignored, not an http(s) address; course" << m_course->info.course_id;
        return;
    }
    // Named by a hash of the address: the server's file name never picks the path.
    const QString file = CurrentUserSession::cacheFilePathFor(url);
    if (file.isEmpty())
        return;
    if (QFile::exists(file)) {
        m_upper->setAvatar(file);
        return;
    }
    // No tag means there is nothing to wait for. A refresh during the download may get the same
    // tag again, and the unique connection keeps the slot from running twice.
    if (CourseDownloadTag *tag = CourseDownloadManager::instance()->download(url, file))
        connect(tag, &CourseDownloadTag::downloadFinished, this, &CourseInfoBoxWidget::slotPhotoDownloadFinished,
                Qt::UniqueConnection);
}

void CourseInfoBoxWidget::slotPhotoDownloadFinished()
{
    // The tag that sent the signal names the file, so the slot needs no state of its own. The file
    // is tested because the signal alone does not prove that it is on disk.
    auto *tag = qobject_cast<CourseDownloadTag *>(sender());
    if (tag && m_upper && QFile::exists(tag->filePath))
        m_upper->setAvatar(tag->filePath);
}

// Made at the first hover that needs it, and hidden at first so that eventFilter() can size it
// before it shows.
void CourseInfoBoxWidget::createMask()
{
    m_mask = new CourseInfoBoxUpperMask(m_upper);
    m_mask->setupButton();
    m_mask->hide();
    connect(m_mask, &CourseInfoBoxUpperMask::startBtnClicked, this, [this] {
        if (m_course)
            CourseCardRoutes::current().enterClassroom(m_course->info);
        // Hidden at once, as the pointer may not leave the card in the usual way when another
        // window comes up.
        if (m_mask)
            m_mask->hide();
    });
}

bool CourseInfoBoxWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_upper && m_course) {
        if (event->type() == QEvent::Enter) {
            // The mask stays away only when the course has no recording address and its status is
            // 1; either a recording or another status brings it up.
            if (!m_course->info.record_url.isEmpty() || m_course->info.status_flag != 1) {
                if (!m_mask)
                    createMask();
                m_mask->setGeometry(m_upper->rect());
                m_mask->show();
                m_mask->raise();
                // Ends the event here, so the upper part does not handle it itself; the branch
                // without a mask returns false and lets it through.
                return true;
            }
            return false;
        }
        if (event->type() == QEvent::Leave) {
            if (m_mask && m_mask->isVisible())
                m_mask->hide();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void CourseInfoBoxWidget::ensureShadow()
{
    // Effect and animations are made at the first hover and then kept, so a card that is never
    // hovered over costs nothing for them.
    if (m_shadow)
        return;
    m_shadow = new CustomAroundShadowEffect(this);
    m_shadow->setBlurRadius(0);
    m_shadow->setDistance(8);
    m_shadow->setYOffset(6);
    m_shadow->setColor(QColor(187, 196, 211, 255));
    m_shadow->setEnabled(false);
    // The card takes ownership of the effect.
    setGraphicsEffect(m_shadow);
    auto makeGroup = [this](qreal fromDistance, qreal toDistance, qreal fromBlur, qreal toBlur) {
        auto *group = new QParallelAnimationGroup(this);
        // The animations address the effect's properties by name, so these strings have to match
        // the names it declares.
        auto *distance = new QPropertyAnimation(m_shadow, "_distance", group);
        distance->setDuration(kShadowMs);
        distance->setStartValue(fromDistance);
        distance->setEndValue(toDistance);
        auto *blur = new QPropertyAnimation(m_shadow, "_blurRadius", group);
        blur->setDuration(kShadowMs);
        blur->setStartValue(fromBlur);
        blur->setEndValue(toBlur);
        group->addAnimation(distance);
        group->addAnimation(blur);
        return group;
    };
    // The two groups mirror each other: distance 0 to 3 and blur 0 to 20 on entering, and the same
    // way back on leaving.
    m_enterGroup = makeGroup(0, 3, 0, 20);
    m_leaveGroup = makeGroup(3, 0, 20, 0);
}

void CourseInfoBoxWidget::enterEvent(QEvent *event)
{
    ensureShadow();
    m_shadow->setEnabled(true);
    // Both groups drive the same two properties, so the opposite one is stopped first; running
    // together they would overwrite each other's values.
    m_leaveGroup->stop();
    m_enterGroup->start();
    QFrame::enterEvent(event);
}

void CourseInfoBoxWidget::leaveEvent(QEvent *event)
{
    ensureShadow();
    // The effect stays on while the pointer leaves, because the fade-out has to be drawn too.
    m_shadow->setEnabled(true);
    m_enterGroup->stop();
    m_leaveGroup->start();
    QFrame::leaveEvent(event);
}

void CourseInfoBoxWidget::showToast(const QString &text)
{
    // Shown on the grandparent when there is one, otherwise on the card's window, so the toast is
    // not confined to the small card.
    QWidget *host = parentWidget() && parentWidget()->parentWidget() ? parentWidget()->parentWidget()
                                                                      : window();
    ToastWidget::showToast(host, text, kToastMs);
}

void CourseInfoBoxWidget::onOptionMate()
{
    CourseMateWidget *chooser = CourseMateWidget::instance();
    if (!chooser || !m_course)
        return;
    // The chooser is shared by the cards; the course id given here comes back with the choice and
    // tells whose it is.
    chooser->setOwnerId(m_course->info.course_id);
    // Leaves out 5 pixels on each side: in a window of 1000 by 600 the mask covers 990 by 590,
    // starting at (5, 5).
    chooser->setMaskRect(window()->rect().adjusted(5, 5, -5, -5));
    chooser->refresh();
    chooser->show();
    // The connection stays after the choice, so opening the chooser again must not add another
    // one.
    connect(chooser, &CourseMateWidget::signal_fileSelected, this, &CourseInfoBoxWidget::slotMateSelected,
            Qt::UniqueConnection);
}

void CourseInfoBoxWidget::slotMateSelected(QString ownerId, QString netPath, bool isPublic)
{
    // A card that once opened the chooser still hears of later choices, so one made for another
    // course is dropped here.
    if (!m_course || ownerId != m_course->info.course_id)
        return;
    CurrentUserSession *session = CurrentUserSession::instance();
    // No choice, or the courseware already set, sends no request.
    if (!session || netPath.isEmpty() || netPath == m_course->info.mate_info.net_path)
        return;
    CourseMateRequest request;
    request.course_id = m_course->info.course_id;
    request.cmd = CourseMateRequest::SetMate;
    request.net_path = netPath;
    request.biz_type = session->bizType();
    request.isPublic = isPublic;
    // The card still shows the old courseware; it changes in onSetMateReply() when the server
    // agrees.
    m_client->setMate(request);
}

void CourseInfoBoxWidget::onSetMateReply(QSharedPointer<OV::CourseMateResponse> resp)
{
    if (!resp || !m_course)
        return;
    if (resp->code != 0) {
        // The chooser has closed: without a word the user would think the choice was taken.
        const QString text = !resp->error_text.isEmpty() ? resp->error_text : resp->msg;
        qWarning() << "Setting the main courseware refused, code" << resp->code;
        // The server's error text is preferred, then its message, and the general text serves when
        // both are empty.
        showToast(text.isEmpty() ? mainWindowText("IDS_SET_MATE_NET_ERROR") : text);
        return;
    }
    // Announced on the shared course object, so whatever listens to the course learns of the
    // change, not just this card.
    emit m_course->mateHttpUpdated(resp);
    // Passed as the owner, since the courseware button that leads here is disabled for everyone
    // else.
    m_bottom->setCourseware(resp->mate_info.net_path, false);
}

void CourseInfoBoxWidget::onSetMateNetError(int, QString)
{
    showToast(mainWindowText("IDS_SET_MATE_NET_ERROR"));
}

void CourseInfoBoxWidget::slotCourseInfoUpdated()
{
    refresh();
    const CourseCardRoutes &routes = CourseCardRoutes::current();
    // An open classroom gets the new data only when it shows this very course; an update of
    // another course leaves it alone.
    if (m_course && routes.classroomOpen() && routes.classroomCourseId() == m_course->info.course_id)
        routes.updateClassroomCourse(m_course->info);
}

void CourseInfoBoxWidget::slotAlreadyStart()
{
    // The status may have changed with the start, so the urgent look is judged anew; the texts and
    // the avatar stay as they are.
    updateUrgent();
}

void CourseInfoBoxWidget::slotAlmostStart()
{
    updateUrgent();
}

void CourseInfoBoxWidget::slotCourseOver()
{
    emit infoBoxDeleted();
}

} // namespace OV
