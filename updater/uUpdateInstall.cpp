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
#include <QDirIterator>
#include <QHash>

#include "Units/VemoStrings.h"

#include <cmath>

namespace updater {

namespace {

const QString kVersionXml = QStringLiteral("Version.xml");
const QString kVersionListXml = QStringLiteral("VersionList.xml");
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
const QString kStillMixed = QStringLiteral("回滚未完成，安装仍不完整，保留更新记录: ");
const QString kDamagedJournal = QStringLiteral("更新记录已损坏，按下载和备份目录回滚: ");
const QString kForeignJournal = QStringLiteral("更新记录属于另一安装，未处理: ");
const QString kOvertaken = QStringLiteral("安装已被其他更新改变，更新记录作废: ");
const QString kDescriptionFailed = QStringLiteral("安装版本描述文件出错: ");
// The descriptions in the order they are installed and put back:
// "Version.xml" last, so that the version it names never runs ahead.
const QString kDescriptions[] = {kVersionListXml, kVersionXml};

// The entry at the top of the download folder that holds a file: the bar
// steps once per such entry, a folder counting once.
QString TopEntry(const QString& relative) { return relative.section(QLatin1Char('/'), 0, 0); }

}  // namespace

TUpdateInstall::TUpdateInstall(QString appPath, QString updatePath, Hooks hooks)
    : FAppPath(std::move(appPath)), FUpdatePath(std::move(updatePath)), FWork(FUpdatePath), FHooks(std::move(hooks)) {}

int TUpdateInstall::InstallPercent(int index, int count) {
    if (count <= 0)
        return 90;
    return static_cast<int>(std::nearbyint(static_cast<double>(index) / count * 90.0));
}

QString TUpdateInstall::JournalPath() const { return FWork.Journal(); }

bool TUpdateInstall::Confined(const QString& root, const QString& path, bool withLast) {
    const QString link = LinkOnTheWay(root, path, withLast);
    if (link.isEmpty())
        return true;
    Log(LinkRefusedText(link));
    return false;
}

void TUpdateInstall::Log(const QString& text) {
    if (FHooks.log)
        FHooks.log(text);
}

void TUpdateInstall::Show(int percent) {
    if (FHooks.progress)
        FHooks.progress(percent);
}

namespace {

template <typename Step>
QJsonObject SelfStepObject(const Step& step) {
    return QJsonObject{{QStringLiteral("source"), step.source},
                       {QStringLiteral("target"), step.target},
                       {QStringLiteral("md5"), step.md5}};
}

template <typename Step>
Step SelfStepFrom(const QJsonObject& o) {
    return Step{SafeRelativePath(o.value(QStringLiteral("source")).toString()),
                SafeRelativePath(o.value(QStringLiteral("target")).toString()),
                o.value(QStringLiteral("md5")).toString()};
}

}  // namespace

bool TUpdateInstall::WriteJournal(const std::vector<Entry>& entries) {
    QJsonArray list;
    for (const Entry& e : entries) {
        QJsonObject o;
        o.insert(QStringLiteral("path"), e.relative);
        o.insert(QStringLiteral("existed"), e.existed);
        o.insert(QStringLiteral("md5"), e.md5);
        list.append(o);
    }
    // The installed version as found and as it will be: a later run tells
    // by it whether this install is still the last one made here.
    QJsonObject journal{{QStringLiteral("files"), list},
                        {QStringLiteral("before"), FileMd5Hex(FAppPath + kVersionXml)},
                        {QStringLiteral("after"), FileMd5Hex(FUpdatePath + kVersionXml)}};
    // The step that follows the commit, for a run that finds all else in.
    if (!FSelfStep.target.isEmpty())
        journal.insert(QStringLiteral("selfAfterCommit"), SelfStepObject(FSelfStep));
    return WriteJournalObject(journal);
}

bool TUpdateInstall::WriteSelfStep(const SelfStep& step) {
    return WriteJournalObject(QJsonObject{{QStringLiteral("self"), SelfStepObject(step)}});
}

bool TUpdateInstall::WriteJournalObject(QJsonObject journal) {
    journal.insert(QStringLiteral("app"), FAppPath);
    // A folder or a link in its place would take no rename.
    if (!QFileInfo(JournalPath()).isFile() || QFileInfo(JournalPath()).isSymLink())
        RemoveTree(JournalPath());
    QString error;
    if (!WriteFileAtomically(JournalPath(), QJsonDocument(journal).toJson(), &error, nullptr, 0600, FUpdatePath)) {
        Log(error);
        return false;
    }
    return true;
}

bool TUpdateInstall::ReadSelfStep(SelfStep* step) const {
    const QJsonObject journal = ReadJournalObject(JournalPath());
    const QJsonValue self = journal.value(QStringLiteral("self"));
    if (!self.isObject() || journal.contains(QStringLiteral("files")))
        return false;
    *step = SelfStepFrom<SelfStep>(self.toObject());
    return true;
}

bool TUpdateInstall::SelfReplacementPending() const {
    SelfStep step;
    return ReadSelfStep(&step);
}

TUpdateInstall::Journal TUpdateInstall::ReadJournal() const {
    Journal j;
    if (!QFileInfo::exists(JournalPath()) && !QFileInfo(JournalPath()).isSymLink())
        return j;
    const QJsonObject o = ReadJournalObject(JournalPath());
    const QJsonValue app = o.value(QStringLiteral("app"));
    if (app.isString() && app.toString() != FAppPath) {
        j.kind = Journal::Foreign;
        return j;
    }
    if (o.value(QStringLiteral("self")).isObject() && !o.contains(QStringLiteral("files"))) {
        j.kind = Journal::Self;
        return j;
    }
    const QJsonValue files = o.value(QStringLiteral("files"));
    const QJsonValue before = o.value(QStringLiteral("before"));
    const QJsonValue after = o.value(QStringLiteral("after"));
    j.kind = Journal::Damaged;
    if (!app.isString() || !files.isArray() || !before.isString() || !after.isString())
        return j;
    for (const auto& v : files.toArray()) {
        const QJsonObject e = v.toObject();
        const QString relative = SafeRelativePath(e.value(QStringLiteral("path")).toString());
        if (relative.isEmpty() || !e.value(QStringLiteral("existed")).isBool() || !e.value(QStringLiteral("md5")).isString())
            return j;
        j.entries.push_back({relative, e.value(QStringLiteral("existed")).toBool(), e.value(QStringLiteral("md5")).toString()});
    }
    if (o.value(QStringLiteral("selfAfterCommit")).isObject())
        j.self = SelfStepFrom<SelfStep>(o.value(QStringLiteral("selfAfterCommit")).toObject());
    // "Version.xml" goes in last: as found, the install had not ended; as
    // the install would leave it, all else was in; anything else, an
    // update made since (through another work folder) has replaced it.
    const QString installed = FileMd5Hex(FAppPath + kVersionXml);
    if (installed == before.toString())
        j.kind = Journal::Files;
    else if (installed == after.toString())
        j.kind = Journal::Committed;
    else
        j.kind = Journal::Overtaken;
    return j;
}

std::vector<TUpdateInstall::Entry> TUpdateInstall::RebuildEntries() const {
    std::vector<Entry> entries;
    const QString download = FWork.Download();
    QDirIterator it(download, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = QDir(download).relativeFilePath(it.next());
        if (SafeRelativePath(source) != source || QFileInfo(it.filePath()).isSymLink())
            continue;
        const QString target = MatchInstalledPath(FAppPath, source);
        entries.push_back({target, QFileInfo(FWork.Backup(target)).isFile(), FileMd5Hex(it.filePath())});
    }
    for (const QString& name : kDescriptions)
        entries.push_back({name, QFileInfo(FWork.Backup(name)).isFile(), QString()});
    return entries;
}

bool TUpdateInstall::WMUpdateInstall(const std::vector<TDownloadFile>& files, TUpdateActions* actions) {
    FIsNeedUpdateSelf = false;
    std::vector<Placement> placements;
    if (!PlanPlacements(files, actions, &placements))
        return false;
    FSelfStep = {};
    for (const Placement& p : placements) {
        if (IsUpdaterFile(p.target))
            FSelfStep = {p.source, p.target, p.md5};
    }
    const std::vector<Entry> entries = JournalEntries(placements);
    if (!BackUpDescriptions() || !WriteJournal(entries))
        return false;
    if (!CopyFiles(placements)) {
        RollBackInstall();
        return false;
    }
    Show(90);
    // A failed action does not undo the install: an action before it may
    // already have started a service from a file just installed. A file
    // that cannot be placed does, the descriptions too: without them the
    // installation would name the old version over the new files.
    RunActions(actions);
    if (!PlaceWhatActionsLeft(placements) || !InstallDescriptions()) {
        RollBackInstall();
        return false;
    }
    Commit();
    Show(100);
    return true;
}

void TUpdateInstall::RollBackInstall() {
    Log(kRollingBack);
    if (!Rollback())
        FRecovery = TRecovery::Mixed;
}

bool TUpdateInstall::PlanPlacements(const std::vector<TDownloadFile>& files, const TUpdateActions* actions,
                                    std::vector<Placement>* placements) {
    // Only the listed files are installed, and only as verified. Of two
    // entries for one file the later is the one that was kept.
    QHash<QString, QString> planned;  // folders of the targets, spelt as first planned, by lower-case name
    for (const TDownloadFile& file : LastEntryPerFile(files)) {
        QString why;
        const QString relative = SafeRelativePath(file.LocalName, &why);
        if (relative.isEmpty()) {
            Log(why);
            return false;
        }
        const QString source = FWork.Download(relative);
        if (!Confined(FUpdatePath, source, true))
            return false;
        if (FileMd5Hex(source) != file.MD5Str) {
            Log(kNotVerified + file.LocalName);
            return false;
        }
        // "\KOX" replaces the installed "Kox" rather than landing beside it,
        // and "\newdir\a" goes into the "\NewDir" an earlier entry makes.
        QStringList parts = MatchInstalledPath(FAppPath, relative).split(QLatin1Char('/'));
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            const QString key = units::AsciiLowerCase(parts.mid(0, i + 1).join(QLatin1Char('/')));
            if (const auto found = planned.constFind(key); found != planned.constEnd())
                parts[i] = found->section(QLatin1Char('/'), -1);
            else
                planned.insert(key, parts.mid(0, i + 1).join(QLatin1Char('/')));
        }
        const QString target = parts.join(QLatin1Char('/'));
        if (!Confined(FAppPath, FAppPath + target))
            return false;
        const bool self = IsUpdaterFile(target);
        // One file named twice without regard to case: the later entry.
        std::erase_if(*placements, [&](const Placement& p) { return p.target.compare(target, Qt::CaseInsensitive) == 0; });
        placements->push_back({file.MD5Str, relative, target, !self && actions && actions->IsDelayed(file.LocalName)});
    }
    return true;
}

