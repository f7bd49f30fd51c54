/*
 * Runs one private PostgreSQL server for the whole test process, made on the first Shared() call
 * and kept in a function-local slot until the application object goes away. Start makes a
 * temporary folder, fills it with initdb, starts a shell watchdog that waits for end of file on
 * its standard input and then stops the server and removes the folder, starts the server on a free
 * loopback port with its socket in that folder, and creates the station's role. Every server or
 * psql call goes through Run, which turns a failed, silent or non-zero run into error text. A
 * port_ of 0 means "not running", and Restart, Psql and RestoreStationPassword check it before
 * doing anything.
 */
#include "support/support_postgres.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <pwd.h>
#include <unistd.h>

#include <memory>

#include "common/mdlDB.h"
#include "support/support_servers.h"

namespace testsupport {
namespace {

// Program names are appended straight to this folder, so it must end in a slash.
const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");
// The server's own superuser, reached only through its socket in the server's folder.
const QString kSuperuser = QStringLiteral("postgres");

// The server refuses to run as root: a root test process runs its programs as "postgres".
bool AsRoot() { return geteuid() == 0; }

// For root the list becomes {"runuser", "-u", "postgres", "--", kBin + program, arguments...}, and
// otherwise it is just the program's path and its arguments. The watchdog's stop command is built
// the same way, so the server is stopped by the same user that started it.
QStringList ServerUserCommand(const QString& program, const QStringList& arguments) {
  QStringList command;
  if (AsRoot()) command << QStringLiteral("runuser") << QStringLiteral("-u") << kSuperuser << QStringLiteral("--");
  return command << kBin + program << arguments;
}

// The first element is the program and the rest are its arguments. Standard error is merged into
// the output, so the error text also holds the program's complaints. `error` may be null.
bool Run(const QStringList& command, const QProcessEnvironment& environment, const QByteArray& input,
         QString* error) {
  QProcess process;
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(command.first(), command.mid(1));
  if (!process.waitForStarted(10000)) {
    if (error) *error = QStringLiteral("cannot start %1: %2").arg(command.first(), process.errorString());
    return false;
  }
  if (!input.isEmpty()) process.write(input);
  // Closing standard input even when there is no input lets a program that reads it, such as psql,
  // see end of file instead of waiting for it.
  process.closeWriteChannel();
  // After 120 s without an answer the program is killed and given 3 s to go away, so a hung server
  // command cannot block the test forever.
  if (!process.waitForFinished(120000)) {
    process.kill();
    process.waitForFinished(3000);
    if (error) *error = command.join(QLatin1Char(' ')) + QStringLiteral(": no answer");
    return false;
  }
  // Success needs both a normal exit and code 0, so a crash counts as a failure even when its code
  // reads 0.
  if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) return true;
  if (error) *error = command.join(QLatin1Char(' ')) + QStringLiteral(": ") + QString::fromUtf8(process.readAll());
  return false;
}

// Shared() and the post routine both reach the server through this one owning pointer.
std::unique_ptr<PostgresServer>& SharedSlot() {
  static std::unique_ptr<PostgresServer> server;
  return server;
}

}  // namespace

void PrintTo(Driver driver, std::ostream* os) {
  *os << (driver == Driver::SQLite ? "SQLite" : "PostgreSQL");
}

std::string DriverName(const ::testing::TestParamInfo<Driver>& info) {
  return info.param == Driver::SQLite ? "SQLite" : "PostgreSQL";
}

// Holds the write end of the watchdog's standard input: when the test program ends (or dies),
// the watchdog reads its end of file, stops the server and removes its folder.
struct PostgresServer::Watchdog {
  QProcess process;
};

// Start's result is not checked here. A failed start leaves the object in place with Port() 0 and
// is never retried, so every later caller sees the same Error().
PostgresServer& PostgresServer::Shared() {
  std::unique_ptr<PostgresServer>& slot = SharedSlot();
  if (!slot) {
    // `new` is used because the constructor is private and std::make_unique cannot reach it.
    slot.reset(new PostgresServer);
    slot->Start();
    // Stopped while the application object still exists (its processes need it).
    qAddPostRoutine([] { SharedSlot().reset(); });
  }
  return *slot;
}

