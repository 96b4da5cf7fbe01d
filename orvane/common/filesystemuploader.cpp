#include "orvane/common/filesystemuploader.h"

namespace OV {
namespace {
FileSystemUploader *s_uploader = nullptr;
}

FileSystemUploader::FileSystemUploader(QObject *parent)
    : QObject(parent)
{
}

FileSystemUploader::~FileSystemUploader() = default;

FileSystemUploader *FileSystemUploader::instance()
{
    if (!s_uploader)
        s_uploader = new FileSystemUploader;
    return s_uploader;
}

bool FileSystemUploader::exists()
{
    return s_uploader != nullptr;
}

void FileSystemUploader::destroyInstance()
{
    delete s_uploader;
    s_uploader = nullptr;
}

} // namespace OV
