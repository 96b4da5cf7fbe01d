/*
 * Keeps the difference between the local clock and the servers' clock and builds times in the
 * servers' zone. A keep-alive request for the current user brings back the server time, and
 * perhaps a new session token, and the offset is computed when that reply arrives. The offset
 * counts only while m_calibrated is set; before a calibration, after a network error or when the
 * difference is small, now() shows the plain local clock. This state lives in the one instance
 * that the static time functions consult.
 */
#include "orvane/http/timecalibrator.h"

#include "orvane/common/currentusersession.h"
#include "orvane/common/jsoninteger.h"
#include "orvane/common/serverconfig.h"
#include "orvane/http/globalnetworkmanager.h"
#include "orvane/http/httpreply.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <cstdlib>

namespace OV {

// A const at namespace scope is private to its file by default; the extern declaration in the
// header is what lets other files link to it.
const QByteArray kServerTimeZoneId = QByteArrayLiteral("UTC+08:00");

namespace {

std::function<qint64()> &testClock()
{
    // Built on first use; an empty function means the real clock.
    static std::function<qint64()> clock;
    return clock;
}

// A JSON whole number (or a text of digits); anything else is no value at all.
bool readWholeNumber(const QJsonValue &value, qint64 *out)
{
    // Both 1700000000 and "1700000000" are accepted. On failure *out stays untouched, so the
    // caller's starting value stands.
    JsonIntegerRules rules;
    rules.digitText = true;
    const std::optional<qint64> number = readJsonInteger<qint64>(value, rules);
    if (number)
        *out = *number;
    return number.has_value();
}

} // namespace

TimeCalibrator *TimeCalibrator::instance()
{
    static TimeCalibrator calibrator;
    return &calibrator;
}

TimeCalibrator::TimeCalibrator(QObject *parent)
    : HttpHelperBase(parent)
    , m_zoneAvailable(QTimeZone::isTimeZoneIdAvailable(kServerTimeZoneId))
{
}

void TimeCalibrator::setClockForTest(std::function<qint64()> clock)
{
    testClock() = std::move(clock);
}

void TimeCalibrator::resetForTest()
{
    m_offset = 0;
    m_calibrated = false;
}

qint64 TimeCalibrator::localSeconds()
{
    const auto &clock = testClock();
    return clock ? clock() : QDateTime::currentSecsSinceEpoch();
}

QDateTime TimeCalibrator::inServerZone(qint64 seconds, bool zoneAvailable)
{
    // Without the zone the instant is still right; only the displayed wall time follows the
    // computer's own zone.
    if (!zoneAvailable)
        return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    // Made once: building a zone reads the zone database, which costs more than a listing row.
    static const QTimeZone zone(kServerTimeZoneId);
    return QDateTime::fromSecsSinceEpoch(seconds, zone);
}

void TimeCalibrator::requestCalibration()
{
    // With nobody logged in there is no id to send, so no request goes out and the clock state
    // stays as it is.
    const CurrentUserSession *user = CurrentUserSession::instance();
    if (!user)
        return;
    QJsonObject body;
    // JSON numbers are doubles here; a double holds every 32-bit unsigned id exactly.
    body.insert(QStringLiteral("uid"), double(unsigned(user->uid())));
    httpPost(ServerConfig::instance().GetUserApiUrl() + QStringLiteral("keepalive"),
             QJsonDocument(body).toJson(QJsonDocument::Compact), this);
}

void TimeCalibrator::processReply(HttpReply *reply)
{
    if (!reply->isFailed()) {
        // The body can carry the renewed token, hence the redaction before logging.
        qInfo() << "slotTimeCalibrator:" << QString::fromUtf8(redactSecrets(reply->data()));
        const QJsonObject object = QJsonDocument::fromJson(reply->data()).object();
        qint64 code = -1;
        qint64 serverNow = 0;
        // An unreadable code is no success.
        if (object.contains(QStringLiteral("code")) && readWholeNumber(object.value(QStringLiteral("code")), &code)
            && code == 0 && object.contains(QStringLiteral("server_now_ts"))) {
            // The old token stops working once the server answered with a new one.
            const QString token = object.value(QStringLiteral("token")).toString();
            CurrentUserSession *user = CurrentUserSession::instance();
            if (!token.isEmpty() && user) {
                // Stored before the signal, so a slot that reads the session finds the new token.
                // A missing server time further down does not undo the renewal.
                user->setToken(token);
                emit tokenRenewed(token);
            }
            if (readWholeNumber(object.value(QStringLiteral("server_now_ts")), &serverNow) && serverNow > 0)
                calibrateLocalTimeByServerTime(serverNow);
            return;
        }
    }
    // Reached after a failed transfer and after a refused or unreadable reply; neither changes the
    // offset or the token here.
    qInfo() << "TokenKeepAlive Error Code :" << reply->curlCode();
}

void TimeCalibrator::processNetError(HttpReply *)
{
    // m_offset keeps its old value, but now() ignores it until another calibration sets the flag.
    m_calibrated = false;
}

void TimeCalibrator::calibrateLocalTimeByServerTime(qint64 serverTime)
{
    if (serverTime <= 0)
        return;
    qDebug() << "local time" << localSeconds();
    // Positive when the local clock is behind. With local 1000 and server 1006 the offset is 6,
    // above the tolerance of 5, so now() adds it; with server 1005 it is 5 and stays unapplied. A
    // later small difference also switches off an earlier correction.
    m_offset = serverTime - localSeconds();
    m_calibrated = std::llabs(m_offset) > kToleranceSeconds;
}

QDateTime TimeCalibrator::now()
{
    const TimeCalibrator *self = instance();
    if (!self->m_calibrated)
        return uncalibratedNow();
    return inServerZone(localSeconds() + self->m_offset, self->m_zoneAvailable);
}

QDateTime TimeCalibrator::uncalibratedNow()
{
    return QDateTime::fromSecsSinceEpoch(localSeconds(), QTimeZone(kServerTimeZoneId));
}

QDateTime TimeCalibrator::fromTime_t(unsigned int seconds)
{
    // No offset is added: it corrects readings of the local clock, not a time that is given. The
    // whole unsigned range fits, up to 4294967295 in the year 2106.
    return inServerZone(qint64(seconds), instance()->m_zoneAvailable);
}

bool TimeCalibrator::isLocalZoneChina()
{
    // Compares the country of the system zone, not its offset, so Singapore, also at UTC+8, gives
    // false.
    return QDateTime::currentDateTime().timeZone().country() == QLocale::China;
}

} // namespace OV
