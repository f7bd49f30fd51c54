// The station database behind a real ODBC data source, on the SQLite ODBC driver and on psqlODBC
// with the test program's PostgreSQL server.
#include <gtest/gtest.h>

#include <QFile>

#include "db/db.h"
#include "common/StationRecords.h"
#include "common/globals.h"
#include "common/mdlDB.h"
#include "common/mdlIni.h"
#include "support/support_program.h"

namespace {

using testsupport::Driver;
using testsupport::ProgramFolder;

// Each test in this suite runs once for each Driver supplied where the suite is instantiated at
// the end of the file. The constructor hands that driver to the folder before any test body calls
// CreateDatabase.
class StationDatabase : public ::testing::TestWithParam<Driver> {
 protected:
  StationDatabase() { folder.SetDriver(GetParam()); }
  ProgramFolder folder;
};

// Takes the list by value and returns a lowercased copy, so the caller's list is unchanged. For
// example, {"ID", "UserName"} becomes {"id", "username"}.
QStringList Lower(QStringList names) {
  for (QString& name : names) name = name.toLower();
  return names;
}

TEST_P(StationDatabase, TablesHaveTheirColumnsInOrder) {
  folder.CreateDatabase();
  // Pairs each table with its columns in their defined order. The whole list is compared, so a
  // missing, extra or reordered column fails the test.
  const std::pair<const char*, QStringList> tables[] = {
      {"tblData", {"ID", "UserName", "UserAdd", "NameKana", "MailName", "MailAddr", "Date",
                   "Update", "LastIn", "LastOut"}},
      {"tblHist", {"SEQ", "ID", "IOName", "inDate", "inTime", "imgFile"}},
      {"tblMessage", {"Message", "InYes"}},
      {"tblPassword", {"admin", "Password"}},
      {"tblServer", {"User", "smtp", "MailID", "MailPsw", "ftpUser", "ftpPsw", "ftpPath",
                     "ftpServer"}}};
  for (const auto& [table, columns] : tables) {
    db::Recordset rs;
    // SELECT * yields the columns in the table's own order, which is the order checked below. The
    // table name is added to any failure message.
    ASSERT_TRUE(rs.Open(gcnDB(), QStringLiteral("SELECT * FROM %1").arg(table))) << table;
    // Fields are found by name without regard to case (a server folds unquoted names).
    EXPECT_EQ(Lower(rs.FieldNames()), Lower(columns)) << table;
  }
}

TEST_P(StationDatabase, QuotesAndJapaneseAreStoredAndFound) {
  folder.CreateDatabase();
  // The names cover an apostrophe, kanji, a character outside the basic plane, halfwidth kana, and
  // a text that would end the statement if it were spliced into SQL.
  const QString names[] = {QStringLiteral("O'Brien"), QStringLiteral("山田太郎"),
                           QStringLiteral("𠮷野 髙 ① ｶﾅ ～"), QStringLiteral("'; DROP TABLE tblData; --")};
  // Members get IDs 1 to 4 in the order of the names. The counter is reset below so that each
  // lookup expects the ID its name was stored under.
  int id = 1;
  for (const QString& name : names) folder.AddMember(QString::number(id++), name, "さま");
  id = 1;
  for (const QString& name : names) {
    db::Recordset rs;
    // The name is bound as a parameter, not pasted into the statement, so quotes and semicolons
    // stay data.
    ASSERT_TRUE(rs.Open(gcnDB(), "select * from tblData where UserName = ?", {name}));
    ASSERT_EQ(rs.RecordCount(), 1) << qPrintable(name);
    EXPECT_EQ(rs.Text("ID"), QString::number(id++));
    // A lowercase field name still finds the UserName column.
    EXPECT_EQ(rs.Text("username"), name);
  }
}

TEST_P(StationDatabase, LongTextsNullsAndNumbersReadBackWhole) {
  folder.CreateDatabase();
  // A full column (255 characters), read back six times over in one value: longer than one
  // piece of the driver's fetch, with two-byte characters across the seams.
  QString message;
  // Appends numbered greetings until there are at least 255 characters, then cuts the text to
  // exactly 255.
  for (int i = 0; message.size() < 255; ++i) message += QStringLiteral("おはよう%1！").arg(i);
  message.truncate(255);
  ASSERT_TRUE(db::Execute(gcnDB(), "INSERT INTO tblMessage (Message, InYes) VALUES (?, ?)",
                          {message, db::Bool(true)}));
  // An empty text with InYes left NULL gives the row that tells an empty value from a NULL one.
  ASSERT_TRUE(db::Execute(gcnDB(), "INSERT INTO tblMessage (Message, InYes) VALUES (?, NULL)", {QString("")}));
  ASSERT_TRUE(db::Execute(gcnDB(), "INSERT INTO tblHist (ID, IOName, inDate, inTime, imgFile) "
                          "VALUES (?, ?, ?, ?, NULL)", {QString("1"), QString("入室"), 20261208, QString("09:05:00")}));
  db::Recordset rs;
  // NULLS FIRST fixes the order on both drivers: the NULL-InYes row comes first, then the true
  // row.
  ASSERT_TRUE(rs.Open(gcnDB(), "select * from tblMessage order by InYes NULLS FIRST"));
  ASSERT_EQ(rs.RecordCount(), 2);
  // A NULL column reads back as an invalid QVariant.
  EXPECT_FALSE(rs.Value("InYes").isValid());
  EXPECT_EQ(rs.Text("Message"), QString());
  EXPECT_TRUE(rs.Value("Message").isValid());  // empty, not NULL
  rs.MoveNext();
  EXPECT_EQ(rs.Text("Message"), message);
  // db::Bool(true) is stored as -1, which the InYes = -1 filters below and in the greetings test
  // rely on.
  EXPECT_EQ(rs.Value("InYes").toInt(), -1);
  // The server builds one value of 6 × 255 = 1530 characters, which must arrive whole as a single
  // field.
  ASSERT_TRUE(rs.Open(gcnDB(), "select Message || Message || Message || Message || Message || Message "
                               "AS Six from tblMessage where InYes = -1"));
  EXPECT_EQ(rs.Text("Six"), message.repeated(6));
  // The insert gave no SEQ, so reading 1 by column position shows that the first row's SEQ was
  // generated.
  ASSERT_TRUE(rs.Open(gcnDB(), "select SEQ, inDate, imgFile from tblHist"));
  EXPECT_EQ(rs.Value("inDate").toInt(), 20261208);
  EXPECT_EQ(rs.Value(0).toInt(), 1);
  EXPECT_FALSE(rs.Value("imgFile").isValid());
  // An unknown column makes Open return false and leaves a message in LastError.
  EXPECT_FALSE(rs.Open(gcnDB(), "select nothing from tblHist"));
  EXPECT_FALSE(rs.LastError().isEmpty());
}

TEST_P(StationDatabase, DateTimeTextsReadBackAsWritten) {
  folder.CreateDatabase();
  folder.AddMember("123456789", "A");
  // Update is quoted because it is an SQL keyword. The date and time texts must come back exactly
  // as written, with no reformatting by the driver.
  ASSERT_TRUE(db::Execute(gcnDB(), "UPDATE tblData SET LastIn = ?, \"Update\" = ? WHERE ID = ?",
                          {QString("2026/12/08 09:05:00"), QString("2026/12/08"), QString("123456789")}));
  db::Recordset rs;
  ASSERT_TRUE(rs.Open(gcnDB(), "select * from tblData where ID = ?", {QString("123456789")}));
  EXPECT_EQ(rs.Value("LastIn").toString(), QString("2026/12/08 09:05:00"));
  EXPECT_EQ(rs.Text("Update"), QString("2026/12/08"));
  // LastOut was never written, so it reads as an empty text.
  EXPECT_EQ(rs.Text("LastOut"), QString());
}

TEST_P(StationDatabase, GreetingsAreSplitByTheYesNoConvention) {
  folder.CreateDatabase();
  const QString insert = "INSERT INTO tblMessage (Message, InYes) VALUES (?, ?)";
  ASSERT_TRUE(db::Execute(gcnDB(), insert, {QString("ようこそ"), db::Bool(true)}));
  ASSERT_TRUE(db::Execute(gcnDB(), insert, {QString("さようなら"), db::Bool(false)}));
  db::Recordset in, out;
  ASSERT_TRUE(in.Open(gcnDB(), "select * from tblMessage where InYes = -1"));
  // <> -1 picks out the row stored with db::Bool(false).
  ASSERT_TRUE(out.Open(gcnDB(), "select * from tblMessage where InYes <> -1"));
  ASSERT_EQ(in.RecordCount(), 1);
  ASSERT_EQ(out.RecordCount(), 1);
  EXPECT_EQ(in.Text("Message"), QString("ようこそ"));
  // IsTrue accepts the -1 that db::Bool(true) stored.
  EXPECT_TRUE(db::IsTrue(in.Value("InYes")));
  EXPECT_EQ(out.Text("Message"), QString("さようなら"));
}

TEST_P(StationDatabase, ServiceAccountRowAndTheFtpSwitch) {
  folder.CreateDatabase();
  QString error;
  // The switch is set to true first, so finding it false afterwards shows that LoadServiceAccount
  // turned it off.
  gblnFtp = true;
  ASSERT_TRUE(LoadServiceAccount(&error)) << qPrintable(error);
  EXPECT_EQ(gstrSmtpServer, QString("127.0.0.1"));
  EXPECT_EQ(gstrMailID, QString("station@localhost"));
  EXPECT_FALSE(gblnFtp);  // the row names no FTP server

  // With a server named but ftpUser NULL, loading still succeeds, the switch stays on, and the
  // user reads as empty.
  ASSERT_TRUE(db::Execute(gcnDB(), "UPDATE tblServer SET ftpServer = ?, ftpUser = NULL",
                          {QString("127.0.0.1")}));
  gblnFtp = true;
  ASSERT_TRUE(LoadServiceAccount(&error));
  EXPECT_TRUE(gblnFtp);
  EXPECT_EQ(gstrFtpUser, QString());

  // A NULL MailPsw makes loading fail, and so does a table with no row.
  ASSERT_TRUE(db::Execute(gcnDB(), "UPDATE tblServer SET MailPsw = NULL"));
  EXPECT_FALSE(LoadServiceAccount(&error));
  ASSERT_TRUE(db::Execute(gcnDB(), "DELETE FROM tblServer"));
  EXPECT_FALSE(LoadServiceAccount(&error));
}

TEST_P(StationDatabase, NameListAndMemberTableSortAlikeOnEveryDriver) {
  folder.CreateDatabase();
  // IDs compare as texts; readings by code point (ASCII, hiragana, katakana); equal readings by
  // ID; a member without a reading first.
  const char* const members[][2] = {{"9", "やまだ"}, {"10", "あおき"}, {"7", "あおき"},
                                    {"100000001", "ヤマダ"}, {"2", "abc"}, {"30", "いとう"}};
  for (const auto& [id, kana] : members) folder.AddMember(id, "名", "さま", QString::fromUtf8(kana));
  // Member 30 loses its reading, so it sorts first in byKana.
  ASSERT_TRUE(db::Execute(gcnDB(), "UPDATE tblData SET NameKana = NULL WHERE ID = ?", {QString("30")}));
  auto ids = [](const QString& sql) {
    db::Recordset rs;
    // EXPECT rather than ASSERT, because the lambda returns a value. On failure it still returns
    // what it read.
    EXPECT_TRUE(rs.Open(gcnDB(), sql)) << qPrintable(rs.LastError());
    QStringList out;
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) out << rs.Text("ID");
    return out;
  };
  // Member 30 has no reading, 2 is ASCII, 10 and 7 share あおき and order by ID as text ("10" < "7"),
  // then 9 is hiragana and 100000001 is katakana.
  const QStringList byKana{"30", "2", "10", "7", "9", "100000001"};
  EXPECT_EQ(ids(NameListSql(false)), byKana);
  // With true the list is ordered by ID as text: "10" < "100000001" < "2" < "30" < "7" < "9".
  EXPECT_EQ(ids(NameListSql(true)), (QStringList{"10", "100000001", "2", "30", "7", "9"}));
  // Rows rewritten between two pages (a scan's last time) keep their places.
  ASSERT_TRUE(db::Execute(gcnDB(), "UPDATE tblData SET LastIn = ? WHERE ID IN (?, ?)",
                          {QString("2026/12/08 09:05:00"), QString("10"), QString("2")}));
  EXPECT_EQ(ids(NameListSql(false)), byKana);
}

