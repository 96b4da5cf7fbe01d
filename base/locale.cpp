/*
 * Keeps one text table for the process, filled from UTF-8 lines of a key, a tab and a quoted text.
 * Load hands the table to the file reader, which passes each line to the line checker and skips
 * malformed ones with a warning. Later loads add to the same table, so an earlier file's entry for
 * a key stays.
 */
#include "base/locale.h"

#include <QFile>
#include <QSet>
#include <QtDebug>

namespace OV {

Locale &Locale::instance()
{
    static Locale locale;
    return locale;
}

bool Locale::CheckLineValidity(const QString &line, QString &key, QString &text)
{
    QString content = line;
    if (content.endsWith(QLatin1String("\r\n")))
        content.chop(2);
    else if (content.endsWith(QLatin1Char('\n')))
        content.chop(1);

    const int tab = content.indexOf(QLatin1Char('\t'));
    if (tab < 0)
        return false;
    const QString rest = content.mid(tab + 1);
    if (!rest.startsWith(QLatin1Char('"')) || !rest.endsWith(QLatin1Char('"')))
        return false;
    key = content.left(tab);
    // A lone quote is both the opening and the closing one: an empty text.
    text = rest.size() < 2 ? QString() : rest.mid(1, rest.size() - 2);
    return true;
}

void Locale::LoadLocaleFile(const QString &path, QHash<QString, QString> &table)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QSet<QString> texts;
    for (;;) {
        const QByteArray raw = file.readLine();
        // A blank line still carries its line end, so an empty read means the end or a read error.
        if (raw.isEmpty())
            break;
        const QString line = QString::fromUtf8(raw);
        QString key;
        QString text;
        if (!CheckLineValidity(line, key, text)) {
            qWarning().noquote() << "invalid line: " + line;
            continue;
        }
        if (table.contains(key))
            qWarning().noquote() << "repeated key: " + key;
        else
            table.insert(key, text);
        // A repeated text is only reported; its entry stays in the table.
        if (texts.contains(text))
            qWarning().noquote() << "repeated value: " + key;
        else
            texts.insert(text);
    }
}

void Locale::Load(const QString &path)
{
    if (path.isEmpty())
        return;
    LoadLocaleFile(path, m_strings);
}

QString Locale::GetStringFromID(const QString &key) const
{
    const auto it = m_strings.constFind(key);
    if (it == m_strings.constEnd()) {
        // The caller cannot tell a missing key from an empty text; only this log line does.
        qCritical().noquote() << "Locale: Get string failed, " + key;
        return QString();
    }
    return it.value();
}

} // namespace OV
