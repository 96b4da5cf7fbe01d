#pragma once

#include "orvane/common/protocol/commands.h"
#include "orvane/http/gadget/gadgethttphelper.h"

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVector>

class QWidget;

namespace OV {

class AnswerHttpProxy;
class AnswerSyncHelper;
class ZoneFrameWrapper;

// The sync actions of the answer card (control type 12).
enum AnswerCardSyncAction {
    AnswerPrepareCard = 0,
    AnswerCommitAnswer = 1,
    AnswerEndAnswer = 2,
    AnswerDestroyCard = 3,
};

constexpr int kAnswerCardMaxQuestions = 5;

// The roles and dialogs of the answer card, base of the teacher, assistant and student.
class AnswerCard : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerCard)

public:
    // A card's question set. The correct answers stay with the teacher's side until the end;
    // a student knows only which questions are multiple choice.
    struct PrepareData
    {
        QStringList options;
        QStringList results;
        QVector<bool> multiple;

        int questionCount() const { return options.size(); }
        // The flag when given, else whether the known result has more than one letter.
        bool isMultiple(int question) const;
        // The flags for every question, from the results when no flags are given.
        QVector<bool> multipleFlags() const;
    };

    // `room` is the participant the card belongs to (the program's wrapper when null).
    explicit AnswerCard(ZoneFrameWrapper *room, QObject *parent = nullptr);
    ~AnswerCard() override;

    AnswerHttpProxy *proxy() const { return m_proxy; }
    AnswerSyncHelper *syncHelper() const { return m_sync; }
    QWidget *parentWidget() const { return m_parent; }
    ZoneFrameWrapper *room() const;

public slots:
    virtual void open() = 0;
    virtual void init(const OV::AnswerCardGadgetStatus &status, QWidget *parent);
    virtual void onSyncCmd(OV::AnswerCardSyncCmd *cmd) = 0;
    virtual void close() = 0;
    virtual void onAnswerCardStatusUpdated(OV::AnswerCardGadgetStatus status) = 0;

private:
    ZoneFrameWrapper *m_room = nullptr;
    AnswerHttpProxy *m_proxy = nullptr;
    AnswerSyncHelper *m_sync = nullptr;
    QPointer<QWidget> m_parent;
};

// Sends the card's sync actions to everybody.
class AnswerSyncHelper final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerSyncHelper)

public:
    explicit AnswerSyncHelper(ZoneFrameWrapper *room, QObject *parent = nullptr);
    ~AnswerSyncHelper() override;

    void setPrepareData(const AnswerCard::PrepareData &data) { m_data = data; }
    AnswerCard::PrepareData prepareData() const { return m_data; }

    // Action 0 with the options and which questions are multiple choice, never the results.
    void syncPrepareCard();
    void syncCommitAnswer();
    void syncEndAnswer(const QStringList &results);
    void syncDestroyCard();

signals:
    void prepareCardSync(OV::AnswerCard::PrepareData data);
    void commitAnswerSync();

private:
    int send(AnswerCardSyncCmd &cmd);

    ZoneFrameWrapper *m_room = nullptr;
    AnswerCard::PrepareData m_data;
};

QStringList toStringList(const QVector<QString> &list);

} // namespace OV

Q_DECLARE_METATYPE(OV::AnswerCard::PrepareData)
