// velmor-setup FOLDER [--demo] [--members N] [--server HOST [--port N] [--database NAME]
//                                               [--db-password-file FILE]]
//              [--smtp HOST] [--mail-id ACCOUNT] [--mail-password TEXT]
//              [--ftp-server HOST] [--ftp-user NAME] [--ftp-password TEXT] [--ftp-path PATH]
//              [--own-smtp HOST --own-id ACCOUNT --own-password TEXT [--own-auth METHOD]
//               [--own-pop3 HOST]] [--mail-port N] [--sender ADDRESS]
// Fills FOLDER as a program folder the station starts from (settings, templates, pictures,
// sounds, the log, photo and FTP record folders), creates the station database FOLDER/Velmor.db
// through the SQLite ODBC driver (or, with --server, the tables and first rows in a database on
// a PostgreSQL server) and registers the user data source "Pardix" for it when none exists. --demo
// adds the demo's members and greetings and names the installation. A re-run completes what is
// missing or empty, a database file without the station's tables included. --use-dsn points an existing
// data source "Pardix" at this database. The mail and FTP options write the installation's own
// account (the service account row), in a new database or over the one an existing database has;
// --own-smtp sends the mails through the installation's own server instead, and on a folder that
// does so already each --own- option alone changes its value (mail_route.h).
// --admin-password and --user-password give a new database its login passwords and set them again
// in an existing one (the way back in when a password is forgotten).
// Each password option NAME also has NAME-file, which reads the password from a file or the
// standard input instead of the command line (secret_options.h). With --server the database role's
// password is the site's own: the one given (--db-password-file), else the one stored for the data
// source or in ~/.pgpass, else, where the role still has the built-in one, one made here; a
// password given or made is kept in the PostgreSQL client's password file (db_login.h).
// Every failure is said on the standard error output and ends the tool with a non-zero code.
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

#include "common/mdlDB.h"
#include "common/mdlIni.h"
#include "db/db.h"
#include "db_login.h"
#include "demo_folder.h"
#include "files/files.h"
#include "mail_route.h"
#include "secret_options.h"
#include "ui/process_setup.h"

