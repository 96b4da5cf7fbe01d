#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>

namespace Ferrybox {

// What tells one version of a file from the next without reading it.
struct FileStamp
{
    long long size = -1;
    long long mtimeNs = 0;
    unsigned long long inode = 0;

    bool operator==(const FileStamp &other) const
    {
        return size == other.size && mtimeNs == other.mtimeNs && inode == other.inode;
    }
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

// The stamp of a regular file at `path`; false when there is none.
bool stampOf(const std::string &path, FileStamp *out);

// A local file opened for reading only; the library never writes to the files it sends.
class LocalFile
{
public:
    LocalFile() = default;
    ~LocalFile();
    LocalFile(const LocalFile &) = delete;
    LocalFile &operator=(const LocalFile &) = delete;

    bool open(const std::string &path);
    void close();
    // The stamp of the open file.
    FileStamp stamp() const;
    // Whether `path` still names the file that was opened, unchanged.
    bool unchangedAt(const std::string &path) const;
    // Reads exactly `length` bytes at `offset`; false on a short read or an error.
    bool readAt(long long offset, char *buffer, long long length) const;

private:
    int m_fd = -1;
};

struct EvpCtxDeleter {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

// An incremental digest ("md5" or "sha256") as lower-case hex.
class Digest
{
public:
    explicit Digest(const EVP_MD *type);
    void reset();
    void add(const char *data, size_t length);
    std::string hex();

private:
    const EVP_MD *m_type;
    std::unique_ptr<EVP_MD_CTX, EvpCtxDeleter> m_ctx;
};

std::string sha256Hex(const std::string &text);

} // namespace Ferrybox