PostgresServer::PostgresServer() = default;

PostgresServer::~PostgresServer() { Stop(); }

bool PostgresServer::RunAsServerUser(const QString& program, const QStringList& arguments,
                                     QString* error) const {
  return Run(ServerUserCommand(program, arguments), QProcessEnvironment::systemEnvironment(), {}, error);
}

bool PostgresServer::Start() {
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/velmor-pg-XXXXXX"));
  if (!dir.isValid()) {
    error_ = QStringLiteral("no temporary folder");
    return false;
  }
  // The QTemporaryDir object dies when Start returns, but the server keeps using the folder. Its
  // removal is left to the failure paths below or to the watchdog.
  dir.setAutoRemove(false);
  dir_ = dir.path();
  if (AsRoot()) {
    const passwd* user = getpwnam(kSuperuser.toUtf8().constData());
    // Run as "postgres", initdb has to be able to create data/ inside a folder that root made.
    if (!user || chown(QFile::encodeName(dir_).constData(), user->pw_uid, user->pw_gid) != 0) {
      error_ = QStringLiteral("no user \"postgres\" to run the server as (package postgresql)");
      QDir(dir_).removeRecursively();
      return false;
    }
  }
  const QString data = dir_ + QStringLiteral("/data");
  // "trust" on the local socket lets SuperuserSql connect without a password through the socket in
  // dir_. Host connections need a SCRAM password, so Psql has to send the station role's password.
  if (!RunAsServerUser(QStringLiteral("initdb"),
                       {QStringLiteral("--no-sync"), QStringLiteral("-D"), data, QStringLiteral("-E"),
                        QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
                        QStringLiteral("--lc-collate=C"), QStringLiteral("-U"), kSuperuser,
                        QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256")},
                       &error_)) {
    // No watchdog exists yet, so the folder is removed here.
    QDir(dir_).removeRecursively();
    return false;
  }
  // The watchdog first, so that no server outlives the program once it runs. Its own session
  // keeps it out of a kill of the test's process group.
  watchdog_ = new Watchdog;
  watchdog_->process.setChildProcessModifier([] { setsid(); });
  watchdog_->process.setStandardOutputFile(QProcess::nullDevice());
  watchdog_->process.setStandardErrorFile(QProcess::nullDevice());
  // The script receives $0 = "watchdog", $1 = dir_ and then the pg_ctl stop command. "read _"
  // blocks until its standard input closes, either through Stop or because the test process is
  // gone. It then runs the stop command and removes the folder.
  watchdog_->process.start(
      QStringLiteral("/bin/sh"),
      QStringList{QStringLiteral("-c"),
                  QStringLiteral("dir=$1; shift; read _; \"$@\"; rm -rf \"$dir\""), QStringLiteral("watchdog"), dir_} +
          ServerUserCommand(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data, QStringLiteral("-m"),
                                                       QStringLiteral("fast"), QStringLiteral("-w"),
                                                       QStringLiteral("stop")}));
  if (!watchdog_->process.waitForStarted(10000)) {
    error_ = QStringLiteral("cannot start the server's watchdog");
    delete watchdog_;
    watchdog_ = nullptr;
    QDir(dir_).removeRecursively();
    return false;
  }
  // A port just found free may be taken again before the server binds it: a few tries.
  for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) {
    const int port = UnusedPort();
    // -k places the server's socket in dir_, where SuperuserSql looks for it. The server listens
    // only on loopback, and durability is switched off for speed.
    const QString options =
        QStringLiteral("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                       "-c synchronous_commit=off -c full_page_writes=off")
            .arg(port)
            .arg(dir_);
    if (RunAsServerUser(QStringLiteral("pg_ctl"),
                        {QStringLiteral("-D"), data, QStringLiteral("-l"), dir_ + QStringLiteral("/server.log"),
                         QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("30"), QStringLiteral("-o"),
                         options, QStringLiteral("start")},
                        &error_))
      port_ = port;
  }
  // The watchdog stays running in this case, so the destructor's Stop still removes the folder.
  if (port_ == 0) return false;
  if (!SuperuserSql(QStringLiteral("CREATE ROLE \"%1\" LOGIN CREATEDB PASSWORD '%2'")
                        .arg(QLatin1String(kStationDbUser), QLatin1String(kStationDbPassword)),
                    &error_)) {
    // The server process keeps running, but it now counts as not running. It is stopped later by
    // the watchdog.
    port_ = 0;
    return false;
  }
  // Clears any output left behind by an earlier failed port attempt.
  error_.clear();
  return true;
}