TEST(StationDatabaseFile, ADataSourceNamingNoFileFailsInsteadOfCreatingOne) {
  ProgramFolder folder;
  folder.CreateDatabase(false);
  // The data source points at a file inside a folder that does not exist, with NoCreat set.
  folder.WriteBytes("odbc/odbc.ini", "[Pardix]\nDriver = SQLite3\nDatabase = " +
                                         QFile::encodeName(folder.Path() + "gone/Velmor.db") +
                                         "\nNoCreat = 1\n");
  QString error;
  EXPECT_FALSE(OpenStationDatabase(&error));
  EXPECT_FALSE(error.isEmpty());
  // The failed open must not have left a file behind.
  EXPECT_FALSE(QFile::exists(folder.Path() + "gone/Velmor.db"));
}

// A server role with a password of the site's own: the station opens its database with the password
// stored for its data source (in its entry, or in the PostgreSQL client's password file), while
// the built-in one is refused. One entry a process: the driver manager reads the file once.
class StationDatabaseServer : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.SetDriver(Driver::PostgreSQL);
    // Port 0 means the shared server did not come up, so the test stops with its error.
    ASSERT_NE(server.Port(), 0) << qPrintable(server.Error());
  }
  // The database made with the built-in password, which the role then loses for its own.
  void MakeDatabase(const QByteArray& entryLines) {
    // The entry lines go into the data source's entry before the database is made. After that, the
    // role's password is changed to kOwn.
    folder.SetEntryLines(entryLines);
    folder.CreateDatabase(false);
    QString error;
    ASSERT_TRUE(server.SuperuserSql(kRole.arg(kOwn), &error)) << qPrintable(error);
  }
  void TearDown() override {
    // Clears the password file setting and restores the role's built-in password, so the next test
    // starts from the usual state.
    qunsetenv("PGPASSFILE");
    server.RestoreStationPassword();
  }
  // The role name fills %1 here, and the later arg(kOwn) fills %2.
  const QString kRole = QStringLiteral("ALTER ROLE \"%1\" PASSWORD '%2'").arg(kStationDbUser);
  // The '+' and '%' in this password test percent-decoding: '+' is encoded as %2B and '%' as %25,
  // which gives own%2Bpass%2520word in the entry.
  const QString kOwn = QStringLiteral("own+pass%20word");
  // A single server shared by every test in the process.
  testsupport::PostgresServer& server = testsupport::PostgresServer::Shared();
  ProgramFolder folder;
};

