/*
 * Runs the Python test servers as child processes, each with its own temporary folder where it
 * writes its port, logs and stored data, and reads those files back for test assertions.
 * StartScript is the common path: each server's Start turns its options into command-line flags
 * and hands them over, and StartScript waits for the port file. Helpers beside it make test
 * certificates with a script, scope the CA environment variables to an object's lifetime, parse
 * stored mails with another script and find free loopback ports.
 */
#include "support/support_servers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {
namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");

// A missing or unreadable file yields an empty array rather than an error, which callers treat as
// no data.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// No certificate means no TLS flags at all, so the server runs plain.
QStringList TlsCertArguments(const QString& tlsCert) {
  return tlsCert.isEmpty() ? QStringList() : QStringList{QStringLiteral("--tls-cert"), tlsCert};
}

}  // namespace

QString ServerScriptDir() {
  // Given by the build as an absolute path: __FILE__ is relative when a compiler cache rewrites
  // the source paths, and the tests run from the build folder.
  return QStringLiteral(VELMOR_SERVER_SCRIPT_DIR);
}

// Output goes to separate log files set in StartScript, so stderr can be quoted in Error().
ServerProcess::ServerProcess() { process_.setProcessChannelMode(QProcess::SeparateChannels); }

ServerProcess::~ServerProcess() { Stop(); }

bool ServerProcess::IsRunning() const { return process_.state() != QProcess::NotRunning; }

// Asks with terminate first and kills only when the process has not exited within 3 s; a second 3
// s wait collects the killed process.
void ServerProcess::Stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(3000)) {
    process_.kill();
    process_.waitForFinished(3000);
  }
}

// Stopping first lets one server object be restarted; the old port file is removed so a port from
// a previous run is never read.
bool ServerProcess::StartScript(const QString& script, const QStringList& arguments) {
  Stop();
  port_ = 0;
  error_.clear();
  if (!dir_.isValid()) {
    error_ = QStringLiteral("no temporary folder");
    return false;
  }
  const QString portFile = dir_.filePath(QStringLiteral("port"));
  QFile::remove(portFile);
  process_.setStandardOutputFile(dir_.filePath(QStringLiteral("stdout.log")));
  process_.setStandardErrorFile(dir_.filePath(QStringLiteral("stderr.log")));
  // The script gets its path under ServerScriptDir, then --port-file, then the caller's flags.
  process_.start(kPython, QStringList{ServerScriptDir() + QLatin1Char('/') + script,
                                      QStringLiteral("--port-file"), portFile} +
                              arguments);
  if (!process_.waitForStarted(5000)) {
    error_ = QStringLiteral("cannot start %1: %2").arg(kPython, process_.errorString());
    return false;
  }
  QElapsedTimer clock;
  clock.start();
  // Polls for up to 10 s: waitForFinished(5) both pauses 5 ms between checks and ends the wait
  // early when the server exits before writing its port.
  while (clock.elapsed() < 10000) {
    if (QFileInfo(portFile).size() > 0) {
      // A port file that does not parse as a positive number makes Start return false with port_
      // 0.
      port_ = ReadAll(portFile).trimmed().toInt();
      return port_ > 0;
    }
    if (process_.waitForFinished(5)) break;  // the server died
  }
  // The error carries the server's whole stderr log, read after it exited or timed out.
  error_ = QStringLiteral("%1 did not come up: %2")
               .arg(script, QString::fromUtf8(ReadAll(dir_.filePath(QStringLiteral("stderr.log")))));
  Stop();
  return false;
}

QStringList ServerProcess::LogLines(const QString& fileName) const {
  // A log the server never wrote gives an empty list; blank lines are dropped, so counts equal
  // non-empty lines.
  return QString::fromUtf8(ReadAll(dir_.filePath(fileName))).split(QLatin1Char('\n'),
                                                                    Qt::SkipEmptyParts);
}