bool PostgresServer::Restart(const QString& mode, QString* error) {
  if (port_ == 0) {
    if (error) *error = error_;
    return false;
  }
  // pg_ctl starts the server again with the options it was started with.
  return RunAsServerUser(QStringLiteral("pg_ctl"),
                         {QStringLiteral("-D"), dir_ + QStringLiteral("/data"), QStringLiteral("-l"),
                          dir_ + QStringLiteral("/server.log"), QStringLiteral("-m"), mode, QStringLiteral("-w"),
                          QStringLiteral("-t"), QStringLiteral("30"), QStringLiteral("restart")},
                         error);
}

void PostgresServer::Stop() {
  if (!watchdog_) return;
  // Closing the pipe ends the watchdog's "read". The watchdog then stops the server and deletes
  // the folder, and is killed if that takes more than 30 s.
  watchdog_->process.closeWriteChannel();
  if (!watchdog_->process.waitForFinished(30000)) watchdog_->process.kill();
  delete watchdog_;
  watchdog_ = nullptr;
  port_ = 0;
}

bool PostgresServer::SuperuserSql(const QString& sql, QString* error) const {
  // This connects through the socket folder as the superuser, relying on the trust rule. -X skips
  // any psqlrc, and ON_ERROR_STOP makes an SQL error give a non-zero exit that Run reports.
  return Run({kBin + QStringLiteral("psql"), QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"),
              dir_, QStringLiteral("-p"), QString::number(port_), QStringLiteral("-U"), kSuperuser,
              QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-v"),
              QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), sql},
             QProcessEnvironment::systemEnvironment(), {}, error);
}

void PostgresServer::RestoreStationPassword() const {
  // Any failure is ignored, because no error pointer is passed.
  if (port_ != 0)
    SuperuserSql(QStringLiteral("ALTER ROLE \"%1\" PASSWORD '%2'")
                     .arg(QLatin1String(kStationDbUser), QLatin1String(kStationDbPassword)),
                 nullptr);
}

bool PostgresServer::Psql(const QString& database, const QStringList& arguments, const QByteArray& input,
                          QString* error) const {
  if (port_ == 0) {
    if (error) *error = error_;
    return false;
  }
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Host connections use SCRAM, so the station role's password goes in through PGPASSWORD rather
  // than a prompt.
  environment.insert(QStringLiteral("PGPASSWORD"), QLatin1String(kStationDbPassword));
  environment.insert(QStringLiteral("PGCLIENTENCODING"), QStringLiteral("UTF8"));
  return Run(QStringList{kBin + QStringLiteral("psql"), QStringLiteral("-X"), QStringLiteral("-q"),
                         QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                         QString::number(port_), QStringLiteral("-U"), QLatin1String(kStationDbUser),
                         QStringLiteral("-d"), database, QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1")} +
                 arguments,
             environment, input, error);
}

QString PostgresServer::CreateDatabase(QString* error) {
  // The counter lives in the shared server, so folders in one process get distinct names: the
  // first call gives the suffix _1, the next _2. The counter also advances on failure, so a name
  // is never reused.
  const QString name = QStringLiteral("velmor_%1").arg(++databases_);
  if (!Psql(QStringLiteral("postgres"), {QStringLiteral("-c"), QStringLiteral("CREATE DATABASE %1").arg(name)},
            {}, error))
    return {};
  return name;
}

void PostgresServer::DropDatabase(const QString& name) {
  // FORCE ends the sessions still connected, and IF EXISTS makes a second drop harmless. Errors
  // are not reported.
  Psql(QStringLiteral("postgres"), {QStringLiteral("-c"), QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name)},
       {}, nullptr);
}

}  // namespace testsupport
