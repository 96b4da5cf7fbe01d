#pragma once

#include "orvane/http/courseinfo.h"
#include "orvane/mainwindow/schedule/object/courseinfoobject.h"

#include <QFrame>
#include <QPointer>
#include <QSharedPointer>

#include <functional>

class QHBoxLayout;
class QLabel;
class QParallelAnimationGroup;
class QPushButton;
class QVBoxLayout;

namespace OV {

class CourseHttpHelper;
class CustomAroundShadowEffect;
class ElidedTextLabel;
class RoundCornerMark;
class RoundImgLabel;

// Applies a changed object name or dynamic property through the style sheet.
void repolishCardWidget(QWidget *widget);

// Where a card hands a course on: by default the main window's launcher and the open
// classroom window. Replaced as a whole, e.g. by a test without a main window.
struct CourseCardRoutes
{
    std::function<void(const CourseInfo &)> enterClassroom;
    std::function<void(const CourseInfo &)> enterReplay;
    std::function<bool()> classroomOpen;
    // The open classroom's course id; empty without one.
    std::function<QString()> classroomCourseId;
    std::function<void(const CourseInfo &)> updateClassroomCourse;
    // Shows the open classroom window normal and activates it.
    std::function<void()> raiseClassroom;
    // The credits dialog over the main window.
    std::function<void()> openCredits;
    std::function<void()> showSupervision;
    // Whether the user hosts the class that is open.
    std::function<bool()> hostsOpenClass;

    static CourseCardRoutes defaults();
    static const CourseCardRoutes &current();
    // Null members fall back to the defaults; an empty record restores them all.
    static void set(const CourseCardRoutes &routes);
};

// The card's upper part: name, start time, invite code, the teacher's photo and name.
class CourseInfoBoxUpper : public QFrame
{
    Q_OBJECT

public:
    explicit CourseInfoBoxUpper(QWidget *parent = nullptr);
    ~CourseInfoBoxUpper() override;

    virtual void setCourse(const QSharedPointer<CourseInfoObject> &course);
    virtual bool isUrgent(const CourseInfoObject &course) const;
    virtual QString extraText(int statusFlag) const;

    void setAvatar(const QString &file);
    // Turns the part red once the course is about to start; never back.
    void applyUrgent(const CourseInfoObject &course);

    ElidedTextLabel *nameLabel() const { return m_name; }
    QLabel *timeLabel() const { return m_time; }
    QLabel *extraLabel() const { return m_extra; }
    QLabel *inviteLabel() const { return m_invite; }
    RoundImgLabel *avatar() const { return m_avatar; }
    ElidedTextLabel *teacherLabel() const { return m_teacher; }
    QString avatarFile() const { return m_avatarFile; }

protected:
    void showEvent(QShowEvent *event) override;

    QVBoxLayout *m_leftColumn = nullptr;
    QHBoxLayout *m_timeRow = nullptr;
    ElidedTextLabel *m_name = nullptr;
    QLabel *m_time = nullptr;
    QLabel *m_extra = nullptr;
    QLabel *m_invite = nullptr;
    RoundImgLabel *m_avatar = nullptr;
    ElidedTextLabel *m_teacher = nullptr;
    QString m_avatarFile;

private:
    Q_DISABLE_COPY(CourseInfoBoxUpper)
};

// The card's lower part: the main courseware, which the course host may choose.
class CourseInfoBoxBottom : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kCoursewareElideWidth = 166;

    explicit CourseInfoBoxBottom(QWidget *parent = nullptr);
    ~CourseInfoBoxBottom() override;

    virtual void setCourse(const QSharedPointer<CourseInfoObject> &course);
    void setCourseware(const QString &path, bool notOwner);
    void setTypeIcon(int coursewareType);

    QPushButton *coursewareButton() const { return m_coursewareButton; }
    QPushButton *arrowButton() const { return m_arrowButton; }
    RoundCornerMark *dot() const { return m_dot; }
    QLabel *typeIcon() const { return m_typeIcon; }
    RoundCornerMark *playMark() const { return m_playMark; }
    QHBoxLayout *row() const { return m_row; }

protected:
    QHBoxLayout *m_row = nullptr;
    QPushButton *m_coursewareButton = nullptr;
    QPushButton *m_arrowButton = nullptr;
    RoundCornerMark *m_dot = nullptr;
    QLabel *m_typeIcon = nullptr;

private:
    void onDotClicked();
    void showPlayMark();

    QMetaObject::Connection m_dotGame;
    RoundCornerMark *m_playMark = nullptr;

    Q_DISABLE_COPY(CourseInfoBoxBottom)
};

// The hover layer over the upper part with the card's one action.
class CourseInfoBoxUpperMask : public QFrame
{
    Q_OBJECT

public:
    explicit CourseInfoBoxUpperMask(QWidget *parent = nullptr);
    ~CourseInfoBoxUpperMask() override;

    virtual void setupButton();
    QPushButton *button() const { return m_button; }

signals:
    void startBtnClicked(bool bchecked);

protected:
    void showEvent(QShowEvent *event) override;

    QPushButton *m_button = nullptr;

private:
    Q_DISABLE_COPY(CourseInfoBoxUpperMask)
};

// One coming course in the schedule: turns red near its start, offers "enter" on hover and
// lets its host choose the main courseware.
class CourseInfoBoxWidget : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kToastMs = 3000;
    static constexpr int kShadowMs = 250;

    explicit CourseInfoBoxWidget(QWidget *parent = nullptr);
    ~CourseInfoBoxWidget() override;

    virtual void setCourse(const QSharedPointer<CourseInfoObject> &course);
    virtual void updateUrgent();
    virtual void createMask();

    QSharedPointer<CourseInfoObject> course() const { return m_course; }
    CourseInfoBoxUpper *upper() const { return m_upper; }
    CourseInfoBoxUpperMask *mask() const { return m_mask; }
    CourseInfoBoxBottom *bottom() const { return m_bottom; }
    CustomAroundShadowEffect *shadow() const { return m_shadow; }
    CourseHttpHelper *courseClient() const { return m_client; }

signals:
    void infoBoxDeleted();

public slots:
    void refresh();
    void onOptionMate();
    void onSetMateReply(QSharedPointer<OV::CourseMateResponse> resp);
    void onSetMateNetError(int code, QString msg);
    void slotCourseInfoUpdated();
    void slotAlreadyStart();
    void slotAlmostStart();
    void slotPhotoDownloadFinished();
    void slotCourseOver();
    void slotMateSelected(QString ownerId, QString netPath, bool isPublic);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    // Takes the course, builds and fills the parts and lays them out.
    void installParts(CourseInfoBoxUpper *upper, CourseInfoBoxBottom *bottom,
                      const QSharedPointer<CourseInfoObject> &course);
    void showToast(const QString &text);
    void loadAvatar();

    CourseInfoBoxUpper *m_upper = nullptr;
    CourseInfoBoxUpperMask *m_mask = nullptr;
    CourseInfoBoxBottom *m_bottom = nullptr;
    CustomAroundShadowEffect *m_shadow = nullptr;
    QParallelAnimationGroup *m_enterGroup = nullptr;
    QParallelAnimationGroup *m_leaveGroup = nullptr;
    QSharedPointer<CourseInfoObject> m_course;
    CourseHttpHelper *m_client = nullptr;

private:
    void ensureShadow();

    Q_DISABLE_COPY(CourseInfoBoxWidget)
};

} // namespace OV
