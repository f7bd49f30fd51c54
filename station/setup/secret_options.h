#pragma once
// Passwords given to velmor-setup without the command line, which every account can read while
// the tool runs (/proc/PID/cmdline): each password option NAME has an option NAME-file that reads
// the password from the first line of a file, or with "-" from a line of the standard input (asked
// for without echo on a terminal). The database role's password has the file form alone.
#include <QString>
#include <QStringList>

class QCommandLineParser;

// Adds NAME-file for each password option, and the database role's password option.
void AddSecretFileOptions(QCommandLineParser& parser);

// After `parser` has processed `arguments`: reads every NAME-file given, in the order of the
// command line (options reading the standard input take one line each, in that order), and parses
// the arguments again with NAME set to what was read, so that the rest of the tool reads every
// password through NAME alone. False with `error` for a file that cannot be read, a password
// given both ways, or text that is no UTF-8.
bool ReadSecretFiles(QCommandLineParser& parser, const QStringList& arguments, QString* error);
