#pragma once

#include "orvane/http/downloadtask.h"

namespace OV {

// A courseware download that, with its rename option, stores the file under its path
// followed by the file's MD5, so different versions of one courseware never collide.
class CourseCacheTask : public DownloadTask
{
    Q_OBJECT
    Q_DISABLE_COPY(CourseCacheTask)

public:
    enum class Naming {
        KeepName,
        AppendMd5,
    };

    CourseCacheTask(const QString &savePath, const QString &url, Naming naming, QObject *parent = nullptr);

protected:
    void onDownloadFinished() override;

private:
    Naming m_naming;
};

} // namespace OV
