#pragma once
// Initialisation files in the manner of the private profile calls: "[section]" lines, "key=value"
// lines, ";" comments. Sections and keys are matched without letter case; every other line of the
// file is kept as it stands. The functions work on the file's own bytes (CP932 for the station).
#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "files/files.h"

namespace profile {

class Document;

// A file read once for many reads: each Get answers as GetPrivateProfileString would for the file
// as it was read (a missing file answers every key with its default). Reading it and each Get
// take time in proportion to the file's length and the key's, never more.
class ProfileSnapshot {
 public:
  explicit ProfileSnapshot(const QString& path);
  ~ProfileSnapshot();
  ProfileSnapshot(const ProfileSnapshot&) = delete;
  ProfileSnapshot& operator=(const ProfileSnapshot&) = delete;

  int Get(const QByteArray& section, const QByteArray& key, const QByteArray& def, QByteArray& out,
          int size) const;

 private:
  friend class PendingProfile;
  explicit ProfileSnapshot(std::unique_ptr<Document> doc);
  std::unique_ptr<Document> doc_;
};

// Reads the value of `key` in `section` into `out`, cut to at most size - 1 bytes (never inside
// a two-byte character). A missing file, section or key gives `def`. Returns the number of bytes
// placed in `out`.
int GetPrivateProfileString(const QByteArray& section, const QByteArray& key,
                            const QByteArray& def, QByteArray& out, int size,
                            const QString& path);

// Whether `value`, written as the value of a key, is read back as the same bytes by a read that
// takes at most `size` - 1 bytes: false for blanks around it or quotation marks that enclose it
// (the read takes them off), a line break (the write refuses it) and a value longer than the
// read takes.
bool ReadsBackUnchanged(const QByteArray& value, int size);

// Writes `key`=`value` into `section`, creating the key, the section or the file. The file is
// replaced as a whole through a temporary file and a rename (files::WriteWhole: a settings file
// that is a link keeps being one, and the file it names gets the new content), so that a crash
// never leaves it half written; the file is its owner's alone afterwards (mode 0600), whatever
// its mode was. Returns
// false when nothing was written (a value with a line break, which would break the file; a key
// with "=" or beginning with ";" or "[", or a section with "]", which could never be read back;
// or a failed write).
bool WritePrivateProfileString(const QByteArray& section, const QByteArray& key,
                               const QByteArray& value, const QString& path);

// One key of a batch write.
struct ProfileEntry {
  QByteArray section;
  QByteArray key;
  QByteArray value;
};

// Writes every entry, in order, as WritePrivateProfileString would one by one, but replaces the
// file once: afterwards it holds all of them or, when this returns false, none of them. A file
// that is missing or empty is first given `initial` (when not empty), so that a new file gets it
// and the entries in one replacement. `error` gets why nothing was written.
//
// Every write of a file (these calls and PendingProfile) reads, changes and replaces it under one
// lock (files::FileLock), so that writers in several processes never lose each other's keys; a
// writer waits files::kLockWait for another.
bool WritePrivateProfileStrings(const QList<ProfileEntry>& entries, const QString& path,
                                QString* error = nullptr, const QByteArray& initial = {});


// The same batch write in two steps, for a file that must change together with something else:
// Prepare takes the file's lock and writes the new file beside the target, leaving the target as
// it is; Replace puts it in place with one rename (a files::PendingWrite) and lets the lock go.
// Between the two no other writer changes the file. A prepared file that is never put in place
// is removed, and the lock let go, with the object.
class PendingProfile {
 public:
  PendingProfile() = default;
  PendingProfile(const PendingProfile&) = delete;
  PendingProfile& operator=(const PendingProfile&) = delete;

  // False when nothing could be prepared (as WritePrivateProfileStrings fails).
  bool Prepare(const QList<ProfileEntry>& entries, const QString& path, QString* error = nullptr,
               const QByteArray& initial = {});
  // The same for entries derived from the file: `derive` reads the file as it is under the lock
  // (with `initial` when it is missing or empty) and gives the entries, so that no other writer
  // changes what they were derived from before they are in place. False from `derive`, with its
  // `error`, prepares nothing.
  using Derive = std::function<bool(const ProfileSnapshot& file, QList<ProfileEntry>* entries,
                                    QString* error)>;
  bool Prepare(const Derive& derive, const QString& path, QString* error = nullptr,
               const QByteArray& initial = {});
  // False when no file is prepared or the rename failed; the target is then as it was.
  bool Replace(QString* error = nullptr);

 private:
  void Discard();

  files::FileLock lock_;  // held from Prepare to Replace; let go after the prepared file
  std::optional<files::PendingWrite> write_;
  bool unchanged_ = false;  // prepared with nothing to change
};

}  // namespace profile
