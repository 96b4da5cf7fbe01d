// The "config" file beside the program: any file selects an environment or falls back to
// production, and every address getter answers.

#include "orvane/common/serverconfig.h"
#include "orvane/common/serverurllist.h"
#include "fuzzsupport.h"

// Writes the input to a scratch file, builds a configuration from that file, and then asks it for
// its environment and addresses. The checks hold for whatever the file contained.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OV::Fuzz::application();
    // Static, so the list is built once and outlives each config, which is given its address.
    static const OV::ServerUrlList urls;
    const QString path = OV::Fuzz::writeScratch(QStringLiteral("config"), data, size);
    const OV::ServerConfig config = OV::ServerConfig::fromConfigFile(path, &urls);
    // Zero or a negative number fails here, as does anything above 6.
    OV_FUZZ_CHECK(config.GetEnv() >= 1 && config.GetEnv() <= 6);
    OV_FUZZ_CHECK(config.GetEnvName() != QLatin1String("?"));
    const QStringList addresses = {config.GetCourseApiUrl(), config.GetNetdiskApiUrl(),
                                   config.GetScoreApiUrl(), config.GetUserApiUrl(),
                                   config.GetStatisticEventUrl(), config.GetWebSocketHost(),
                                   config.GetRoomServiceHost(), config.GetNetdiskServiceName(),
                                   config.GetNetdiskUploadEnv(), config.GetSensitiveWordUrl()};
    for (const QString &address : addresses)
        OV_FUZZ_CHECK(!address.contains(QLatin1Char('\n')));
    // The result is dropped: the call only has to return.
    config.GetBackupUrls(config.GetCourseApiUrl());
    return 0;
}
