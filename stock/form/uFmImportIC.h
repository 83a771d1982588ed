#pragma once
// The stock upload form: stock kind, upload option and file, the check
// run with its progress and counts, links to the result files.
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

#include "stock/run/uCheckRunner.h"
#include "stock/lists/uICRecord.h"
#include "stock/run/uImportICRun.h"
#include "stock/run/uImportOptions.h"
#include "stock/remote/uEntity.h"
#include "stock/sync/uCompareIC.h"
#include "stock/sync/uImportICDBAction.h"
#include "stock/remote/uStockCalls.h"
#include "stock/run/uStockRunner.h"
#include "platform/HttpClient.h"

#include <atomic>

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class QStackedWidget;
class QTimer;

namespace units { class TVemoImageBtn; }

namespace stock {

inline constexpr char FormCaption[] = "IC上传";
inline constexpr char CaptionEnabled[] = "IC 上传 ";
inline constexpr char CaptionProcessing[] = "IC 上传 文件处理中";
inline constexpr char MessageCaption[] = "提示";
inline constexpr char ManageModuleId[] = "{A2C33E27-BF60-4825-BC3D-000000000008}";

// A label that reports clicks, for the link-style labels of the form.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(const QString& text, QWidget* parent = nullptr);
signals:
    void clicked();
    void entered();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
};

// What the form needs from the session; empty members do nothing.
struct TImportICServices {
    std::function<bool()> ConnectService;                // opens the session, shows its own failure
    std::function<QStringList()> StoreLocationCodes;     // worker thread; throws on failure
    std::function<void(const QString&)> WriteICError;    // any thread
    QString TemplateHost;  // host of the sample lists; empty: the second business-system host
    // The upload's own: the speed test and the quotas (window thread; the
    // quotas throw after their message), and the calls of its workers.
    std::function<int()> MeasurePageSize;
    std::function<TKindQuotas()> QueryQuotas;
    std::function<std::unique_ptr<TStockCalls>()> StockCalls;
};

class TFmImportIC : public QWidget {
    Q_OBJECT
public:
    explicit TFmImportIC(QWidget* parent = nullptr, TImportICServices services = {});
    ~TFmImportIC() override;

    // The open form, or none.
    static TFmImportIC* Instance();

    // Shows the text in the form's message box and returns once it is closed.
    void ShowImportMessage(const QString& text);
    void EnableControls();
    void ShowElapsed();

    const QString& ImportICFolder() const { return FImportICFolder; }
    const QString& UserFolder() const { return FUserFolder; }
    const TImportOptions& Options() const { return FOptions; }
    const TRunChain& Chain() const { return FChain; }
    const TUpLoadRemark& UpLoadRemark() const { return FUpLoadRemark; }
    bool CheckRunning() const { return FRunner && FRunner->Running(); }
    bool UploadRunning() const { return FSyncRunner->Running() || FStepRunner->Running(); }
    bool TemplateRunning() const { return FTemplateRunner->Running(); }

    // Folder of the user's stock files (ShowImportIC sets it before creation).
    static void SetUserFolder(const QString& folder);

    void btncheck1Click();
    void btnUpLoad1Click();
    // Label4 (1, the stock list template) and Label5 (2, the store locations).
    void DownloadTemplate(int which);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FormCreate();
    // The parts of FormCreate: the window itself, the check's worker, the
    // upload's cache and workers, the kind bar with the page frame, and the two pages.
    void SetUpWindow();
    void WireCheckRunner();
    void WireUploadRunners();
    void BuildFrame();
    // The form's own title bar, hidden while the form sits in a tab, with
    // its help link (lblHelp and its picture Image1).
    void BuildTitlePanel();
    void lblHelpClick();
    QWidget* BuildFilePage();
    QWidget* BuildResultPage();
    void FormShow();
    void tmr1Timer();
    void KindClick(int kind);
    void ApplyOptions();
    void btnGetFile1Click();
    bool Validate();
    void ResetResults();
    void ResetProgress();
    void StartPipeline();
    void CheckTerminated(const std::shared_ptr<TCheckReport>& report);
    void DoActions(const TRunChain::TActions& actions);
    void OpenResult(const char* name);
    void btnManagerClick();
    void StopThreads();
    void WriteICError(const QString& text);
    void HideProgressBar(bool clear);
    // The check and the synchronisation advance one bar between them.
    void ShowPipelineProgress();
    void ConnectRunner(TStockRunner* runner);
    // The step runner serves one step after another (the upload button's
    // speed test and quotas, the comparison, the upload): its end and
    // progress go to the step started next, and to no earlier one.
    void RouteStepRunner(std::function<void(bool ok)> finished, std::function<void(qint64 done, qint64 total)> progress);
    void StartSyncThread();
    void StartCompareThread();
    void StartUploadThread();
    void SyncTerminated(bool ok);
    void CompareTerminated(bool ok);
    void UploadTerminated(bool ok);
    // The upload button's speed test and quota query have ended.
    void UploadPreludeTerminated(bool ok, int pageSize, const TKindQuotas& quotas);
    void SaveTemplate(int which, const QString& url, const platform::HttpResponse& response);

