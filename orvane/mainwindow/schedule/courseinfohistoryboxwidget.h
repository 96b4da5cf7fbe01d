#pragma once

#include "orvane/mainwindow/schedule/courseinfoboxwidget.h"

namespace OV {

// The past course's upper part: duration instead of invite code, "开始 hh:mm", never red.
class CourseInfoHistoryBoxUpper : public CourseInfoBoxUpper
{
    Q_OBJECT

public:
    explicit CourseInfoHistoryBoxUpper(QWidget *parent = nullptr);
    ~CourseInfoHistoryBoxUpper() override;

    void setCourse(const QSharedPointer<CourseInfoObject> &course) override;
    bool isUrgent(const CourseInfoObject &course) const override;

    // Whole minutes of a past course, at least 1.
    static qint64 durationMinutes(const CourseInfo &course);

private:
    Q_DISABLE_COPY(CourseInfoHistoryBoxUpper)
};

// The past course's lower part: the replay icon and, for the host, the attendance rate.
class CourseInfoHistoryBoxBottom : public CourseInfoBoxBottom
{
    Q_OBJECT

public:
    explicit CourseInfoHistoryBoxBottom(QWidget *parent = nullptr);
    ~CourseInfoHistoryBoxBottom() override;

    void setCourse(const QSharedPointer<CourseInfoObject> &course) override;
    void showAttendanceRate(const CourseInfo &course);

    QPushButton *replayIcon() const { return m_coursewareButton; }
    QPushButton *attendanceButton() const { return m_arrowButton; }

private:
    Q_DISABLE_COPY(CourseInfoHistoryBoxBottom)
};

class CourseInfoHistorBoxUpperMask : public CourseInfoBoxUpperMask
{
    Q_OBJECT

public:
    explicit CourseInfoHistorBoxUpperMask(QWidget *parent = nullptr);
    ~CourseInfoHistorBoxUpperMask() override;

    void setupButton() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    Q_DISABLE_COPY(CourseInfoHistorBoxUpperMask)
};

// One past course in the history list: plays its replay on hover.
class CourseInfoHistoryBoxWidget : public CourseInfoBoxWidget
{
    Q_OBJECT

public:
    explicit CourseInfoHistoryBoxWidget(QWidget *parent = nullptr);
    ~CourseInfoHistoryBoxWidget() override;

    void setCourse(const QSharedPointer<CourseInfoObject> &course) override;
    void createMask() override;

public slots:
    void OnClickWatchReplay();

private:
    Q_DISABLE_COPY(CourseInfoHistoryBoxWidget)
};

} // namespace OV
