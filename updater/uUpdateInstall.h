#pragma once
// Installing the downloaded files over the program folder, running the
// install actions, and putting the old files back when a file cannot be
// placed or the user quits. A failed action does not undo the install.
//
// Before the first file is replaced a journal in the work folder records
// every file the install will touch and whether it existed. Each file is
// replaced by a rename, so it is always wholly old or wholly new; a run
// that dies in the middle leaves the journal, and the next run rolls the
// installation back from it (RecoverInterrupted).
//
// When the update brings a new updater, the commit rewrites the journal to
// name only that last step: until the new updater is in place the
// installation is mid-update, and the next run puts it there first.
//
// The journal names its installation and the installed "Version.xml" as
// the install found it: a journal of another installation, or one that an
// update made since (through another work folder) has overtaken, changes
// nothing. A rollback touches only what the run placed, and a journal that
// cannot be read is rebuilt from the download and backup folders.
#include "updater/uUpdateDownload.h"
#include "updater/uUpdateFiles.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <functional>
#include <vector>

namespace updater {

class TUpdateActions;

class TUpdateInstall {
public:
    struct Hooks {
        std::function<void(const QString&)> log;
        std::function<void(int percent)> progress;  // also lets pending work run
        std::function<bool()> userQuit;             // the user's fcanClose
        // Stops the programs of this user running from path; false when one
        // is left running.
        std::function<bool(const QString& path)> stopRunningFile;
    };

    // appPath and updatePath (the work folder) end in "/". The updater's
    // own file (IsUpdaterFile) is left for the self-replacement after the end.
    TUpdateInstall(QString appPath, QString updatePath, Hooks hooks);

    // The install step; true once the files are in place (the actions have
    // then run, failed ones logged, and the new descriptions are installed).
    // False after a rollback.
    bool WMUpdateInstall(const std::vector<TDownloadFile>& files, TUpdateActions* actions);
    // Puts back what the journal names; nothing when there is none. False
    // (the journal kept) when the installation could not be made whole.
    [[nodiscard]] bool Rollback();
    // At start-up: a journal left by a run that died means the installation
    // may be half new; roll it back, or, when only the new updater was
    // still to be placed, place it. True when there was something to do.
    bool RecoverInterrupted();
    enum class TRecovery {
        Nothing,
        Done,
        SelfPending,  // the new updater could not be placed: the journal stays
        Mixed,        // the old files could not all be put back: the journal stays
        Foreign,      // the journal is another installation's: left alone
    };
    TRecovery LastRecovery() const { return FRecovery; }
    // Whether the journal names only the updater's own replacement.
    bool SelfReplacementPending() const;

    bool IsNeedUpdateSelf() const { return FIsNeedUpdateSelf; }
    QString JournalPath() const;

    // Round half to even of index / count x 90.
    static int InstallPercent(int index, int count);

private:
    struct Entry {
        QString relative;
        bool existed = false;
        // The digest of what the install places there; empty: the backup
        // goes back whatever stands there (a rebuilt journal's descriptions).
        QString md5;
    };
    // What the journal says, once read.
    // The new updater: where the download left it, where it goes, its digest.
    struct SelfStep {
        QString source;
        QString target;
        QString md5;
    };
    struct Journal {
        // Committed: the install had put in its last file, the new
        // "Version.xml", when it ended; Overtaken: another update has
        // replaced that file since.
        enum Kind { None, Files, Self, Committed, Damaged, Foreign, Overtaken } kind = None;
        std::vector<Entry> entries;
        SelfStep self;  // of a journal of files too: the step after its commit
    };
    [[nodiscard]] bool WriteJournal(const std::vector<Entry>& entries);
    [[nodiscard]] bool WriteSelfStep(const SelfStep& step);
    [[nodiscard]] bool WriteJournalObject(QJsonObject journal);
    Journal ReadJournal() const;
    // The entries of a journal that cannot be read, from what the run left:
    // every file of the download folder, with its backup when it had one.
    std::vector<Entry> RebuildEntries() const;
    bool ReadSelfStep(SelfStep* step) const;
    // Places the new updater and drops what the update left in the work
    // folder; false (the journal kept) when it could not be placed.
    [[nodiscard]] bool FinishSelfReplacement(const SelfStep& step);
    // The rollback after a failed step of the install.
    void RollBackInstall();
    // A listed file: its digest, where the download left it and where it
    // goes, both relative to their folders.
    struct Placement {
        QString md5;
        QString source;
        QString target;
        bool delayed = false;  // left to its INSTALL action
    };
    // The steps of the install, in order.
    bool PlanPlacements(const std::vector<TDownloadFile>& files, const TUpdateActions* actions,
                        std::vector<Placement>* placements);
    std::vector<Entry> JournalEntries(const std::vector<Placement>& placements) const;
    bool BackUpDescriptions();
    bool CopyFiles(const std::vector<Placement>& placements);
    void RunActions(TUpdateActions* actions);
    [[nodiscard]] bool PlaceWhatActionsLeft(const std::vector<Placement>& placements);
    [[nodiscard]] bool InstallDescriptions();
    void Commit();

    bool CopyOne(const Placement& p);
    [[nodiscard]] bool PlaceFile(const Placement& p);
    [[nodiscard]] bool RestoreEntries(const std::vector<Entry>& entries);
    [[nodiscard]] bool RestoreEntry(const Entry& e);
    [[nodiscard]] bool RemoveAdded(const Entry& e);
    // Whether the path may be written or deleted: no link on the way.
    bool Confined(const QString& root, const QString& path, bool withLast = false);
    void Log(const QString& text);
    void Show(int percent);

    QString FAppPath;
    QString FUpdatePath;
    TWorkFolder FWork;
    TRecovery FRecovery = TRecovery::Nothing;
    Hooks FHooks;
    bool FIsNeedUpdateSelf = false;
    SelfStep FSelfStep;
    int FFileCount = 0;
    int FFileIndex = 0;
    QSet<QString> FStepped;  // top entries whose step was shown
};

}  // namespace updater
