// The settings window's fields: loading, the option switches, OK's checks and save, and the
// mail server window.
#include "admin_fixture.h"
#include "support/support_proxy.h"
#include <QFileDialog>
#include "common/mdlComDlg.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <functional>

#include "admin/TableModels.h"
#include "admin/frmServer.h"
#include "codepage/codepage.h"
#include "common/globals.h"
#include "common/mdlIni.h"
#include "db/db.h"
#include "platform/dialup/fake_dialup.h"
#include "support/support_postgres.h"
#include "ui/msgbox.h"

namespace admintest {
namespace {

// Fixture for every test below. Its helpers read back the log's entries and the database's
// passwords, give the last recorded message box, clear the log, and rerun the start-up settings
// load.
class FrmSetSettings : public AdminTest {
 protected:
  // Splits the log on CRLF, skipping empty lines, and keeps each line's third comma-separated
  // field (section 2). For example, "a,b,x,c" gives "x". Tests compare these fields with the
  // window's expected log lines.
  QStringList LogWhats() const {
    QStringList whats;
    const QString text = cp::FromAnsi(FileBytes(gstrLogDir + QStringLiteral("20260615.log")));
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
      whats << line.section(QLatin1Char(','), 2, 2);
    return whats;
  }
  // The start-up's settings load, over fresh program-wide values.
  void Reload() const {
    // The three paths survive ResetProgramValues and are put back before LoadSettings. This way
    // the reload reads the same settings file and logs into the same folder as the test.
    const QString app = gstrAppPath, ini = gstrIniFile, log = gstrLogDir;
    ResetProgramValues();
    gstrAppPath = app;
    gstrIniFile = ini;
    gstrLogDir = log;
    QString error;
    // An ASSERT inside a void helper only returns from Reload. The calling test goes on after the
    // recorded failure.
    ASSERT_TRUE(LoadSettings(&error)) << error.toStdString();
  }
  void ClearLog() const { QFile::remove(gstrLogDir + QStringLiteral("20260615.log")); }
  // Gives an empty string when no box has been recorded, so back() is never called on an empty
  // list.
  QString LastBox() const { return boxes_.Boxes().empty() ? QString() : boxes_.Boxes().back().text; }
  // (1, password) for the administrator rows, then (0, password) for the others.
  std::vector<std::pair<int, QString>> Passwords() const {
    // The rows come in the order this query gives. Tests compare the whole vector, so that order
    // is part of what they check.
    db::Recordset rs;
    EXPECT_TRUE(rs.Open(gcnDB(), "select * from tblPassword order by admin"));
    std::vector<std::pair<int, QString>> out;
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext())
      out.emplace_back(db::IsTrue(rs.Value("admin")) ? 1 : 0, rs.Text("Password"));
    return out;
  }
};

// Every program-wide value is set before Open, because the window's fields are loaded from them
// when it opens.
TEST_F(FrmSetSettings, LoadShowsEverySettingAndAppliesTheFeatureSwitches) {
  Prepare();
  testsupport::FakeDialup phoneBook;
  phoneBook.AddEntry("office", "user taro\n");
  phoneBook.AddEntry("home", "user hanako\n");
  // Only taro has a password in the secrets. Choosing an entry later shows this password in place
  // of the saved "pw".
  phoneBook.WriteSecrets("taro * 秘密1\n", "");
  gstrAppUser = "ベルモア教室";
  gintScreen = 2;
  gblnSound = true;
  gblnBarcode = true;
  gintBarConnect = 2;
  gintBarPort = 4;
  glngIntTime = 7;
  glngInOutTime = 8;
  glngInOutChg = 0;
  gblnLog = false;
  gblnCam = true;
  gblnSaveImg = false;
  gstrSendImg = "True";
  gblnSendMail = true;
  gstrMailAddr = "a@ex.jp";
  gintPort = 587;
  glngSendP = 1;
  gstrDialEntry = "office";
  gstrDialUser = "taro";
  gstrDialPsw = "pw";
  gblnFtp = true;
  // The FTP server is left empty while gblnFtp is true. The load is expected to force FTP off and
  // also clear the global (see the checks after the switches comment).
  gstrFtpServer.clear();
  gblnIsServer = false;
  gblnCamSupport = true;
  gblnChgLogo = false;
  gblnDialup = true;
  frmSet& f = Open();

  EXPECT_EQ(f.txtAppUser->text(), "ベルモア教室");
  EXPECT_TRUE(f.optScreenB->isChecked());
  EXPECT_TRUE(f.optBar232C->isChecked());
  EXPECT_TRUE(f.cmbPort->isEnabled());
  EXPECT_EQ(f.cmbPort->currentText(), "4");
  EXPECT_EQ(f.txtintTime->text(), "7");
  EXPECT_EQ(f.txtInOutChg->text(), "0");
  EXPECT_EQ(f.txtAdmin->text(), "admin");
  EXPECT_EQ(f.txtInMessage->text(), "カードをかざしてください");
  EXPECT_TRUE(f.optCamYes->isChecked());
  EXPECT_TRUE(f.optSaveImgNo->isChecked());
  EXPECT_FALSE(f.txtImgSave->isEnabled());
  EXPECT_TRUE(f.optSendMailYes->isChecked());
  EXPECT_EQ(f.txtMailAddr->text(), "a@ex.jp");
  EXPECT_EQ(f.txtPort->text(), "587");
  EXPECT_TRUE(f.optSendP[1]->isChecked());
  // The switches: the own server's button, the logo hidden, FTP forced off without a server.
  EXPECT_TRUE(f.cmdServer->isVisible());
  EXPECT_TRUE(f.txtLogoFile->isHidden());
  EXPECT_TRUE(f.optFtp[1]->isChecked());
  EXPECT_FALSE(f.fraFtp->isEnabled());
  // The load writes back to gblnFtp itself, not only to the option buttons.
  EXPECT_FALSE(gblnFtp);
  // The phone book: its entries, the saved entry and what is saved with another one.
  EXPECT_TRUE(f.optDial->isChecked());
  // "home" is item 0 although it was added second.
  ASSERT_EQ(f.entryCombo1->count(), 2);
  EXPECT_EQ(f.entryCombo1->itemText(0), "home");
  EXPECT_EQ(f.entryCombo1->currentText(), "office");
  EXPECT_EQ(f.user->text(), "taro");
  EXPECT_EQ(f.pass->text(), "pw");
  // Clicking the saved entry reads its user and password from the phone book and secrets. The user
  // stays taro and the password becomes 秘密1.
  f.entryCombo1->setCurrentIndex(1);
  f.entryCombo1_Click();
  EXPECT_EQ(f.user->text(), "taro");
  EXPECT_EQ(f.pass->text(), "秘密1");
  // An entry the phone book does not have fills both fields with the same placeholder text.
  f.entryCombo1->setEditText("gone");
  f.entryCombo1_Click();
  EXPECT_EQ(f.user->text(), "登録無し。");
  EXPECT_EQ(f.pass->text(), "登録無し。");
  // Nothing is logged because gblnLog was false before the load.
  EXPECT_TRUE(LogWhats().isEmpty());  // logging was off
  frmSet::Unload();
  // Delivers pending deferred deletions now, so the window closed by Unload is gone before the
  // next Open builds a new one.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The other way round: no camera support, no dial-up, the built-in mail service.
  gblnIsServer = true;
  gblnCamSupport = false;
  gblnDialup = false;
  gblnChgLogo = true;
  gstrDialEntry.clear();
  gstrFtpServer = "ftp.ex.jp";
  gblnFtp = true;
  gblnBarcode = false;
  // With the barcode off, gintNoBarScr 3 is shown as the optSetBarNoBoth choice.
  gintNoBarScr = 3;
  frmSet& g = Open();
  EXPECT_FALSE(g.cmdServer->isVisible());
  EXPECT_FALSE(g.fraCam->isEnabled());
  EXPECT_TRUE(g.txtLogoFile->isVisible());
  EXPECT_FALSE(g.optDial->isEnabled());
  EXPECT_TRUE(g.optFtp[0]->isChecked());
  EXPECT_TRUE(g.fraFtp->isEnabled());
  EXPECT_TRUE(g.optSetBarNoBoth->isChecked());
  EXPECT_FALSE(g.cmbPort->isEnabled());
}

TEST_F(FrmSetSettings, OptionSwitchesSetTheirFieldsAndLogTheirLines) {
  Prepare();
  // gblnDialup false leaves optDial disabled after the load.
  gblnDialup = false;
  frmSet& f = Open();
  // The load selected the options as clicks do: their lines are in the log.
  EXPECT_TRUE(LogWhats().contains("ログをとるクリック"));
  EXPECT_TRUE(LogWhats().contains("管理者パスワード変更"));
  // The load's own option lines were checked above. Clearing the log makes the list below exactly
  // the clicks' lines, in click order.
  ClearLog();

  f.optSendMailYes->click();
  EXPECT_TRUE(f.txtMailAddr->isEnabled());
  EXPECT_TRUE(f.cmdContents->isEnabled());
  EXPECT_FALSE(f.optDial->isEnabled());  // no dial-up on this installation
  f.optSendMailNo->click();
  EXPECT_FALSE(f.txtMailAddr->isEnabled());
  EXPECT_FALSE(f.txtPort->isEnabled());
  f.optCamYes->click();
  EXPECT_TRUE(f.txtScanInt->isEnabled());
  f.optSaveImgNo->click();
  EXPECT_FALSE(f.txtImgSave->isEnabled());
  // The camera is switched off and on while "don't save" is chosen. The folder field must stay
  // disabled.
  f.optCamNo->click();
  f.optCamYes->click();
  EXPECT_FALSE(f.txtImgSave->isEnabled());  // still not saving images
  f.optSaveImgYes->click();
  EXPECT_TRUE(f.txtImgSave->isEnabled());
  f.optSendImgYes->click();
  f.optLogNo->click();
  // Editing the user password logs a line with no click; it is the last expected entry.
  f.txtUser->setText("8888");
  EXPECT_EQ(LogWhats(), QStringList({"メールを送るクリック", "メールを送らないクリック", "カメラを利用するクリック",
                                     "画像を保存しないクリック", "カメラを利用しないクリック",
                                     "カメラを利用するクリック", "画像を保存するクリック",
                                     "画像を送信するクリック", "ログをとらないクリック", "利用者パスワード変更"}));

  // Dial-up and LAN.
  gblnDialup = true;
  gstrDialEntry = "office";
  f.optSendMailYes->click();
  // Setting gblnDialup after the load does not enable optDial, so the test enables it by hand
  // before clicking it.
  f.optDial->setEnabled(true);
  f.optDial->click();
  EXPECT_TRUE(f.entryCombo1->isEnabled());
  EXPECT_FALSE(f.optLan->isChecked());
  f.optLan->click();
  EXPECT_FALSE(f.entryCombo1->isEnabled());
  // Choosing LAN also clears the saved entry name in the global.
  EXPECT_TRUE(gstrDialEntry.isEmpty());

  // The minimized station asks first; Cancel changes nothing else.
  f.optSetBarYes->click();
  // The recorder answers the next box with Cancel. Screen C is then checked but the barcode choice
  // is left as it was.
  boxes_.Answer(ui::vbCancel);
  f.optScreenC->click();
  EXPECT_EQ(LastBox(), "最小化表示を選択する場合には、RS232C接続のバーコードが必須となります。");
  EXPECT_TRUE(f.optScreenC->isChecked());
  EXPECT_TRUE(f.optSetBarYes->isChecked());
  f.optScreenA->click();
  // No answer is queued, so the box is taken as OK. C now switches to the RS-232C barcode, enables
  // the port, locks the barcode option and turns the camera off.
  f.optScreenC->click();  // OK
  EXPECT_TRUE(f.optBar232C->isChecked());
  EXPECT_FALSE(f.optSetBarYes->isEnabled());
  EXPECT_TRUE(f.cmbPort->isEnabled());
  EXPECT_TRUE(f.optCamNo->isChecked());
  f.optScreenB->click();
  EXPECT_TRUE(f.optSetBarYes->isEnabled());

  // The port, narrowed when the field is left.
  f.txtPort->setText("５８７");
  f.txtPort_LostFocus();
  EXPECT_EQ(f.txtPort->text(), "587");
  EXPECT_EQ(gintPort, 587);
  f.txtPort->setText("６５５３５");
  f.txtPort_LostFocus();
  EXPECT_EQ(LastBox(), "送信ポート番号は1から32767までの数字で指定してください");
  EXPECT_EQ(gintPort, 587);
}

TEST_F(FrmSetSettings, FolderButtonsOpenTheFoldersAndTheDialogsFillTheirFields) {
  Prepare();
  frmSet& f = Open();
  QStringList opened;
  // The hook records each target and reports success in place of opening it. The log folder comes
  // first, then ScanData, in click order.
  SetShellOpenHook([&opened](const QString& target) {
    opened << target;
    return true;
  });
  f.cmdLog->click();
  f.optCamYes->click();
  f.cmdPicView->click();
  SetShellOpenHook({});
  EXPECT_EQ(opened, QStringList({gstrAppPath + "log/", gstrAppPath + "ScanData/"}));

  // The logo: the chosen file; a cancelled dialog leaves the field as it was.
  const QString logo = folder_.Path() + "image/other.jpg";
  // A second copy of the logo gives the dialog an existing file to select.
  QFile(gstrLogoFile).copy(logo);
  // The hook replaces showing the dialog: it selects the file and returns its result, and Accepted
  // makes the window take the file.
  SetOpenDialogHook([&](QFileDialog& d) {
    d.selectFile(logo);
    return int(QDialog::Accepted);
  });
  f.cmdLogo->click();
  EXPECT_EQ(f.txtLogoFile->text(), logo);
  // A Rejected result must leave the field as the accepted choice set it.
  SetOpenDialogHook([](QFileDialog&) { return int(QDialog::Rejected); });
  f.cmdLogo->click();
  EXPECT_EQ(f.txtLogoFile->text(), logo);

  // The photo folder: the folder of the file chosen in it, with its change logged.
  ClearLog();
  // For the photo folder the chosen file's folder is kept, without a trailing slash. Choosing
  // image/other.jpg gives ".../image".
  SetOpenDialogHook([&](QFileDialog& d) {
    d.selectFile(logo);
    return int(QDialog::Accepted);
  });
  f.optSaveImgYes->click();
  f.cmdImgSave->click();
  SetOpenDialogHook({});
  EXPECT_EQ(f.txtImgSave->text(), folder_.Path() + "image");
  EXPECT_TRUE(LogWhats().contains("保存先変更"));
}

// Each case breaks one field on an otherwise valid window. OK must show exactly one new box
// starting with the case's message, stay open, and change neither the settings file's bytes nor
// the passwords.
TEST_F(FrmSetSettings, EveryCheckInItsOrderRefusesAndWritesNothing) {
  Prepare();
  // Adds a member so the member table has a row 0 for the last case to blank.
  folder_.AddMember("101", "青木");
  const QByteArray settingsBefore = FileBytes(IniPath());
  const auto passwordsBefore = Passwords();
  struct Case {
    std::function<void(frmSet&)> change;
    QString message;
  };
  const QString logo = folder_.Path() + "image/logo.jpg";
  // Name length is counted in code-page bytes. 31 half-width katakana make 31 bytes, and 15
  // hiragana at two bytes each plus "a" also make 31; both are over 30.
  const std::vector<Case> cases = {
      {[](frmSet& f) { f.txtAppUser->clear(); }, "名称を設定してください"},
      {[](frmSet& f) { f.txtAppUser->setText(QString(31, QChar(0xFF71))); },  // ｱ: one byte each
       "名称は30バイト(全角15文字)以内で設定してください"},
      {[](frmSet& f) { f.txtAppUser->setText(QString(15, QChar(0x3042)) + "a"); },
       "名称は30バイト(全角15文字)以内で設定してください"},
      {[](frmSet& f) { f.txtLogoFile->clear(); }, "ロゴファイルを設定してください"},
      {[&](frmSet& f) { f.txtLogoFile->setText(logo + ".none"); }, "指定されたロゴファイルが見つかりません"},
      {[](frmSet& f) { f.optCamYes->click(); f.txtScanInt->clear(); }, "画像の表示時間を指定してください"},
      {[](frmSet& f) { f.optCamYes->click(); f.optSaveImgYes->click(); f.txtImgSave->clear(); },
       "画像を保存する場合の保存先を指定してください"},
      {[](frmSet& f) { f.txtScanInt->setText("abc"); }, "画像の表示時間は0以上の数字で指定してください"},
      {[](frmSet& f) { f.txtAdmin->clear(); }, "管理者パスワードを設定してください"},
      {[](frmSet& f) { f.txtUser->clear(); }, "利用者パスワードを設定してください"},
      {[](frmSet& f) { f.txtUser->setText("admin"); }, "管理者パスワードと利用者パスワードは同一の設定はできません"},
      {[](frmSet& f) { f.txtInMessage->clear(); }, "来場時の表示メッセージを設定してください"},
      {[](frmSet& f) { f.txtintTime->clear(); }, "初期画面への切り替え時間を設定してください"},
      {[](frmSet& f) { f.txtintTime->setText("-1"); }, "初期画面への切り替え時間は0以上の数字で指定してください"},
      {[](frmSet& f) { f.txtInOutSet->clear(); }, "入退室の切り替え時間を設定してください"},
      {[](frmSet& f) { f.txtInOutSet->setText("abc"); }, "入退室の切り替え時間は0以上の数字で指定してください"},
      {[](frmSet& f) { f.txtInOutChg->clear(); }, "強制入室の切り替え時間を設定してください"},
      {[](frmSet& f) { f.txtInOutChg->setText("3000000000"); }, "強制入室の切り替え時間は0以上の数字で指定してください"},
      {[](frmSet& f) { f.optDial->setEnabled(true); f.optDial->click(); f.entryCombo1->setEditText(""); },
       "接続先名を設定してください"},
      {[](frmSet& f) { f.optDial->setEnabled(true); f.optDial->click(); f.entryCombo1->setEditText("office"); f.user->clear(); },
       "接続先のユーザー名を設定してください"},
      {[](frmSet& f) { f.optDial->setEnabled(true); f.optDial->click(); f.entryCombo1->setEditText("office"); f.user->setText("u"); f.pass->clear(); },
       "接続先のパスワードを設定してください"},
      {[](frmSet& f) { f.txtPort->clear(); }, "送信ポート番号を設定してください"},
      {[](frmSet& f) { f.txtPort->setText("abc"); }, "送信ポート番号は数字で指定してください"},
      {[](frmSet& f) { f.txtPort->setText("６５５３５"); }, "送信ポート番号は1から32767までの数字で指定してください"},
      {[](frmSet& f) { f.txtPort->setText("40000"); }, "送信ポート番号は1から32767までの数字で指定してください"},
      {[](frmSet& f) { gblnIsServer = false; f.optSendMailYes->click(); },
       "メールサーバーの指定がありません。\r\nサーバー設定を行ってください。"},
      // An own server's login kept from before that the sender line cannot carry to AUTH LOGIN.
      {[](frmSet& f) {
         // With no own server, the window checks the login kept in the globals. Setting mailreg
         // and regm to 1 chooses AUTH LOGIN, so the TAB in the ID must be refused.
         gblnIsServer = false;
         gstrMailServer = gstrPop3Server = "smtp.ex.jp";
         gintMailReg = gintRegM = 1;
         gstrAuthID = "mai\tler";
         gstrAuthPsw = "pw";
         f.optSendMailYes->click();
       },
       "メールサーバーのＩＤにタブと「:」は使えません。"},
      {[](frmSet& f) { f.optSendMailYes->click(); f.txtMailAddr->clear(); }, "メールアドレスを設定してください"},
      {[](frmSet& f) { f.optSendMailYes->click(); f.txtMailAddr->setText("station"); },
       "メールアドレスの形式を確認してください"},
      // The table's own check comes before any write too.
      {[](frmSet& f) { f.frmSet_cmdData_Click(); f.MemberModel().SetText(0, MemberTableModel::ColId, ""); },
       "1行目"},
  };
  // Each case opens a fresh window and sets a logo that exists and a user password. This lets
  // these fields pass before the case's own change.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    gblnIsServer = true;
    frmSet& f = Open();
    f.txtLogoFile->setText(logo);
    f.txtUser->setText("1111");
    c.change(f);
    // Counts the boxes before OK, so the case must add exactly one box, not several.
    const size_t shown = boxes_.Boxes().size();
    f.frmSet_cmdOK_Click();
    ASSERT_EQ(boxes_.Boxes().size(), shown + 1) << LastBox().toStdString();
    EXPECT_TRUE(LastBox().startsWith(c.message)) << LastBox().toStdString();
    EXPECT_TRUE(frmSet::IsLoaded());
    EXPECT_EQ(FileBytes(IniPath()), settingsBefore);
    EXPECT_EQ(Passwords(), passwordsBefore);
    frmSet::Unload();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The reload restores the program values for the next case's window. The two password globals
    // are then set back to the values the checks expect.
    Reload();
    gstrAdminPsw = "admin";
    gstrUserPsw = "9999";
  }
}

