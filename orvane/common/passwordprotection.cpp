#include "orvane/common/passwordprotection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtDebug>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <memory>

// glib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace OV {
namespace {

using PasswordProtection::KeyStore;

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
const QByteArray kFormatTag("ov1:");
const QString kKeyFileName = QStringLiteral("credential.key");

// Guards everything below; held only briefly, never across a key store call.
QMutex s_keyMutex;
QString s_keyFilePath;
// The key new seals use, and where it is kept.
QByteArray s_primaryKey;
KeyStore s_store = KeyStore::None;
// A key file kept from before the Secret Service answered: opens what it sealed.
QByteArray s_olderFileKey;
// The key store was read (without making a key); s_primaryKey may still be empty.
bool s_read = false;
std::atomic<Qt::HANDLE> s_storeThread{nullptr};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// One thread asks the key store, one question at a time: a keyring may take its time (an
// unlock prompt, a slow bus), and the GUI thread must not wait for it.
QThreadPool *keyThread()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

const SecretSchema *secretSchema()
{
    static const SecretSchema schema = {
        "org.example.pelora.RememberedPasswordKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// A session bus the Secret Service may answer on: the one the environment names, or the
// user's own bus socket. Without either libsecret would try to start a bus of its own.
bool sessionBusKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

void logOnce(const QString &text)
{
    static QString last;
    if (text == last)
        return;
    last = text;
    qInfo().noquote() << "PasswordProtection:" << text;
}

struct SecretAnswer
{
    bool answered = false;
    QByteArray key;
};

// Key store thread only.
SecretAnswer secretServiceKey(bool create)
{
    SecretAnswer answer;
    if (!sessionBusKnown()) {
        logOnce(QStringLiteral("no session bus, the key is kept in a key file"));
        return answer;
    }
    GError *error = nullptr;
    gchar *stored = secret_password_lookup_sync(secretSchema(), nullptr, &error, "purpose", "remembered-password", nullptr);
    if (error) {
        logOnce(QStringLiteral("the Secret Service did not answer (%1), the key is kept in a key file")
                    .arg(QString::fromUtf8(error->message)));
        g_error_free(error);
        return answer;
    }
    answer.answered = true;
    if (stored) {
        const QByteArray key = QByteArray::fromBase64(QByteArray(stored));
        secret_password_free(stored);
        if (key.size() == kKeyBytes) {
            answer.key = key;
            return answer;
        }
        qWarning() << "PasswordProtection: the Secret Service's key is damaged";
    }
    if (!create)
        return answer;
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), kKeyBytes) != 1)
        return answer;
    const QByteArray encoded = key.toBase64();
    if (!secret_password_store_sync(secretSchema(), SECRET_COLLECTION_DEFAULT, "Pelora remembered password key",
                                    encoded.constData(), nullptr, &error, "purpose", "remembered-password", nullptr)) {
        qWarning().noquote() << "PasswordProtection: the Secret Service did not keep the key:"
                             << (error ? QString::fromUtf8(error->message) : QString());
        if (error)
            g_error_free(error);
        answer.answered = false;
        return answer;
    }
    answer.key = key;
    return answer;
}

QString configKeyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QLatin1Char('/') + kKeyFileName;
}

// Where an earlier version kept the key file: beside the sealed password.
QString dataKeyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') + kKeyFileName;
}

void makeOwnerOnly(const QString &path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A key file of an earlier version moves to the config folder, so what it sealed still opens.
void moveEarlierKeyFile(const QString &path)
{
    const QString earlier = dataKeyFilePath();
    if (QFileInfo::exists(path) || !QFileInfo::exists(earlier) || QFileInfo(earlier) == QFileInfo(path))
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (QFile::rename(earlier, path) || (QFile::copy(earlier, path) && QFile::remove(earlier))) {
        makeOwnerOnly(path);
        qInfo() << "PasswordProtection: the key file moved to the config folder";
    } else {
        qWarning() << "PasswordProtection: the earlier key file could not be moved";
    }
}

// Key store thread only.
QByteArray keyFileKey(const QString &path, bool create, bool migrate)
{
    if (migrate)
        moveEarlierKeyFile(path);
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray key = file.readAll();
        if (key.size() == kKeyBytes) {
            // Owner-only, whatever the file was given since.
            if (file.permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                      | QFileDevice::WriteUser))
                makeOwnerOnly(path);
            return key;
        }
        qWarning() << "PasswordProtection: key file is damaged";
        if (!create)
            return {};
    } else if (!create) {
        return {};
    }
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), kKeyBytes) != 1)
        return {};
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    // Owner-only before the key is written.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(key);
    if (!out.commit())
        return {};
    makeOwnerOnly(path);
    return key;
}

struct Keys
{
    QByteArray primary;
    KeyStore store = KeyStore::None;
    QByteArray olderFileKey;
};

// Key store thread only: the Secret Service whenever it answers, the key file only when it
// does not. A key file left from before still opens what it sealed.
Keys readKeys(bool create, const QString &path, bool migrate)
{
    s_storeThread.store(QThread::currentThreadId());
    Keys keys;
    const SecretAnswer secret = secretServiceKey(create);
    if (secret.answered) {
        if (!secret.key.isEmpty()) {
            keys.primary = secret.key;
            keys.store = KeyStore::SecretService;
        }
        keys.olderFileKey = keyFileKey(path, false, migrate);
        if (keys.primary.isEmpty() && !keys.olderFileKey.isEmpty() && !create) {
            keys.primary = keys.olderFileKey;
            keys.store = KeyStore::KeyFile;
            keys.olderFileKey.clear();
        }
        return keys;
    }
    keys.primary = keyFileKey(path, create, migrate);
    if (!keys.primary.isEmpty())
        keys.store = KeyStore::KeyFile;
    return keys;
}

