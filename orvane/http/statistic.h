#pragma once

#include "orvane/http/replypolicy.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

namespace OV {

// Reports classroom actions to the statistics service, one fire-and-forget POST per event.
// Nothing reads the answer: a lost event is only logged. GUI thread only.
class Statistic final : public QObject, public ReplyPolicyHolder
{
    Q_OBJECT
    Q_DISABLE_COPY(Statistic)

public:
    struct EventData
    {
        int EventID = 0;
        int UID = 0;
        int RoomID = 0;
        int ClassID = 0;
        QString CourseID;
        int Result = 0;
        QString Param1;
        QString Param2;
        QString Param3;
        QString ExtraData;
    };

    // The room and course of the open classroom window.
    struct ClassroomContext
    {
        int roomId = 0;
        QString courseId;
    };
    // Fills `out` and returns true while a classroom window is open. The classroom window
    // installs it when it opens and clears it (nullptr) before it goes away.
    using ClassroomProvider = std::function<bool(ClassroomContext *out)>;

    static Statistic *instance();

    void setClassroomProvider(ClassroomProvider provider);

    // Posts one event and returns at once; sends nothing while nobody is logged in.
    void PostEvent(const EventData &event);

    // The compact JSON body of an event as it is sent.
    static QByteArray eventBody(const EventData &event);

private:
    explicit Statistic(QObject *parent = nullptr);

    ClassroomProvider m_classroomProvider;
};

} // namespace OV
