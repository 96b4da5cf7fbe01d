#pragma once

#include "orvane/classroomwindow/canvas/pk/pkobject.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>

namespace OV {

// The canvas's side of a competition: makes the competition object on the teacher's start or
// on the first competition entry from the store, hands it the store's entries (a snapshot's
// raw entries before its meta), ends it when the meta is deleted, and checks the teacher's
// start. The canvas owns one per classroom.
class PKCanvasLink final : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMinStudents = 2;
    static constexpr int kMaxStudents = 30;

    PKCanvasLink(QWidget *canvas, ZoneFrameWrapper *room, const PKProviders &providers = {},
                 QObject *parent = nullptr);
    ~PKCanvasLink() override;

    PKObject *object() const { return m_object.data(); }

    // The teacher's competition button. Returns the key of the text that refuses the start,
    // or an empty string when the competition started.
    QString start();
    // The teacher's button while a competition runs.
    void end();

    // The store's entries, as the room reports them.
    void onKvOp(uint operation, uint key, const QByteArray &data);
    void onKvSnapshot(const QMap<uint, QByteArray> &entries);
    // The canvas hands the entries over itself from now on.
    void stopFollowingRoom();

signals:
    void objectCreated(OV::PKObject *object);
    void resultShown(OV::PKResultWidget *banner);

private:
    PKObject *ensureObject();
    void applyEntry(uint key, const QByteArray &data);
    void finishObject();
    int studentCount() const;

    QWidget *m_canvas;
    ZoneFrameWrapper *m_room;
    PKProviders m_providers;
    QPointer<PKObject> m_object;

    Q_DISABLE_COPY(PKCanvasLink)
};

} // namespace OV
