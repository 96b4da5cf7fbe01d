#include "orvane/common/passwordprotection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtDebug>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#ifdef OV_HAVE_LIBSECRET
// glib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")
#endif

namespace OV {
namespace {

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
const QByteArray kFormatTag("ov1:");

QMutex s_keyMutex;
QString s_keyFilePath;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

#ifdef OV_HAVE_LIBSECRET
const SecretSchema *secretSchema()
{
    static const SecretSchema schema = {
        "org.example.pelora.RememberedPasswordKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Only ask the Secret Service when a session bus exists: without one libsecret would try
// to start a bus of its own.
bool secretServiceReachable()
{
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
}

QByteArray secretServiceKey(bool create)
{
    if (!secretServiceReachable())
        return {};
    GError *error = nullptr;
    gchar *stored = secret_password_lookup_sync(secretSchema(), nullptr, &error, "purpose", "remembered-password", nullptr);
    if (error) {
        g_error_free(error);
        return {};
    }
    QByteArray key;
    if (stored) {
        key = QByteArray::fromBase64(QByteArray(stored));
        secret_password_free(stored);
        if (key.size() == kKeyBytes)
            return key;
    }
    if (!create)
        return {};
    key.resize(kKeyBytes);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), kKeyBytes) != 1)
        return {};
    const QByteArray encoded = key.toBase64();
    if (!secret_password_store_sync(secretSchema(), SECRET_COLLECTION_DEFAULT, "Pelora remembered password key",
                                    encoded.constData(), nullptr, &error, "purpose", "remembered-password", nullptr)) {
        if (error)
            g_error_free(error);
        return {};
    }
    return key;
}
#endif

QByteArray keyFileKey(bool create)
{
    const QString path = PasswordProtection::keyFilePath();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray key = file.readAll();
        if (key.size() == kKeyBytes)
            return key;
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
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return key;
}

QByteArray userKey(bool create)
{
    QMutexLocker locker(&s_keyMutex);
#ifdef OV_HAVE_LIBSECRET
    const QByteArray secret = secretServiceKey(create);
    if (!secret.isEmpty())
        return secret;
#endif
    return keyFileKey(create);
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
}

QString keyFilePath()
{
    if (!s_keyFilePath.isEmpty())
        return s_keyFilePath;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/credential.key");
}

} // namespace PasswordProtection

QByteArray protectRememberedPassword(const QString &account, const QString &password)
{
    if (account.isEmpty() || password.isEmpty())
        return {};
    const QByteArray key = userKey(true);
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

QString unprotectRememberedPassword(const QString &account, const QByteArray &stored)
{
    if (account.isEmpty() || !stored.startsWith(kFormatTag))
        return {};
    const QByteArray raw = QByteArray::fromBase64(stored.mid(kFormatTag.size()));
    if (raw.size() <= kNonceBytes + kTagBytes)
        return {};
    const QByteArray key = userKey(false);
    if (key.size() != kKeyBytes)
        return {};
    const QByteArray nonce = raw.left(kNonceBytes);
    const QByteArray tag = raw.right(kTagBytes);
    const QByteArray cipher = raw.mid(kNonceBytes, raw.size() - kNonceBytes - kTagBytes);
    const QByteArray aad = account.toUtf8();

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
        return {};
    }
    const int total = length;
    QByteArray tagCopy = tag;
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tagCopy.data()) != 1
        || EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + total, &length) != 1) {
        // Another account, another user's key or damaged bytes.
        return {};
    }
    plain.truncate(total + length);
    return QString::fromUtf8(plain);
}

} // namespace OV
