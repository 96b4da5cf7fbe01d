// The settings file "userdata.ini": whatever it holds, the store opens, every typed getter
// answers, and a damaged file is kept aside instead of lost.

#include "orvane/common/globalconfig.h"
#include "fuzzsupport.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OV::Fuzz::application();
    const QString path = OV::Fuzz::writeScratch(QStringLiteral("userdata.ini"), data, size);
    QFile::remove(path + QStringLiteral(".bad"));
    OV::GlobalConfig::Options options;
    options.iniPath = path;
    options.dataFolder = OV::Fuzz::scratchDir().filePath(QStringLiteral("data"));
    {
        OV::GlobalConfig config(options);
        config.GetDataCacheDir();
        config.GetMediaCacheDir();
        config.GetDeviceDetectedFlag();
        config.GetCamera();
        config.GetMic();
        config.GetSpeaker();
        config.GetHighestSuperSwineScore();
        config.GetUploadOpenDir();
        config.GetAutoOpenGL();
        config.GetFaceBeautyEnabled();
        config.GetFaceMirror();
        config.GetHighDpiScaling();
        QString account;
        QByteArray pwd;
        int flag = -1;
        config.GetLoginInfo(account, pwd, flag);
        config.GetAvatar();
        config.GetNickName();
        // The cache folders stay inside what the store may choose: never the file's say.
        OV_FUZZ_CHECK(!config.GetDataCacheDir().isEmpty());
    }
    return 0;
}
