/*
 * A registry of keys, each holding named string values, is kept in memory and stored as one JSON
 * file tagged with a format string. The helpers below it write and remove type library, interface,
 * class and ProgID entries under backslash-separated key names. Load replaces the in-memory keys
 * with the file's, and Save writes them all back. Update joins the two under a file lock: load,
 * edit, save. HasKey, Value and ValuesOf look a key up through the map, whereas SubKeys and
 * DeleteTree match key names ignoring letter case.
 */
#include "com/registry.h"

#include <dlfcn.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "files/files.h"

namespace com {

namespace {

// Load refuses a file whose "format" field is not exactly this string, and Save always writes it.
constexpr const char* kFormat = "velmor-com-registry 1";

}  // namespace

// A non-empty kRegistryEnv variable names the file outright; otherwise the file goes under
// XDG_CONFIG_HOME, or under ~/.config when that is unset or empty.
QString Registry::DefaultPath() {
  const QString env = qEnvironmentVariable(kRegistryEnv);
  if (!env.isEmpty()) return env;
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/velmor/com-registry.json");
}

bool Registry::Load() {
  // Cleared first, so a failed load leaves an empty registry rather than the previous contents.
  keys_.clear();
  // No file yet (where a link leads, too): an empty registry.
  const QString target = files::WriteTarget(path_);
  // A known target that does not exist loads as an empty registry with success; false comes only
  // from a failed open, bad JSON, a non-object root or a wrong format tag.
  if (!target.isEmpty() && !QFileInfo::exists(target)) return true;
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
  const QJsonObject root = doc.object();
  if (root.value(QStringLiteral("format")).toString() != QLatin1String(kFormat)) return false;
  const QJsonObject keys = root.value(QStringLiteral("keys")).toObject();
  for (auto it = keys.begin(); it != keys.end(); ++it) {
    // The key is created even when its entry is not an object, which loads as a key with no
    // values; a value that is not a string loads as an empty string.
    Values& values = keys_[it.key()];
    const QJsonObject obj = it.value().toObject();
    for (auto v = obj.begin(); v != obj.end(); ++v) values[v.key()] = v.value().toString();
  }
  return true;
}

bool Registry::Save() {
  QJsonObject keys;
  for (const auto& [key, values] : keys_) {
    QJsonObject obj;
    for (const auto& [name, value] : values) obj.insert(name, value);
    keys.insert(key, obj);
  }
  QJsonObject root;
  root.insert(QStringLiteral("format"), QLatin1String(kFormat));
  root.insert(QStringLiteral("keys"), keys);
  // The folder is made at the resolved target, so a link into a missing folder still gets written.
  const QFileInfo info(files::WriteTarget(path_));  // a link may lead to a folder still missing
  if (!QDir().mkpath(info.absolutePath())) return false;
  return files::WriteWhole(path_, QJsonDocument(root).toJson(QJsonDocument::Indented));
}

bool Registry::HasKey(const QString& key) const { return keys_.count(key) != 0; }

std::optional<QString> Registry::Value(const QString& key, const QString& name) const {
  auto k = keys_.find(key);
  if (k == keys_.end()) return std::nullopt;
  auto v = k->second.find(name);
  if (v == k->second.end()) return std::nullopt;
  return v->second;
}

const Registry::Values* Registry::ValuesOf(const QString& key) const {
  auto k = keys_.find(key);
  return k == keys_.end() ? nullptr : &k->second;
}

QStringList Registry::Keys() const {
  QStringList out;
  for (const auto& [key, values] : keys_) out << key;
  return out;
}

QStringList Registry::SubKeys(const QString& key) const {
  QStringList out;
  // Only the first segment below the key is listed, once, ignoring case: under "A", keys "A\1.0"
  // and "A\1.0\Sub" give just "1.0".
  const QString prefix = key + QLatin1Char('\\');
  for (const auto& [k, values] : keys_) {
    if (!k.startsWith(prefix, Qt::CaseInsensitive)) continue;
    const QString rest = k.mid(prefix.size());
    const QString first = rest.section(QLatin1Char('\\'), 0, 0);
    if (!first.isEmpty() && !out.contains(first, Qt::CaseInsensitive)) out << first;
  }
  return out;
}

// Default-constructs an empty value map, so the key now exists for HasKey and is saved with no
// values.
void Registry::CreateKey(const QString& key) { keys_[key]; }

void Registry::SetValue(const QString& key, const QString& name, const QString& value) {
  keys_[key][name] = value;
}

bool Registry::DeleteTree(const QString& key) {
  bool any = false;
  // The backslash in the prefix keeps "A" from deleting "AB"; the key itself and everything below
  // it go, ignoring case.
  const QString prefix = key + QLatin1Char('\\');
  for (auto it = keys_.begin(); it != keys_.end();) {
    if (it->first.compare(key, Qt::CaseInsensitive) == 0 ||
        it->first.startsWith(prefix, Qt::CaseInsensitive)) {
      it = keys_.erase(it);
      any = true;
    } else {
      ++it;
    }
  }
  return any;
}

// The lock is held across load, edit and save. Nothing is saved when the target is empty or a
// folder, the folder cannot be made, the lock times out, loading fails or the edit returns false.
bool Registry::Update(const QString& path, const std::function<bool(Registry&)>& edit) {
  const QString target = files::WriteTarget(path);
  const QFileInfo info(target);
  if (target.isEmpty() || info.isDir() || !QDir().mkpath(info.absolutePath())) return false;
  files::FileLock lock;
  if (!lock.Lock(path, files::kLockWait)) return false;
  Registry reg(path);
  if (!reg.Load()) return false;
  if (!edit(reg)) return false;
  return reg.Save();
}

QString TypeLibKey(const Guid& libid, int major, int minor) {
  return QStringLiteral("TypeLib\\%1\\%2.%3").arg(libid.ToString()).arg(major).arg(minor);
}
QString ClassKey(const Guid& clsid) { return QStringLiteral("CLSID\\") + clsid.ToString(); }
QString ProgIdKey(const QString& progId) { return QStringLiteral("ProgID\\") + progId; }
QString InterfaceKey(const Guid& iid) { return QStringLiteral("Interface\\") + iid.ToString(); }

void RegisterTypeLib(Registry& reg, const TypeLibEntry& lib) {
  const QString key = TypeLibKey(lib.libid, lib.major, lib.minor);
  // The old tree is deleted first so no value of an earlier registration survives; the empty name
  // stands for the key's own value.
  reg.DeleteTree(key);
  reg.SetValue(key, QString(), lib.name);
  reg.SetValue(key, QStringLiteral("Path"), lib.path);
  if (!lib.helpFile.isEmpty()) {
    reg.SetValue(key, QStringLiteral("HelpFile"), lib.helpFile);
    // HelpDir is the folder of the library's path, not of the help file.
    reg.SetValue(key, QStringLiteral("HelpDir"), QFileInfo(lib.path).absolutePath());
  }
  const QString version = QStringLiteral("%1.%2").arg(lib.major).arg(lib.minor);
  for (const auto& [iid, name] : lib.interfaces) {
    const QString ikey = InterfaceKey(iid);
    reg.DeleteTree(ikey);
    reg.SetValue(ikey, QString(), name);
    reg.SetValue(ikey, QStringLiteral("TypeLib"), lib.libid.ToString());
    reg.SetValue(ikey, QStringLiteral("Version"), version);
  }
}

bool UnregisterTypeLib(Registry& reg, const Guid& libid, int major, int minor) {
  const QString key = TypeLibKey(libid, major, minor);
  if (!reg.HasKey(key)) return false;
  reg.DeleteTree(key);
  const QString parent = QStringLiteral("TypeLib\\") + libid.ToString();
  // The library's parent key goes too once no version remains under it.
  if (reg.SubKeys(parent).isEmpty()) reg.DeleteTree(parent);
  // The interfaces this version described.
  const QString libText = libid.ToString();
  const QString version = QStringLiteral("%1.%2").arg(major).arg(minor);
  // Keys() returns a list, so deleting keys inside this loop does not disturb it. An interface
  // goes only when its TypeLib matches ignoring case and its Version equals "major.minor" exactly.
  for (const QString& k : reg.Keys()) {
    if (!k.startsWith(QLatin1String("Interface\\"), Qt::CaseInsensitive)) continue;
    if (reg.Value(k, QStringLiteral("TypeLib")).value_or(QString()).compare(libText, Qt::CaseInsensitive) == 0 &&
        reg.Value(k, QStringLiteral("Version")).value_or(QString()) == version)
      reg.DeleteTree(k);
  }
  return true;
}

void RegisterClassEntry(Registry& reg, const ClassEntry& cls) {
  const QString key = ClassKey(cls.clsid);
  reg.DeleteTree(key);
  reg.SetValue(key, QString(), cls.userTypeName);
  reg.SetValue(key, QStringLiteral("InprocServer"), cls.path);
  reg.SetValue(key, QStringLiteral("ThreadingModel"), cls.threadingModel);
  if (!cls.progId.isEmpty()) reg.SetValue(key, QStringLiteral("ProgID"), cls.progId);
  if (cls.control) {
    reg.SetValue(key, QStringLiteral("Control"), QString());
    reg.SetValue(key, QStringLiteral("MiscStatus"), QString::number(cls.miscStatus));
    reg.SetValue(key, QStringLiteral("TypeLib"), cls.typeLib.ToString());
    reg.SetValue(key, QStringLiteral("Version"), cls.version);
    reg.SetValue(key, QStringLiteral("ToolboxBitmap"),
                 QStringLiteral("%1, %2").arg(cls.path).arg(cls.toolboxBitmap));
  }
  if (!cls.progId.isEmpty()) {
    const QString pkey = ProgIdKey(cls.progId);
    reg.DeleteTree(pkey);
    reg.SetValue(pkey, QString(), cls.userTypeName);
    reg.SetValue(pkey, QStringLiteral("CLSID"), cls.clsid.ToString());
  }
}

bool UnregisterClassEntry(Registry& reg, const Guid& clsid, const QString& progId) {
  bool any = reg.DeleteTree(ClassKey(clsid));
  // DeleteTree sits before || so the ProgID tree is removed even when the class key already was.
  if (!progId.isEmpty()) any = reg.DeleteTree(ProgIdKey(progId)) || any;
  return any;
}

QString ModulePath(const void* address) {
  Dl_info info{};
  // dladdr finds the loaded module containing the address; an empty string means none was found.
  if (!dladdr(address, &info) || !info.dli_fname) return QString();
  const QFileInfo fi(QFile::decodeName(info.dli_fname));
  const QString canonical = fi.canonicalFilePath();
  // The canonical path resolves links but is empty for a file that no longer exists, hence the
  // absolute path as fallback.
  return canonical.isEmpty() ? fi.absoluteFilePath() : canonical;
}

}  // namespace com
