#include "db_login.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <pwd.h>
#include <unistd.h>

#include "common/mdlDB.h"
#include "files/files.h"

namespace {

QByteArray Hmac(const QByteArray& key, const QByteArray& message) {
  return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
}

// PBKDF2 with HMAC-SHA-256, one block (32 bytes): the salted password of SCRAM.
QByteArray SaltedPassword(const QByteArray& password, const QByteArray& salt, int iterations) {
  QByteArray u = Hmac(password, salt + QByteArray("\0\0\0\1", 4));
  QByteArray result = u;
  for (int i = 1; i < iterations; ++i) {
    u = Hmac(password, u);
    for (int b = 0; b < result.size(); ++b) result[b] = static_cast<char>(result[b] ^ u[b]);
  }
  return result;
}

// The verifier the server stores for a SCRAM-SHA-256 password (RFC 5802 and 7677), in the form
// the server takes for an encrypted password. The passwords given are taken as they are (a
// password made by MakeRolePassword needs no SASLprep).
QByteArray ScramVerifier(const QString& password) {
  constexpr int kIterations = 4096;
  QByteArray salt(16, '\0');
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
  const QByteArray salted = SaltedPassword(password.toUtf8(), salt, kIterations);
  const QByteArray storedKey =
      QCryptographicHash::hash(Hmac(salted, "Client Key"), QCryptographicHash::Sha256);
  const QByteArray serverKey = Hmac(salted, "Server Key");
  return "SCRAM-SHA-256$" + QByteArray::number(kIterations) + ":" + salt.toBase64() + "$" +
         storedKey.toBase64() + ":" + serverKey.toBase64();
}

}  // namespace

QString MakeRolePassword() {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QString password;
  for (int i = 0; i < 24; ++i)
    password += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet - 1))]);
  return password;
}

QString PasswordFromEntry(const QString& value) {
  QByteArray bytes = value.toUtf8();
  bytes.replace('+', ' ');
  return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes));
}

bool SetRolePassword(db::Connection& connection, const QString& password, QString* error) {
  // The verifier is base64 and "$:" only: nothing in it needs quoting.
  return db::Execute(connection,
                     QStringLiteral("ALTER ROLE CURRENT_USER PASSWORD '%1'")
                         .arg(QString::fromLatin1(ScramVerifier(password))),
                     {}, nullptr, error);
}

QString PasswordFile() {
  const QByteArray named = qgetenv("PGPASSFILE");
  if (!named.isEmpty()) return QFile::decodeName(named);
  QByteArray home = qgetenv("HOME");
  if (home.isEmpty())
    if (const passwd* user = getpwuid(geteuid())) home = user->pw_dir;
  return home.isEmpty() ? QString() : QFile::decodeName(home) + QStringLiteral("/.pgpass");
}

bool KeepRolePassword(const DatabaseTarget& target, const QString& password, QString* error) {
  const QString path = PasswordFile();
  if (path.isEmpty()) {
    if (error) *error = QStringLiteral("no home folder for the PostgreSQL client's password file");
    return false;
  }
  // Fields are separated by ":"; a ":" or a backslash in one is escaped by a backslash. libpq
  // names a server reached through a socket folder "localhost".
  auto field = [](const QString& text) {
    QByteArray bytes = text.toUtf8();
    return bytes.replace('\\', "\\\\").replace(':', "\\:");
  };
  const QByteArray key =
      field(target.server.startsWith(QLatin1Char('/')) ? QStringLiteral("localhost") : target.server) +
      ':' + QByteArray::number(target.port) + ':' + field(target.database) + ':' +
      field(QLatin1String(kStationDbUser)) + ':';
  QByteArray text = password.isEmpty() ? QByteArray() : key + field(password) + '\n';
  QFile file(path);
  if (file.exists()) {
    if (!file.open(QIODevice::ReadOnly)) {
      if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
      return false;
    }
    for (const QByteArray& line : file.readAll().split('\n'))
      if (!line.isEmpty() && !line.startsWith(key)) text += line + '\n';
  }
  QString why;
  if (files::WriteWhole(path, text, &why) && files::MakePrivate(path)) return true;
  if (error) *error = QStringLiteral("cannot write %1").arg(why.isEmpty() ? path : why);
  return false;
}
