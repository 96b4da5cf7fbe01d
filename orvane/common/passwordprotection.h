#pragma once

#include <QByteArray>
#include <QString>

namespace OV {

// The remembered password (or the server's password digest) in a form only this OS user can
// turn back, bound to the account: AES-256-GCM under a random per-user key, with the
// account as additional data. The key lives in the Secret Service when one answers, else in
// a key file of mode 0600 in the data folder. Never clear text, never a reversible scramble.
QByteArray protectRememberedPassword(const QString &account, const QString &password);
// Empty for another account, another user's key, damaged bytes or empty input.
QString unprotectRememberedPassword(const QString &account, const QByteArray &stored);

namespace PasswordProtection {
// Whether bytes have the sealed form; the settings store keeps nothing else as a password.
bool isSealed(const QByteArray &stored);
// Test seam: where the per-user key file lives (empty: the data folder).
void setKeyFilePath(const QString &path);
QString keyFilePath();
} // namespace PasswordProtection

} // namespace OV
