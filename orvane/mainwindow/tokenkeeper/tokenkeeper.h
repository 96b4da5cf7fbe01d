#pragma once

#include <QObject>

#include <functional>

class QTimer;

namespace OV {

// Renews the login token: asks the user service for a fresh one every five minutes, every
// two seconds while the network is reported broken, and hands it to the current user's
// record and to the push channel. GUI thread only.
class TokenKeeper final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(TokenKeeper)

public:
    static constexpr int kKeepAliveIntervalMs = 300000;
    static constexpr int kNetErrorIntervalMs = 2000;

    explicit TokenKeeper(QObject *parent = nullptr);
    ~TokenKeeper() override;

    void start();
    void stop();

    bool isActive() const;
    int intervalMs() const;

    // Tests shorten the two intervals.
    void setIntervals(int keepAliveMs, int netErrorMs);
    // Who presents a refusal of the server; by default the program's HTTP error presentation.
    void setErrorPresenter(std::function<void(int code)> presenter);

public slots:
    void slotTimeout();
    void slotTokenKeepAlive();
    void slotNetWorkStateChanged(int code);

private:
    QTimer *m_timer = nullptr;
    int m_keepAliveMs = kKeepAliveIntervalMs;
    int m_netErrorMs = kNetErrorIntervalMs;
    std::function<void(int code)> m_presentError;
};

} // namespace OV
