/*
 * Adapts the coming-course card to past courses by taking over the widgets its base classes create
 * and arranging them anew. Setting a course builds an upper and a lower part and passes both to
 * installParts() with the course. The upper part shows the running time, the lower part whether a
 * recording exists and, to the host alone, the attendance. createMask() adds the hover layer,
 * whose button leads through the recording checks to the replay route.
 */
#include "orvane/mainwindow/schedule/courseinfohistoryboxwidget.h"

#include "base/widgets/elidedtextlabel.h"
#include "base/widgets/roundcornermark.h"
#include "orvane/common/currentusersession.h"
#include "orvane/mainwindow/mainwindowtext.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace OV {

namespace {

// Takes every item out; a kept sub-layout is detached to be added again, the rest deleted
// (their widgets stay).
void emptyLayout(QLayout *layout, QLayout *keep = nullptr)
{
    // takeAt(0) returns null once the layout is empty, which ends the loop. A kept layout must
    // lose its parent, since addLayout() refuses one that still has a parent.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (keep && item->layout() == keep)
            keep->setParent(nullptr);
        else
            delete item;
    }
}

} // namespace

// ---------------------------------------------------------------- upper part

CourseInfoHistoryBoxUpper::CourseInfoHistoryBoxUpper(QWidget *parent)
    : CourseInfoBoxUpper(parent)
{
    m_name->setWordWrap(false);
    m_name->setMaxWidth(180);
    m_name->setObjectName(QStringLiteral("CourseInfoBox_upper14px_history"));
    m_invite->setObjectName(QStringLiteral("CourseInfoBox_upper12px_history"));
    m_time->setObjectName(QStringLiteral("CourseInfoBox_upper12px_history"));
    m_teacher->setObjectName(QStringLiteral("CourseInfoBox_upper12px_history_v2"));

    emptyLayout(m_timeRow);
    m_timeRow->addWidget(m_time, 0, Qt::AlignLeft);
    m_timeRow->addWidget(m_invite);
    // m_timeRow is itself an item of this column, so it is passed as the one to keep; otherwise it
    // would be deleted here and the addLayout() below would use a dangling pointer.
    emptyLayout(m_leftColumn, m_timeRow);
    m_leftColumn->addSpacing(20);
    m_leftColumn->addWidget(m_name);
    m_leftColumn->addSpacing(5);
    m_leftColumn->addLayout(m_timeRow);
    m_leftColumn->addStretch(1);
    // Has no place in the new layout, yet the widget still exists.
    m_extra->hide();
}

CourseInfoHistoryBoxUpper::~CourseInfoHistoryBoxUpper() = default;

qint64 CourseInfoHistoryBoxUpper::durationMinutes(const CourseInfo &course)
{
    // A recorded length, in milliseconds, wins over the planned one in seconds: 5400000 gives 90
    // and, without a recording, 2700 gives 45. Division drops the remainder, so 30000 gives 0,
    // which is raised to 1 below.
    const qint64 minutes = course.record_dura != 0 ? course.record_dura / 60000 : course.duration / 60;
    return std::max<qint64>(minutes, 1);
}

void CourseInfoHistoryBoxUpper::setCourse(const QSharedPointer<CourseInfoObject> &course)
{
    if (!course)
        return;
    CourseInfoBoxUpper::setCourse(course);
    m_invite->setText(mainWindowText("IDS_COURSE_TIME")
                          .arg(QString::number(durationMinutes(course->info)) + mainWindowText("IDS_MINUTE")));
    m_invite->show();
    // Wraps the text the label holds after the base call, so that call has to come first.
    m_time->setText(mainWindowText("IDS_START_ARGS").arg(m_time->text()));
}

bool CourseInfoHistoryBoxUpper::isUrgent(const CourseInfoObject &) const
{
    return false;
}

// ---------------------------------------------------------------- lower part

CourseInfoHistoryBoxBottom::CourseInfoHistoryBoxBottom(QWidget *parent)
    : CourseInfoBoxBottom(parent)
{
    m_coursewareButton->setFixedSize(30, 25);
    m_coursewareButton->setEnabled(false);
    m_coursewareButton->setCursor(Qt::ArrowCursor);
    m_dot->hide();
}

CourseInfoHistoryBoxBottom::~CourseInfoHistoryBoxBottom() = default;

