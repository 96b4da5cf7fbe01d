/*
 * Writes, reads and updates rows in a SQLite table where each row describes one file and its flag
 * says whether it is held back (0). Init opens a named Qt connection and creates the table; the
 * row methods then fetch that connection by name, so they need a successful Init first and stop
 * working after Close. The setters only fill defaults in memory, which recordFor copies into new
 * rows and UpdateRecordUser writes over existing ones. Rows are updated and deleted by filePath,
 * not by id, so one call acts on every row that has that path.
 */
#include "base/loguploadrecord.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QSysInfo>

#include <utility>

namespace OV {

namespace {

// Table order: Init creates the columns in this sequence and AddRecord inserts by position without
// naming them, so a change here must be matched there.
const char *const kColumns[] = {
    "id", "logType", "createTime", "platform", "key", "v1", "v2", "uid", "userName",
    "userPhoneNum", "system", "version", "model", "filePath", "flag",
};

// The uploader may hold the file for a moment; do not stall start-up for long behind it.
const char kConnectOptions[] = "QSQLITE_BUSY_TIMEOUT=1000";

// Stands in for the phone when a crash file is recorded before a user is known.
const char kNoUserPhone[] = "88888888";

} // namespace

// Every statement takes the table name from here. Init creates the table only if it is absent, so
// a table that already exists under this name keeps its old columns whatever kColumns says.
QString LogUploadRecord::tableName()
{
    return QStringLiteral("LogUploadRecord_v2");
}

// Qt connection names are shared by the whole process, and adding a name again replaces the
// earlier connection. A second object open at the same time therefore needs its own name.
QString LogUploadRecord::defaultConnectionName()
{
    return QStringLiteral("sqlite1");
}

LogUploadRecord::LogUploadRecord(const QString &databasePath, const QString &connectionName)
    : m_databasePath(databasePath)
    , m_connectionName(connectionName)
{
    // Only the path is worked out here. SQLite creates a missing file on opening but not a missing
    // folder, so the folder must exist before Init.
    if (m_databasePath.isEmpty()) {
        m_databasePath = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                         + QDir::separator() + QStringLiteral("log") + QDir::separator()
                         + QStringLiteral("upload_info");
    }
}

LogUploadRecord::~LogUploadRecord()
{
    Close();
}

// A second call on an open object returns true at once. Each failure path removes the connection
// again, so Init can be retried later.
bool LogUploadRecord::Init()
{
    if (m_open)
        return true;
    {
        // The inner block limits the life of the connection handle. Qt wants no QSqlDatabase or
        // QSqlQuery left on a connection when it is removed, which is why the failure paths assign
        // empty objects before removeDatabase.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        if (!db.isValid()) {
            qCritical() << "Cann't add log upload database" << db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connectionName);
            return false;
        }
        db.setDatabaseName(m_databasePath);
        db.setConnectOptions(QLatin1String(kConnectOptions));
        if (!db.open()) {
            qCritical() << "Cann't open log upload database" << db.lastError().text();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connectionName);
            return false;
        }
        m_open = true;
        // The multi-argument arg() takes at most nine strings, so the text is filled in two steps:
        // the first replaces %1 to %9 (table name and columns 0 to 7), the second %10 to %16
        // (columns 8 to 14).
        const QString statement = QStringLiteral(
            "create table if not exists %1(%2 INTEGER PRIMARY KEY autoincrement,%3 varchar, "
            "%4 varchar, %5 varchar,%6 varchar, %7 varchar, %8 varchar, %9 varchar,%10 varchar, "
            "%11 varchar, %12 varchar, %13 varchar,%14 varchar, %15 varchar, %16 integer)")
            .arg(tableName(), QLatin1String(kColumns[0]), QLatin1String(kColumns[1]),
                 QLatin1String(kColumns[2]), QLatin1String(kColumns[3]),
                 QLatin1String(kColumns[4]), QLatin1String(kColumns[5]),
                 QLatin1String(kColumns[6]), QLatin1String(kColumns[7]))
            .arg(QLatin1String(kColumns[8]), QLatin1String(kColumns[9]),
                 QLatin1String(kColumns[10]), QLatin1String(kColumns[11]),
                 QLatin1String(kColumns[12]), QLatin1String(kColumns[13]),
                 QLatin1String(kColumns[14]));
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            // The error text is copied first because the query holding it is reset on the next
            // line.
            const QString error = query.lastError().text();
            query = QSqlQuery();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connectionName);
            m_open = false;
            qCritical() << "Create log upload table failed," << error;
            return false;
        }
    }
    return true;
}