std::vector<TUpdateInstall::Entry> TUpdateInstall::JournalEntries(const std::vector<Placement>& placements) const {
    std::vector<Entry> entries;
    for (const Placement& p : placements)
        entries.push_back({p.target, QFileInfo(FAppPath + p.target).isFile(), p.md5});
    for (const QString& name : kDescriptions)
        entries.push_back({name, QFileInfo(FAppPath + name).isFile(), FileMd5Hex(FUpdatePath + name)});
    return entries;
}

bool TUpdateInstall::BackUpDescriptions() {
    // The listed files had theirs made by the download. The installed
    // descriptions as they were before this install: without them a
    // rollback would leave the old files named the new version.
    for (const QString& name : kDescriptions) {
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
    Log(kUpdatingFile + FWork.Download(p.source));
    if (!FStepped.contains(TopEntry(p.source))) {
        FStepped.insert(TopEntry(p.source));
        ++FFileIndex;
        Show(InstallPercent(FFileIndex, FFileCount));
    }
    // The running updater is replaced after it ends; only its own file
    // at the top of the folder is meant, not a namesake in a subfolder.
    if (IsUpdaterFile(p.target)) {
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

bool TUpdateInstall::PlaceWhatActionsLeft(const std::vector<Placement>& placements) {
    // A file left to an INSTALL action that failed or never ran is still
    // the old one: the install puts it in place itself.
    for (const Placement& p : placements) {
        if (!p.delayed || FileMd5Hex(FAppPath + p.target) == p.md5)
            continue;
        Log(kPlacedAfterActions + FAppPath + p.target);
        if (!PlaceFile(p))
            return false;
    }
    return true;
}

bool TUpdateInstall::InstallDescriptions() {
    for (const QString& name : kDescriptions) {
        QString error;
        if (!QFileInfo(FUpdatePath + name).isFile())
            continue;
        if (!CopyFileAtomically(FUpdatePath + name, FAppPath + name, &error, nullptr, 0644, FAppPath)) {
            Log(kDescriptionFailed + error);
            return false;
        }
    }
    return true;
}

void TUpdateInstall::Commit() {
    // From here on the installation is the new one, but for a new updater,
    // which the journal now names alone. Should that journal not be
    // written, the one of the files stays: the next run then finds the
    // new version installed and the journal done with.
    if (!FIsNeedUpdateSelf || !WriteSelfStep(FSelfStep))
        RemoveTree(JournalPath());
}

bool TUpdateInstall::PlaceFile(const Placement& p) {
    const QString source = FWork.Download(p.source);
    const QString target = FAppPath + p.target;
    if (!Confined(FAppPath, target))
        return false;
    if (FHooks.stopRunningFile)
        FHooks.stopRunningFile(target);
    QString error;
    int code = 0;
    if (!CopyFileAtomically(source, target, &error, &code, -1, FAppPath)) {
        Log(kReplaceFailed + target + QStringLiteral("(%1)").arg(code));
        return false;
    }
    return true;
}

bool TUpdateInstall::RemoveAdded(const Entry& e) {
    // Added by the update: it goes when it is what the run placed there,
    // and so do folders it left empty.
    const QString target = FAppPath + e.relative;
    if (!QFileInfo::exists(target) || e.md5.isEmpty() || FileMd5Hex(target) != e.md5 || !Confined(FAppPath, target))
        return true;
    if (FHooks.stopRunningFile)
        FHooks.stopRunningFile(target);
    if (!QFile::remove(target))
        return false;
    QDir dir = QFileInfo(target).dir();
    const QString root = QDir(FAppPath).absolutePath();
    while (dir.absolutePath() != root && dir.absolutePath().startsWith(root + QLatin1Char('/')) && dir.isEmpty()) {
        const QString name = dir.dirName();
        if (!dir.cdUp() || !dir.rmdir(name))
            break;
    }
    return true;
}

bool TUpdateInstall::RestoreEntry(const Entry& e) {
    const QString target = FAppPath + e.relative;
    const QString backup = FWork.Backup(e.relative);
    if (!Confined(FAppPath, target) || !Confined(FUpdatePath, backup, true))
        return false;
    const QString now = FileMd5Hex(target);
    const QString old = FileMd5Hex(backup);
    // Still the old file (its replacement failed or never came): nothing
    // to do. Another file than the run placed: not the run's to touch.
    if (!old.isEmpty() && now == old)
        return true;
    if (!e.md5.isEmpty() && !now.isEmpty() && now != e.md5)
        return true;
    if (old.isEmpty()) {
        Log(kStillMixed + QStringLiteral("no backup of ") + target);
        return false;
    }
    if (FHooks.stopRunningFile)
        FHooks.stopRunningFile(target);
    int code = 0;
    QString error;
    if (!CopyFileAtomically(backup, target, &error, &code, -1, FAppPath)) {
        Log(kReplaceFailed + target + QStringLiteral("(%1)").arg(code));
        return false;
    }
    return true;
}

bool TUpdateInstall::RestoreEntries(const std::vector<Entry>& entries) {
    // What the run added goes first: on a full disk that makes the room
    // that putting back the old files needs.
    bool ok = true;
    for (const Entry& e : entries) {
        const QString target = FAppPath + e.relative;
        if (LinkOnTheWay(FAppPath, target).isEmpty())
            QFile::remove(TemporaryNameFor(target));
        if (!e.existed && !RemoveAdded(e))
            ok = false;
    }
    for (const Entry& e : entries) {
        if (e.existed && !RestoreEntry(e))
            ok = false;
    }
    return ok;
}

bool TUpdateInstall::Rollback() {
    Journal j = ReadJournal();
    switch (j.kind) {
    case Journal::None:
    case Journal::Self:
        return true;
    case Journal::Foreign:
        Log(kForeignJournal + JournalPath());
        return true;
    case Journal::Committed:
        // Nothing to undo: what is left is the new updater, for the end.
        return true;
    case Journal::Overtaken:
        Log(kOvertaken + JournalPath());
        RemoveTree(JournalPath());
        return true;
    case Journal::Damaged:
        Log(kDamagedJournal + JournalPath());
        j.entries = RebuildEntries();
        break;
    case Journal::Files:
        break;
    }
    // A rollback that could not put everything back keeps its journal, so
    // the next run tries again, and the installation is not called whole.
    if (!RestoreEntries(j.entries)) {
        Log(kStillMixed + JournalPath());
        return false;
    }
    RemoveTree(JournalPath());
    return true;
}

bool TUpdateInstall::RecoverInterrupted() {
    FRecovery = TRecovery::Nothing;
    const Journal j = ReadJournal();
    switch (j.kind) {
    case Journal::None:
        return false;
    case Journal::Foreign:
        Log(kForeignJournal + JournalPath());
        FRecovery = TRecovery::Foreign;
        return true;
    case Journal::Self:
    case Journal::Committed: {
        SelfStep step = j.self;
        if (j.kind == Journal::Self)
            ReadSelfStep(&step);
        if (!step.target.isEmpty())
            Log(kFinishingSelf);
        FRecovery = FinishSelfReplacement(step) ? TRecovery::Done : TRecovery::SelfPending;
        return true;
    }
    default:
        break;
    }
    Log(kRecovering);
    FRecovery = Rollback() ? TRecovery::Done : TRecovery::Mixed;
    return true;
}

bool TUpdateInstall::FinishSelfReplacement(const SelfStep& step) {
    const QString source = FWork.Download(step.source);
    const QString target = FAppPath + step.target;
    if (!step.target.isEmpty() && FileMd5Hex(target) != step.md5) {
        if (step.source.isEmpty() || !LinkOnTheWay(FUpdatePath, source, true).isEmpty() ||
            FileMd5Hex(source) != step.md5) {
            // Nothing here can finish it; the update stands without it.
            Log(kSelfNotVerified + source);
        } else {
            QString error;
            int code = 0;
            if (!Confined(FAppPath, target) || !CopyFileAtomically(source, target, &error, &code, 0755, FAppPath)) {
                Log(kReplaceFailed + target + QStringLiteral("(%1)").arg(code));
                return false;
            }
        }
    }
    // What the self-replacement script would have removed, but the
    // descriptions the main client may have placed since for this run.
    QFile::remove(FAppPath + QLatin1String(kAutoUpdateScript));
    RemoveTree(FWork.Download());
    RemoveTree(FWork.Backup());
    RemoveTree(JournalPath());
    return true;
}

}  // namespace updater
