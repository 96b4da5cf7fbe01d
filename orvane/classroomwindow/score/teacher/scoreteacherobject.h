#pragma once

#include "orvane/classroomwindow/score/scorebaseobject.h"
#include "orvane/classroomwindow/score/teacher/scoreusergiftinfomanager.h"
#include "orvane/classroomwindow/score/teacher/scoreusergiftwidget.h"
#include "orvane/http/scorehttphelper.h"

#include <QPointer>

namespace OV {

// The teacher's score object: the roster of the students' gifts and the card panel.
class ScoreTeacherObject final : public ScoreBaseObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ScoreTeacherObject)

public:
    explicit ScoreTeacherObject(QObject *parent = nullptr, ScoreEnvironment environment = ScoreEnvironment());
    ~ScoreTeacherObject() override;

    // Opens the card panel; the roster is asked for until one reply arrived.
    void openScorePanel() override;

    ScoreUserGiftInfoManager *roster() const { return m_roster; }
    ScoreUserGiftWidget *panel() const { return m_panel; }
    bool hasRoster() const { return m_rosterLoaded; }

public slots:
    void onGetUserGiftInfoFinished(OV::GetUserGiftInfoResponse &resp);
    void onGetUserGiftInfoNetError();
    void onStudentFinishedChooseGift(OV::FinishedChooseGiftNotifyResp resp);
    void onDistributeTips();
    void onDistributeTipsFinished();
    void onRemindFinshed(uint uid);

private:
    void createUserGiftWidget();

    ScoreUserGiftInfoManager *m_roster;
    QPointer<ScoreUserGiftWidget> m_panel;
    bool m_rosterLoaded = false;
    bool m_rosterAsked = false;
};

} // namespace OV