bool SmtpServer::Start(const SmtpOptions& options) {
  // Mail is stored in the mail subfolder of the server's folder, where Messages looks for it; port
  // 0 leaves the choice to the server.
  QStringList arguments{QStringLiteral("--maildir"), Dir() + QStringLiteral("/mail"),
                        QStringLiteral("--port"), QString::number(options.port)};
  if (!options.user.isEmpty())
    arguments << QStringLiteral("--auth") << options.user + QLatin1Char(':') + options.password
              << QStringLiteral("--mechanisms") << options.mechanisms.join(QLatin1Char(','));
  if (!options.rejectRecipient.isEmpty())
    arguments << QStringLiteral("--reject-rcpt") << options.rejectRecipient;
  if (options.dropDataAfter >= 0)
    arguments << QStringLiteral("--drop-data") << QString::number(options.dropDataAfter);
  if (options.hangAfterData) arguments << QStringLiteral("--hang-after-data");
  if (options.holdDataSeconds > 0)
    arguments << QStringLiteral("--hold-data") << QString::number(options.holdDataSeconds);
  if (options.holdGreetingSeconds > 0)
    arguments << QStringLiteral("--hold-greeting") << QString::number(options.holdGreetingSeconds);
  if (options.holdRepliesSeconds > 0)
    arguments << QStringLiteral("--hold-replies") << QString::number(options.holdRepliesSeconds);
  if (options.tls != SmtpTls::None) {
    // Indexed by the SmtpTls value: Offer (1) gives offer, Implicit (4) gives implicit; slot 0 is
    // never read because None skips this block.
    static const char* const kModes[] = {"", "offer", "require", "refuse", "implicit"};
    arguments << QStringLiteral("--tls") << QString::fromLatin1(kModes[int(options.tls)])
              << QStringLiteral("--tls-cert") << options.tlsCert;
    if (!options.tlsRefusal.isEmpty()) arguments << QStringLiteral("--tls-refusal") << options.tlsRefusal;
    if (!options.tlsPreamble.isEmpty()) arguments << QStringLiteral("--tls-preamble") << options.tlsPreamble;
  }
  if (!options.authInterjection.isEmpty())
    arguments << QStringLiteral("--auth-interjection") << options.authInterjection;
  return StartScript(QStringLiteral("smtp_server.py"), arguments);
}

QStringList SmtpServer::Messages() const {
  QDir mail(Dir() + QStringLiteral("/mail"));
  QStringList out;
  // Only .eml files, sorted by file name; the .json envelopes beside them are left out.
  for (const QString& name : mail.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name))
    out.append(mail.filePath(name));
  return out;
}

// An index out of range gives an empty path through value(), and so empty bytes.
QByteArray SmtpServer::MessageBytes(int index) const { return ReadAll(Messages().value(index)); }

QJsonObject SmtpServer::Envelope(int index) const {
  QString path = Messages().value(index);
  // The envelope is the .json file of the same name; a missing or unparsable one gives an empty
  // object.
  path.replace(QStringLiteral(".eml"), QStringLiteral(".json"));
  return QJsonDocument::fromJson(ReadAll(path)).object();
}

// One line per accepted connection in connections.log.
int SmtpServer::Connections() const { return int(LogLines(QStringLiteral("connections.log")).size()); }

QStringList SmtpServer::Commands() const { return LogLines(QStringLiteral("commands.log")); }

bool Pop3Server::Start(const QString& user, const QString& password, int messages,
                       const QString& tlsCert, const QString& stlsRefusal,
                       const QString& stlsPreamble, const Pop3Sasl& sasl) {
  QStringList arguments{QStringLiteral("--user"), user + QLatin1Char(':') + password,
                        QStringLiteral("--messages"), QString::number(messages),
                        QStringLiteral("--log"), Dir() + QStringLiteral("/commands.log")};
  arguments += TlsCertArguments(tlsCert);
  if (!stlsRefusal.isEmpty()) arguments << QStringLiteral("--stls-refusal") << stlsRefusal;
  if (!stlsPreamble.isEmpty()) arguments << QStringLiteral("--stls-preamble") << stlsPreamble;
  if (!sasl.mechanism.isEmpty())
    arguments << QStringLiteral("--sasl") << sasl.mechanism << QStringLiteral("--sasl-prompt") << sasl.prompt;
  return StartScript(QStringLiteral("pop3_server.py"), arguments);
}

QStringList Pop3Server::Commands() const { return LogLines(QStringLiteral("commands.log")); }

// Counts only lines that are exactly connect, the entry the server logs for each connection.
int Pop3Server::Connections() const { return int(Commands().count(QStringLiteral("connect"))); }

