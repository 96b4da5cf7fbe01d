/*
 * Rewrites a URL for the log by blanking token values in its query and dropping the user info.
 * Text that cannot be parsed is replaced by a placeholder, since nothing could be removed from it
 * reliably.
 */
#include "orvane/classroomwindow/canvas/base/cache/loggableurl.h"

#include <QStringList>
#include <QUrl>

namespace OV {

QString loggableUrl(const QString &url)
{
    if (url.isEmpty())
        return url;
    QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid())
        return QStringLiteral("<unreadable URL>");
    if (parsed.hasQuery()) {
        // Item by item on the encoded text, so everything but the token's value stays as sent.
        QStringList items = parsed.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
        for (QString &item : items) {
            const int eq = item.indexOf(QLatin1Char('='));
            // Decoded for the comparison, so "%74oken=abc" is recognized too and becomes
            // "%74oken=".
            const QString key = QUrl::fromPercentEncoding(item.left(eq < 0 ? item.size() : eq).toUtf8());
            if (key.compare(QLatin1String("token"), Qt::CaseInsensitive) == 0)
                item = item.left(eq < 0 ? item.size() : eq) + QLatin1Char('=');
        }
        parsed.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    return parsed.toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded);
}

} // namespace OV
