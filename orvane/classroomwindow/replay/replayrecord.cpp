/*
 * Keeps replay positions in an SQLite table and in a hash that mirrors it. Init has to succeed
 * first: it opens the named connection, creates the table if needed and fills the hash. Writes go
 * to the database first and reach the hash only when the statement succeeded, while reads are
 * served from the hash alone. The destructor closes and removes the connection.
 */
#include "orvane/classroomwindow/replay/replayrecord.h"

#include "orvane/common/currentusersession.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtDebug>

namespace OV {
namespace {

// Qt looks connections up by name across the whole process, and adding a name again replaces the
// earlier connection, so this fits one open store at a time.
const QString kConnection = QStringLiteral("replay_record");
const QString kTable = QStringLiteral("replay_record");
const QString kFileName = QStringLiteral("replay_record");

// The false keeps the lookup from opening the connection as a side effect.
QSqlDatabase database()
{
    return QSqlDatabase::database(kConnection, false);
}

void removeConnection()
{
    // The handle must be gone before the connection is removed.
    { QSqlDatabase db = database(); if (db.isOpen()) db.close(); }
    QSqlDatabase::removeDatabase(kConnection);
}

} // namespace

ReplayRecord::ReplayRecord(QObject *parent)
    : QObject(parent)
{
}

ReplayRecord::~ReplayRecord()
{
    // A failed Init has already removed its connection, so there is something to remove only when
    // m_open is set.
    if (m_open)
        removeConnection();
}

QString ReplayRecord::databasePath()
{
    const CurrentUserSession *user = CurrentUserSession::instance();
    if (!user || user->replayDir().isEmpty())
        return QString();
    return QDir::toNativeSeparators(user->replayDir() + QDir::separator() + kFileName);
}

// A repeated call after success returns true without reading the table again. After a failure
// m_open stays false and the call can be repeated.
bool ReplayRecord::Init()
{
    if (m_open)
        return true;
    const QString path = databasePath();
    if (path.isEmpty())
        return false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
        if (!db.isValid()) {
            // Assigning an empty handle lets go of the connection, which Qt wants unused before it
            // is removed.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(kConnection);
            return false;
        }
        db.setDatabaseName(path);
        if (!db.open()) {
            qCritical().noquote() << "Cann't open replay record database" << db.lastError().text();
            db = QSqlDatabase();
            removeConnection();
            return false;
        }
        QSqlQuery create(db);
        // With course_id as primary key a course has at most one row, and a second insert for it
        // fails.
        if (!create.exec(QStringLiteral("create table if not exists %1(%2 varchar PRIMARY KEY, %3 integer)")
                             .arg(kTable, QStringLiteral("course_id"), QStringLiteral("pos")))) {
            // The error text is read before the query is reset; then query and handle are
            // released, in that order, before the connection goes.
            qCritical().noquote() << "Create replay record table failed:" << create.lastError().text();
            create = QSqlQuery();
            db = QSqlDatabase();
            removeConnection();
            return false;
        }
        QSqlQuery select(db);
        if (select.exec(QStringLiteral("select course_id, pos from %1").arg(kTable))) {
            while (select.next()) {
                Record record;
                record.course_id = select.value(0).toString();
                record.pos = select.value(1).toInt();
                m_cache.insert(record.course_id, record);
            }
        }
    }
    m_open = true;
    return true;
}

// An insert for a course that already has a row breaks the primary key, so it returns false and
// leaves the hash unchanged.
bool ReplayRecord::AddRecord(const Record &record)
{
    if (!m_open)
        return false;
    QSqlQuery query(database());
    // Placeholders stand for values, not for table names, so the constant table name is put in as
    // text.
    query.prepare(QStringLiteral("insert into %1 values(?, ?)").arg(kTable));
    query.bindValue(0, record.course_id);
    query.bindValue(1, record.pos);
    if (!query.exec()) {
        qCritical().noquote() << "Insert replay record failed, reason:" << query.lastError().text();
        return false;
    }
    m_cache.insert(record.course_id, record);
    qInfo().noquote() << "Add one replay record: " + record.course_id << record.pos;
    return true;
}

bool ReplayRecord::UpdateRecord(const Record &record)
{
    if (!m_open)
        return false;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("update %1 set pos = ? where course_id = ?").arg(kTable));
    // Placeholders are numbered by their place in the statement, so pos comes first here, the
    // reverse of the insert.
    query.bindValue(0, record.pos);
    query.bindValue(1, record.course_id);
    if (!query.exec()) {
        qCritical().noquote() << "Update replay record failed, course_id: " + record.course_id
                                     + ", error: " + query.lastError().text();
        return false;
    }
    m_cache.insert(record.course_id, record);
    qInfo().noquote() << "Update one replay record: " + record.course_id << record.pos;
    return true;
}

bool ReplayRecord::DeleteRecord(const QString &courseId)
{
    if (!m_open)
        return false;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("delete from %1 where course_id = ?").arg(kTable));
    query.bindValue(0, courseId);
    if (!query.exec()) {
        qCritical().noquote() << "Delete replay record failed, course_id: " + courseId
                                     + ", error: " + query.lastError().text();
        return false;
    }
    // Once the entry is gone, the next SaveRecord for this course inserts again instead of
    // updating.
    m_cache.remove(courseId);
    qInfo().noquote() << "Delete one replay record: " + courseId;
    return true;
}

bool ReplayRecord::SaveRecord(const Record &record)
{
    if (!m_open)
        return false;
    // The hash decides without a query: saving 90 for a new course inserts a row, and saving 120
    // later updates it.
    return m_cache.contains(record.course_id) ? UpdateRecord(record) : AddRecord(record);
}

// The caller gets its own copy, which later writes do not change; on false, out is left untouched.
bool ReplayRecord::records(QHash<QString, Record> &out) const
{
    if (!m_open)
        return false;
    out = m_cache;
    return true;
}

} // namespace OV
