// The string table loader: any file must load to some table (possibly empty) without a crash;
// every entry it keeps must be a line that the line check accepts.

#include "base/locale.h"
#include "fuzzsupport.h"

#include <QHash>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OV::Fuzz::application();
    const QString path = OV::Fuzz::writeScratch(QStringLiteral("zh-CN.txt"), data, size);
    QHash<QString, QString> table;
    OV::Locale::LoadLocaleFile(path, table);
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        OV_FUZZ_CHECK(!it.key().contains(QLatin1Char('\t')));
        QString key;
        QString text;
        OV_FUZZ_CHECK(OV::Locale::CheckLineValidity(it.key() + QLatin1String("\t\"") + it.value()
                                                        + QLatin1String("\"\n"),
                                                    key, text));
        OV_FUZZ_CHECK(key == it.key() && text == it.value());
    }
    // The same bytes as single lines, the way the loader hands them over.
    QString key;
    QString text;
    if (OV::Locale::CheckLineValidity(QString::fromUtf8(OV::Fuzz::bytes(data, size)), key, text))
        OV_FUZZ_CHECK(!key.contains(QLatin1Char('\t')));
    return 0;
}