    TImportICServices FServices;
    TImportOptions FOptions;
    TRunChain FChain;
    TUpLoadRemark FUpLoadRemark;
    TICRecordList FAcceptedRows;
    QStringList FStoreLocCodes;
    QString FUserFolder;
    QString FImportICFolder;
    QString FFileName;
    std::uint32_t FStartTick = 0;  // the check's start
    TCheckRunner* FRunner = nullptr;
    // The upload: its cache, session calls, work lists and the two workers
    // (the synchronisation beside the check, then the comparison and the upload).
    TImportICDBAction FStockDB;
    TStockUploadLock FUploadLock;  // held from the upload button to the run's end
    std::unique_ptr<TStockCalls> FCalls;
    TCompareResult FWork;
    TKindQuotas FQuotas;
    int FPageSize = 0;
    std::atomic<std::int32_t> FCounted{0};
    qint64 FCheckRowsDone = 0;  // rows the check has been through
    qint64 FSyncRowsDone = 0;   // rows the synchronisation has stored
    TStockRunner* FSyncRunner = nullptr;
    TStockRunner* FStepRunner = nullptr;
    TStockRunner* FTemplateRunner = nullptr;  // the sample lists' downloads
    bool FShown = false;

    QWidget* pnlconnection = nullptr;
    QWidget* pnlmain = nullptr;
    QWidget* pnlType = nullptr;
    units::TVemoImageBtn* FKindButtons[StockKindCount] = {};
    QWidget* FSeparators[3] = {};
    QStackedWidget* nb1 = nullptr;
    QWidget* pnlTitle = nullptr;
    TLinkLabel* lblHelp = nullptr;
    TLinkLabel* Image1 = nullptr;
    QLineEdit* edtfilename = nullptr;
    units::TVemoImageBtn* VemoImageBtnGetFile = nullptr;
    QWidget* pnlOptions = nullptr;
    QRadioButton* rbUpdateAll = nullptr;
    QRadioButton* rbDeleteOther = nullptr;
    QRadioButton* rbDeleteAll = nullptr;
    QCheckBox* chkXH = nullptr;
    QCheckBox* chkYS = nullptr;
    units::TVemoImageBtn* VemoImgBtnImprotIC = nullptr;
    TLinkLabel* lblCheckFile = nullptr;
    TLinkLabel* Label4 = nullptr;
    TLinkLabel* Label5 = nullptr;
    QLabel* lblcountnum = nullptr;
    QLabel* lblerrornum = nullptr;
    QLabel* lbldumpnum = nullptr;
    QLabel* lblstandardnum = nullptr;
    TLinkLabel* lblerror_1 = nullptr;
    TLinkLabel* lblerror_2 = nullptr;
    TLinkLabel* lblRight = nullptr;
    QLabel* lblprogresslbl = nullptr;
    QProgressBar* pbprogress = nullptr;
    QLabel* lblsuccesscount = nullptr;
    QLabel* lblrealcount = nullptr;
    TLinkLabel* lblResult = nullptr;
    QLabel* lbltime = nullptr;
    units::TVemoImageBtn* VemoImgBtnManager = nullptr;
    units::TVemoImageBtn* VemoImgBtnBack = nullptr;
    QWidget* Shape1 = nullptr;
    QWidget* Shape2 = nullptr;
    QTimer* tmr1 = nullptr;
};

// The services of the module's one session (ConnectService, the calls, the error log).
TImportICServices SessionServices();

// The module's entry for "ICImportCommand": the form inside the tab's
// sheet, for the user of the shared block; none while another form is open.
QWidget* ShowImportIC(QWidget* parent);

}  // namespace stock