void LogUploadRecord::Close()
{
    if (!m_open)
        return;
    {
        // Passing false fetches the connection without opening it if it is closed. The handle must
        // leave this block before removeDatabase runs.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_open = false;
}

// Changes the defaults for later rows only; rows already stored keep their user until
// UpdateRecordUser is called for their path.
void LogUploadRecord::SetUserInfo(int uid, const QString &phone, const QString &userName)
{
    m_uid = uid;
    m_phone = phone;
    m_userName = userName;
}

// Path, connection name and open state are not copied, so the receiving object still needs its own
// Init.
void LogUploadRecord::CopySettingsFrom(const LogUploadRecord &other)
{
    m_envName = other.m_envName;
    m_version = other.m_version;
    m_key = other.m_key;
    m_uid = other.m_uid;
    m_phone = other.m_phone;
    m_userName = other.m_userName;
    m_courseId = other.m_courseId;
}

LogUploadRecord::UploadRecord LogUploadRecord::recordFor(const QString &filePath, int type,
                                                         int flag) const
{
    UploadRecord r;
    r.logType = QString::number(type);
    // Some file systems keep no creation time, so the last modification time takes its place. If
    // neither is valid, as for a missing file, the row gets "0"; otherwise it gets seconds since
    // the epoch as text.
    const QDateTime created = QFileInfo(filePath).birthTime().isValid()
                                  ? QFileInfo(filePath).birthTime()
                                  : QFileInfo(filePath).lastModified();
    r.createTime = QString::number(created.isValid() ? created.toSecsSinceEpoch() : 0);
    r.platform = QStringLiteral("PC");
    r.key = m_key;
    r.v1 = m_courseId;
    r.v2 = m_envName;
    r.uid = QString::number(m_uid);
    r.userName = m_userName;
    r.userPhoneNum = m_phone;
    r.system = QSysInfo::prettyProductName();
    r.version = m_version;
    r.model = QSysInfo::currentCpuArchitecture();
    r.filePath = filePath;
    r.flag = flag;
    return r;
}

bool LogUploadRecord::AddFileRecord(const QString &filePath, int type, int flag)
{
    // Without a phone a run log is refused, while crash files are accepted under the placeholder.
    // The placeholder stays in m_phone until SetUserInfo or CopySettingsFrom replaces it.
    if (m_phone.isEmpty()) {
        if (type != CrashDump && type != SystemCrashReport)
            return false;
        m_phone = QLatin1String(kNoUserPhone);
    }
    AddRecord(recordFor(filePath, type, flag));
    return true;
}

bool LogUploadRecord::AddRecord(const UploadRecord &r)
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(QStringLiteral("insert into %1 values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                      .arg(tableName()));
    // Position 0 stays unbound: "id" goes in as NULL and SQLite numbers the row.
    const QString fields[] = {r.logType, r.createTime, r.platform, r.key, r.v1, r.v2, r.uid,
                              r.userName, r.userPhoneNum, r.system, r.version, r.model,
                              r.filePath};
    // The 13 strings take positions 1 to 13, which leaves position at 14, the last of the 15
    // placeholders, for the flag.
    int position = 1;
    for (const QString &field : fields)
        query.bindValue(position++, field);
    query.bindValue(position, r.flag);
    if (!query.exec()) {
        qCritical() << "Insert log record failed, reason:" << query.lastError().text();
        return false;
    }
    qInfo().noquote() << "Add one upload record: " + r.filePath;
    return true;
}

// Rows are appended to whatever the vector already holds, and after a failed read the rows fetched
// so far remain in it.
bool LogUploadRecord::GetAllRecords(QVector<UploadRecord> &records) const
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    // Rows are read once from first to last, so Qt need not cache them for moving back.
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("select * from %1").arg(tableName())))
        return false;
    // Column positions are looked up once, not per row and value.
    const QSqlRecord columns = query.record();
    // Looking columns up by name keeps the reading independent of their order in the table.
    const int logType = columns.indexOf(QStringLiteral("logType"));
    const int createTime = columns.indexOf(QStringLiteral("createTime"));
    const int platform = columns.indexOf(QStringLiteral("platform"));
    const int key = columns.indexOf(QStringLiteral("key"));
    const int v1 = columns.indexOf(QStringLiteral("v1"));
    const int v2 = columns.indexOf(QStringLiteral("v2"));
    const int uid = columns.indexOf(QStringLiteral("uid"));
    const int userName = columns.indexOf(QStringLiteral("userName"));
    const int userPhoneNum = columns.indexOf(QStringLiteral("userPhoneNum"));
    const int system = columns.indexOf(QStringLiteral("system"));
    const int version = columns.indexOf(QStringLiteral("version"));
    const int model = columns.indexOf(QStringLiteral("model"));
    const int filePath = columns.indexOf(QStringLiteral("filePath"));
    const int flag = columns.indexOf(QStringLiteral("flag"));
    while (query.next()) {
        UploadRecord r;
        r.logType = query.value(logType).toString();
        r.createTime = query.value(createTime).toString();
        r.platform = query.value(platform).toString();
        r.key = query.value(key).toString();
        r.v1 = query.value(v1).toString();
        r.v2 = query.value(v2).toString();
        r.uid = query.value(uid).toString();
        r.userName = query.value(userName).toString();
        r.userPhoneNum = query.value(userPhoneNum).toString();
        r.system = query.value(system).toString();
        r.version = query.value(version).toString();
        r.model = query.value(model).toString();
        r.filePath = query.value(filePath).toString();
        r.flag = query.value(flag).toInt();
        records.append(std::move(r));
    }
    // A read cut short (a busy database) is a failed read, not a shorter table.
    if (query.lastError().isValid()) {
        qCritical() << "Read records failed" << query.lastError().text();
        return false;
    }
    return true;
}