// Does not call the base version. It may run again for another course, as the row is emptied
// before it is refilled.
void CourseInfoHistoryBoxBottom::setCourse(const QSharedPointer<CourseInfoObject> &course)
{
    if (!course)
        return;
    m_coursewareButton->setObjectName(course->info.record_url.isEmpty() ? QStringLiteral("CourseInfoNoHistoryIcon")
                                                                        : QStringLiteral("CourseInfoHistoryIcon"));
    // Qt does not reapply style rules when an object name changes, so the new icon needs this.
    repolishCardWidget(m_coursewareButton);
    m_coursewareButton->setFixedSize(30, 25);
    m_coursewareButton->setEnabled(false);
    showAttendanceRate(course->info);
    m_dot->hide();
    emptyLayout(m_row);
    m_row->addSpacing(13);
    m_row->addWidget(m_coursewareButton);
    m_row->addStretch(0);
    m_row->addWidget(m_arrowButton);
    m_row->addSpacing(16);
}

void CourseInfoHistoryBoxBottom::showAttendanceRate(const CourseInfo &course)
{
    CurrentUserSession *session = CurrentUserSession::instance();
    // Only the signed-in host sees the rate. Requiring positive counts also keeps the division
    // below from dividing by zero.
    if (!session || session->uid() == 0 || static_cast<quint32>(session->uid()) != course.host_uid
        || course.on_course_cnt <= 0 || course.class_member_cnt <= 0) {
        m_arrowButton->hide();
        return;
    }
    // More present than members is a server slip: shown as a full class, not above 100.
    const int present = std::min(course.on_course_cnt, course.class_member_cnt);
    if (present != course.on_course_cnt)
        qWarning() << "Attendance above the class size, course" << course.course_id;
    m_arrowButton->setObjectName(QStringLiteral("CourseInfoHistoryText"));
    m_arrowButton->setFlat(true);
    repolishCardWidget(m_arrowButton);
    // The cast below cuts the fraction: 2 of 3 shows 66%. With 45 present of 40, the limit above
    // gives 40 of 40, so 100%.
    const float rate = static_cast<float>(present) / static_cast<float>(course.class_member_cnt) * 100.0f;
    m_arrowButton->setText(mainWindowText("IDS_ON_COURSE_RATE") + QStringLiteral("  ")
                           + QString::number(static_cast<int>(rate)) + QLatin1Char('%'));
    m_arrowButton->repaint();
    m_arrowButton->show();
}

// ---------------------------------------------------------------- mask

CourseInfoHistorBoxUpperMask::CourseInfoHistorBoxUpperMask(QWidget *parent)
    : CourseInfoBoxUpperMask(parent)
{
}

CourseInfoHistorBoxUpperMask::~CourseInfoHistorBoxUpperMask() = default;

// Called from createMask() on the finished object; a call from the base constructor would not
// reach this override.
void CourseInfoHistorBoxUpperMask::setupButton()
{
    m_button->setObjectName(QStringLiteral("CourseInfoBoxUpperMask_replay"));
    m_button->setFixedSize(42, 42);
    repolishCardWidget(m_button);
}

void CourseInfoHistorBoxUpperMask::showEvent(QShowEvent *event)
{
    // Goes straight to QFrame, skipping the show handling of CourseInfoBoxUpperMask.
    QFrame::showEvent(event);
}

// ---------------------------------------------------------------- card

CourseInfoHistoryBoxWidget::CourseInfoHistoryBoxWidget(QWidget *parent)
    : CourseInfoBoxWidget(parent)
{
    setObjectName(QStringLiteral("CourseInfoHistoryBoxWidget"));
}

CourseInfoHistoryBoxWidget::~CourseInfoHistoryBoxWidget() = default;

void CourseInfoHistoryBoxWidget::setCourse(const QSharedPointer<CourseInfoObject> &course)
{
    if (!course)
        return;
    installParts(new CourseInfoHistoryBoxUpper, new CourseInfoHistoryBoxBottom(this), course);
    // Follows installParts() because m_course is taken over there.
    connect(m_course.data(), &CourseInfoObject::updated, this, &CourseInfoBoxWidget::refresh);
}

void CourseInfoHistoryBoxWidget::createMask()
{
    // The layer is a child of m_upper, so the parts must be installed first.
    m_mask = new CourseInfoHistorBoxUpperMask(m_upper);
    m_mask->setupButton();
    m_mask->hide();
    connect(m_mask, &CourseInfoBoxUpperMask::startBtnClicked, this, &CourseInfoHistoryBoxWidget::OnClickWatchReplay);
}

void CourseInfoHistoryBoxWidget::OnClickWatchReplay()
{
    if (!m_course)
        return;
    // Any value but 1 counts as not recorded. A recorded course without an address gets the "not
    // ready" message instead.
    if (m_course->info.is_record != 1) {
        showToast(mainWindowText("IDS_COURSE_REPLAY_NOT_SET"));
        return;
    }
    if (m_course->info.record_url.isEmpty()) {
        showToast(mainWindowText("IDS_COURSE_REPLAY_NOT_READY"));
        return;
    }
    CourseCardRoutes::current().enterReplay(m_course->info);
    if (m_mask)
        m_mask->hide();
}

} // namespace OV
