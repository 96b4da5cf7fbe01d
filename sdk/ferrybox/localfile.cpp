/*
 * Reads local files through a descriptor and computes digests as lower-case hex. A FileStamp of
 * size, modification time and inode stands for a file's version; it comes from a path through
 * stampOf or from the open descriptor through LocalFile::stamp. A LocalFile must be opened before
 * readAt, while a Digest is ready once built and takes add calls followed by hex.
 */
#include "sdk/ferrybox/localfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Ferrybox {
namespace {

FileStamp stampFrom(const struct stat &info)
{
    FileStamp stamp;
    stamp.size = static_cast<long long>(info.st_size);
    stamp.mtimeNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    stamp.inode = static_cast<unsigned long long>(info.st_ino);
    return stamp;
}

const char kHex[] = "0123456789abcdef";

} // namespace

bool stampOf(const std::string &path, FileStamp *out)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    *out = stampFrom(info);
    return true;
}

LocalFile::~LocalFile()
{
    close();
}

bool LocalFile::open(const std::string &path)
{
    close();
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    // Checking the descriptor judges the very file that was opened, even if the path changes
    // meanwhile. A directory also opens read-only and is turned away here.
    struct stat info {};
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close();
        return false;
    }
    return true;
}

void LocalFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

FileStamp LocalFile::stamp() const
{
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0)
        return FileStamp();
    return stampFrom(info);
}

bool LocalFile::unchangedAt(const std::string &path) const
{
    // Both stamps are taken now, so this catches a path that was removed or names another inode. A
    // closed file has the stamp size -1, which stampOf never yields, so the answer is false.
    FileStamp current;
    return stampOf(path, &current) && current == stamp();
}

bool LocalFile::readAt(long long offset, char *buffer, long long length) const
{
    long long done = 0;
    while (done < length) {
        // pread may return less than asked: if 6 of 10 bytes arrive, the next turn asks for 4 at
        // offset + 6. End of file returns 0 and fails the read.
        const ssize_t got = ::pread(m_fd, buffer + done, static_cast<size_t>(length - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

Digest::Digest(const EVP_MD *type)
    : m_type(type)
    , m_ctx(EVP_MD_CTX_new())
{
    reset();
}

void Digest::reset()
{
    EVP_DigestInit_ex(m_ctx.get(), m_type, nullptr);
}

void Digest::add(const char *data, size_t length)
{
    EVP_DigestUpdate(m_ctx.get(), data, length);
}

std::string Digest::hex()
{
    unsigned char raw[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_ctx.get(), raw, &length);
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(kHex[raw[i] >> 4]);
        text.push_back(kHex[raw[i] & 15]);
    }
    // Finalising ends the context's run, so it is started again for the next add(). Calling hex()
    // twice in a row therefore gives the digest of empty input the second time.
    reset();
    return text;
}

std::string sha256Hex(const std::string &text)
{
    Digest digest(EVP_sha256());
    digest.add(text.data(), text.size());
    return digest.hex();
}

} // namespace Ferrybox
