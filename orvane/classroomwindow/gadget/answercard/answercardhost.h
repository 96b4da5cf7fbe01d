#pragma once

#include "orvane/http/gadget/gadgethttphelper.h"
#include "orvane/common/protocol/commands.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace OV {

class AnswerCard;
class ZoneFrameWrapper;

// Turns every received control command of type 12 into the wrapper's checked answer-card
// signal, with the sender the room reports. What the classroom window does for its room;
// tests do it for each participant. The connection lives as long as `context`.
void routeAnswerCardCommands(ZoneFrameWrapper *room, QObject *context);

// What the canvas does with the answer card: creates the one card by the local identity from
// the first class-tool status, opens it from the tool, hands it the sync commands and closes
// it when the room is left.
class AnswerCardHost final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(AnswerCardHost)

public:
    // `canvas` is the widget the card's dialogs open on; neither is owned.
    AnswerCardHost(ZoneFrameWrapper *room, QWidget *canvas, QObject *parent = nullptr);
    ~AnswerCardHost() override;

    // Teacher 9, student 6, assistant 12; nobody else gets a card. A card that exists
    // ignores later calls. Returns the card, null when none was made.
    AnswerCard *createAnswerCard(const OV::AnswerCardGadgetStatus &status);
    AnswerCard *card() const { return m_card; }

    // The tool bar's answer-card button.
    void open();
    void closeInteractionWindows();

public slots:
    void OnSyncAnswerCard(OV::AnswerCardSyncCmd cmd);

private:
    ZoneFrameWrapper *m_room = nullptr;
    QPointer<QWidget> m_canvas;
    QPointer<AnswerCard> m_card;
};

} // namespace OV
