#pragma once

#include "orvane/http/httphelperbase.h"

#include <QByteArray>
#include <QDateTime>

#include <functional>

namespace OV {

// The fixed zone server times are shown in.
extern const QByteArray kServerTimeZoneId;

// The program's clock for times that must agree with the servers: asks the user service
// for the server time once after login and applies the difference when it is 6 s or more.
class TimeCalibrator final : public HttpHelperBase
{
    Q_OBJECT
    Q_DISABLE_COPY(TimeCalibrator)

public:
    // Differences up to this stay unapplied: local and server clocks agree closely enough.
    static constexpr qint64 kToleranceSeconds = 5;

    static TimeCalibrator *instance();

    void requestCalibration();
    void calibrateLocalTimeByServerTime(qint64 serverTime);

    static QDateTime now();
    static QDateTime uncalibratedNow();
    static QDateTime fromTime_t(unsigned int seconds);
    static bool isLocalZoneChina();

    bool isCalibrated() const { return m_calibrated; }
    qint64 offsetSeconds() const { return m_offset; }

    // Test seams: the local clock in seconds since the epoch (empty for the real one), and
    // a fresh start.
    static void setClockForTest(std::function<qint64()> clock);
    void resetForTest();

signals:
    // The keep-alive that carries the clock also renews the token it presents; the session
    // already holds the new one when this is emitted.
    void tokenRenewed(const QString &token);

protected:
    void processReply(HttpReply *reply) override;
    void processNetError(HttpReply *reply) override;

private:
    explicit TimeCalibrator(QObject *parent = nullptr);
    static qint64 localSeconds();
    static QDateTime inServerZone(qint64 seconds, bool zoneAvailable);

    qint64 m_offset = 0;
    bool m_calibrated = false;
    bool m_zoneAvailable = false;
};

} // namespace OV
