#pragma once

#include <QObject>

namespace OV {

// The process-wide cloud uploader. It owns the outside upload library while it exists, so
// the shutdown sequence frees it explicitly after logging has stopped.
class FileSystemUploader final : public QObject
{
    Q_OBJECT

public:
    static FileSystemUploader *instance();
    static bool exists();
    static void destroyInstance();

private:
    explicit FileSystemUploader(QObject *parent = nullptr);
    ~FileSystemUploader() override;
};

} // namespace OV
