/*
 * Reads the version description XML of an update and compares it with the installed one.
 * TUpdateFileVersion streams through a guarded reader, collects server and file entries into lists
 * as they pass, and keeps a small DOM of the other elements for settings, texts and install
 * actions. A refused description leaves it cleared, with only FLastError set. TVersionCompare
 * loads a remote description and an optional local one; Compare then picks the files to fetch, by
 * version text when a local description loaded and otherwise by the MD5 of the installed files.
 * The result is a list of indices into the remote file list.
 */
#include "updater/uUpdateComm.h"

#include "Units/MD5Ex.h"
#include "updater/uXmlGuard.h"

#include <QDomDocument>
#include <QFileInfo>
#include <QHash>
#include <limits>

namespace updater {

namespace {

constexpr const char* FlagOn = "1";

// An attribute without a prefix, as the DOM's attribute() finds it.
QString Attribute(const TGuardedXmlReader& xml, const char* name) {
    // Only the attribute without a prefix is read, so "x:url" does not count as "url".
    return xml.Token().attributes().value(QString(), QLatin1StringView(name)).toString();
}

// The attributes of a file entry, in one pass over the element's attributes;
// of a name given twice the reader has refused the document already.
TUpdateFileInfo FileEntry(const TGuardedXmlReader& xml, QString& sizeText) {
    TUpdateFileInfo info;
    // Held const: iterating the returned list itself would copy it.
    const QXmlStreamAttributes attributes = xml.Token().attributes();
    for (const QXmlStreamAttribute& a : attributes) {
        // Attributes in a namespace are skipped, in the same way Attribute does.
        if (!a.namespaceUri().isEmpty())
            continue;
        const QStringView name = a.name();
        // Unknown attribute names are ignored. The size goes to sizeText, for ByteCount to check.
        QString* field = name == QLatin1String("fname")  ? &info.RemoteName
                         : name == QLatin1String("sname") ? &info.LocalName
                         : name == QLatin1String("code")  ? &info.MD5Str
                         : name == QLatin1String("ver")   ? &info.Version
                         : name == QLatin1String("size")  ? &sizeText
                                                          : nullptr;
        if (field)
            *field = a.value().toString();
    }
    return info;
}

bool IsAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// A byte count: decimal digits with optional surrounding blanks, within 32 bits.
std::optional<qint32> ByteCount(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : t) {
        // Signs are refused, so neither "-5" nor "+5" is a byte count.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        // Checked after every digit, so a long string of digits stops as soon as it passes
        // 2147483647 and qint64 never overflows.
        if (value > std::numeric_limits<qint32>::max())
            return std::nullopt;
    }
    return qint32(value);
}

// The rule of LocalRelativePath; folded (when given) receives the path.
// Parts are scanned in place: a description of many entries checks every
// name, and most of them pass.
bool FoldLocalName(const QString& localName, QString* folded, QString* error) {
    auto refuse = [&](const char* why) {
        if (error)
            *error = QStringLiteral("file name \"%1\" %2").arg(localName, QLatin1String(why));
        return false;
    };
    if (localName.contains(QChar(0)))
        return refuse("holds a NUL");
    // Writers of descriptions use "/" as well as "\"; one leading separator
    // means the program folder either way.
    const auto isSeparator = [](QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char('/'); };
    QStringView name(localName);
    // One leading separator is dropped, so "\bin\a.dll" and "bin/a.dll" fold the same. A name
    // starting with two separators still starts with one and is refused as absolute.
    if (!name.isEmpty() && isSeparator(name[0]))
        name = name.sliced(1);
    if (!name.isEmpty() && isSeparator(name[0]))
        return refuse("is absolute");
    // Catches "C:x" and "c:\x" alike; a colon later in the name is not refused here.
    if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == QLatin1Char(':'))
        return refuse("names a drive");
    bool kept = false;
    if (folded)
        folded->clear();
    // Empty and "." parts drop out and the rest are joined with "/": "a\.\b//c.dll" folds to
    // "a/b/c.dll".
    for (qsizetype i = 0; i < name.size();) {
        qsizetype end = i;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        const QStringView part = name.sliced(i, end - i);
        // Skips the separator; after the last part end equals the size, so i goes one past it and
        // the loop ends.
        i = end + 1;
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        // Any ".." is refused, even one that would stay inside, as in "a/../b".
        if (part == QLatin1String(".."))
            return refuse("leaves the program folder");
        if (folded) {
            if (kept)
                *folded += QLatin1Char('/');
            *folded += part;
        }
        kept = true;
    }
    // A name made only of separators and dots, such as "./", has nothing to keep.
    if (!kept)
        return refuse("names no file");
    return true;
}

}  // namespace

