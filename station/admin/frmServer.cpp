/*
 * A modal dialog that edits the mail server login: the SMTP and POP3 servers, the ID and password,
 * whether sending authenticates and by which of four methods. Form_Load fills the fields from the
 * program-wide values, and the option toggles enable the method frame and the POP3 field to match.
 * OK runs its checks in order and stops at the first refusal with the dialog still open. Only
 * after the six MAIL keys are written to the settings file does it copy them into the globals and
 * close. OK, Cancel and the window's own reject all close it through Unload.
 */
#include "admin/frmServer.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <utility>

#include "admin/KeptAsTyped.h"
#include "admin/NarrowField.h"
#include "admin/frmSet.h"
#include "common/FormInstance.h"
#include "common/globals.h"
#include "common/mdlIni.h"
#include "common/mdlMail.h"
#include "ui/keys_fonts.h"
#include "ui/msgbox.h"

namespace {
// Holds the one dialog of this kind; instance() hands it a factory that builds the dialog, and
// IsLoaded and Unload ask it about that same instance.
FormInstance<frmServer> gForm;

const QString kInputTitle = QStringLiteral("入力の確認");

// Callers return straight after it, so a refused value leaves the dialog open and writes nothing.
void Refuse(const QString& text) { ui::MsgBox(text, ui::vbInformation, kInputTitle); }
}  // namespace

frmServer& frmServer::instance() { return gForm.Get([] { return new frmServer(); }); }

bool frmServer::IsLoaded() { return gForm.IsLoaded(); }

void frmServer::Unload() {
  gForm.DismissDialog();
}

// The settings window becomes the parent only when it is loaded; the fixed-size hint goes with the
// setFixedSize at the end of Form_Load.
frmServer::frmServer()
    : QDialog(frmSet::IsLoaded() ? &frmSet::instance() : nullptr,
              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("frmServer"));
  setWindowTitle(QStringLiteral("メールサーバー設定"));
  setFont(ui::StationFont(9));
  setModal(true);
  // The widgets must exist before Form_Load writes the stored values into them.
  BuildWidgets();
  Form_Load();
}

void frmServer::BuildWidgets() {
  auto makeField = [this](const char* name) {
    auto* field = new QLineEdit(this);
    field->setObjectName(QLatin1String(name));
    field->setMinimumWidth(240);
    return field;
  };
  txtServer = makeField("txtServer");
  txtPOP3 = makeField("txtPOP3");
  txtID = makeField("txtID");
  txtPsw = makeField("txtPsw");
  lblPOP3 = new QLabel(QStringLiteral("POP3ｻｰﾊﾞ："), this);
  lblPOP3->setObjectName(QStringLiteral("lblPOP3"));
  lblPOP3->setBuddy(txtPOP3);

  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(QStringLiteral("SMTPｻｰﾊﾞ："), this), 0, 0);
  fields->addWidget(txtServer, 0, 1);
  fields->addWidget(lblPOP3, 1, 0);
  fields->addWidget(txtPOP3, 1, 1);
  fields->addWidget(new QLabel(QStringLiteral("ID："), this), 2, 0);
  fields->addWidget(txtID, 2, 1);
  fields->addWidget(new QLabel(QStringLiteral("ﾊﾟｽﾜｰﾄﾞ："), this), 3, 0);
  fields->addWidget(txtPsw, 3, 1);

  auto* regFrame = new QGroupBox(QStringLiteral("送信時の認証"), this);
  regFrame->setObjectName(QStringLiteral("Frame1"));
  auto* regLayout = new QHBoxLayout(regFrame);
  const char* const regCaptions[] = {"なし", "あり"};
  for (int i = 0; i < 2; ++i) {
    optReg[i] = new QRadioButton(QString::fromUtf8(regCaptions[i]), regFrame);
    optReg[i]->setObjectName(QStringLiteral("optReg(%1)").arg(i));
    regLayout->addWidget(optReg[i]);
    // toggled fires for the option turned off as well as the one turned on; passing on only `on`
    // runs optReg_Click once per change, with the chosen index. It also fires for Form_Load's
    // setChecked, so loading sets the enabled states.
    connect(optReg[i], &QRadioButton::toggled, this, [this, i](bool on) { if (on) optReg_Click(i); });
  }
  regLayout->addStretch(1);

  fraReg = new QGroupBox(QStringLiteral("認証方法"), this);
  fraReg->setObjectName(QStringLiteral("fraReg"));
  auto* methodLayout = new QGridLayout(fraReg);
  const char* const methodCaptions[] = {"POP before SMTP", "AUTH LOGIN", "AUTH CRAM-MD5", "AUTH PLAIN"};
  for (int i = 0; i < 4; ++i) {
    optRegM[i] = new QRadioButton(QString::fromUtf8(methodCaptions[i]), fraReg);
    optRegM[i]->setObjectName(QStringLiteral("optRegM(%1)").arg(i));
    // Two per row: index i goes to row i / 2, column i % 2, so AUTH PLAIN (3) sits at row 1,
    // column 1.
    methodLayout->addWidget(optRegM[i], i / 2, i % 2);
    connect(optRegM[i], &QRadioButton::toggled, this, [this, i](bool on) { if (on) optRegM_Click(i); });
  }

  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  // With autoDefault off on both buttons and no default button, Enter in a field presses neither
  // of them.
  cmdOK->setAutoDefault(false);
  cmdCancel = new QPushButton(QStringLiteral("キャンセル"), this);
  cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
  cmdCancel->setAutoDefault(false);
  connect(cmdOK, &QPushButton::clicked, this, &frmServer::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &frmServer::cmdCancel_Click);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdOK);
  buttons->addWidget(cmdCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(regFrame);
  layout->addWidget(fraReg);
  layout->addLayout(buttons);

  setTabOrder(txtServer, txtPOP3);
  setTabOrder(txtPOP3, txtID);
  setTabOrder(txtID, txtPsw);
  setTabOrder(txtPsw, optReg[0]);
  setTabOrder(optReg[0], optReg[1]);
  setTabOrder(optReg[1], optRegM[0]);
  for (int i = 0; i < 3; ++i) setTabOrder(optRegM[i], optRegM[i + 1]);
  setTabOrder(optRegM[3], cmdOK);
  setTabOrder(cmdOK, cmdCancel);
}

