#pragma once
#include <QString>
#include <QStringList>

#include <functional>

#include "db/db.h"

// The settings file of a new program folder: every key of the settings file's key table, at its
// default, or where the table has none at the value a new station starts with; `demo` names the
// installation and sets its greeting prompt and sender address.
QString SettingsFileText(bool demo);

// The bytes of a text file of the program folder: CP932, every line ended by CR LF.
QByteArray TextFileBytes(const QString& text);

// Writes the four mail templates, the pictures and the sounds of a program folder, and its log,
// photo and FTP record folders (the settings file is written under its lock, WriteSettingsKeys).
// Each file is written whole or not at all; existing files are kept, except empty ones.
bool WriteProgramFiles(const QString& folder, QString* error);

// Adds `count` members with Japanese names and kana, and the entry and exit greetings.
bool WriteDemoRows(db::Connection& connection, int count, QString* error);

// Where the station database lies: an SQLite file, or a database on a PostgreSQL server (reached
// through psqlODBC, driver "PostgreSQL Unicode", as the station's user).
struct DatabaseTarget {
  QString file;      // SQLite: the database file
  QString server;    // PostgreSQL: the server's host (empty: SQLite), port and database
  int port = 5432;
  QString database;
  QString password;  // PostgreSQL: the role's password; empty: none given (~/.pgpass may hold it)

  bool OnServer() const { return !server.isEmpty(); }
  // The ODBC connection string that reaches it without a data source; an SQLite file is named
  // by its name alone, in its folder (OpenTarget). On the server, the
  // database name is carried whole, whatever it holds, and every wait on a server or network
  // that does not answer is bounded as the station's: the connection within 3 s, a connection
  // whose peer is gone within about 3 s.
  QString ConnectString() const;
  // The file, or "host:port/database".
  QString Describe() const;
};

// The longest path of an SQLite database file, in bytes, that the station's data source can
// name: the SQLite library opens no file whose path, links resolved, leaves it fewer than 8 of
// its 512 bytes for the names of the file's journals (the driver itself reads 511 bytes of the
// entry).
inline constexpr int kMaxDatabasePathBytes = 504;

// Why the set-up cannot serve a program folder at `folder` whose database is the target: a line
// break in its name (it would break the data source entry), or, on SQLite, a database path
// longer than kMaxDatabasePathBytes. The empty text when it can.
QString FolderProblem(const QString& folder, const DatabaseTarget& target);

// Why `server` or `database` cannot be carried to the driver and the data source entry as given
// (naming the option), or the empty text.
QString TargetProblem(const QString& server, const QString& database);

// Opens `connection` on the target (the station's user, and the target's password when it has
// one). For an SQLite file the process works in the file's folder from then on: the driver is
// given the file by its name alone, whatever the length or the letters of the folder's path, and
// a connection opened again after a failure finds it there too.
bool OpenTarget(const DatabaseTarget& target, db::Connection& connection, QString* error);

// What a database holds of the station's tables: those it lacks, and those it has with other
// columns than the station's (by name, in their order).
struct StationTablesFound {
  QStringList missing;
  QStringList misshapen;
  bool All() const { return missing.isEmpty() && misshapen.isEmpty(); }
};
bool FindStationTables(db::Connection& connection, StationTablesFound* found, QString* error);

// Rows a new database gets beyond its first ones (the demo's); false with `error` on failure.
using DatabaseFiller = std::function<bool(db::Connection&, QString*)>;

// What CreateStationDatabase did: made a new database (a new file, or the tables in a server
// database), completed an existing one that lacked some or all of the station's tables, or kept
// a database that has them.
enum class DatabaseMade { Created, Completed, Kept };

// Creates (or finds) the station database: an SQLite file is created through the ODBC driver; a
// server database must exist. The tables a database lacks are made, with the first rows of the
// password and service account tables when it lacks those, and with what `fill` writes when it
// had none of them, all or none of it (a new file that could not get them is removed; an
// existing one stays as it was); `created` gets the tables made. A database holding one of the
// tables with other columns is refused, with their names. Before it returns true it checks that
// the database it reached holds every table, and on SQLite that it is the target's file itself.
bool CreateStationDatabase(const DatabaseTarget& target, const QString& adminPassword,
                           const QString& userPassword, const DatabaseFiller& fill,
                           DatabaseMade* made, QStringList* created, QString* error);

enum class DsnResult { Added, Kept, Replaced, Failed };

// The file the ODBC driver manager reads the user data sources from (ODBCINI, else .odbc.ini in
// the home folder of the user's account); empty when it names none.
QString UserDataSourceFile();

// Registers the user data source `dsn` for the target in that file. A data source of that name is kept as it is, unless `replace` is set: then its
// driver and database become the target's. `existing` gets the database an existing entry named
// (as Describe() gives it).
DsnResult RegisterDsn(const QString& dsn, const DatabaseTarget& target, bool replace,
                      QString* existing, QString* error);
