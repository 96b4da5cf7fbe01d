#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace OV {

// Where the user stopped watching each course's replay: one row per course in a small SQLite
// file in the user's replay folder, mirrored in memory. Values are always bound, never spliced
// into a statement. GUI thread only.
class ReplayRecord final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(ReplayRecord)

public:
    struct Record
    {
        QString course_id;
        int pos = 0; // seconds
    };

    explicit ReplayRecord(QObject *parent = nullptr);
    ~ReplayRecord() override;

    // Opens (and creates) the store and loads every row. Until it succeeds every other call
    // answers false and writes nothing.
    bool Init();
    bool AddRecord(const Record &record);
    bool UpdateRecord(const Record &record);
    // Deleting a course without a row succeeds.
    bool DeleteRecord(const QString &courseId);
    // Adds the course's row, or updates it when there is one.
    bool SaveRecord(const Record &record);
    bool records(QHash<QString, Record> &out) const;

    bool isOpen() const { return m_open; }
    // The store's file for the current user; empty while nobody is logged in.
    static QString databasePath();

private:
    bool m_open = false;
    QHash<QString, Record> m_cache;
};

} // namespace OV
