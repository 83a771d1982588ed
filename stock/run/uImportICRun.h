#pragma once
// What the upload form decides around a run: the file's validation, the
// result folder, the elapsed time, the quota and store-location call texts,
// and the chain of the run's threads.
#include <QString>
#include <cstdint>
#include <functional>

#include "stock/lists/uCheckXlsFileFormatThread.h"
#include "stock/sync/uCompareIC.h"
#include "stock/sync/uUpLoadIC.h"
#include "stock/remote/uEntity.h"
#include "stock/run/uImportOptions.h"

namespace stock {

inline constexpr qint64 MaxStockListBytes = 5 * 1024 * 1024;
// "ParentUser" of the calls while the form exists.
inline constexpr int ParentUserOfForm = 1;
inline constexpr char ImportICSubFolder[] = "ImportIC";
inline constexpr char UserFolderPrefix[] = "S_";

enum class TValidateResult { Ok, NoName, NoFile, BadKind, CannotOpen, TooLarge };

struct TValidation {
    TValidateResult Result = TValidateResult::Ok;
    QString Message;      // the refusal's text, empty when Ok
    bool ShowFilePage = false;  // back to page 0 with the file name focused
    QString Reason;       // the system's reason when the file could not be opened
};

// Opens the file for reading; false with the system's reason when it cannot.
// Replaced in tests, where root opens anything.
using TFileOpener = std::function<bool(const QString& path, QString* reason)>;
bool CanOpenForReading(const QString& path, QString* reason);

TValidation ValidateFile(const QString& name, int stockKind, const TFileOpener& canOpen = CanOpenForReading);
// The refusal as the error log keeps it: its message, and for a file that
// could not be opened the file and the system's reason.
QString RefusalLogLine(const TValidation& v, const QString& name);

// "总共耗时 : m分s秒" from 32-bit ticks that may have wrapped in between;
// a negative span counts as 0, seconds rounded half to even.
QString ShowElapsed(std::uint32_t startTick, std::uint32_t endTick);

// The user's folder: the program folder + "S_" + the user id.
QString UserFolderFor(const QString& appPath, const QString& userId);

// UserFolder + "/ImportIC/" created with its parents; when that fails, a
// private folder of the user's runtime folder, never a shared temporary one.
// `log` receives the failure line.
QString MakeImportICFolder(const QString& userFolder, const std::function<void(const QString&)>& log = {});

// The file log's start values of an upload: the kind code as priority and
// import status, "IC  UpLoad", the option's letter, status 2.
TUpLoadRemark StartedUpLoadRemark(std::int32_t kindCode, const QString& overWrite);

// The comparison of a run's checked rows with the cache, as the options ask;
// the caller adds its own log and progress.
TCompareInput CompareInputFor(const TImportOptions& options, const TICRecordList& accepted, const TKindQuotas& quotas,
                              TImportICDBAction& db);

// The block upload's input as the options ask; the caller adds the cache,
// the session, the work and the counters.
TUploadInput UploadInputFor(const TImportOptions& options);

// The file log's counts from the check, and what the comparison adds to them.
void SetCheckCounts(TUpLoadRemark& remark, const TCheckReport& check);
void AddCompareCounts(TUpLoadRemark& remark, const TCompareResult& work);

// The three remaining quotas of the user (service types 1001, 1002, 1006),
// each 0 when the answer holds none; the first call is made once more after
// a new login when the session has expired. Logs the three amounts. Throws
// EAbortSilent after a failed call has logged and shown its message.
TKindQuotas QueryQuotas(int parentUser);

// The done and success flags of a run's threads and what each
// termination handler does next. A failed thread's partner is asked to
// stop; the form is enabled again only once both have ended, so that a
// new run never starts beside a thread of the last one.
class TRunChain {
public:
    struct TActions {
        bool CompleteBar = false;     // fill the bar and hide it
        bool StopSync = false;
        bool StopCheck = false;
        bool EnableControls = false;
        bool ShowElapsed = false;     // check-only run ended
        bool CaptionProcessing = false;
        bool StartCompare = false;
        bool StartUpload = false;
    };

    // False when a thread of an earlier run has not ended.
    bool Idle() const { return CheckDone && SyncDone && CompareDone && UploadDone; }
    // Starts a run: the check, and for an upload the synchronisation.
    bool Start(bool isUpload);

    TActions CheckTerminated(bool ok);
    TActions SyncTerminated(bool ok);
    TActions CompareTerminated(bool ok);
    TActions UploadTerminated(bool ok);

    bool IsUpload = false;
    bool CheckDone = true, CheckOK = true;
    bool SyncDone = true, SyncOK = true;
    bool CompareDone = true;
    bool UploadDone = true;
};

}  // namespace stock