// The keys in memory, read (or made, for `create`) on the key thread first when needed. The
// caller waits only when the key was not prepared in time.
Keys userKeys(bool create)
{
    QString path;
    bool migrate = false;
    {
        QMutexLocker locker(&s_keyMutex);
        // Opening uses what was read. Sealing asks again unless the key is the Secret
        // Service's: one that answers now gets the key of new seals.
        if (s_read && (!create || s_store == KeyStore::SecretService))
            return {s_primaryKey, s_store, s_olderFileKey};
        path = s_keyFilePath.isEmpty() ? configKeyFilePath() : s_keyFilePath;
        migrate = s_keyFilePath.isEmpty();
    }
    const Keys keys = QtConcurrent::run(keyThread(), [create, path, migrate] {
                          return readKeys(create, path, migrate);
                      }).result();
    QMutexLocker locker(&s_keyMutex);
    s_read = true;
    if (!keys.primary.isEmpty()) {
        s_primaryKey = keys.primary;
        s_store = keys.store;
        s_olderFileKey = keys.olderFileKey;
    }
    return keys;
}

} // namespace

namespace PasswordProtection {

bool isSealed(const QByteArray &stored)
{
    return stored.startsWith(kFormatTag) && stored.size() > kFormatTag.size();
}

void setKeyFilePath(const QString &path)
{
    QMutexLocker locker(&s_keyMutex);
    s_keyFilePath = path;
    s_primaryKey.clear();
    s_olderFileKey.clear();
    s_store = KeyStore::None;
    s_read = false;
}

QString keyFilePath()
{
    QMutexLocker locker(&s_keyMutex);
    return s_keyFilePath.isEmpty() ? configKeyFilePath() : s_keyFilePath;
}

void prepareKey()
{
    {
        QMutexLocker locker(&s_keyMutex);
        if (s_read)
            return;
    }
    // Whoever needs the key first waits for this one read, not for a second.
    QThreadPool::globalInstance()->start([] { userKeys(false); });
}

bool isKeyReady()
{
    QMutexLocker locker(&s_keyMutex);
    return s_read;
}

KeyStore keyStore()
{
    QMutexLocker locker(&s_keyMutex);
    return s_store;
}

Qt::HANDLE keyStoreThread()
{
    return s_storeThread.load();
}

void forgetKey()
{
    QMutexLocker locker(&s_keyMutex);
    s_primaryKey.clear();
    s_olderFileKey.clear();
    s_store = KeyStore::None;
    s_read = false;
}

} // namespace PasswordProtection

QByteArray protectRememberedPassword(const QString &account, const QString &password)
{
    if (account.isEmpty() || password.isEmpty())
        return {};
    const QByteArray key = userKeys(true).primary;
    if (key.size() != kKeyBytes) {
        qCritical() << "PasswordProtection: no key, the password is not remembered";
        return {};
    }
    const QByteArray aad = account.toUtf8();
    const QByteArray plain = password.toUtf8();
    QByteArray nonce(kNonceBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), kNonceBytes) != 1)
        return {};

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray cipher(plain.size(), Qt::Uninitialized);
    QByteArray tag(kTagBytes, Qt::Uninitialized);
    int length = 0;
    int total = 0;
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *nonceBytes = reinterpret_cast<const unsigned char *>(nonce.constData());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1
        || EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, keyBytes, nonceBytes) != 1
        || EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(aad.constData()),
                             aad.size())
            != 1
        || EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()), &length,
                             reinterpret_cast<const unsigned char *>(plain.constData()), plain.size())
            != 1) {
        return {};
    }
    total = length;
    if (EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()) + total, &length) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) != 1) {
        return {};
    }
    cipher.truncate(total + length);
    const QByteArray sealed = nonce + cipher + tag;
    return kFormatTag + sealed.toBase64();
}

namespace {

// False for another account, another key or damaged bytes.
bool openWith(const QByteArray &key, const QByteArray &raw, const QByteArray &aad, QString *out)
{
    if (key.size() != kKeyBytes)
        return false;
    const QByteArray nonce = raw.left(kNonceBytes);
    const QByteArray tag = raw.right(kTagBytes);
    const QByteArray cipher = raw.mid(kNonceBytes, raw.size() - kNonceBytes - kTagBytes);

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray plain(cipher.size(), Qt::Uninitialized);
    int length = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1
        || EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                              reinterpret_cast<const unsigned char *>(nonce.constData()))
            != 1
        || EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(aad.constData()),
                             aad.size())
            != 1
        || EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &length,
                             reinterpret_cast<const unsigned char *>(cipher.constData()), cipher.size())
            != 1) {
        return false;
    }
    const int total = length;
    QByteArray tagCopy = tag;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tagCopy.data()) != 1
        || EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + total, &length) != 1) {
        return false;
    }
    plain.truncate(total + length);
    *out = QString::fromUtf8(plain);
    return true;
}

} // namespace

QString unprotectRememberedPassword(const QString &account, const QByteArray &stored)
{
    if (account.isEmpty() || !stored.startsWith(kFormatTag))
        return {};
    const QByteArray raw = QByteArray::fromBase64(stored.mid(kFormatTag.size()));
    if (raw.size() <= kNonceBytes + kTagBytes)
        return {};
    const Keys keys = userKeys(false);
    const QByteArray aad = account.toUtf8();
    QString plain;
    // What a key file sealed before the Secret Service answered still opens.
    if (openWith(keys.primary, raw, aad, &plain) || openWith(keys.olderFileKey, raw, aad, &plain))
        return plain;
    return {};
}

} // namespace OV