bool LogUploadRecord::CountRecords(int &rows, int &heldBack) const
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.setForwardOnly(true);
    // The case yields NULL for any flag other than 0 and count() skips NULL: flags 0, 1, 1, 0 give
    // rows 4 and heldBack 2. An empty table gives 0 and 0; on failure both outputs stay untouched.
    if (!query.exec(QStringLiteral("select count(*), count(case when flag = 0 then 1 end) from %1").arg(tableName()))
        || !query.next())
        return false;
    rows = query.value(0).toInt();
    heldBack = query.value(1).toInt();
    return true;
}

void LogUploadRecord::MarkAllUploadable()
{
    QVector<UploadRecord> records;
    // The whole table is read before the first update, so no select is still stepping through it
    // while rows change.
    if (!GetAllRecords(records))
        return;
    for (const UploadRecord &r : qAsConst(records)) {
        if (r.flag == 0)
            UpdateRecordFlag(r.filePath, 1);
    }
}

// True means the statement ran, not that a row matched; an unknown path changes nothing and still
// returns true.
bool LogUploadRecord::UpdateRecordFlag(const QString &filePath, int flag)
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(QStringLiteral("update %1 set flag = ? where filePath = ?").arg(tableName()));
    query.addBindValue(flag);
    query.addBindValue(filePath);
    if (!query.exec()) {
        qCritical().noquote() << "UpdateRecordFlag failed, filePath: " + filePath + ", error: "
                                     + query.lastError().text();
        return false;
    }
    return true;
}

bool LogUploadRecord::UpdateRecordOrderId(const QString &filePath, const QString &courseId)
{
    // Kept as the default too, so rows added later carry the same course in v1, even if this
    // update fails.
    m_courseId = courseId;
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(QStringLiteral("update %1 set v1 = ? where filePath = ?").arg(tableName()));
    query.addBindValue(courseId);
    query.addBindValue(filePath);
    if (!query.exec()) {
        qCritical().noquote() << "UpdateRecordOrderId failed, filePath: " + filePath
                                     + ", error: " + query.lastError().text();
        return false;
    }
    return true;
}

bool LogUploadRecord::UpdateRecordUser(const QString &filePath)
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(QStringLiteral("update %1 set uid = ?, userName = ?, userPhoneNum = ? "
                                 "where filePath = ?")
                      .arg(tableName()));
    query.addBindValue(QString::number(m_uid));
    query.addBindValue(m_userName);
    query.addBindValue(m_phone);
    query.addBindValue(filePath);
    if (!query.exec()) {
        qCritical().noquote() << "UpdateRecordUser failed, filePath: " + filePath + ", error: "
                                     + query.lastError().text();
        return false;
    }
    return true;
}

// Removes table rows only; the file on disk is left alone.
bool LogUploadRecord::DeleteRecord(const QString &filePath)
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    query.prepare(QStringLiteral("delete from %1 where filePath = ?").arg(tableName()));
    query.addBindValue(filePath);
    if (!query.exec()) {
        qCritical().noquote() << "Delete record failed, filePath: " + filePath + ", error: "
                                     + query.lastError().text();
        return false;
    }
    return true;
}

} // namespace OV
