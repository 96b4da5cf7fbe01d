#pragma once

#include "orvane/http/gadget/gadgethttphelper.h"
#include "orvane/http/httphelperbase.h"

#include <QStringList>

class QTimer;

namespace OV {

class ZoneFrameWrapper;

struct PrepareCardRequest
{
    QString course_id;
    QStringList options;
    QStringList results;
    QStringList participants;
};

struct CommitAnswerRequest
{
    QString student_key;
    QString course_id;
    QString answer;
};

// The answer card's client of the class-tool service: starting a card, an answer, ending
// and destroying the card, and status fetches throttled to one per timer tick. Every request
// ends in exactly one success or failure signal.
class AnswerHttpProxy final : public HttpHelperBase
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerHttpProxy)

public:
    static constexpr int kStatusIntervalMs = 1000;

    // `room` is the participant the requests speak for (the program's wrapper when null).
    AnswerHttpProxy(ZoneFrameWrapper *room, const QString &courseId, QObject *parent = nullptr);
    ~AnswerHttpProxy() override;

    void prepareCard(PrepareCardRequest &request);
    void commitAnswer(CommitAnswerRequest &request);
    void endAnswer();
    void destroyCard();
    void requestStatus(bool now);
    void stopPolling();
    void setCourseId(const QString &courseId);
    QString courseId() const;

    GadgetHttpHelper *gadgetClient() const { return m_gadget; }
    // Null until the first throttled request.
    QTimer *statusTimer() const { return m_timer; }
    bool isPending() const { return m_pending; }
    // Test seam, for a timer made afterwards.
    void setStatusIntervalMs(int ms) { m_intervalMs = ms; }

    // The students of the room as the service names them: "uid/name", ascending uid. False
    // when the room's user list cannot be read.
    static bool participantsOf(ZoneFrameWrapper *room, QStringList *out);

signals:
    void answercardStatusUpdated(OV::AnswerCardGadgetStatus status);
    void prepareCardResp(int code);
    void prepareCardNetError();
    void commitAnswerResp(int code);
    void commitAnswerNetError();
    void endAnswerResp(int code);
    void endAnswerNetError();
    void destroyGadgetSucceed();
    void destroyGadgetFailed();

public slots:
    void onTimeout();

protected:
    void processReply(HttpReply *reply) override;
    void processNetError(HttpReply *reply) override;

private:
    ZoneFrameWrapper *room() const;
    void post(const char *endpoint, const QJsonObject &body);
    void fetchStatus();

    ZoneFrameWrapper *m_room = nullptr;
    GadgetHttpHelper *m_gadget = nullptr;
    QTimer *m_timer = nullptr;
    bool m_pending = false;
    int m_intervalMs = kStatusIntervalMs;
};

} // namespace OV
