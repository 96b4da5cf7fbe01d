#pragma once

#include <QHash>
#include <QString>

namespace OV {

// The table of every visible text, looked up by key. Filled once at start-up on the GUI
// thread and only read afterwards, so lookups need no lock.
class Locale final
{
public:
    static Locale &instance();

    // Adds the entries of a table file; the first entry of a key wins.
    void Load(const QString &path);
    QString GetStringFromID(const QString &key) const;

    static void LoadLocaleFile(const QString &path, QHash<QString, QString> &table);
    // Splits one line as read (its CR LF or LF included); false for a malformed line.
    static bool CheckLineValidity(const QString &line, QString &key, QString &text);

    Locale(const Locale &) = delete;
    Locale &operator=(const Locale &) = delete;

private:
    Locale() = default;

    QHash<QString, QString> m_strings;
};

} // namespace OV
