#pragma once

#include <QByteArray>
#include <QSettings>

namespace OV {

// The INI text of QSettings::IniFormat, read and written by a QSettings format of our own.
// Qt's own reader turns "@Variant(...)" values into objects of any registered type, a picture
// included, which aborts a process without a GUI application and runs decoders on whatever
// the file holds. This reader understands the same text and keeps such values as they stand:
// they are written back unchanged, and nothing in them is decoded.
class IniSettingsFormat final
{
public:
    // A value kept as its text in the file ("@Variant(...)", "@DateTime(...)"): a list of one
    // byte array, a type Qt knows without registering (a registered type of our own could not
    // be freed by the settings cache Qt keeps until the process ends).
    static QVariant keptText(const QByteArray &text);
    static bool isKeptText(const QVariant &value, QByteArray *text = nullptr);

    // The format to open an INI file with; registered once, from any thread.
    static QSettings::Format format();

    // Reads everything it can into `map`, keys as QSettings names them ("group/key").
    // False where the text has lines Qt would call malformed; what could be read is there.
    static bool read(const QByteArray &data, QSettings::SettingsMap &map);
    // The text QSettings::IniFormat writes for `map`.
    static QByteArray write(const QSettings::SettingsMap &map);

private:
    IniSettingsFormat() = delete;
};

} // namespace OV