std::optional<QString> LocalRelativePath(const QString& localName, QString* error) {
    QString folded;
    if (!FoldLocalName(localName, &folded, error))
        return std::nullopt;
    return folded;
}

// Compares UTF-16 code units one by one in plain ordinal order, not as version numbers: "10" is
// not greater than "9", while "1.0.1" is greater than "1.0".
bool OrdinalGreater(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i)
        if (a[i] != b[i])
            return a[i].unicode() > b[i].unicode();
    return a.size() > b.size();
}

void TUpdateFileVersion::Clear() {
    FServerList.clear();
    FFileList.clear();
    FIsSilence = FIsForceUpdate = false;
    FCaller.clear();
    FTitle.clear();
    FDesc.clear();
    FVersion.clear();
    FActions = QDomElement();
    FLoaded = false;
}

bool TUpdateFileVersion::LoadFromFile(const QString& fileName) {
    Clear();
    FLastError.clear();
    // Load errors thrown by the reader become FLastError; any other exception passes on to the
    // caller.
    try {
        TGuardedXmlReader xml(TGuardedXmlReader::File{fileName});
        FLoaded = ParseDocument(xml);
    } catch (const EXmlLoadError& e) {
        FLastError = QString::fromStdString(e.what());
        FLoaded = false;
    }
    if (!FLoaded) {
        // Nothing of a refused description stays behind.
        const QString error = FLastError;
        Clear();
        FLastError = error;
    }
    return FLoaded;
}

bool TUpdateFileVersion::ParseDocument(TGuardedXmlReader& xml) {
    // The lists are read as they stream past; of the rest a DOM is kept of
    // the first element of each name, below a copy of the root, for the
    // install actions to walk. Elements of the description are those in its
    // root's namespace.
    QDomDocument doc;
    xml.ReadToRoot();
    QDomElement root = doc.appendChild(xml.ElementOnly(doc)).toElement();
    // The root's namespace decides which children count, so an UpdateFiles element in another
    // namespace is treated as absent.
    const QString ns = xml.Token().namespaceUri().toString();
    static const QLatin1StringView kept[] = {QLatin1StringView("Setting"), QLatin1StringView("Describe"),
                                             QLatin1StringView("Title"), QLatin1StringView("Ver"),
                                             QLatin1StringView("Actions")};
    bool haveServers = false, haveFiles = false;
    QString fileError;
    const auto readServer = [&] {
        if (xml.Token().namespaceUri() == ns)
            FServerList.push_back({Attribute(xml, "url"), Attribute(xml, "proto")});
    };
    const auto readFile = [&] {
        // After the first bad entry, the rest of the file list is read but ignored, so the first
        // error is the one reported.
        if (!fileError.isEmpty() || xml.Token().namespaceUri() != ns)
            return;
        QString sizeText;
        TUpdateFileInfo info = FileEntry(xml, sizeText);
        // Only the name's validity is checked here. LocalName is stored as written and folded
        // again wherever a path is needed.
        if (!FoldLocalName(info.LocalName, nullptr, &fileError))
            return;
        const std::optional<qint32> size = ByteCount(sizeText);
        if (!size) {
            fileError = QStringLiteral("size \"%1\" of \"%2\" is not a byte count").arg(sizeText, info.LocalName);
            return;
        }
        info.Size = *size;
        FFileList.push_back(std::move(info));
    };
    xml.ReadChildren([&] {
        // Only the first UpdateServer and the first UpdateFiles are read. Later ones fall through
        // to the kept-element check, which does not keep them.
        if (!haveServers && xml.IsElement(ns, QLatin1StringView("UpdateServer"))) {
            haveServers = true;
            xml.ReadChildren(readServer);
        } else if (!haveFiles && xml.IsElement(ns, QLatin1StringView("UpdateFiles"))) {
            haveFiles = true;
            xml.ReadChildren(readFile);
        } else {
            for (QLatin1StringView name : kept)
                if (xml.IsElement(ns, name) && ChildByLocalName(root, name).isNull())
                    root.appendChild(xml.ReadTree(doc));
        }
    });
    xml.ReadToEnd();

    // Both lists must be present, even when they are empty.
    if (!haveServers || !haveFiles) {
        FLastError = !haveServers ? QStringLiteral("no UpdateServer element") : QStringLiteral("no UpdateFiles element");
        return false;
    }
    if (!fileError.isEmpty()) {
        FLastError = fileError;
        return false;
    }
    const QDomElement setting = ChildByLocalName(root, QStringLiteral("Setting"));
    if (!setting.isNull()) {
        // A flag is on only for the exact text "1"; "true" or " 1" leaves it off.
        FIsSilence = setting.attribute(QStringLiteral("Silence")) == QLatin1String(FlagOn);
        FIsForceUpdate = setting.attribute(QStringLiteral("ForceUpdate")) == QLatin1String(FlagOn);
        FCaller = setting.attribute(QStringLiteral("Caller"));
    }
    // A missing element gives a null element, whose text is empty.
    FDesc = ChildByLocalName(root, QStringLiteral("Describe")).text();
    FTitle = ChildByLocalName(root, QStringLiteral("Title")).text();
    FVersion = ChildByLocalName(root, QStringLiteral("Ver")).text();
    FActions = ChildByLocalName(root, QStringLiteral("Actions"));
    return true;
}

