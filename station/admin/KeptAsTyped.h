#pragma once
// The fields whose texts the settings file keeps: a text the file would give back otherwise
// (blanks or quotation marks around it, which the reading takes off; a line break; a character
// outside its code page; more than a read takes) is refused in the window that it was typed in,
// before anything is written, with a message that names the field.
#include <QString>

class QWidget;

// The refusal for `text` typed into the field labelled `fieldName`, as the settings file would
// hold it; the empty text when the file gives it back as typed.
QString NotKeptAsTyped(const QString& fieldName, const QString& text);

// The refusal for the own server's ID (`id`) or password typed into the field labelled
// `fieldName` that the mails' sender line cannot carry to an SMTP login (a TAB or ":" in the ID,
// a TAB in the password); the empty text when it can.
QString NotCarriedToTheLogin(const QString& fieldName, const QString& text, bool id);

// Puts the cursor in the field a refusal is about, its text selected, when the administrator can
// reach it.
void FocusRefusedField(QWidget* field);