bool FtpServer::Start(const QString& user, const QString& password, int port,
                      const QString& tlsCert, FtpDataTls data) {
  // Protect adds no flag, so only Stall and RefuseProt change the server's data-channel behaviour.
  return StartScript(QStringLiteral("ftp_server.py"),
                     QStringList{QStringLiteral("--port"), QString::number(port),
                                 QStringLiteral("--user"), user + QLatin1Char(':') + password,
                                 QStringLiteral("--home"), Home(), QStringLiteral("--log"),
                                 Dir() + QStringLiteral("/ftp.log"), QStringLiteral("--commands"),
                                 Dir() + QStringLiteral("/commands.log")} +
                         TlsCertArguments(tlsCert) +
                         (data == FtpDataTls::Stall        ? QStringList{QStringLiteral("--stall-data-tls")}
                          : data == FtpDataTls::RefuseProt ? QStringList{QStringLiteral("--refuse-prot-p")}
                                                           : QStringList()));
}

QString FtpServer::Home() const { return Dir() + QStringLiteral("/home"); }

QStringList FtpServer::Commands() const { return LogLines(QStringLiteral("commands.log")); }

bool SilentServer::Start(int port, const QString& helloCert) {
  QStringList arguments{QStringLiteral("--port"), QString::number(port)};
  if (!helloCert.isEmpty()) arguments << QStringLiteral("--tls-hello") << helloCert;
  return StartScript(QStringLiteral("silent_server.py"), arguments);
}

bool TestCertificates::Make() {
  QProcess python;
  python.start(kPython, {ServerScriptDir() + QStringLiteral("/make_certs.py"),
                         QStringLiteral("--out"), dir_.path()});
  // Success also needs the not-yet-valid certificate to exist and be non-empty, not only a zero
  // exit code; on a 30 s timeout or a failure the script's stderr becomes Error().
  if (dir_.isValid() && python.waitForFinished(30000) && python.exitCode() == 0 &&
      QFileInfo(NotYetValid()).size() > 0)
    return true;
  error_ = QStringLiteral("no test certificates: ") + QString::fromUtf8(python.readAllStandardError());
  return false;
}

namespace {
// TrustedCa's loops run over two entries and rely on this table holding exactly these two names.
const char* const kCaVariables[] = {"SSL_CERT_FILE", "CURL_CA_BUNDLE"};
}  // namespace

// Both variables are saved and unset first, so at most the named one is set while the object
// lives; a null variable leaves both unset.
TrustedCa::TrustedCa(const char* variable, const QString& caFile) {
  for (int i = 0; i < 2; ++i) {
    wasSet_[i] = qEnvironmentVariableIsSet(kCaVariables[i]);
    saved_[i] = qgetenv(kCaVariables[i]);
    qunsetenv(kCaVariables[i]);
  }
  if (variable) qputenv(variable, QFile::encodeName(caFile));
}

// Restores each variable to its saved value, or unsets it when it was not set before, whatever the
// test did in between.
TrustedCa::~TrustedCa() {
  for (int i = 0; i < 2; ++i) {
    if (wasSet_[i])
      qputenv(kCaVariables[i], saved_[i]);
    else
      qunsetenv(kCaVariables[i]);
  }
}

QJsonObject ParseMail(const QString& emlPath) {
  QProcess python;
  python.start(kPython, {ServerScriptDir() + QStringLiteral("/parse_mail.py"), emlPath});
  // A timeout after 15 s or a non-zero exit gives an object whose only key is error, holding the
  // script's stderr.
  if (!python.waitForFinished(15000) || python.exitCode() != 0)
    return QJsonObject{{QStringLiteral("error"),
                        QString::fromUtf8(python.readAllStandardError())}};
  // Output that is not a JSON object gives an empty object.
  return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// Example: the list MAIL plain, AUTH tls becomes MAIL plain|AUTH tls.
std::string Joined(const QStringList& lines) { return lines.join(QLatin1Char('|')).toStdString(); }

namespace {

// Binds a socket to 127.0.0.1:`port` (0: any free one) and returns the port it got, or 0.
int BindAndRelease(int port) {
  // The socket is closed before returning, so the port is free again but may be taken by another
  // process before the test uses it.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof address;
  int got = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    got = ntohs(address.sin_port);
  close(fd);
  return got;
}

}  // namespace

int UnusedPort() { return BindAndRelease(0); }

int UnusedSettingsPort() {
  // Test programs running side by side start apart (by process id) and step past taken ports.
  for (int port = 20000 + getpid() % 9000; port < 32768; port += 97)
    if (BindAndRelease(port) == port) return port;
  // 0 when every try failed.
  return 0;
}

}  // namespace testsupport