namespace {

int Fail(const QString& text, int code = 1) {
  std::fprintf(stderr, "velmor-setup: %s\n", text.toLocal8Bit().constData());
  return code;
}

// The service account options and the row fields they set.
struct AccountOption {
  const char* name;
  const char* description;
  QString ServiceAccount::*field;
};
const AccountOption kAccountOptions[] = {
    {"smtp", "the SMTP server the station's mails go through (host; the port is MAIL/port of the "
             "settings)", &ServiceAccount::smtp},
    {"mail-id", "the account at that SMTP server (also the sender's login)", &ServiceAccount::mailId},
    {"mail-password", "the password of that account", &ServiceAccount::mailPsw},
    {"ftp-server", "the FTP server that takes a record of each event (empty: none)",
     &ServiceAccount::ftpServer},
    {"ftp-user", "the FTP account", &ServiceAccount::ftpUser},
    {"ftp-password", "the FTP account's password", &ServiceAccount::ftpPsw},
    {"ftp-path", "the folder on the FTP server for the records", &ServiceAccount::ftpPath},
};

// The service account row the database has now (the defaults when it has none).
ServiceAccount CurrentAccount(db::Connection& connection) {
  ServiceAccount account;
  db::Recordset rs;
  if (rs.Open(connection, QStringLiteral("SELECT * FROM tblServer WHERE \"User\" = ?"),
              {QLatin1String(kServerUserKey)}) &&
      rs.RecordCount() > 0) {
    rs.MoveFirst();
    account.smtp = rs.Text(QStringLiteral("smtp"));
    account.mailId = rs.Text(QStringLiteral("MailID"));
    account.mailPsw = rs.Text(QStringLiteral("MailPsw"));
    account.ftpServer = rs.Text(QStringLiteral("ftpServer"));
    account.ftpUser = rs.Text(QStringLiteral("ftpUser"));
    account.ftpPsw = rs.Text(QStringLiteral("ftpPsw"));
    account.ftpPath = rs.Text(QStringLiteral("ftpPath"));
  }
  return account;
}

// The passwords an existing database keeps for the administrator (`admin`) and for the station
// user (`user`), one for each row of that kind; `exists` false, and nothing read, for a database
// that is still to be made.
bool StoredLoginPasswords(const DatabaseTarget& target, bool* exists, QStringList* admin,
                          QStringList* user, QString* error) {
  *exists = target.OnServer() || QFileInfo::exists(target.file);
  if (!*exists) return true;
  db::Connection connection;
  if (!OpenTarget(target, connection, error)) return false;
  // A database without the password table is still to be given one (completed).
  StationTablesFound found;
  if (!FindStationTables(connection, &found, error)) return false;
  if (!(*exists = !found.missing.contains(QStringLiteral("tblPassword")) &&
                  !found.misshapen.contains(QStringLiteral("tblPassword"))))
    return true;
  db::Recordset rs;
  if (!rs.Open(connection, QStringLiteral("SELECT * FROM tblPassword"))) {
    if (error) *error = rs.LastError();
    return false;
  }
  for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
    (db::IsTrue(rs.Value(QStringLiteral("admin"))) ? admin : user)->append(rs.Text(QStringLiteral("Password")));
  return true;
}

// A forgotten login password set again in an existing database (the administrator's when
// `admin` is not null, the station user's when `user` is not null): every row of that kind gets
// it, and a database without such a row gets one.
bool SetLoginPasswords(db::Connection& connection, const QString& admin, const QString& user,
                       QString* error) {
  if (!connection.Begin(error)) return false;
  for (const bool adminRow : {true, false}) {
    const QString& password = adminRow ? admin : user;
    if (password.isNull()) continue;
    int rows = 0;
    if (!WriteLoginPassword(connection, adminRow, password, &rows, error) ||
        (rows == 0 &&
         !db::Execute(connection, QStringLiteral("INSERT INTO tblPassword (admin, Password) VALUES (?, ?)"),
                      {db::Bool(adminRow), password}, nullptr, error))) {
      connection.Rollback();
      return false;
    }
  }
  return connection.Commit(error) == db::CommitResult::Stored;
}

// The password the role opens the server's database with: the one given (--db-password-file),
// else the one the data source entry keeps for this database, else none (the PostgreSQL client's
// password file holds it, or the server asks for none), else the built-in one (`builtIn`), which
// the role is then to lose for one of its own.
bool FindRolePassword(const QCommandLineParser& parser, DatabaseTarget* target, bool* builtIn,
                      QString* error) {
  db::Connection connection;
  if (parser.isSet("db-password")) {
    target->password = parser.value("db-password");
    if (!target->password.isEmpty()) return OpenTarget(*target, connection, error);
    if (error) *error = QStringLiteral("--db-password-file: the password is empty");
    return false;
  }
  const QString dsn = QLatin1String(kStationDsn);
  const QString port = DataSourceValue(dsn, "Port");
  if (DataSourceValue(dsn, "Servername") == target->server &&
      (port.isEmpty() ? 5432 : port.toInt()) == target->port &&
      DataSourceValue(dsn, "Database") == target->database)
    target->password = PasswordFromEntry(DataSourceValue(dsn, "Password"));
  if (!target->password.isEmpty()) return true;
  QString refused;
  if (OpenTarget(*target, connection, &refused)) return true;
  target->password = QLatin1String(kStationDbPassword);
  QString builtInRefused;
  if (OpenTarget(*target, connection, &builtInRefused)) {
    *builtIn = true;
    return true;
  }
  if (error)
    *error = QStringLiteral("%1\nwith the built-in password: %2\n(give the role's password with "
                            "--db-password-file)").arg(refused.trimmed(), builtInRefused.trimmed());
  return false;
}

// Keeps the role's password where the station finds it: the one given, or, for a role that
// still opened with the built-in one (`make`), one of its own made here. The made one is kept
// before the role gets it: a set-up ended in between leaves a line the station does not get in
// with, and then falls back to the built-in password as before; never a role whose password is
// nowhere.
bool KeepOwnRolePassword(const DatabaseTarget& target, bool make, QString* error) {
  if (!make) return KeepRolePassword(target, target.password, error);
  db::Connection connection;
  const QString password = MakeRolePassword();
  if (!OpenTarget(target, connection, error) || !KeepRolePassword(target, password, error))
    return false;
  if (SetRolePassword(connection, password, error)) return true;
  KeepRolePassword(target, QString(), nullptr);
  return false;
}

// The first argument that is not read as given, named by its option, or the empty text. Qt
// drops a byte order mark (U+FEFF) at the start of an argument as it decodes it, while the same
// character elsewhere is refused, and bytes that are no UTF-8 would come out as other text.
QString ArgumentNotAsGiven(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const QByteArray raw(argv[i]);
    if (QString::fromLocal8Bit(raw).toLocal8Bit() == raw) continue;
    const QByteArray previous = i > 1 ? QByteArray(argv[i - 1]) : QByteArray();
    const QString name = raw.startsWith("--") ? QString::fromLocal8Bit(raw.left(raw.indexOf('=')))
                         : previous.startsWith("--") && !previous.contains('=')
                             ? QString::fromLocal8Bit(previous)
                             : QStringLiteral("argument %1").arg(i);
    return QStringLiteral("%1: the value begins with U+FEFF (a byte order mark) or holds bytes "
                          "that are no UTF-8 text, and would not be taken as given").arg(name);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Checked before the application takes its own options out of the arguments.
  if (const QString problem = ArgumentNotAsGiven(argc, argv); !problem.isEmpty())
    return Fail(problem, 2);
  // The driver manager reads these relative to the working folder, which the database work
  // changes (OpenTarget): they name the files of the folder the tool was started in.
  for (const char* name : {"ODBCINI", "ODBCSYSINI", "ODBCINSTINI"})
    if (const QByteArray value = qgetenv(name); !value.isEmpty() && !value.startsWith('/'))
      qputenv(name, QFile::encodeName(QFileInfo(QFile::decodeName(value)).absoluteFilePath()));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ui::PrepareRuntimeFolder();
  QGuiApplication app(argc, argv);
  db::EnsureUtf8Locale();
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addPositionalArgument("folder", "program folder");
  parser.addOption({"demo", "write a demo program folder with members and greetings"});
  parser.addOption({"members", "number of demo members", "count", "30"});
  parser.addOption({"admin-password", "administrator password (set again in an existing database)",
                    "text", "admin"});
  parser.addOption({"user-password", "station user password (set again in an existing database)",
                    "text", "9999"});
  parser.addOption({"use-dsn", "point an existing data source Pardix at this database"});
  parser.addOption({"server",
                    "keep the database on this PostgreSQL server (psqlODBC) instead of an SQLite "
                    "file in the folder (a host name or address); the database must exist and the "
                    "role Admin may create tables in it (its password: --db-password-file)",
                    "host"});
  parser.addOption({"port", "the PostgreSQL server's port", "port", "5432"});
  parser.addOption({"database", "the database on the PostgreSQL server (taken as given; no blanks "
                                "around it)", "name", "velmor"});
  for (const AccountOption& o : kAccountOptions)
    parser.addOption({QLatin1String(o.name), QLatin1String(o.description), QStringLiteral("text")});
  AddMailRouteOptions(parser);
  AddSecretFileOptions(parser);
  parser.process(app);
  if (QString problem; !ReadSecretFiles(parser, app.arguments(), &problem)) return Fail(problem, 2);
  if (parser.positionalArguments().size() != 1)
    return Fail(QStringLiteral("name one program folder (velmor-setup --help lists the options)"), 2);

  bool ok = false;
  const int members = parser.value("members").toInt(&ok);
  if (!ok || members < 0 || members > 999999)
    return Fail(QStringLiteral("--members needs a count from 0"), 2);
  const QString admin = parser.value("admin-password"), user = parser.value("user-password");
  const bool adminGiven = parser.isSet("admin-password"), userGiven = parser.isSet("user-password");
  // An empty password would let an empty password box through the login.
  for (const char* option : {"admin-password", "user-password"})
    if (parser.value(option).isEmpty())
      return Fail(QStringLiteral("--%1 is empty: a login password needs at least one character")
                      .arg(QLatin1String(option)), 2);
  DatabaseTarget target;
  const QString folder = QDir(parser.positionalArguments().first()).absolutePath();
  target.file = folder + QStringLiteral("/Velmor.db");
  if (parser.isSet("server")) {
    target.server = parser.value("server");
    target.port = parser.value("port").toInt(&ok);
    target.database = parser.value("database");
    if (!ok || target.port <= 0 || target.port > 65535 || target.database.isEmpty())
      return Fail(QStringLiteral("--port needs a port number and --database a name"), 2);
    if (const QString problem = TargetProblem(target.server, target.database); !problem.isEmpty())
      return Fail(problem, 2);
  } else if (parser.isSet("db-password")) {
    return Fail(QStringLiteral("--db-password-file belongs to --server (an SQLite database has no "
                               "password)"), 2);
  }
  // Refused before anything is written.
  if (const QString problem = FolderProblem(folder, target); !problem.isEmpty()) return Fail(problem);

  QString error;
  bool builtInPassword = false;
  if (target.OnServer() && !FindRolePassword(parser, &target, &builtInPassword, &error))
    return Fail(QStringLiteral("database %1: %2").arg(target.Describe(), error));
  // The two logins keep two different passwords, or the login could not tell them apart: a
  // password given is compared with the other one given, else with the ones the other login has
  // (a new database's: its default).
  {
    bool exists = false;
    QStringList storedAdmin, storedUser;
    if ((adminGiven || userGiven) &&
        !StoredLoginPasswords(target, &exists, &storedAdmin, &storedUser, &error))
      return Fail(QStringLiteral("database %1: %2").arg(target.Describe(), error));
    // The passwords this run writes: those given, and a new database's defaults.
    const bool adminWritten = adminGiven || !exists, userWritten = userGiven || !exists;
    const QStringList adminAfter = adminWritten ? QStringList{admin} : storedAdmin;
    const QStringList userAfter = userWritten ? QStringList{user} : storedUser;
    if ((adminWritten && userAfter.contains(admin)) || (userWritten && adminAfter.contains(user)))
      return Fail(QStringLiteral("the administrator's and the station user's passwords must be two "
                                 "different texts (the other login has that password)"), 2);
  }

  // The mail options are checked against the settings file as it is, before anything is
  // written; the keys written are derived again from the file as it is under its lock.
  const QString iniPath = folder + QStringLiteral("/Velmor.ini");
  auto routeKeys = [&parser](const profile::ProfileSnapshot& file, QList<IniKey>* keys, QString* why) {
    return MailRouteKeys(parser, parser.isSet("smtp"), file, keys, why);
  };
  if (!routeKeys(profile::ProfileSnapshot(iniPath), nullptr, &error)) return Fail(error, 2);

  if (!QDir().mkpath(folder)) return Fail(QStringLiteral("cannot create the folder %1").arg(folder));
  if (!WriteProgramFiles(folder, &error)) return Fail(error);
  // A missing or empty settings file gets every key with the keys given, in one replacement.
  if (!WriteSettingsKeys(iniPath, routeKeys, TextFileBytes(SettingsFileText(parser.isSet("demo"))),
                         &error))
    return Fail(error);

  const QString file = target.Describe();
  DatabaseMade made = DatabaseMade::Kept;
  QStringList created;
  DatabaseFiller demoRows;
  if (parser.isSet("demo"))
    demoRows = [members](db::Connection& connection, QString* why) {
      return WriteDemoRows(connection, members, why);
    };
  if (!CreateStationDatabase(target, admin, user, demoRows, &made, &created, &error))
    return Fail(QStringLiteral("database %1: %2").arg(file, error));
  bool accountGiven = false;
  for (const AccountOption& o : kAccountOptions) accountGiven = accountGiven || parser.isSet(o.name);
  if (accountGiven) {
    db::Connection connection;
    if (!OpenTarget(target, connection, &error))
      return Fail(QStringLiteral("database %1: %2").arg(file, error));
    ServiceAccount account = CurrentAccount(connection);
    for (const AccountOption& o : kAccountOptions)
      if (parser.isSet(o.name)) account.*o.field = parser.value(o.name);
    if (!WriteServiceAccount(connection, account, &error))
      return Fail(QStringLiteral("mail account: %1").arg(error));
  }
  // On an existing database the password options set those passwords again: the way back in
  // when one is forgotten.
  const QString newAdmin = adminGiven ? admin : QString();
  const QString newUser = userGiven ? user : QString();
  const bool passwordsSet = !created.contains(QStringLiteral("tblPassword")) &&
                            (!newAdmin.isNull() || !newUser.isNull());
  if (passwordsSet) {
    db::Connection connection;
    if (!OpenTarget(target, connection, &error) ||
        !SetLoginPasswords(connection, newAdmin, newUser, &error))
      return Fail(QStringLiteral("login passwords: %1").arg(error));
  }
  QString existing;
  // A role that still opens with the built-in password gets one of its own.
  const bool keepPassword = builtInPassword || parser.isSet("db-password");
  if (keepPassword && !KeepOwnRolePassword(target, builtInPassword, &error))
    return Fail(QStringLiteral("database password: %1").arg(error));
  const DsnResult dsn = RegisterDsn(QStringLiteral("Pardix"), target, parser.isSet("use-dsn"),
                                    &existing, &error);
  if (dsn == DsnResult::Failed) return Fail(error);
  // The three files with secrets are their owner's alone, also where an older set-up or a copy
  // left them readable by all.
  const QString where = UserDataSourceFile();
  for (const QString& secret : {iniPath, target.file, where})
    if (QFileInfo::exists(secret) && !files::MakePrivate(secret))
      return Fail(QStringLiteral("cannot make %1 its owner's alone").arg(secret));
  if (!MakeMemberDataPrivate(folder))
    return Fail(QStringLiteral("cannot make the log, photo and FTP record files their owner's alone"));
  const QString how = made == DatabaseMade::Created ? QStringLiteral("created")
                     : made == DatabaseMade::Kept  ? QStringLiteral("kept")
                     : created.size() == StationTableNames().size()
                         ? QStringLiteral("completed: the file had no station tables")
                         : QStringLiteral("completed: it lacked %1").arg(created.join(QStringLiteral(", ")));
  std::printf("database %s (%s)\n", qPrintable(file), qPrintable(how));
  if (accountGiven) std::printf("mail account written\n");
  if (passwordsSet && !newAdmin.isNull()) std::printf("administrator password set\n");
  if (passwordsSet && !newUser.isNull()) std::printf("station user password set\n");
  if (parser.isSet("own-smtp"))
    std::printf("mails go through %s (own server)\n", qPrintable(parser.value("own-smtp")));
  if (keepPassword)
    std::printf("database password %s in %s\n",
                builtInPassword ? "made for the role (it had the built-in one) and kept" : "kept",
                qPrintable(PasswordFile()));
  switch (dsn) {
    case DsnResult::Added:
      std::printf("data source Pardix registered for it in %s\n", qPrintable(where));
      break;
    case DsnResult::Replaced:
      std::printf("data source Pardix now points at it (it pointed at %s)\n", qPrintable(existing));
      break;
    default:
      if (!existing.isEmpty() && existing != file)
        std::printf("warning: data source Pardix is kept and points at %s, not at this folder's "
                    "database (--use-dsn points it here)\n", qPrintable(existing));
      else
        std::printf("data source Pardix already registered for it\n");
      break;
  }
  return 0;
}
