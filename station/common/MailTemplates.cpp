#include "common/MailTemplates.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <vector>

#include "codepage/codepage.h"
#include "files/files.h"
#include "common/globals.h"
#include "common/mdlIni.h"
#include "ui/msgbox.h"

const MailTemplate kEntryTemplate{"inSubject", &gstrInSubject, "Velmor.txt"};
const MailTemplate kExitTemplate{"otSubject", &gstrOtSubject, "otMail.txt"};
const MailTemplate kContactTemplate{"sptSubject", &gstrSptSubject, "sptMail.txt"};
const MailTemplate kBulkTemplate{"allSubject", &gstrAllSubject, "allMail.txt"};

QString TemplateBodyPath(const MailTemplate& t) { return gstrAppPath + QLatin1String(t.bodyFile); }

QPlainTextEdit* NewMailTemplateBox(QWidget* parent, const QString& objectName) {
  auto* box = new QPlainTextEdit(parent);
  box->setObjectName(objectName);
  box->hide();
  return box;
}

QString MailTemplateText(const QPlainTextEdit* box) {
  QString text = box->toPlainText();
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return text;
}

bool LoadTextFile(const QString& path, QPlainTextEdit* box) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return false;
  file.close();
  static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
  QStringList lines = cp::FromAnsi(bytes).split(lineEnd);
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();  // the last line's end
  if (lines.isEmpty()) return true;
  box->setPlainText(lines.join(QLatin1Char('\n')));
  return true;
}

namespace {
// The bytes of a body file for the box's text: the text and one CR LF in CP932. False when a
// character cannot be held; `error` then names the file.
bool BodyBytes(const QString& path, const QPlainTextEdit* box, QByteArray& bytes, QString* error) {
  if (cp::ToAnsi(MailTemplateText(box) + QStringLiteral("\r\n"), bytes)) return true;
  if (error) *error = QStringLiteral("%1: 保存できない文字が含まれています").arg(path);
  return false;
}
}  // namespace

bool SaveTextFile(const QString& path, const QPlainTextEdit* box, QString* error) {
  QByteArray bytes;
  return BodyBytes(path, box, bytes, error) && files::WriteWhole(path, bytes, error);
}

bool SaveMailTemplates(const QList<TemplateEdit>& edits) {
  auto fail = [](const QString& why) {
    ui::MsgBox(QStringLiteral("送信内容を保存できませんでした。\r\n") + why, ui::vbCritical);
    return false;
  };
  // Every new body file, and then the new settings file, is written whole beside the file it
  // replaces before any of them takes its place: a body the disk cannot hold leaves every body
  // and every subject as it was (the prepared files go with their objects).
  std::vector<files::PendingWrite> bodies(static_cast<size_t>(edits.size()));
  for (qsizetype i = 0; i < edits.size(); ++i) {
    const QString path = TemplateBodyPath(*edits[i].which);
    QByteArray bytes;
    QString why;
    if (!BodyBytes(path, edits[i].body, bytes, &why)) return fail(why);
    // No rename puts a file where a folder stands: refused before any body takes its place.
    if (QFileInfo(files::WriteTarget(path)).isDir())
      return fail(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(EISDIR))));
    if (!bodies[static_cast<size_t>(i)].Prepare(path, bytes, &why)) return fail(why);
  }
  QList<IniKey> keys;
  for (const TemplateEdit& e : edits)
    keys.append({QStringLiteral("MAIL"), QLatin1String(e.which->subjectKey), e.subject});
  profile::PendingProfile settings;
  if (!PrepareIniKeys(keys, settings)) return false;  // PrepareIniKeys has said why
  // The settings file first: a file that cannot be replaced (as an immutable one) still leaves
  // the bodies as they were, whose places were found free of folders above.
  if (!ReplaceIni(settings)) return false;  // ReplaceIni has said why
  for (const TemplateEdit& e : edits) *e.which->subject = e.subject;
  for (files::PendingWrite& body : bodies) {
    QString why;
    if (!body.Commit(&why)) return fail(why);
  }
  return true;
}
