#pragma once

#include <QByteArray>
#include <QString>
#include <Qt>

namespace OV {

// The remembered password (or the server's password digest) in a form only this OS user can
// turn back, bound to the account: AES-256-GCM under a random per-user key, with the
// account as additional data. The key lives in the Secret Service whenever one answers, else
// in a key file of mode 0600 in the user's config folder (not beside the sealed password in
// the data folder). Never clear text, never a reversible scramble. The key store is only
// ever used on a thread of its own; the key stays in memory once read.
QByteArray protectRememberedPassword(const QString &account, const QString &password);
// Empty for another account, another user's key, damaged bytes or empty input.
QString unprotectRememberedPassword(const QString &account, const QByteArray &stored);

namespace PasswordProtection {
// Whether bytes have the sealed form; the settings store keeps nothing else as a password.
bool isSealed(const QByteArray &stored);
// Test seam: where the per-user key file lives (empty: "credential.key" in the user's config
// folder). Setting it forgets the key held in memory.
void setKeyFilePath(const QString &path);
QString keyFilePath();

// Reads the key on the key thread without waiting, so that sealing and opening at login
// find it in memory; the program calls it at start.
void prepareKey();
// Whether the key (or the absence of one) is known without asking the key store again.
bool isKeyReady();

enum class KeyStore { None, SecretService, KeyFile };
// Where this process's key came from (None before one was read or made).
KeyStore keyStore();
// The thread the key store was last used on (null before), for tests.
Qt::HANDLE keyStoreThread();
// Forgets the key held in memory, so the next use asks the key store again (tests).
void forgetKey();
} // namespace PasswordProtection

} // namespace OV
