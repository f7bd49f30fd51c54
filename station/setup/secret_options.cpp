/*
 * Lets each password option be read from a file, or from standard input with "-", instead of from
 * the command line. AddSecretFileOptions must run before the first parse so the "-file" options
 * are known. ReadSecretFiles then checks that each password comes from only one source. It reads
 * every file option in the order the arguments stand, replaces each with "--option=secret" in a
 * copy of the argument list, and parses that copy again. Several "-" options therefore take
 * successive lines of standard input.
 */
#include "secret_options.h"

#include <QCommandLineParser>
#include <QFile>

#include <cstdio>

#include <termios.h>
#include <unistd.h>

namespace {

// The password options that also take a file; the database role's password takes only a file.
const char* const kSecretOptions[] = {"own-password", "mail-password", "ftp-password",
                                      "admin-password", "user-password"};
// The role's password also has a hidden plain option, so that the rewritten "--db-password=secret"
// parses; a value given there directly is refused.
const char kRolePassword[] = "db-password";

// The longest line read as a password.
constexpr qsizetype kMaxLine = 4096;

// Always returns false, so callers can return its result; the text is stored only when `error` is
// non-null.
bool Refuse(QString* error, const QString& text) {
  if (error) *error = text;
  return false;
}

// One line of the standard input, read a byte at a time so that the next option gets the next
// line; on a terminal it is asked for without echo. False at the end of the input.
bool ReadInputLine(const QString& option, QByteArray* line) {
  const bool terminal = isatty(STDIN_FILENO);
  termios saved{};
  if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    // The prompt goes to standard error, so standard output is left free.
    std::fprintf(stderr, "velmor-setup: %s: ", qPrintable(option));
  }
  bool any = false;
  char c = 0;
  // Reading stops once the line holds 4097 bytes, which lets ReadSecret see that it is too long.
  // Bytes after the newline stay unread for the next option.
  while (line->size() <= kMaxLine && read(STDIN_FILENO, &c, 1) == 1) {
    any = true;
    // The newline is not kept. An empty line still counts as read, giving an empty password rather
    // than an end of input.
    if (c == '\n') break;
    line->append(c);
  }
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
  }
  return any;
}

// The password of `option` (without its dashes) from `file`, "-" for the standard input.
bool ReadSecret(const QString& option, const QString& file, QString* secret, QString* error) {
  const QString name = QStringLiteral("--%1-file").arg(option);
  QByteArray line;
  if (file == QLatin1String("-")) {
    if (!ReadInputLine(QStringLiteral("--") + option, &line))
      return Refuse(error, QStringLiteral("%1: the standard input ended before its line").arg(name));
  } else {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
      return Refuse(error, QStringLiteral("%1: cannot read %2: %3").arg(name, file, f.errorString()));
    // One byte past the limit is read, so an over-long first line is caught: a 5000-byte line
    // keeps 4097 bytes and is refused.
    line = f.read(kMaxLine + 1);
    line.truncate(line.indexOf('\n') < 0 ? line.size() : line.indexOf('\n'));
  }
  // A line ended by CR LF would otherwise keep its CR in the password.
  if (line.endsWith('\r')) line.chop(1);
  if (line.size() > kMaxLine)
    return Refuse(error, QStringLiteral("%1: the line is longer than %2 bytes").arg(name).arg(kMaxLine));
  *secret = QString::fromUtf8(line);
  // fromUtf8 replaces invalid bytes, so the re-encoded text differs from the line. A NUL encodes
  // back unchanged, so it is checked separately.
  if (line.contains('\0') || secret->toUtf8() != line)
    return Refuse(error, QStringLiteral("%1: the line holds bytes that are no UTF-8 text").arg(name));
  return true;
}

}  // namespace

void AddSecretFileOptions(QCommandLineParser& parser) {
  for (const char* option : kSecretOptions)
    parser.addOption({QLatin1String(option) + QStringLiteral("-file"),
                      QStringLiteral("--%1 read from the first line of this file, or with \"-\" "
                                     "from the next line of the standard input (in the order the "
                                     "options stand; asked for without echo on a terminal): no "
                                     "other account sees it, as it sees a command line")
                          .arg(QLatin1String(option)),
                      QStringLiteral("file")});
  parser.addOption({QLatin1String(kRolePassword) + QStringLiteral("-file"),
                    QStringLiteral("with --server: the password of the database role Admin, read "
                                   "as by the options above (never from the command line), and "
                                   "kept for the station in ~/.pgpass (PGPASSFILE), which only its "
                                   "owner may read. Without it the password stored for the data "
                                   "source or in ~/.pgpass is used, and a role that still has the "
                                   "built-in password gets one of its own"),
                    QStringLiteral("file")});
  QCommandLineOption role(QLatin1String(kRolePassword), QString(), QStringLiteral("text"));
  role.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(role);
}

bool ReadSecretFiles(QCommandLineParser& parser, const QStringList& arguments, QString* error) {
  QStringList names;
  for (const char* option : kSecretOptions) names << QLatin1String(option);
  names << QLatin1String(kRolePassword);
  // This is checked before the rewriting, which sets this option from the file.
  if (parser.isSet(QLatin1String(kRolePassword)))
    return Refuse(error, QStringLiteral("--db-password: give it with --db-password-file (a command "
                                        "line is readable by every account)"));
  bool any = false;
  for (const QString& name : names) {
    const QString file = name + QStringLiteral("-file");
    if (!parser.isSet(file)) continue;
    any = true;
    if (parser.isSet(name))
      return Refuse(error, QStringLiteral("--%1 and --%2 both give it: choose one").arg(name, file));
    if (parser.values(file).size() > 1)
      return Refuse(error, QStringLiteral("--%1 is given more than once").arg(file));
  }
  // With no file options the first parse stands as it was.
  if (!any) return true;

  QStringList rewritten;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    // Everything after "--" is passed on unchanged, even if it looks like a file option. Index 0
    // is the program's name.
    if (i > 0 && argument == QLatin1String("--")) {
      rewritten << arguments.mid(i);
      break;
    }
    QString option, file;
    for (const QString& name : names) {
      const QString flag = QStringLiteral("--%1-file").arg(name);
      if (i > 0 && argument == flag && i + 1 < arguments.size()) file = arguments[++i];
      else if (i > 0 && argument.startsWith(flag + QLatin1Char('='))) file = argument.mid(flag.size() + 1);
      else continue;
      option = name;
      break;
    }
    if (option.isEmpty()) {
      rewritten << argument;
      continue;
    }
    QString secret;
    if (!ReadSecret(option, file, &secret, error)) return false;
    // The "=" form keeps a secret that is empty or starts with "-" as the option's value: a line
    // "-x" becomes "--own-password=-x".
    rewritten << QStringLiteral("--%1=%2").arg(option, secret);
  }
  // Parsing the rewritten list replaces the results of the first parse.
  if (!parser.parse(rewritten)) return Refuse(error, parser.errorText());
  return true;
}
