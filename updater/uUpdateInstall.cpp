#include "updater/uUpdateInstall.h"

#include "updater/uUpdateActions.h"
#include "updater/uUpdateFiles.h"
#include "updater/uUpdateFinish.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace updater {

namespace {

const QString kVersionXml = QStringLiteral("Version.xml");
const QString kVersionListXml = QStringLiteral("VersionList.xml");
const QString kJournal = QStringLiteral("install.journal");
const QString kUserQuit = QStringLiteral("用户退出更新!");
const QString kUpdatingFile = QStringLiteral("正在更新文件: ");
const QString kReplaceFailed = QStringLiteral("替换文件出错: ");
const QString kRollingBack = QStringLiteral("更新失败，正在回滚更新操作...");
const QString kNotVerified = QStringLiteral("更新文件校验失败: ");
const QString kActionsEnded = QStringLiteral("安装操作中断: ");
const QString kPlacedAfterActions = QStringLiteral("安装操作未替换文件，已直接安装: ");
const QString kRecovering = QStringLiteral("上次更新未完成，正在回滚...");
const QString kFinishingSelf = QStringLiteral("上次更新未完成，正在替换更新程序...");
const QString kSelfNotVerified = QString::fromUtf8(kSelfNotVerifiedLog);

// The entry at the top of the download folder that holds a file: the bar
// steps once per such entry, a folder counting once.
QString TopEntry(const QString& relative) { return relative.section(QLatin1Char('/'), 0, 0); }

}  // namespace

TUpdateInstall::TUpdateInstall(QString appPath, QString updatePath, QString selfName, Hooks hooks)
    : FAppPath(std::move(appPath)), FUpdatePath(std::move(updatePath)), FSelfName(std::move(selfName)),
      FHooks(std::move(hooks)) {}

int TUpdateInstall::InstallPercent(int index, int count) {
    if (count <= 0)
        return 90;
    return static_cast<int>(std::nearbyint(static_cast<double>(index) / count * 90.0));
}

QString TUpdateInstall::JournalPath() const { return FUpdatePath + kJournal; }

void TUpdateInstall::Log(const QString& text) {
    if (FHooks.log)
        FHooks.log(text);
}

void TUpdateInstall::Show(int percent) {
    if (FHooks.progress)
        FHooks.progress(percent);
}

bool TUpdateInstall::WriteJournal(const std::vector<Entry>& entries) {
    QJsonArray list;
    for (const Entry& e : entries) {
        QJsonObject o;
        o.insert(QStringLiteral("path"), e.relative);
        o.insert(QStringLiteral("existed"), e.existed);
        list.append(o);
    }
    return WriteJournalObject(QJsonObject{{QStringLiteral("files"), list}});
}

bool TUpdateInstall::WriteSelfStep(const SelfStep& step) {
    const QJsonObject self{{QStringLiteral("source"), step.source},
                           {QStringLiteral("target"), step.target},
                           {QStringLiteral("md5"), step.md5}};
    return WriteJournalObject(QJsonObject{{QStringLiteral("self"), self}});
}

bool TUpdateInstall::WriteJournalObject(const QJsonObject& journal) {
    QString error;
    if (!WriteFileAtomically(JournalPath(), QJsonDocument(journal).toJson(), &error, nullptr, 0600)) {
        Log(error);
        return false;
    }
    return true;
}