void frmServer::Form_Load() {
  // Any nonzero stored value selects "あり". A stored method outside 0..3 leaves every method
  // unchecked, and OK then keeps that stored method.
  optReg[gintMailReg == 0 ? 0 : 1]->setChecked(true);
  if (gintRegM >= 0 && gintRegM <= 3) optRegM[gintRegM]->setChecked(true);
  txtServer->setText(gstrMailServer);
  txtPOP3->setText(gstrPop3Server);
  txtID->setText(gstrAuthID);
  txtPsw->setText(gstrAuthPsw);
  setFixedSize(sizeHint());
}

// Only "あり" (index 1) enables the method frame and its options; disabled options keep their
// checked state, so OK still reads the method.
void frmServer::optReg_Click(int index) {
  const bool on = index == 1;
  fraReg->setEnabled(on);
  for (QRadioButton* option : optRegM) option->setEnabled(on);
}

void frmServer::optRegM_Click(int index) {
  // The POP3 server is needed only by POP before SMTP (index 0).
  lblPOP3->setEnabled(index == 0);
  txtPOP3->setEnabled(index == 0);
}

void frmServer::cmdOK_Click() {
  // A server without a dot, such as "localhost", is refused as a wrong entry.
  const QString server = NarrowField(txtServer);
  if (server.isEmpty()) return Refuse(QStringLiteral("SMTPサーバーの指定がありません"));
  if (!server.contains(QLatin1Char('.'))) return Refuse(QStringLiteral("SMTPサーバーの指定に誤りがあります"));
  const QString pop3 = NarrowField(txtPOP3);
  // The POP3 checks run whenever the first method option is checked, whatever the authentication
  // choice.
  if (optRegM[0]->isChecked()) {
    if (pop3.isEmpty()) return Refuse(QStringLiteral("POP3サーバーの指定がありません"));
    if (!pop3.contains(QLatin1Char('.'))) return Refuse(QStringLiteral("POP3サーバーの指定に誤りがあります"));
  }
  // The ID and the password are required in every case, and they are checked as typed, not
  // narrowed.
  if (txtID->text().isEmpty()) return Refuse(QStringLiteral("ＩＤの指定がありません"));
  if (txtPsw->text().isEmpty()) return Refuse(QStringLiteral("パスワードの指定がありません"));
  // A value the settings file would give back otherwise (a password without its blanks) would
  // only make every login fail.
  const std::pair<QLineEdit*, const char*> kept[] = {
      {txtServer, "SMTPサーバー"}, {txtPOP3, "POP3サーバー"}, {txtID, "ＩＤ"}, {txtPsw, "パスワード"}};
  // The first field whose text would not come back as typed is named, focused, and ends the check.
  for (const auto& [field, name] : kept) {
    if (const QString problem = NotKeptAsTyped(QString::fromUtf8(name), field->text()); !problem.isEmpty()) {
      Refuse(problem);
      FocusRefusedField(field);
      return;
    }
  }

  // Starting from the stored method keeps it when no method option is checked.
  int method = gintRegM;
  for (int i = 0; i < 4; ++i)
    if (optRegM[i]->isChecked()) method = i;
  const int reg = optReg[0]->isChecked() ? 0 : 1;
  // An SMTP login reaches the server through the sender line, which cannot carry every text.
  if (SenderCarriesLogin(reg, method)) {
    for (const auto& [field, name] : {std::pair{txtID, "ＩＤ"}, std::pair{txtPsw, "パスワード"}}) {
      const QString problem = NotCarriedToTheLogin(QString::fromUtf8(name), field->text(), field == txtID);
      if (problem.isEmpty()) continue;
      Refuse(problem);
      FocusRefusedField(field);
      return;
    }
  }
  const QString mail = QStringLiteral("MAIL");
  // The file first: a window whose keys could not be stored stays open with nothing changed.
  if (!WriteIniKeys({{mail, QStringLiteral("mailreg"), QString::number(reg)},
                     {mail, QStringLiteral("regm"), QString::number(method)},
                     {mail, QStringLiteral("mailserver"), server},
                     {mail, QStringLiteral("pop3server"), pop3},
                     {mail, QStringLiteral("mailid"), txtID->text()},
                     {mail, QStringLiteral("mailpsw"), txtPsw->text()}}))
    return;
  // The globals change only after the keys are written: the servers as narrowed, the ID and
  // password as typed.
  gintMailReg = reg;
  gintRegM = method;
  gstrMailServer = server;
  gstrPop3Server = pop3;
  gstrAuthID = txtID->text();
  gstrAuthPsw = txtPsw->text();
  Unload();
}

// Cancel discards every edit; the globals and the settings file stay as they were.
void frmServer::cmdCancel_Click() { Unload(); }

// Escape and the window's close button also go through Unload, the same way as Cancel.
void frmServer::reject() { Unload(); }
