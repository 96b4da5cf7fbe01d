#pragma once

#include "orvane/common/protocol/commands.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QVector>

#include <functional>

class QRandomGenerator;

namespace OV {

class ZoneFrameWrapper;

// One student's record as the raw entries carry it: 7 bytes, little-endian, no padding.
struct PKUserInfo
{
    static constexpr int kSize = 7;
    static constexpr quint8 kNoTeam = 255;

    quint32 uid = 0;
    quint8 group = kNoTeam;
    quint16 count = 0;

    // The team as a signed byte: a missing team (255) reads as -1.
    int team() const { return int(qint8(group)); }
    // Writes the seven bytes at out.
    void writeTo(char *out) const;
    // Copies min(length, 7) bytes over a record that starts as {0, 255, 0}.
    static PKUserInfo read(const char *data, int length);
};

// Up to kCapacity students stored as one raw entry.
struct PKKVPackage
{
    static constexpr int kCapacity = 128;
    static constexpr int kBufferBytes = 900;

    int id = 0;
    int capacity = kCapacity;
    QMap<quint32, PKUserInfo> users;

    // The records in ascending uid order, 7 bytes each.
    QByteArray toBytes() const;
};

// The meta a competition starts from and returns to: available, two empty teams, 7-byte records.
PKMetaSyncCmd defaultPKMeta();

// The shared state of one team competition: the meta (team totals, availability) under the
// competition key and the students' records as raw entries, one per package. Only the
// teacher's client writes; every client applies what the store reports.
class PKKVHandler final : public QObject
{
    Q_OBJECT

public:
    // The room of the participant (ZoneFrameWrapper::instance() when null).
    explicit PKKVHandler(ZoneFrameWrapper *room = nullptr, QObject *parent = nullptr);
    ~PKKVHandler() override;

    // Where the server environment comes from (ServerConfig by default).
    using EnvironmentProvider = std::function<int()>;
    void setEnvironmentProvider(EnvironmentProvider provider) { m_environment = std::move(provider); }
    // The generator that draws the teams (QRandomGenerator64::global() when null); not owned.
    void setRandomGenerator(QRandomGenerator *generator) { m_random = generator; }

    void pushUserInfo();
    void assignGroups(const QList<uint> &uids);
    void writePackage(const PKKVPackage &package);
    void applyMeta(const PKMetaSyncCmd &meta);
    void applyUserInfo(int packageIndex, const QByteArray &value);
    void addPraise(uint uid);
    QVector<int> winners() const;
    void clearCompetition();
    void closeForLesson();

    bool isAvailable() const { return m_meta.available; }
    PKMetaSyncCmd meta() const { return m_meta; }
    int praiseCount(int team) const;
    const QMap<int, PKKVPackage> &packages() const { return m_packages; }
    ZoneFrameWrapper *room() const { return m_room; }
    // The participant's own uid as the room knows it; 0 when nobody is in the room.
    uint localUid() const;

signals:
    void localUserInfoUpdated(OV::PKUserInfo info);
    void userInfoUpdated(OV::PKUserInfo info);
    void newPackageAdded(OV::PKKVPackage package);

private:
    int drawTeam() const;
    void writeMeta();

    ZoneFrameWrapper *m_room;
    PKMetaSyncCmd m_meta;
    QMap<int, PKKVPackage> m_packages;
    EnvironmentProvider m_environment;
    QRandomGenerator *m_random = nullptr;

    Q_DISABLE_COPY(PKKVHandler)
};

} // namespace OV

Q_DECLARE_METATYPE(OV::PKUserInfo)
Q_DECLARE_METATYPE(OV::PKKVPackage)