namespace {

QJsonObject ReadJournalObject(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

}  // namespace

bool TUpdateInstall::ReadSelfStep(SelfStep* step) const {
    const QJsonValue self = ReadJournalObject(JournalPath()).value(QStringLiteral("self"));
    if (!self.isObject())
        return false;
    const QJsonObject o = self.toObject();
    step->source = SafeRelativePath(o.value(QStringLiteral("source")).toString());
    step->target = SafeRelativePath(o.value(QStringLiteral("target")).toString());
    step->md5 = o.value(QStringLiteral("md5")).toString();
    return true;
}

bool TUpdateInstall::SelfReplacementPending() const {
    SelfStep step;
    return ReadSelfStep(&step);
}

bool TUpdateInstall::ReadJournal(std::vector<Entry>* entries) const {
    if (!QFileInfo::exists(JournalPath()) || SelfReplacementPending())
        return false;
    const QJsonArray list = ReadJournalObject(JournalPath()).value(QStringLiteral("files")).toArray();
    for (const auto& v : list) {
        const QJsonObject o = v.toObject();
        const QString relative = SafeRelativePath(o.value(QStringLiteral("path")).toString());
        if (!relative.isEmpty())
            entries->push_back({relative, o.value(QStringLiteral("existed")).toBool()});
    }
    return true;
}

bool TUpdateInstall::WMUpdateInstall(const std::vector<TDownloadFile>& files, TUpdateActions* actions) {
    FIsNeedUpdateSelf = false;
    std::vector<Placement> placements;
    if (!PlanPlacements(files, actions, &placements))
        return false;
    const std::vector<Entry> entries = JournalEntries(placements);
    if (!BackUpDescriptions() || !WriteJournal(entries))
        return false;
    if (!CopyFiles(placements)) {
        Log(kRollingBack);
        Rollback();
        return false;
    }
    Show(90);
    // From here on nothing is rolled back: an action may already have
    // started a service from a file just installed.
    RunActions(actions);
    PlaceWhatActionsLeft(placements);
    InstallDescriptions();
    Commit();
    Show(100);
    return true;
}

bool TUpdateInstall::PlanPlacements(const std::vector<TDownloadFile>& files, const TUpdateActions* actions,
                                    std::vector<Placement>* placements) {
    const QString download = FUpdatePath + QLatin1String(KEZUPDATE) + QLatin1Char('/');
    // Only the listed files are installed, and only as verified. Of two
    // entries for one file the later is the one that was kept.
    for (const TDownloadFile& file : LastEntryPerFile(files)) {
        QString why;
        const QString relative = SafeRelativePath(file.LocalName, &why);
        if (relative.isEmpty()) {
            Log(why);
            return false;
        }
        if (FileMd5Hex(download + relative) != file.MD5Str) {
            Log(kNotVerified + file.LocalName);
            return false;
        }
        // "\KOX" replaces the installed "Kox" rather than landing beside it.
        const QString target = MatchInstalledPath(FAppPath, relative);
        const bool self = target.compare(FSelfName, Qt::CaseInsensitive) == 0;
        placements->push_back({file.MD5Str, relative, target, !self && actions && actions->IsDelayed(file.LocalName)});
    }
    return true;
}

std::vector<TUpdateInstall::Entry> TUpdateInstall::JournalEntries(const std::vector<Placement>& placements) const {
    std::vector<Entry> entries;
    for (const Placement& p : placements)
        entries.push_back({p.target, QFileInfo(FAppPath + p.target).isFile()});
    for (const QString& name : {kVersionXml, kVersionListXml})
        entries.push_back({name, QFileInfo(FAppPath + name).isFile()});
    return entries;
}

bool TUpdateInstall::BackUpDescriptions() {
    // The listed files had theirs made by the download. The installed
    // descriptions as they were before this install: without them a
    // rollback would leave the old files named the new version.
    for (const QString& name : {kVersionXml, kVersionListXml}) {
        QString error;
        if (!BackUpInstalledFile(FAppPath, FUpdatePath, name, &error)) {
            Log(error);
            return false;
        }
    }
    return true;
}

bool TUpdateInstall::CopyFiles(const std::vector<Placement>& placements) {
    QSet<QString> top;
    for (const Placement& p : placements)
        top.insert(TopEntry(p.source));
    FFileCount = static_cast<int>(top.size());
    FFileIndex = 0;
    FStepped.clear();
    if (FFileCount == 0)
        return true;
    Show(InstallPercent(1, FFileCount));
    for (const Placement& p : placements) {
        if (FHooks.userQuit && FHooks.userQuit()) {
            Log(kUserQuit);
            return false;
        }
        if (!CopyOne(p))
            return false;
    }
    return true;
}

bool TUpdateInstall::CopyOne(const Placement& p) {
    Log(kUpdatingFile + FUpdatePath + QLatin1String(KEZUPDATE) + QLatin1Char('/') + p.source);
    if (!FStepped.contains(TopEntry(p.source))) {
        FStepped.insert(TopEntry(p.source));
        ++FFileIndex;
        Show(InstallPercent(FFileIndex, FFileCount));
    }
    // The running updater is replaced after it ends; only its own file
    // at the top of the folder is meant, not a namesake in a subfolder.
    if (p.target.compare(FSelfName, Qt::CaseInsensitive) == 0) {
        FIsNeedUpdateSelf = true;
        FSelfStep = {p.source, p.target, p.md5};
        return true;
    }
    return p.delayed || PlaceFile(p);
}

void TUpdateInstall::RunActions(TUpdateActions* actions) {
    // A failed action is logged and the update stands.
    if (!actions || !actions->HasActions())
        return;
    try {
        actions->DoActions();
    } catch (const std::exception& e) {
        Log(kActionsEnded + QString::fromStdString(e.what()));
    }
}

void TUpdateInstall::PlaceWhatActionsLeft(const std::vector<Placement>& placements) {
    // A file left to an INSTALL action that failed or never ran is still
    // the old one: the install puts it in place itself.
    for (const Placement& p : placements) {
        if (!p.delayed || FileMd5Hex(FAppPath + p.target) == p.md5)
            continue;
        Log(kPlacedAfterActions + FAppPath + p.target);
        PlaceFile(p);
    }
}

void TUpdateInstall::InstallDescriptions() {
    for (const QString& name : {kVersionXml, kVersionListXml}) {
        QString error;
        if (QFileInfo(FUpdatePath + name).isFile() &&
            !CopyFileAtomically(FUpdatePath + name, FAppPath + name, &error, nullptr, 0644))
            Log(error);
    }
}

void TUpdateInstall::Commit() {
    // From here on the installation is the new one, but for a new updater,
    // which the journal now names alone.
    if (!FIsNeedUpdateSelf || !WriteSelfStep(FSelfStep))
        QFile::remove(JournalPath());
}

bool TUpdateInstall::PlaceFile(const Placement& p) {
    const QString source = FUpdatePath + QLatin1String(KEZUPDATE) + QLatin1Char('/') + p.source;
    const QString target = FAppPath + p.target;
    if (FHooks.stopRunningFile)
        FHooks.stopRunningFile(target);
    QString error;
    int code = 0;
    if (!CopyFileAtomically(source, target, &error, &code)) {
        Log(kReplaceFailed + target + QStringLiteral("(%1)").arg(code));
        return false;
    }
    return true;
}

bool TUpdateInstall::RestoreEntries(const std::vector<Entry>& entries) {
    const QString backup = FUpdatePath + QLatin1String(KEZUPDATEBACK) + QLatin1Char('/');
    bool ok = true;
    for (const Entry& e : entries) {
        const QString target = FAppPath + e.relative;
        QFile::remove(TemporaryNameFor(target));
        if (e.existed) {
            if (!QFileInfo(backup + e.relative).isFile())
                continue;
            if (FHooks.stopRunningFile)
                FHooks.stopRunningFile(target);
            int code = 0;
            QString error;
            if (!CopyFileAtomically(backup + e.relative, target, &error, &code)) {
                Log(kReplaceFailed + target + QStringLiteral("(%1)").arg(code));
                ok = false;
            }
        } else if (QFileInfo::exists(target)) {
            // Added by the update: it goes, and so do folders it left empty.
            if (FHooks.stopRunningFile)
                FHooks.stopRunningFile(target);
            QFile::remove(target);
            QDir dir = QFileInfo(target).dir();
            const QString root = QDir(FAppPath).absolutePath();
            while (dir.absolutePath() != root && dir.absolutePath().startsWith(root) && dir.isEmpty()) {
                const QString name = dir.dirName();
                if (!dir.cdUp() || !dir.rmdir(name))
                    break;
            }
        }
    }
    return ok;
}

bool TUpdateInstall::Rollback() {
    std::vector<Entry> entries;
    if (!ReadJournal(&entries))
        return true;
    const bool ok = RestoreEntries(entries);
    // A rollback that could not put everything back keeps its journal, so
    // the next run tries again.
    if (ok)
        QFile::remove(JournalPath());
    return ok;
}

bool TUpdateInstall::RecoverInterrupted() {
    if (!QFileInfo::exists(JournalPath()))
        return false;
    SelfStep step;
    if (ReadSelfStep(&step)) {
        Log(kFinishingSelf);
        FinishSelfReplacement(step);
        return true;
    }
    Log(kRecovering);
    Rollback();
    return true;
}

bool TUpdateInstall::FinishSelfReplacement(const SelfStep& step) {
    const QString source = FUpdatePath + QLatin1String(KEZUPDATE) + QLatin1Char('/') + step.source;
    const QString target = FAppPath + step.target;
    if (!step.target.isEmpty() && FileMd5Hex(target) != step.md5) {
        if (step.source.isEmpty() || FileMd5Hex(source) != step.md5) {
            // Nothing here can finish it; the update stands without it.
            Log(kSelfNotVerified + source);
        } else {
            QString error;
            int code = 0;
            if (!CopyFileAtomically(source, target, &error, &code, 0755)) {
                Log(kReplaceFailed + target + QStringLiteral("(%1)").arg(code));
                return false;
            }
        }
    }
    // What the self-replacement script would have removed, but the
    // descriptions the main client may have placed since for this run.
    QFile::remove(FAppPath + QLatin1String(kAutoUpdateScript));
    QDir(FUpdatePath + QLatin1String(KEZUPDATE)).removeRecursively();
    QDir(FUpdatePath + QLatin1String(KEZUPDATEBACK)).removeRecursively();
    QFile::remove(JournalPath());
    return true;
}

}  // namespace updater