const TUpdateFileInfo* TUpdateFileVersion::GetFileInfo(int index) const {
    // An out-of-range index gives nullptr.
    return index >= 0 && index < FileCount() ? &FFileList[std::size_t(index)] : nullptr;
}

const TServerInfo* TUpdateFileVersion::GetServerInfo(int index) const {
    return index >= 0 && index < ServerCount() ? &FServerList[std::size_t(index)] : nullptr;
}

// Moves one server to the front and keeps the others in order: with A, B, C and index 2 the list
// becomes C, A, B. Index 0 or an out-of-range index does nothing.
void TUpdateFileVersion::SetServerOrderToFirst(int index) {
    if (index <= 0 || index >= ServerCount())
        return;
    TServerInfo moved = std::move(FServerList[std::size_t(index)]);
    FServerList.erase(FServerList.begin() + index);
    FServerList.insert(FServerList.begin(), std::move(moved));
}

bool TVersionCompare::LoadVersion(const QString& remoteFile, const QString& localFile) {
    FUpdateFileList.clear();
    FInited = false;
    // Nothing loads without the remote description. A missing local description, or one that fails
    // to load, leaves FLocalVer not Loaded, which makes Compare fall back to MD5.
    if (!QFileInfo::exists(remoteFile))
        return false;
    FInited = FRemoteVer.LoadFromFile(remoteFile);
    if (QFileInfo::exists(localFile))
        FLocalVer.LoadFromFile(localFile);
    else
        FLocalVer = TUpdateFileVersion();
    return FInited;
}

bool TVersionCompare::Compare() {
    FUpdateFileList.clear();
    if (!FInited)
        return false;
    return FLocalVer.Loaded() ? CompareByVersion() : CompareByMD5();
}

bool TVersionCompare::CompareByVersion() {
    // Each name's first local entry, as a search from the front finds it;
    // filled from the back so that earlier entries replace later ones.
    QHash<QString, int> firstLocal;
    firstLocal.reserve(FLocalVer.FileCount());
    for (int j = FLocalVer.FileCount() - 1; j >= 0; --j)
        firstLocal.insert(FLocalVer.GetFileInfo(j)->LocalName, j);
    for (int i = 0; i < FRemoteVer.FileCount(); ++i) {
        const TUpdateFileInfo* remote = FRemoteVer.GetFileInfo(i);
        // Entries are matched by LocalName exactly as written, so letter case and separators
        // count.
        const auto found = firstLocal.constFind(remote->LocalName);
        // A remote file is fetched when it has no local entry or its version text is ordinally
        // greater; a lower version is not fetched.
        if (found == firstLocal.cend() || OrdinalGreater(remote->Version, FLocalVer.GetFileInfo(*found)->Version))
            FUpdateFileList.push_back(i);
    }
    return true;
}

bool TVersionCompare::CompareByMD5() {
    try {
        for (int i = 0; i < FRemoteVer.FileCount(); ++i) {
            const TUpdateFileInfo* remote = FRemoteVer.GetFileInfo(i);
            // A remote name that the path rule refuses fails the whole comparison.
            const std::optional<QString> relative = LocalRelativePath(remote->LocalName);
            if (!relative)
                return false;
            const QString installed = FAppPath + *relative;
            // A file missing from the program folder is fetched without hashing.
            if (!QFileInfo(installed).isFile()) {
                FUpdateFileList.push_back(i);
                continue;
            }
            units::TMd5Digest digest;
            units::Md5FileDigest(installed, digest);
            // The hex text is compared with MD5Str as text, so letter case counts.
            if (QString::fromLatin1(units::Md5DigestToHex(digest)) != remote->MD5Str)
                FUpdateFileList.push_back(i);
        }
    } catch (const std::exception&) {
        FUpdateFileList.clear();
        return false;
    }
    return true;
}

const TUpdateFileInfo* TVersionCompare::GetUpdateFile(int index) const {
    // Turns an index into the update list into the remote file entry it points at.
    return index >= 0 && index < UpdateFileCount() ? FRemoteVer.GetFileInfo(FUpdateFileList[std::size_t(index)]) : nullptr;
}

}  // namespace updater
