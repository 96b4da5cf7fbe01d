// The update information reader: the full-update list and the hot-fix description, as the
// update server sends them. A list that parses keeps one entry per published element, newest
// (last published) first.

#include "base/updateinfo.h"
#include "fuzzsupport.h"

#include <QJsonArray>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OV::Fuzz::application();
    const QByteArray input = OV::Fuzz::bytes(data, size);
    const QJsonDocument document = QJsonDocument::fromJson(input);

    OV::UpdateInfo info;
    if (OV::ParseUpdateInfo(input, info)) {
        const QJsonArray published = document.object().value(QLatin1String("patches")).toArray();
        OV_FUZZ_CHECK(info.patches.size() == published.size());
        if (!published.isEmpty() && published.last().isObject()) {
            OV::UpdateEntry last;
            OV::ParseUpdateEntry(QJsonDocument(published.last().toObject()), last);
            OV_FUZZ_CHECK(info.patches.first().version == last.version);
        }
    }
    OV::UpdateEntry entry;
    OV::ParseUpdateEntry(document, entry);
    OV::HotfixInfo hotfix;
    if (OV::ParseHotfixInfo(input, hotfix))
        OV_FUZZ_CHECK(!hotfix.file_info.isEmpty());
    return 0;
}