TEST_F(StationDatabaseServer, ThePasswordOfTheEntryOpensIt) {
  // As the driver reads it: percent-encoded.
  MakeDatabase("Password = own%2Bpass%2520word\n");
  QString error;
  ASSERT_TRUE(OpenStationDatabase(&error)) << qPrintable(error);
  EXPECT_TRUE(LoadServiceAccount(&error)) << qPrintable(error);
  EXPECT_TRUE(gstrDBPsw.isEmpty());
  // Opened again (after a lost connection) with the same credentials.
  gcnDB().Close();
  // Reopening after Close must use the same stored credentials again.
  ASSERT_TRUE(OpenStationDatabase(&error)) << qPrintable(error);
}

TEST_F(StationDatabaseServer, WithoutAStoredPasswordTheBuiltInOneIsRefusedAndThePasswordFileOpensIt) {
  MakeDatabase({});
  QString error;
  // With nothing stored, the built-in password is refused, because the role's password has been
  // changed.
  EXPECT_FALSE(OpenStationDatabase(&error));
  EXPECT_TRUE(error.contains("password")) << qPrintable(error);

  // A password file line has the form host:port:database:user:password, here for the Admin user
  // with kOwn.
  folder.WriteBytes("pgpass", "127.0.0.1:" + QByteArray::number(server.Port()) + ":" +
                                  folder.DatabaseName().toUtf8() + ":Admin:" + kOwn.toUtf8() + "\n");
  // The PostgreSQL client ignores a password file that group or others can read, so only the owner
  // gets access.
  QFile::setPermissions(folder.Path() + "pgpass", QFile::ReadOwner | QFile::WriteOwner);
  // Points the client at this file. TearDown unsets the variable again.
  qputenv("PGPASSFILE", QFile::encodeName(folder.Path() + "pgpass"));
  EXPECT_TRUE(OpenStationDatabase(&error)) << qPrintable(error);
  EXPECT_TRUE(LoadServiceAccount(&error)) << qPrintable(error);
}

// Instantiates the parameterized suite so that every TEST_P above runs once on each driver.
VELMOR_ON_BOTH_DRIVERS(StationDatabase);

}  // namespace
