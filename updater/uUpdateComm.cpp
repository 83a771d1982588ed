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

QString Attribute(const QDomElement& e, const char* name) { return e.attribute(QLatin1String(name)); }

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
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        if (value > std::numeric_limits<qint32>::max())
            return std::nullopt;
    }
    return qint32(value);
}

}  // namespace

std::optional<QString> LocalRelativePath(const QString& localName, QString* error) {
    auto refuse = [&](const char* why) -> std::optional<QString> {
        if (error)
            *error = QStringLiteral("file name \"%1\" %2").arg(localName, QLatin1String(why));
        return std::nullopt;
    };
    if (localName.contains(QChar(0)))
        return refuse("holds a NUL");
    // Writers of descriptions use "/" as well as "\"; one leading separator
    // means the program folder either way.
    QString name = localName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    if (name.startsWith(QLatin1Char('/')))
        return refuse("is absolute");
    if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == QLatin1Char(':'))
        return refuse("names a drive");
    QStringList kept;
    for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return refuse("leaves the program folder");
        if (part != QLatin1String("."))
            kept.append(part);
    }
    if (kept.isEmpty())
        return refuse("names no file");
    return kept.join(QLatin1Char('/'));
}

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
    try {
        const QDomDocument doc = LoadGuardedXml(fileName);
        FLoaded = ParseDocument(doc.documentElement());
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

bool TUpdateFileVersion::ParseDocument(const QDomElement& root) {
    if (root.isNull()) {
        FLastError = QStringLiteral("no root element");
        return false;
    }
    const QDomElement servers = ChildByLocalName(root, QStringLiteral("UpdateServer"));
    const QDomElement files = ChildByLocalName(root, QStringLiteral("UpdateFiles"));
    if (servers.isNull() || files.isNull()) {
        FLastError = servers.isNull() ? QStringLiteral("no UpdateServer element") : QStringLiteral("no UpdateFiles element");
        return false;
    }
    const QDomElement setting = ChildByLocalName(root, QStringLiteral("Setting"));
    if (!setting.isNull()) {
        FIsSilence = Attribute(setting, "Silence") == QLatin1String(FlagOn);
        FIsForceUpdate = Attribute(setting, "ForceUpdate") == QLatin1String(FlagOn);
        FCaller = Attribute(setting, "Caller");
    }
    FDesc = ChildByLocalName(root, QStringLiteral("Describe")).text();
    FTitle = ChildByLocalName(root, QStringLiteral("Title")).text();
    FVersion = ChildByLocalName(root, QStringLiteral("Ver")).text();
    FActions = ChildByLocalName(root, QStringLiteral("Actions"));

    for (QDomElement e = servers.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        FServerList.push_back({Attribute(e, "url"), Attribute(e, "proto")});
    for (QDomElement e = files.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        TUpdateFileInfo info{Attribute(e, "fname"), Attribute(e, "sname"), Attribute(e, "code"), Attribute(e, "ver"), 0};
        QString error;
        if (!LocalRelativePath(info.LocalName, &error)) {
            FLastError = error;
            return false;
        }
        const std::optional<qint32> size = ByteCount(Attribute(e, "size"));
        if (!size) {
            FLastError = QStringLiteral("size \"%1\" of \"%2\" is not a byte count").arg(Attribute(e, "size"), info.LocalName);
            return false;
        }
        info.Size = *size;
        FFileList.push_back(std::move(info));
    }
    return true;
}

const TUpdateFileInfo* TUpdateFileVersion::GetFileInfo(int index) const {
    return index >= 0 && index < FileCount() ? &FFileList[std::size_t(index)] : nullptr;
}

const TServerInfo* TUpdateFileVersion::GetServerInfo(int index) const {
    return index >= 0 && index < ServerCount() ? &FServerList[std::size_t(index)] : nullptr;
}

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
        const auto found = firstLocal.constFind(remote->LocalName);
        if (found == firstLocal.cend() || OrdinalGreater(remote->Version, FLocalVer.GetFileInfo(*found)->Version))
            FUpdateFileList.push_back(i);
    }
    return true;
}

bool TVersionCompare::CompareByMD5() {
    try {
        for (int i = 0; i < FRemoteVer.FileCount(); ++i) {
            const TUpdateFileInfo* remote = FRemoteVer.GetFileInfo(i);
            const std::optional<QString> relative = LocalRelativePath(remote->LocalName);
            if (!relative)
                return false;
            const QString installed = FAppPath + *relative;
            if (!QFileInfo(installed).isFile()) {
                FUpdateFileList.push_back(i);
                continue;
            }
            units::TMd5Digest digest;
            units::Md5FileDigest(installed, digest);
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
    return index >= 0 && index < UpdateFileCount() ? FRemoteVer.GetFileInfo(FUpdateFileList[std::size_t(index)]) : nullptr;
}

}  // namespace updater