TEST_F(FrmSetSettings, ARefusedCheckPutsTheFocusOnItsField) {
  Prepare();
  // Each change returns the field it broke, and OK must move the focus there. The last case's
  // trailing blank is refused because the file would give the address back without it.
  const struct {
    std::function<QWidget*(frmSet&)> change;  // makes one field fail and gives it
    const char* message;
  } cases[] = {
      {[](frmSet& f) { f.txtInMessage->clear(); return f.txtInMessage; },
       "来場時の表示メッセージを設定してください"},
      {[](frmSet& f) { f.txtInOutSet->setText("abc"); return f.txtInOutSet; },
       "入退室の切り替え時間は0以上の数字で指定してください"},
      {[](frmSet& f) { f.optSendMailYes->click(); f.txtMailAddr->setText("station"); return f.txtMailAddr; },
       "メールアドレスの形式を確認してください"},
      // The settings file would give the address back without its blank.
      {[](frmSet& f) { f.optSendMailYes->click(); f.txtMailAddr->setText("station@ex.jp "); return f.txtMailAddr; },
       "送信元アドレスは入力のとおりに設定ファイルに保存できません。\r\n前後の空白、全体を囲む引用符、改行、"
       "保存できない文字を含めず、1023バイト以内で指定してください"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    frmSet& f = Open();
    f.txtLogoFile->setText(folder_.Path() + "image/logo.jpg");
    f.txtUser->setText("1111");
    QWidget* field = c.change(f);
    // Moving the focus away first proves that OK, not the edit, puts it on the failing field.
    f.txtAppUser->setFocus();  // the focus is elsewhere when OK is clicked
    f.frmSet_cmdOK_Click();
    EXPECT_EQ(LastBox(), QString::fromUtf8(c.message));
    EXPECT_EQ(QApplication::focusWidget(), field);
    frmSet::Unload();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Reload();
    gstrAdminPsw = "admin";
    gstrUserPsw = "9999";
  }
}

TEST_F(FrmSetSettings, AnUnwritableSettingsFileIsReportedAndRollsTheDatabaseBack) {
  Prepare();
  frmSet& f = Open();
  f.txtUser->setText("1111");
  // A character the settings file cannot hold: the window names its field.
  f.txtInMessage->setText("ようこそ😀");
  f.frmSet_cmdOK_Click();
  EXPECT_TRUE(LastBox().startsWith("来場時の表示メッセージは入力のとおりに設定ファイルに保存できません。"));
  EXPECT_EQ(boxes_.Boxes().back().title, "設定の確認");
  EXPECT_EQ(boxes_.Boxes().back().style, ui::vbInformation);
  EXPECT_TRUE(frmSet::IsLoaded());
  EXPECT_EQ(Passwords(), (std::vector<std::pair<int, QString>>{{1, "admin"}, {0, "9999"}}));
  // A settings file that cannot be replaced.
  f.txtInMessage->setText("ようこそ");
  // The settings file is pointed into a folder that does not exist, so writing it fails with a
  // critical box. The passwords are still the old ones.
  gstrIniFile = "no folder/Velmor.ini";
  f.frmSet_cmdOK_Click();
  EXPECT_TRUE(LastBox().startsWith("設定ファイルに書き込めませんでした。")) << LastBox().toStdString();
  EXPECT_EQ(boxes_.Boxes().back().title, "設定ファイルの確認");
  EXPECT_EQ(boxes_.Boxes().back().style, ui::vbCritical);
  EXPECT_TRUE(frmSet::IsLoaded());
  EXPECT_EQ(Passwords(), (std::vector<std::pair<int, QString>>{{1, "admin"}, {0, "9999"}}));
}

TEST_F(FrmSetSettings, ASettingsFileNotReplacedAfterTheCommitSaysWhatTheDatabaseHolds) {
  Prepare();
  AddGreeting("ようこそ", true);
  frmSet& f = Open();
  f.txtUser->setText("1111");
  f.MessageModel().SetText(0, 0, "いらっしゃい");
  // The file is read and its new text prepared, but nothing can take its place (as with an
  // immutable one): a folder stands there.
  ASSERT_TRUE(QFile::remove(IniPath()));
  ASSERT_TRUE(QDir().mkdir(IniPath()));
  f.frmSet_cmdOK_Click();
  EXPECT_EQ(LastBox(), "設定ファイルに書き込めませんでした。(" + IniPath() +
                           ")\r\nパスワードとメッセージはデータベースに保存されました。\r\n"
                           "設定ファイルは元のままのため、ほかの設定は保存されていません。");
  EXPECT_TRUE(frmSet::IsLoaded());
  EXPECT_EQ(Passwords(), (std::vector<std::pair<int, QString>>{{1, "admin"}, {0, "1111"}}));
  EXPECT_EQ(StoredGreetings()[0].first, "いらっしゃい");
}

TEST_F(FrmSetSettings, AProgramFolderWhoseNameTheFileCannotHoldSavesAndReadsBack) {
  Prepare();
  // The same station in a folder named with a space, Japanese and a letter outside CP932.
  const QString app = folder_.Path() + "café 教室/";
  ASSERT_TRUE(QDir().mkpath(app + "image"));
  ASSERT_TRUE(QFile::copy(IniPath(), app + "Velmor.ini"));
  folder_.WriteBytes("café 教室/image/logo.jpg", "x");
  folder_.WriteBytes("café 教室/image/ロゴ.jpg", "x");
  folder_.WriteBytes("josé/logo.jpg", "x");
  gstrAppPath = app;
  auto reopen = [this] {
    Reload();
    gstrAdminPsw = "admin";
    gstrUserPsw = "9999";
    return &Open();
  };
  frmSet* f = reopen();
  EXPECT_EQ(f->txtLogoFile->text(), app + "image/logo.jpg");
  // OK with nothing changed saves, and the start-up reads back the logo and the photo folder.
  f->frmSet_cmdOK_Click();
  // OK closes the window only when the save succeeds, so a loaded window here means a refusal,
  // whose box text is printed.
  ASSERT_FALSE(frmSet::IsLoaded()) << LastBox().toStdString();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  f = reopen();
  EXPECT_EQ(gstrLogoFile, app + "image/logo.jpg");
  EXPECT_EQ(gstrImgDir, app + "ScanData/");
  // Another logo of the program folder, as the file dialog gives it, too.
  f->txtLogoFile->setText(app + "image/ロゴ.jpg");
  f->frmSet_cmdOK_Click();
  ASSERT_FALSE(frmSet::IsLoaded()) << LastBox().toStdString();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  f = reopen();
  EXPECT_EQ(gstrLogoFile, app + "image/ロゴ.jpg");
  // A logo typed outside the program folder that the file cannot hold is still refused.
  const QByteArray saved = FileBytes(IniPath());
  // josé is outside the program folder, so its é cannot be stored. The file keeps its saved bytes
  // and the focus goes to the logo field.
  f->txtLogoFile->setText(folder_.Path() + "josé/logo.jpg");
  f->frmSet_cmdOK_Click();
  EXPECT_TRUE(LastBox().startsWith("ロゴ画像は入力のとおりに設定ファイルに保存できません。")) << LastBox().toStdString();
  EXPECT_TRUE(frmSet::IsLoaded());
  EXPECT_EQ(f->focusWidget(), f->txtLogoFile);
  EXPECT_EQ(FileBytes(IniPath()), saved);
}

// A commit that fails leaves the settings file as it was, beside the old passwords and table; the
// next OK that commits writes the file with everything else.
class FrmSetCommit : public FrmSetSettings, public ::testing::WithParamInterface<testsupport::Driver> {};

TEST_P(FrmSetCommit, TheSettingsFileIsReplacedOnlyByACommitThatSucceeded) {
  // Runs once for each database driver given as the parameter.
  folder_.SetDriver(GetParam());
  Prepare();
  AddGreeting("ようこそ", true);
  frmSet& f = Open();
  const QByteArray iniBefore = FileBytes(IniPath());
  f.txtUser->setText("1111");
  f.txtInMessage->setText("新しい案内");
  f.MessageModel().SetText(0, 0, "いらっしゃい");
  // With inserts into tblMessage refused, the commit fails. The settings file, passwords and
  // greetings must all keep their old values.
  folder_.RefuseInserts("tblMessage", true, true);
  f.frmSet_cmdOK_Click();
  EXPECT_TRUE(LastBox().startsWith("設定を保存できませんでした。")) << LastBox().toStdString();
  ASSERT_TRUE(frmSet::IsLoaded());
  EXPECT_EQ(FileBytes(IniPath()), iniBefore);
  EXPECT_EQ(Passwords(), (std::vector<std::pair<int, QString>>{{1, "admin"}, {0, "9999"}}));
  EXPECT_EQ(StoredGreetings()[0].first, "ようこそ");
  // No temporary file is left beside the settings file.
  EXPECT_EQ(QDir(folder_.Path()).entryList({"Velmor.ini*"}, QDir::Files | QDir::Hidden), QStringList{"Velmor.ini"});

  // Only the first refusal argument is turned back. The next OK must commit and then write the
  // file.
  folder_.RefuseInserts("tblMessage", false, true);
  f.frmSet_cmdOK_Click();
  ASSERT_FALSE(frmSet::IsLoaded()) << LastBox().toStdString();
  EXPECT_EQ(ReadIni("SYSTEM", "inMessage"), "新しい案内");
  EXPECT_EQ(Passwords(), (std::vector<std::pair<int, QString>>{{1, "admin"}, {0, "1111"}}));
  EXPECT_EQ(StoredGreetings()[0].first, "いらっしゃい");
}

VELMOR_ON_BOTH_DRIVERS(FrmSetCommit);

TEST_F(FrmSetSettings, ASaveWhoseCommitReplyWasLostSaysItsOutcomeIsNotKnown) {
  // The server stores the save; its reply to the commit never reaches the window.
  testsupport::TcpProxy proxy;
  ASSERT_TRUE(testsupport::ServeThrough(proxy, folder_));
  Prepare();
  AddGreeting("ようこそ", true);
  frmSet& f = Open();
  f.MessageModel().SetText(0, 0, "いらっしゃい");
  // The proxy drops the server's reply to the COMMIT. The window must stay open and say the
  // outcome is unknown, not claim success or failure.
  proxy.LoseReplyAfter("COMMIT", 500);
  f.frmSet_cmdOK_Click();
  ASSERT_TRUE(proxy.ReplyLost());
  EXPECT_TRUE(LastBox().contains("保存されたかどうかは分かりません")) << LastBox().toStdString();
  EXPECT_TRUE(frmSet::IsLoaded());
}

class FrmSetSave : public FrmSetSettings, public ::testing::WithParamInterface<testsupport::Driver> {};

TEST_P(FrmSetSave, WhatOkSavesLoadsBackThroughTheStartup) {
  folder_.SetDriver(GetParam());
  Prepare();
  AddGreeting("ようこそ", true);
  gblnIsServer = false;
  gstrMailServer = "smtp.ex.jp";
  gstrPop3Server = "pop.ex.jp";
  gstrAuthID = "id";
  gstrAuthPsw = "pw";
  frmSet& f = Open();
  // 15 characters of two bytes each make exactly 30 bytes, the limit, so the name is accepted.
  f.txtAppUser->setText(QString(15, QChar(0x9AD9)));  // 髙 ×15: 30 bytes
  f.optScreenB->click();
  f.optSetSoundYes->click();
  f.optSetBarNoID->click();
  f.txtintTime->setText("5");
  f.txtInOutSet->setText("15");
  f.txtInOutChg->setText("0");
  f.optLogNo->click();
  f.txtAdmin->setText("管理①");
  f.txtUser->setText("利用～");
  f.txtInMessage->setText("カードをどうぞ");
  f.optCamYes->click();
  f.txtScanInt->setText("4");
  f.optSaveImgNo->click();
  f.optSendImgYes->click();
  f.optSendMailYes->click();
  f.txtMailAddr->setText("駅@ex.jp");
  // The full-width port is narrowed at save, so the reload at the end reads 587.
  f.txtPort->setText("５８７");
  f.MessageModel().SetText(0, 0, "いらっしゃい");
  f.frmSet_cmdOK_Click();
  ASSERT_FALSE(frmSet::IsLoaded()) << LastBox().toStdString();
  EXPECT_EQ(Passwords(), (std::vector<std::pair<int, QString>>{{1, "管理①"}, {0, "利用～"}}));
  EXPECT_EQ(StoredGreetings()[0].first, "いらっしゃい");
  // The switches and the mail server keys are not the window's to write.
  const QString ini = cp::FromAnsi(FileBytes(IniPath()));
  // isserver and mailserver are written by other code. This save must not add them to the file.
  EXPECT_FALSE(ini.contains("isserver"));
  EXPECT_FALSE(ini.contains("mailserver"));

  // Reading the file back through the start-up load proves each field was written under the key
  // the load uses.
  Reload();
  EXPECT_EQ(gstrAppUser, QString(15, QChar(0x9AD9)));
  EXPECT_EQ(gintScreen, 2);
  EXPECT_TRUE(gblnSound);
  EXPECT_FALSE(gblnBarcode);
  // optSetBarNoID with the barcode off is stored as gintNoBarScr 2.
  EXPECT_EQ(gintNoBarScr, 2);
  EXPECT_EQ(glngIntTime, 5);
  EXPECT_EQ(glngInOutTime, 15);
  EXPECT_EQ(glngInOutChg, 0);
  EXPECT_FALSE(gblnLog);
  EXPECT_EQ(gstrInMessage, "カードをどうぞ");
  EXPECT_TRUE(gblnCam);
  EXPECT_EQ(glngScanInt, 4);
  EXPECT_FALSE(gblnSaveImg);
  EXPECT_EQ(gstrSendImg, "True");
  EXPECT_TRUE(gblnSendMail);
  EXPECT_EQ(gstrMailAddr, "駅@ex.jp");
  EXPECT_EQ(gintPort, 587);
  // The logo was never changed, so the one from Prepare comes back.
  EXPECT_EQ(gstrLogoFile, folder_.Path() + "image/logo.jpg");
}

VELMOR_ON_BOTH_DRIVERS(FrmSetSave);

TEST_F(FrmSetSettings, MailServerWindowChecksAndWritesItsSixKeys) {
  Prepare();
  gblnIsServer = false;
  Open();
  frmServer& s = frmServer::instance();
  // The defaults: no authentication, POP before SMTP, the method frame disabled.
  EXPECT_TRUE(s.optReg[0]->isChecked());
  EXPECT_TRUE(s.optRegM[0]->isChecked());
  EXPECT_FALSE(s.fraReg->isEnabled());
  EXPECT_TRUE(s.txtPOP3->isEnabled());
  const QByteArray before = FileBytes(IniPath());
  // The steps build on one another: each one fixes the previous failure. The messages therefore
  // walk the checks in their order, and no step writes the file.
  const std::vector<std::pair<std::function<void()>, QString>> steps = {
      {[&] {}, "SMTPサーバーの指定がありません"},
      {[&] { s.txtServer->setText("smtp"); }, "SMTPサーバーの指定に誤りがあります"},
      {[&] { s.txtServer->setText("ｓｍｔｐ．ｅｘ．ｊｐ"); }, "POP3サーバーの指定がありません"},
      {[&] { s.txtPOP3->setText("pop"); }, "POP3サーバーの指定に誤りがあります"},
      {[&] { s.txtPOP3->setText("pop.ex.jp"); }, "ＩＤの指定がありません"},
      {[&] { s.txtID->setText("user"); }, "パスワードの指定がありません"},
  };
  for (const auto& [change, message] : steps) {
    change();
    s.cmdOK_Click();
    EXPECT_EQ(LastBox(), message);
    EXPECT_EQ(boxes_.Boxes().back().title, "入力の確認");
  }
  // The full-width server name is narrowed in the field even though the save was refused.
  EXPECT_EQ(s.txtServer->text(), "smtp.ex.jp");
  EXPECT_EQ(FileBytes(IniPath()), before);
  EXPECT_TRUE(gstrMailServer.isEmpty());

  // A password the settings file would give back without its blanks or quotation marks is
  // refused in its field; one with blanks inside is kept as typed.
  s.show();
  s.activateWindow();
  QApplication::setActiveWindow(&s);
  (void)QTest::qWaitForWindowActive(&s, 1000);
  // Each password has a leading or trailing blank or surrounding quotation marks. Each is refused
  // in its field, and nothing is saved.
  for (const char* password : {" pw ", "pw ", "\"pw\""}) {
    s.txtPsw->setText(password);
    s.txtID->setFocus();
    s.cmdOK_Click();
    EXPECT_TRUE(LastBox().startsWith("パスワードは入力のとおりに設定ファイルに保存できません。")) << password;
    EXPECT_EQ(boxes_.Boxes().back().title, "入力の確認");
    EXPECT_EQ(QApplication::focusWidget(), s.txtPsw) << password;
    EXPECT_TRUE(frmServer::IsLoaded());
  }
  EXPECT_EQ(FileBytes(IniPath()), before);
  EXPECT_TRUE(gstrAuthPsw.isEmpty());

  // AUTH LOGIN: the POP3 server is not needed.
  s.optReg[1]->click();
  EXPECT_TRUE(s.fraReg->isEnabled());
  s.optRegM[1]->click();
  EXPECT_FALSE(s.txtPOP3->isEnabled());
  EXPECT_FALSE(s.lblPOP3->isEnabled());
  s.txtPOP3->clear();
  // The login goes to the server as "ID:password" between TABs: a pasted TAB or a ":" in the ID,
  // a TAB in the password, is refused in its field.
  const struct {
    QLineEdit* field;
    const char* text;
    const char* says;
  } notCarried[] = {{s.txtID, "mai\tler", "ＩＤにタブと「:」は使えません。"},
                    {s.txtID, "u:x", "ＩＤにタブと「:」は使えません。"},
                    {s.txtPsw, "s3cret\tPW", "パスワードにタブは使えません。"}};
  // Each case resets the ID and password to valid values and then breaks one field. The focus must
  // land on the field that was broken.
  for (const auto& c : notCarried) {
    s.txtID->setText("user");
    s.txtPsw->setText("pw");
    c.field->setText(c.text);
    s.txtServer->setFocus();
    s.cmdOK_Click();
    EXPECT_TRUE(LastBox().startsWith(c.says)) << LastBox().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), c.field) << c.text;
    EXPECT_TRUE(frmServer::IsLoaded());
  }
  EXPECT_EQ(FileBytes(IniPath()), before);
  s.txtID->setText("user");
  // A blank inside the password is kept, and OK saves the six keys. The POP3 key is written empty
  // because the field was cleared.
  s.txtPsw->setText("秘 密");
  s.cmdOK_Click();
  EXPECT_FALSE(frmServer::IsLoaded());
  EXPECT_EQ(gintMailReg, 1);
  EXPECT_EQ(gintRegM, 1);
  EXPECT_EQ(gstrMailServer, "smtp.ex.jp");
  EXPECT_EQ(ReadIni("MAIL", "mailreg"), "1");
  EXPECT_EQ(ReadIni("MAIL", "regm"), "1");
  EXPECT_EQ(ReadIni("MAIL", "mailserver"), "smtp.ex.jp");
  EXPECT_EQ(ReadIni("MAIL", "pop3server"), "");
  EXPECT_EQ(ReadIni("MAIL", "mailid"), "user");
  EXPECT_EQ(ReadIni("MAIL", "mailpsw"), "秘 密");
  EXPECT_EQ(gstrAuthPsw, "秘 密");
  // The closed window is deleted here, so instance() below builds a new one. That new window reads
  // the saved values back.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // Cancel keeps everything.
  frmServer& t = frmServer::instance();
  EXPECT_TRUE(t.optRegM[1]->isChecked());
  EXPECT_EQ(t.txtPsw->text(), "秘 密");
  t.txtServer->setText("other.ex.jp");
  // Cancel must change neither the global nor the file, even after a field was edited.
  t.cmdCancel_Click();
  EXPECT_EQ(gstrMailServer, "smtp.ex.jp");
  EXPECT_EQ(ReadIni("MAIL", "mailserver"), "smtp.ex.jp");
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // POP before SMTP logs in with the ID as it is: a ":" in it is kept.
  frmServer& u = frmServer::instance();
  u.optRegM[0]->click();
  u.txtPOP3->setText("pop.ex.jp");
  // POP before SMTP does not carry the ID in the TAB-separated form, so a ":" in it is saved as
  // typed.
  u.txtID->setText("u:x");
  u.cmdOK_Click();
  EXPECT_FALSE(frmServer::IsLoaded());
  EXPECT_EQ(ReadIni("MAIL", "mailid"), "u:x");
}

}  // namespace
}  // namespace admintest
