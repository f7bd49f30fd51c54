#pragma once
// The database role's password on a PostgreSQL server: made for the site, given to the role, and
// kept for the station's account in the PostgreSQL client's password file.
#include <QString>

#include "db/db.h"
#include "demo_folder.h"

// A new password for the role: 24 letters and digits from the system's random source.
QString MakeRolePassword();

// The password the Password value of a data source entry gives psqlODBC, which decodes "%XX"
// and "+" in it.
QString PasswordFromEntry(const QString& value);

// Gives the role `connection` is logged in as the password `password`. The server gets its
// SCRAM-SHA-256 verifier, never the password itself, so no statement log of the server holds it.
bool SetRolePassword(db::Connection& connection, const QString& password, QString* error);

// The PostgreSQL client's password file of this account, as libpq finds it: PGPASSFILE, else
// .pgpass in the home folder.
QString PasswordFile();

// Keeps `password` for the station's role on the target's server and database in that file, as
// its first line for them (libpq takes the first line that fits), in place of the line it had;
// an empty `password` only removes that line. The file is its owner's alone (libpq ignores one
// that others may read). False with `error` when it cannot be written.
bool KeepRolePassword(const DatabaseTarget& target, const QString& password, QString* error);
