#pragma once

#include "orvane/http/replypolicy.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace OV {

// Standard header ids that have a name.
enum HttpHeaderId {
    HttpHeaderContentType = 0,
    HttpHeaderContentLength = 1,
    HttpHeaderConnection = 9,
};

// One HTTP request as a plain value: header lines in the order they were added, body, URL
// and the server environment in force when it was made. The header lines are kept as text;
// the HTTP thread builds libcurl's list from them for each transfer and owns that list.
class HttpRequest
{
public:
    HttpRequest();

    void setUrl(const QString &url) { m_url = url; }
    QString url() const { return m_url; }
    void setBody(const QByteArray &body) { m_body = body; }
    QByteArray body() const { return m_body; }
    // Latin-1 header lines, "Connection:close" first.
    const QList<QByteArray> &headers() const { return m_headers; }
    int environment() const { return m_environment; }
    void setEnvironment(int environment) { m_environment = environment; }

    void addHeader(const QString &line);
    // "ov-uid" and "ov-token" of the logged-in user, then the JSON content type.
    void addCommonHeaders();

    // Last segment of the URL's path, decoded; the query does not count.
    QString fileName() const;
    // Scheme, host and port followed by "/".
    QString baseUrl() const;

    // Seconds below one byte per second after which libcurl gives up (0: never).
    void setLowSpeedTimeSeconds(int seconds) { m_lowSpeedTimeSeconds = seconds; }
    int lowSpeedTimeSeconds() const { return m_lowSpeedTimeSeconds; }

    // The sending client's policy for the reply; without one, the process default at the
    // time the transfer starts.
    void setReplyPolicy(const ReplyPolicy &policy) { m_policy = policy; }
    bool hasReplyPolicy() const { return m_policy.has_value(); }
    ReplyPolicy replyPolicy() const { return m_policy ? *m_policy : ReplyPolicy::processDefault(); }

private:
    QList<QByteArray> m_headers;
    QByteArray m_body;
    QString m_url;
    int m_environment = 0;
    int m_lowSpeedTimeSeconds = 0;
    std::optional<ReplyPolicy> m_policy;
};

// "name:value".
QString joinHttpHeader(const QString &name, const QString &value);
// The line of a standard header id; empty for an id without a name.
QString makeHttpHeader(int headerId, const QString &value);
// The most a reply body may inflate to; a few kilobytes of gzip can otherwise ask for
// gigabytes.
constexpr int kMaxInflatedBytes = 32 * 1024 * 1024;
// Inflates a gzip body; returns any other body unchanged and an empty array for a gzip body
// that is cut short, cannot be inflated or inflates past `maxBytes`.
QByteArray gunzip(const QByteArray &data, int maxBytes = kMaxInflatedBytes);
// Percent-encodes the path of a URL (blanks, non-ASCII names); query, fragment and parts
// already encoded are kept as they are.
QString encodeUrlPath(const QString &url);

// True for the header names whose values must stay with the host they were meant for.
bool isUserHeaderLine(const QByteArray &line);

} // namespace OV
