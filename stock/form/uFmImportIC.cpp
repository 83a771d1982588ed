/*
 * Builds the stock import form by hand and drives its runs: the user picks a file and options,
 * then either checks the file or uploads it. A check runs on the check runner alone. An upload
 * first measures a page size and queries quotas on the step runner. It then starts the check and
 * the online sync at the same time, and later runs a compare and then the upload, again on the
 * step runner. After each runner finishes, FChain returns the next actions, which DoActions
 * carries out. A single form exists at a time through gForm, and every worker is asked to stop on
 * close and in the destructor.
 */
#include "stock/form/uFmImportIC.h"

#include <algorithm>
#include <QCheckBox>
#include <QCoreApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QSaveFile>
#include <QStackedWidget>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include "Units/VemoGlobal.h"
#include "Units/VemoImageBtn.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "shell/app/uKoxForms.h"
#include "shell/mainwindow/uKoxMain.h"
#include "shell/app/uKoxUtils.h"
#include "shell/modules/uModuleManager.h"
#include "shell/web/uSignOn.h"
#include "stock/run/uICError.h"
#include "stock/run/uImportMessage.h"
#include "stock/lists/uResultFiles.h"
#include "stock/remote/uWCFSession.h"
#include "stock/lists/uStoreLocCodes.h"
#include "stock/sync/uDownLoadIC.h"
#include "stock/remote/uSpeedTest.h"
#include "stock/remote/uStockSession.h"
#include "stock/sync/uUpLoadIC.h"

namespace stock {

namespace {

// Size of the form; the title panel, pnlmain and nb1 take their widths and heights from these.
constexpr int kFormWidth = 568;
constexpr int kFormHeight = 430;
// Used by resizeEvent: Shape2 sits kShape2Bottom above the bottom edge, but at least kShape2Gap
// below the template links.
constexpr int kShape2Bottom = 40;
constexpr int kShape2Gap = 8;
// tmr1 fires once, this long after FormShow, so the connection panel is already shown when
// ConnectService runs.
constexpr int kConnectDelayMs = 500;
// Only the starting range of pbprogress; each runner's progress later sets the maximum from its
// own counts.
constexpr int kProgressParts = 100;
// Font of the whole form, set in SetUpWindow with a pixel size rather than a point size.
constexpr char kFontName[] = "宋体";
constexpr int kFontPixels = 12;
// Shown on pnlconnection while the timer waits and the service connects.
constexpr char kConnecting[] = "数据连接中，请稍候 。。。";
constexpr char kChecking[] = "文件处理中(检测文件格式),请稍候......";
constexpr char kCheckingShort[] = "文件格式检测中,请稍候......";
constexpr char kProcessing[] = "文件处理中,请稍候......";
constexpr int kResultGap = 50;  // lblResult stands this far right of the result line
// One Qt dialog filter entry whose pattern list accepts all three extensions.
constexpr char kFileFilter[] = "*.csv;*.xls;*.xlsx (*.csv *.xls *.xlsx)";
// Appended to the template host; DownloadTemplate uses the first for which == 1 and the second for
// any other value.
constexpr char kTemplatePath1[] = "/file/stockfile/ic.csv";
constexpr char kTemplatePath2[] = "/file/stockfile/ckwz.xls";
constexpr char kHelpPath[] = "/viewthread.php?tid=90553&extra=page%3D1";
// Height of the title panel; the help icon is centred in it, (25 - 16) / 2 = 4 pixels from the
// top.
constexpr int kTitleHeight = 25;
constexpr int kHelpPictureSize = 16;
// Appended to the business host when lblResult is clicked.
constexpr char kResultsPath[] = "/Stock/AutoICResult.aspx?type=1";
// Tool tip of lblerror_1, written with CR breaks that HintText turns into LF.
constexpr char kErrorHint[] =
    "1）\t异常库存\r不符合一下规则的库存称为异常库存，异常库存必须过滤：\r1.\t型号不能为空且由英文字母(a-zA-Z)、数字(0-9)、点符号(.)、"
    "下划线(_)、中杠(-)、加号(+)、井号(#)、逗号(,)、全角逗号(，)、全角中点号(·)、@号(@)、反斜杠(/)、百分号(%)、全角百分号(%)、$号($)"
    "、分号(:)、小挂号(())，且长度必须大于 1 个字符且小于 40 个字符\r2.\t数量不能为空且大于0\r3.\t上传的库存是现货时型号,生产厂商,批号,"
    "封装不能为空\r4.\t上传的库存是现货时仓库位置不能为空，且格式必须由电话的国家区号和地区区号组成，例如：86755";
// Tool tip of lblerror_2, converted the same way as kErrorHint.
constexpr char kDumpHint[] =
    "2）\t重复库存\r重复库存分为上传的文件里的库存本身重复和上传的库存和网上的库存重复，满足以下条件则为重复库存：\r1．\t非现货库存如果型号,"
    "生产厂商,批号,封装相同的库存视为重复库存；\r2．\t现货库存如果型号,生产厂商,批号,封装和仓库位置代码相同的库存视为重复库存;";
// Style sheet that makes every TLinkLabel look like a link.
constexpr char kLinkStyle[] = "color:#0000FF; text-decoration:underline;";

// The live form, set by the constructor and cleared by the destructor only if it still points to
// that form; ShowImportIC refuses to build a second one while it is set.
TFmImportIC* gForm = nullptr;
// Set by SetUserFolder before a form is built; when empty, SetUpWindow falls back to the folder of
// user "0".
QString gUserFolder;

// Every UTF-8 text constant of the form goes through this to become a QString.
QString T(const char* text) { return QString::fromUtf8(text); }

// Hints are written with CR line breaks; tool tips break at LF.
QString HintText(const char* text) { return T(text).replace(QLatin1Char('\r'), QLatin1Char('\n')); }

// Moves the label first and then sizes it to its text, so x and y are its top-left corner.
QLabel* MakeLabel(QWidget* parent, const char* text, int x, int y) {
    auto* label = new QLabel(T(text), parent);
    label->move(x, y);
    label->adjustSize();
    return label;
}

// The form's buttons are drawn, not taken from the picture library: a
// light gradient per state.
QImage ButtonPicture(QSize size, QColor top, QColor bottom) {
    // The gradient fills the whole rect, so the image's uninitialised pixels never show.
    QImage picture(size, QImage::Format_ARGB32);
    QPainter p(&picture);
    // Vertical gradient: top colour on the first row, bottom colour on the last.
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.fillRect(picture.rect(), gradient);
    return picture;
}

// Each of the four state pictures is drawn at the size of the button's geometry, so a button must
// not be resized later without new pictures.
units::TVemoImageBtn* MakeButton(QWidget* parent, const char* name, const char* caption, QRect geometry) {
    auto* button = new units::TVemoImageBtn(parent);
    button->setObjectName(QLatin1String(name));
    const QSize size = geometry.size();
    button->SetPictureOut(ButtonPicture(size, Qt::white, QColor(0xDD, 0xE8, 0xF5)));
    button->SetPictureIn(ButtonPicture(size, Qt::white, QColor(0xC5, 0xD9, 0xF1)));
    // The pressed picture reverses the gradient of the hover picture.
    button->SetPictureClick(ButtonPicture(size, QColor(0xC5, 0xD9, 0xF1), Qt::white));
    button->SetPictureDisabled(ButtonPicture(size, QColor(0xF0, 0xF0, 0xF0), QColor(0xE0, 0xE0, 0xE0)));
    button->SetCaption(T(caption));
    button->SetDrawBorder(true);
    button->SetLineColor(QColor(0x7F, 0x9D, 0xB9));
    button->setGeometry(geometry);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// QLabel that looks like a link and emits clicked and entered.
TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setStyleSheet(QLatin1String(kLinkStyle));
    setCursor(Qt::PointingHandCursor);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // Emits clicked only when an enabled label is released inside its own rect, so a press that is
    // dragged off the label does not click.
    if (isEnabled() && rect().contains(event->position().toPoint()))
        emit clicked();
}

// Fires on every hover; the result page uses it to set tool tips lazily.
void TLinkLabel::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    emit entered();
}

// Null while no form exists.
TFmImportIC* TFmImportIC::Instance() { return gForm; }

void TFmImportIC::SetUserFolder(const QString& folder) { gUserFolder = folder; }

TFmImportIC::TFmImportIC(QWidget* parent, TImportICServices services)
    : QWidget(parent), FServices(std::move(services)) {
    // Set before FormCreate, so Instance already returns this form while the widgets are built.
    gForm = this;
    FormCreate();
}

TFmImportIC::~TFmImportIC() {
    // The workers hold pointers into this form (FStockDB, FWork, FCounted), so they are stopped
    // before those members are destroyed.
    StopThreads();
    if (gForm == this) {
        // The message handler captures this form, so it is cleared only when this is the
        // registered form.
        SetImportMessageHandler({});
        gForm = nullptr;
    }
}

// The order matters: SetUpWindow sets FUserFolder, which the database needs; BuildFrame creates
// nb1 and the kind buttons that the pages and KindClick use.
void TFmImportIC::FormCreate() {
    SetUpWindow();
    WireCheckRunner();
    WireUploadRunners();
    BuildFrame();
    nb1->addWidget(BuildFilePage());
    nb1->addWidget(BuildResultPage());

    tmr1 = new QTimer(this);
    tmr1->setSingleShot(true);
    tmr1->setInterval(kConnectDelayMs);
    connect(tmr1, &QTimer::timeout, this, &TFmImportIC::tmr1Timer);

    // Lays out the kind buttons with All selected and pushes the option model into the widgets.
    KindClick(skAll);
    nb1->setCurrentIndex(0);
    // ResetResults disables the controls and EnableControls enables them again. EnableControls
    // also shows the manager and back buttons, which the next two lines hide again on the first
    // page.
    ResetResults();
    EnableControls();
    VemoImgBtnManager->hide();
    VemoImgBtnBack->hide();
}

void TFmImportIC::SetUpWindow() {
    setObjectName(QStringLiteral("FmImportIC"));
    setWindowTitle(T(FormCaption));
    resize(kFormWidth, kFormHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    QFont f(T(kFontName));
    f.setPixelSize(kFontPixels);
    setFont(f);

    // Folder of user "0" when ShowImportIC did not set one.
    FUserFolder = gUserFolder.isEmpty() ? UserFolderFor(shell::GetAppPath(), QStringLiteral("0")) : gUserFolder;
    // The import folder sits under the user folder; any problem creating it goes to the error log.
    FImportICFolder = MakeImportICFolder(FUserFolder, [this](const QString& line) { WriteICError(line); });
}

void TFmImportIC::WireCheckRunner() {
    FRunner = new TCheckRunner(this);
    // The runner is told MessageClosed only after the modal box returns, so its worker can
    // continue after the user has read the message.
    connect(FRunner, &TCheckRunner::Message, this, [this](const QString& text) {
        ShowImportMessage(text);
        FRunner->MessageClosed();
    });
    connect(FRunner, &TCheckRunner::Progress, this, [this](qint64 done, qint64 total) {
        // QProgressBar takes an int, so a total of 3000000000 is capped at 2147483647.
        pbprogress->setMaximum(int(std::min<qint64>(total, INT32_MAX)));
        // Only the check's share is stored here; the bar shows the check rows and the sync rows
        // added together.
        FCheckRowsDone = done;
        ShowPipelineProgress();
    });
    connect(FRunner, &TCheckRunner::RestoreForm, this, [this] {
        if (QWidget* w = window())
            shell::ForceForeground(w);
    });
    // CheckTerminated receives the full report, with counts and accepted rows.
    connect(FRunner, &TCheckRunner::Finished, this, &TFmImportIC::CheckTerminated);
}

void TFmImportIC::WireUploadRunners() {
    // Opened before the runners start; the sync and upload workers reach it through a pointer.
    FStockDB.OpenDatabase(FUserFolder, [this](const QString& line) { WriteICError(line); });
    // The step runner is reused for the prelude, the compare and the upload, with RouteStepRunner
    // switching its handlers; the template runner serves only downloads.
    FSyncRunner = new TStockRunner(this);
    FStepRunner = new TStockRunner(this);
    FTemplateRunner = new TStockRunner(this);
    ConnectRunner(FSyncRunner);
    ConnectRunner(FStepRunner);
    connect(FSyncRunner, &TStockRunner::Finished, this, &TFmImportIC::SyncTerminated);
    // The sync's total is ignored: the bar's maximum comes from the check's total.
    connect(FSyncRunner, &TStockRunner::Progress, this, [this](qint64 done, qint64) {
        FSyncRowsDone = done;
        ShowPipelineProgress();
    });
    // Messages of the session and the calls: shown at once on the window
    // thread, through the calling worker (which a close can release) elsewhere.
    SetImportMessageHandler([this](const QString& text) {
        // On the window thread the box shows at once. Otherwise the sync runner is tried first,
        // then the step runner, and any other thread goes through the check runner.
        if (QThread::currentThread() == thread())
            ShowImportMessage(text);
        else if (FSyncRunner->IsWorker())
            FSyncRunner->ShowMessageAndWait(text);
        else if (FStepRunner->IsWorker())
            FStepRunner->ShowMessageAndWait(text);
        else
            FRunner->ShowMessageAndWait(text);
    });
}

void TFmImportIC::BuildTitlePanel() {
    // Spans the full form width at the top, kTitleHeight high.
    pnlTitle = new QWidget(this);
    pnlTitle->setObjectName(QStringLiteral("pnlTitle"));
    pnlTitle->setGeometry(0, 0, kFormWidth, kTitleHeight);
    QPalette pal = pnlTitle->palette();
    // Title background: a vertical gradient painted through the palette.
    QLinearGradient gradient(0, 0, 0, kTitleHeight);
    gradient.setColorAt(0, QColor(0xDD, 0xE8, 0xF5));
    gradient.setColorAt(1, QColor(0xC5, 0xD9, 0xF1));
    pal.setBrush(QPalette::Window, gradient);
    pnlTitle->setPalette(pal);
    pnlTitle->setAutoFillBackground(true);
    auto* lblTitle = MakeLabel(pnlTitle, FormCaption, 8, 6);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblHelp = new TLinkLabel(T("帮助"), pnlTitle);
    lblHelp->setObjectName(QStringLiteral("lblHelp"));
    lblHelp->adjustSize();
    // Right-aligned: the label's right edge ends 12 pixels from the form's right edge.
    lblHelp->move(kFormWidth - 12 - lblHelp->width(), 6);
    Image1 = new TLinkLabel(QString(), pnlTitle);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(kHelpPictureSize));
    // The icon sits 3 pixels to the left of the help label, vertically centred in the title bar.
    Image1->setGeometry(lblHelp->x() - kHelpPictureSize - 3, (kTitleHeight - kHelpPictureSize) / 2,
                        kHelpPictureSize, kHelpPictureSize);
    Image1->setCursor(Qt::PointingHandCursor);
    lblHelp->setCursor(Qt::PointingHandCursor);
    // The help text and the icon both open the same help page.
    connect(lblHelp, &TLinkLabel::clicked, this, &TFmImportIC::lblHelpClick);
    connect(Image1, &TLinkLabel::clicked, this, &TFmImportIC::lblHelpClick);
    // The form always sits in a page tab here.
    pnlTitle->hide();
}

void TFmImportIC::lblHelpClick() {
    // Help page on the forum host taken from the settings.
    shell::OpenBrowser(QStringLiteral("http://") + units::VemoSettings().ForumHost + T(kHelpPath), false);
}

void TFmImportIC::BuildFrame() {
    BuildTitlePanel();
    // pnlconnection and pnlmain overlap; FormShow and tmr1Timer switch which of them is shown.
    pnlconnection = new QWidget(this);
    pnlconnection->setObjectName(QStringLiteral("pnlconnection"));
    pnlconnection->setGeometry(21, 60, 526, 205);
    MakeLabel(pnlconnection, kConnecting, 170, 90);

    pnlmain = new QWidget(this);
    pnlmain->setObjectName(QStringLiteral("pnlmain"));
    pnlmain->setGeometry(0, 0, kFormWidth, kFormHeight);

    pnlType = new QWidget(pnlmain);
    pnlType->setObjectName(QStringLiteral("pnlType"));
    pnlType->setGeometry(0, 0, kFormWidth, 40);
    // Indexed by kind value, so FKindButtons[kind] is the button for that kind.
    static const char* kindNames[StockKindCount] = {"btnPT", "btnYS", "btnXH", "btnAll"};
    for (int kind = 0; kind < StockKindCount; ++kind) {
        // Created at x 0; KindClick gives each button its real place.
        auto* b = MakeButton(pnlType, kindNames[kind], "", QRect(0, KindButtonTop, KindButtonWidth, KindButtonHeight));
        b->SetCaption(KindButtonCaption(kind));
        // A click selects the button and shows it in the bold, coloured font.
        b->SetSelectEnabled(true);
        QFont bold = font();
        bold.setBold(true);
        b->SetFontSelected({bold, QColor(0x00, 0x33, 0x99)});
        b->SetClickToSelected(true);
        // Each button passes its own kind, captured by value.
        connect(b, &units::TVemoImageBtn::OnClick, this, [this, kind] { KindClick(kind); });
        FKindButtons[kind] = b;
    }
    // Grey vertical bars placed between the kind buttons by KindClick.
    for (QWidget*& s : FSeparators) {
        s = new QWidget(pnlType);
        s->setAutoFillBackground(true);
        QPalette sp = s->palette();
        sp.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
        s->setPalette(sp);
        s->resize(KindSeparatorWidth, 15);
    }
    // Grey one-pixel lines whose geometry resizeEvent sets.
    Shape1 = new QWidget(pnlmain);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setStyleSheet(QStringLiteral("background:#C0C0C0"));
    Shape2 = new QWidget(pnlmain);
    Shape2->setObjectName(QStringLiteral("Shape2"));
    Shape2->setStyleSheet(QStringLiteral("background:#C0C0C0"));

    nb1 = new QStackedWidget(pnlmain);
    nb1->setObjectName(QStringLiteral("nb1"));
    // Below the kind bar: 430 - 42 = 388 pixels high.
    nb1->setGeometry(0, 42, kFormWidth, kFormHeight - 42);
}

// Page 0: the file and the options.
QWidget* TFmImportIC::BuildFilePage() {
    // Built without a parent; addWidget in FormCreate hands it to nb1.
    auto* page0 = new QWidget;
    MakeLabel(page0, "选择文件：", 20, 14);
    edtfilename = new QLineEdit(page0);
    edtfilename->setObjectName(QStringLiteral("edtfilename"));
    // Only the file dialog fills it.
    edtfilename->setReadOnly(true);
    edtfilename->setGeometry(90, 10, 349, 22);
    VemoImageBtnGetFile = MakeButton(page0, "VemoImageBtnGetFile", "选择文件", QRect(448, 9, 72, 24));
    connect(VemoImageBtnGetFile, &units::TVemoImageBtn::OnClick, this, &TFmImportIC::btnGetFile1Click);

    pnlOptions = new QWidget(page0);
    pnlOptions->setObjectName(QStringLiteral("pnlOptions"));
    pnlOptions->setGeometry(18, 40, 530, 180);
    MakeLabel(pnlOptions, "请选择以下适合您的选项", 10, 10);
    rbUpdateAll = new QRadioButton(pnlOptions);
    rbUpdateAll->setObjectName(QStringLiteral("rbUpdateAll"));
    rbDeleteOther = new QRadioButton(pnlOptions);
    rbDeleteOther->setObjectName(QStringLiteral("rbDeleteOther"));
    rbDeleteAll = new QRadioButton(pnlOptions);
    rbDeleteAll->setObjectName(QStringLiteral("rbDeleteAll"));
    // The model keeps the group: "no option checked" is a state of its own.
    for (QRadioButton* rb : {rbUpdateAll, rbDeleteOther, rbDeleteAll})
        rb->setAutoExclusive(false);
    // rbDeleteAll gets no geometry here; ApplyOptions places it at DeleteAllTop.
    rbUpdateAll->setGeometry(10, 34, 500, 18);
    rbDeleteOther->setGeometry(10, 55, 500, 18);
    chkXH = new QCheckBox(T("现货库存"), pnlOptions);
    chkXH->setObjectName(QStringLiteral("chkXH"));
    chkXH->setGeometry(33, 75, 200, 18);
    chkYS = new QCheckBox(T("优势库存"), pnlOptions);
    chkYS->setObjectName(QStringLiteral("chkYS"));
    chkYS->setGeometry(33, 95, 200, 18);
    // Each click changes FOptions first, and ApplyOptions then redraws every option from the
    // model, so the widgets never hold a state of their own.
    connect(rbUpdateAll, &QRadioButton::clicked, this, [this] { FOptions.UpdateAllClick(); ApplyOptions(); });
    connect(rbDeleteAll, &QRadioButton::clicked, this, [this] { FOptions.DeleteAllClick(); ApplyOptions(); });
    connect(rbDeleteOther, &QRadioButton::clicked, this, [this] { FOptions.DeleteOtherClick(); ApplyOptions(); });
    connect(chkXH, &QCheckBox::clicked, this, [this](bool on) { FOptions.SetXH(on); ApplyOptions(); });
    connect(chkYS, &QCheckBox::clicked, this, [this](bool on) { FOptions.SetYS(on); ApplyOptions(); });
    // Upload button; btnUpLoad1Click guards it.
    VemoImgBtnImprotIC = MakeButton(pnlOptions, "VemoImgBtnImprotIC", "上传库存", QRect(10, 146, 72, 24));
    connect(VemoImgBtnImprotIC, &units::TVemoImageBtn::OnClick, this, &TFmImportIC::btnUpLoad1Click);
    lblCheckFile = new TLinkLabel(T("检测文件"), pnlOptions);
    lblCheckFile->setObjectName(QStringLiteral("lblCheckFile"));
    lblCheckFile->move(100, 151);
    lblCheckFile->adjustSize();
    // Runs a check without uploading.
    connect(lblCheckFile, &TLinkLabel::clicked, this, &TFmImportIC::btncheck1Click);

    // Fixed notes on what files are accepted.
    MakeLabel(page0, "说明：", 20, 228);
    MakeLabel(page0, "1.只能上传xls，xlsx和csv类型的文件", 30, 246);
    MakeLabel(page0, "2.上传的文件最大不允许超过5M", 30, 264);
    MakeLabel(page0, "3.库存信息没有改变,上传后,更新日期也不会改变", 30, 282);
    MakeLabel(page0, "4.只接受扩展名为 xls 与 csv 的EXCEL 文件或把其压缩成扩展名为zip、rar的文件，且仅支持", 30, 300);
    MakeLabel(page0, "Office97、Office2000和Office2003版本，不支持WPS版本。", 42, 318);
    Label4 = new TLinkLabel(T("[下载标准格式的Excel范本]"), page0);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->move(30, 342);
    Label4->adjustSize();
    // Template 1 is the csv sample; template 2 is the store location list.
    connect(Label4, &TLinkLabel::clicked, this, [this] { DownloadTemplate(1); });
    Label5 = new TLinkLabel(T("[下载仓库位置列表]"), page0);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->move(230, 342);
    Label5->adjustSize();
    connect(Label5, &TLinkLabel::clicked, this, [this] { DownloadTemplate(2); });
    return page0;
}

// Page 1: the counts, the result files and the progress.
QWidget* TFmImportIC::BuildResultPage() {
    auto* page1 = new QWidget;
    MakeLabel(page1, "检查库存结果：", 20, 12);
    // A title at x 40 and an empty value label at x 160, both on row y.
    auto count = [&](const char* title, int y, const char* name) {
        MakeLabel(page1, title, 40, y);
        auto* value = new QLabel(page1);
        value->setObjectName(QLatin1String(name));
        value->setGeometry(160, y, 80, 16);
        return value;
    };
    // Rows are 22 pixels apart.
    lblcountnum = count("总库存数：", 36, "lblcountnum");
    lblerrornum = count("异常库存：", 58, "lblerrornum");
    lbldumpnum = count("重复库存：", 80, "lbldumpnum");
    lblstandardnum = count("符合要求的库存：", 102, "lblstandardnum");
    // A link at x 250, on the same row as the count it belongs to.
    auto link = [&](const char* text, int y, const char* name) {
        auto* l = new TLinkLabel(T(text), page1);
        l->setObjectName(QLatin1String(name));
        l->move(250, y);
        l->adjustSize();
        return l;
    };
    lblerror_1 = link("点击查看异常库存", 58, "lblerror_1");
    lblerror_2 = link("点击查看重复库存", 80, "lblerror_2");
    lblRight = link("点击查看符合要求的库存", 102, "lblRight");
    // Each opens its result file in the import folder.
    connect(lblerror_1, &TLinkLabel::clicked, this, [this] { OpenResult(ErrorFileName); });
    connect(lblerror_2, &TLinkLabel::clicked, this, [this] { OpenResult(DumpFileName); });
    connect(lblRight, &TLinkLabel::clicked, this, [this] { OpenResult(RightFileName); });
    // The tool tip is set on hover, and only while the link is visible.
    connect(lblerror_1, &TLinkLabel::entered, this, [this] {
        if (lblerror_1->isVisible())
            lblerror_1->setToolTip(HintText(kErrorHint));
    });
    connect(lblerror_2, &TLinkLabel::entered, this, [this] {
        if (lblerror_2->isVisible())
            lblerror_2->setToolTip(HintText(kDumpHint));
    });
    lblprogresslbl = MakeLabel(page1, kCheckingShort, 40, 140);
    lblprogresslbl->hide();
    // Hidden text, with a range of 0 to kProgressParts until a runner reports its own total.
    pbprogress = new QProgressBar(page1);
    pbprogress->setObjectName(QStringLiteral("pbprogress"));
    pbprogress->setGeometry(40, 160, 465, 17);
    pbprogress->setTextVisible(false);
    pbprogress->setRange(0, kProgressParts);
    lblsuccesscount = new QLabel(page1);
    lblsuccesscount->setObjectName(QStringLiteral("lblsuccesscount"));
    lblsuccesscount->setGeometry(40, 184, 300, 16);
    // Right-aligned so that the count ends at the bar's right edge, 345 + 160 = 505.
    lblrealcount = new QLabel(page1);
    lblrealcount->setObjectName(QStringLiteral("lblrealcount"));
    lblrealcount->setGeometry(345, 184, 160, 16);
    lblrealcount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Built by the link helper at x 250 and then moved to x 40; UploadTerminated moves it again,
    // beside the result text.
    lblResult = link("查看处理记录", 210, "lblResult");
    lblResult->move(40, 210);
    connect(lblResult, &TLinkLabel::clicked, this, [] {
        // Results page on the business host.
        shell::OpenBrowser(QStringLiteral("http://") + units::VemoSettings().BusinessWebHost2 + T(kResultsPath), true);
    });
    // Hidden until ShowElapsed.
    lbltime = new QLabel(T("一共耗时"), page1);
    lbltime->setObjectName(QStringLiteral("lbltime"));
    lbltime->setGeometry(40, 232, 300, 16);
    lbltime->hide();
    VemoImgBtnManager = MakeButton(page1, "VemoImgBtnManager", "库存管理", QRect(160, 270, 72, 24));
    VemoImgBtnBack = MakeButton(page1, "VemoImgBtnBack", "返回", QRect(250, 270, 72, 24));
    connect(VemoImgBtnManager, &units::TVemoImageBtn::OnClick, this, &TFmImportIC::btnManagerClick);
    // Returns to the file page without resetting the results.
    connect(VemoImgBtnBack, &units::TVemoImageBtn::OnClick, this, [this] { nb1->setCurrentIndex(0); });
    return page1;
}

void TFmImportIC::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Once: a tab that is switched away from and back shows its page again,
    // which must not log in anew or reset a running form.
    if (!event->spontaneous() && !FShown) {
        // Set before FormShow, so a show during FormShow does not run it a second time.
        FShown = true;
        FormShow();
    }
}

void TFmImportIC::FormShow() {
    // Loaded from the application folder on the first show and copied into every check job.
    FStoreLocCodes = LoadStoreLocCodes(QDir(shell::GetAppPath()).filePath(QLatin1String(CodeDatFileName)));
    pnlmain->hide();
    pnlconnection->show();
    setWindowTitle(T(FormCaption));
    // The connection happens in tmr1Timer, once the connection panel is up.
    tmr1->start();
}

void TFmImportIC::tmr1Timer() {
    // If the form is hidden by then, it returns without connecting, and the single-shot timer is
    // not restarted here.
    if (!isVisible())
        return;
    // With no ConnectService the form counts as connected.
    if (FServices.ConnectService && !FServices.ConnectService())
        return;  // the connection panel stays
    pnlmain->show();
    pnlconnection->hide();
    // Resets the kind to All and the options to match it once the service is up.
    KindClick(skAll);
}

void TFmImportIC::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Both lines are inset 15 pixels on each side.
    const int w = width() - 30;
    Shape1->setGeometry(15, 40, w, 1);
    // 40 pixels above the bottom, but never through the template links above it.
    int shape2Top = height() - kShape2Bottom;
    if (Label4 && Label5)
        shape2Top = std::max(shape2Top, nb1->y() + std::max(Label4->geometry().bottom(), Label5->geometry().bottom()) +
                                            1 + kShape2Gap);
    Shape2->setGeometry(15, shape2Top, w, 1);
    // pnlmain follows the form's size; nb1 keeps the size BuildFrame gave it.
    pnlmain->resize(size());
}

void TFmImportIC::KindClick(int kind) {
    // Seven x positions: the buttons use the even indices and the three separators the odd ones
    // between them.
    const std::array<int, 7> lefts = KindButtonLefts(kind);
    // Display order, left to right, independent of the kind values.
    static constexpr int order[StockKindCount] = {skAll, skNormal, skAdvantage, skInStock};
    for (int i = 0; i < StockKindCount; ++i) {
        units::TVemoImageBtn* b = FKindButtons[order[i]];
        b->move(lefts[std::size_t(i * 2)], KindButtonTop);
        b->SetSelected(order[i] == kind);
        if (i < 3)
            FSeparators[i]->move(lefts[std::size_t(i * 2 + 1)], KindButtonTop + 3);
    }
    // The model learns the kind first; ApplyOptions then shows the captions and choices that
    // belong to that kind.
    FOptions.SelectKind(kind);
    ApplyOptions();
}

void TFmImportIC::ApplyOptions() {
    // Blocked so that writing the model's values back into the widgets raises none of their
    // signals.
    const QSignalBlocker b1(rbUpdateAll), b2(rbDeleteOther), b3(rbDeleteAll), b4(chkXH), b5(chkYS);
    rbUpdateAll->setText(FOptions.UpdateAllCaption());
    rbDeleteOther->setText(FOptions.DeleteOtherCaption());
    rbDeleteAll->setText(FOptions.DeleteAllCaption());
    rbUpdateAll->setChecked(FOptions.UpdateAllChecked());
    rbDeleteOther->setChecked(FOptions.DeleteOtherChecked());
    rbDeleteAll->setChecked(FOptions.DeleteAllChecked());
    chkXH->setChecked(FOptions.XHTicked());
    chkYS->setChecked(FOptions.YSTicked());
    // The delete-other choice and its two check boxes are shown or hidden together.
    const bool other = FOptions.DeleteOtherShown();
    rbDeleteOther->setVisible(other);
    chkXH->setVisible(other);
    chkYS->setVisible(other);
    // rbDeleteAll moves up or down depending on whether the rows above it are shown.
    rbDeleteAll->setGeometry(10, FOptions.DeleteAllTop(), 500, 18);
}

void TFmImportIC::btnGetFile1Click() {
    const QString name = QFileDialog::getOpenFileName(this, QString(), QString(), T(kFileFilter));
    // Cancelling the dialog keeps the previous file.
    if (!name.isEmpty())
        edtfilename->setText(name);
}

bool TFmImportIC::Validate() {
    const TValidation v = ValidateFile(edtfilename->text(), FOptions.StockKind());
    if (v.Result == TValidateResult::Ok) {
        // FFileName changes only when the file passes; StartPipeline reads it.
        FFileName = edtfilename->text();
        return true;
    }
    // On failure the file page may be brought back with focus on the name. Only CannotOpen is
    // logged, and the message is always shown.
    if (v.ShowFilePage) {
        nb1->setCurrentIndex(0);
        edtfilename->setFocus();
    }
    if (v.Result == TValidateResult::CannotOpen)
        WriteICError(RefusalLogLine(v, edtfilename->text()));
    ShowImportMessage(v.Message);
    return false;
}

void TFmImportIC::btncheck1Click() {
    // A disabled link means a run is under way; a busy chain blocks it as well.
    if (!lblCheckFile->isEnabled() || !FChain.Idle())
        return;
    if (!Validate())
        return;
    // Disables the controls until EnableControls ends the run.
    ResetResults();
    nb1->setCurrentIndex(1);
    // false starts the chain in check-only mode.
    FChain.Start(false);
    StartPipeline();
}

void TFmImportIC::btnUpLoad1Click() {
    // Needs an idle chain that allows uploads and a way to create the session calls.
    if (!lblCheckFile->isEnabled() || !FChain.UploadDone || !FChain.Idle() || !FServices.StockCalls)
        return;
    if (!Validate())
        return;
    // Locked per user folder; EnableControls releases the lock at the end of every run.
    if (!FUploadLock.TryLock(FUserFolder, [this](const QString& t) { WriteICError(t); })) {
        ShowImportMessage(T(UploadBusyMessage));
        return;
    }
    ResetResults();
    HideProgressBar(true);
    lblsuccesscount->setText(T(kProcessing));
    lblsuccesscount->show();
    // The speed test and the quota query wait on the network: on the
    // worker, so that the window stays responsive and a close aborts them.
    struct TPrelude {
        int PageSize = 1;
        TKindQuotas Quotas;
    };
    auto prelude = std::make_shared<TPrelude>();
    // The prelude reports no progress, so no progress handler is given.
    RouteStepRunner([this, prelude](bool ok) { UploadPreludeTerminated(ok, prelude->PageSize, prelude->Quotas); },
                    {});
    FStepRunner->Start(
        [prelude, measure = FServices.MeasurePageSize, query = FServices.QueryQuotas](const TStockRunner::TContext& c) {
            // Without a measuring service the page size is 1.
            prelude->PageSize = measure ? measure() : 1;
            // Checked between the two network steps, so a close skips the quota query.
            if (c.StopRequested())
                return false;
            try {
                // Without a query service the quotas stay at their defaults.
                prelude->Quotas = query ? query() : TKindQuotas{};
            } catch (const std::exception&) {
                return false;  // the call has shown why
            }
            return !c.StopRequested();
        },
        [this](const QString& text) { WriteICError(text); });
}

// Runs on the window thread with the prelude's results.
void TFmImportIC::UploadPreludeTerminated(bool ok, int pageSize, const TKindQuotas& quotas) {
    if (!ok) {
        // The form must not stay disabled.
        EnableControls();
        return;
    }
    FPageSize = pageSize;
    FQuotas = quotas;
    FUpLoadRemark = StartedUpLoadRemark(KindCode(FOptions.StockKind()), FOptions.OverWrite());
    // A fresh set of session calls for each upload; the sync and upload workers use it through
    // FCalls.get().
    FCalls = FServices.StockCalls();
    nb1->setCurrentIndex(1);
    // true marks an upload run: the check keeps its accepted rows, and the chain can lead on to
    // the compare and the upload.
    FChain.Start(true);
    StartPipeline();
    // The sync of the stored online rows runs alongside the check.
    StartSyncThread();
}

void TFmImportIC::ConnectRunner(TStockRunner* runner) {
    connect(runner, &TStockRunner::Message, this, [this, runner](const QString& text) {
        ShowImportMessage(text);
        runner->MessageClosed();
    });
    connect(runner, &TStockRunner::RestoreForm, this, [this] {
        if (QWidget* w = window())
            shell::ForceForeground(w);
    });
}

void TFmImportIC::RouteStepRunner(std::function<void(bool)> finished,
                                  std::function<void(qint64 done, qint64 total)> progress) {
    // Drops the previous step's handlers first, so each Finished reaches only the handler of the
    // step that was started.
    disconnect(FStepRunner, &TStockRunner::Finished, this, nullptr);
    disconnect(FStepRunner, &TStockRunner::Progress, this, nullptr);
    connect(FStepRunner, &TStockRunner::Finished, this, std::move(finished));
    // With an empty progress handler, progress from the step runner is not connected at all.
    if (progress)
        connect(FStepRunner, &TStockRunner::Progress, this, std::move(progress));
}

void TFmImportIC::HideProgressBar(bool clear) {
    for (QWidget* w : std::initializer_list<QWidget*>{pbprogress, lblsuccesscount, lblrealcount, lblprogresslbl})
        w->hide();
    // Only the two count labels are emptied; the other texts stay.
    if (clear) {
        lblsuccesscount->clear();
        lblrealcount->clear();
    }
}

void TFmImportIC::ShowPipelineProgress() {
    // Past the check's rows the bar keeps room for the stored online rows;
    // the bar is filled once both have ended.
    pbprogress->setValue(int(std::min<qint64>(FCheckRowsDone + FSyncRowsDone, pbprogress->maximum())));
}

void TFmImportIC::StartSyncThread() {
    // Copied into the worker; the database and the calls stay owned by the form.
    TSyncInput in;
    in.StockDB = &FStockDB;
    in.Calls = FCalls.get();
    in.UserID = shell::ShareUserInfo.Userid;
    in.PageSize = FPageSize;
    FSyncRunner->Start(
        [in](const TStockRunner::TContext& c) mutable {
            // The stop test and the row callback need the worker's context, so they are bound only
            // inside the run.
            in.StopRequested = c.StopRequested;
            // Captures the context by reference: it is valid only while RunDownLoadIC runs.
            in.RowStored = [&c](std::int64_t stored, std::int64_t expected) { c.Progress(stored, expected); };
            return RunDownLoadIC(in, c.Report);
        },
        [this](const QString& text) { WriteICError(text); });
}

// The chain decides what follows the sync, for example starting the compare once the check has
// ended too.
void TFmImportIC::SyncTerminated(bool ok) { DoActions(FChain.SyncTerminated(ok)); }

void TFmImportIC::StartCompareThread() {
    ResetProgress();
    lblsuccesscount->setText(QString::fromUtf8(CompareProgressText));
    // At least 1: an empty row list would otherwise give a 0 to 0 bar, which Qt draws as busy.
    pbprogress->setMaximum(std::max<int>(int(FAcceptedRows.size()), 1));
    TCompareInput in = CompareInputFor(FOptions, FAcceptedRows, FQuotas, FStockDB);
    RouteStepRunner([this](bool ok) { CompareTerminated(ok); }, [this](qint64 done, qint64) {
        pbprogress->setValue(int(std::min<qint64>(done, INT32_MAX)));
    });
    // The worker writes FWork through this pointer; CompareTerminated reads it after the worker
    // has ended.
    TCompareResult* work = &FWork;
    const qint64 total = qint64(FAcceptedRows.size());
    FStepRunner->Start(
        [in, work, total](const TStockRunner::TContext& c) mutable {
            // A count local to this run, raised once per compared row against the fixed total.
            qint64 done = 0;
            in.Log = c.Report.Log;
            in.RowDone = [&] { c.Progress(++done, total); };
            return RunCompareIC(in, work, c.Report.Log, c.Report.Message);
        },
        [this](const QString& text) { WriteICError(text); });
}

void TFmImportIC::CompareTerminated(bool ok) {
    // The bar is filled and then hidden; the compare counts go into the remark only when the
    // compare succeeded.
    pbprogress->setValue(pbprogress->maximum());
    HideProgressBar(true);
    if (ok)
        AddCompareCounts(FUpLoadRemark, FWork);
    DoActions(FChain.CompareTerminated(ok));
}

void TFmImportIC::StartUploadThread() {
    ResetProgress();
    lblsuccesscount->setText(QString::fromUtf8(UploadProgressText));
    TUploadInput in = UploadInputFor(FOptions);
    in.StockDB = &FStockDB;
    in.Calls = FCalls.get();
    in.UserID = shell::ShareUserInfo.Userid;
    in.PageSize = FPageSize;
    in.ParentUser = ParentUserOfForm;
    in.Work = &FWork;
    in.AcceptedRows = &FAcceptedRows;
    in.Remark = &FUpLoadRemark;
    // Reset before the start: the worker stores the updated count atomically and the window thread
    // reads it for the label.
    FCounted = 0;
    RouteStepRunner([this](bool ok) { UploadTerminated(ok); }, [this](qint64 done, qint64 total) {
        pbprogress->setMaximum(int(std::min<qint64>(total, INT32_MAX)));
        pbprogress->setValue(int(std::min<qint64>(done, INT32_MAX)));
        // The label and the title change only while done < total; the final report of 1 of 1
        // leaves them as they were.
        if (done < total) {
            lblrealcount->setText(UpdatedCountText(FCounted));
            setWindowTitle(UploadCaption(done, total));
        }
    });
    std::atomic<std::int32_t>* counted = &FCounted;
    FStepRunner->Start(
        [in, counted](const TStockRunner::TContext& c) mutable {
            in.Progress = [&c, counted](std::int64_t done, std::int64_t total, std::int32_t n) {
                *counted = n;
                c.Progress(done, total);
            };
            // At the end the worker reports 1 of 1, which fills the bar whatever its maximum was.
            in.Finished = [&c] { c.Progress(1, 1); };
            in.StopRequested = c.StopRequested;
            return RunUpLoadIC(in, c.Report);
        },
        [this](const QString& text) { WriteICError(text); });
}

void TFmImportIC::UploadTerminated(bool ok) {
    if (QWidget* w = window())
        shell::ForceForeground(w);
    // Shows the appended and updated counts from the remark, sized to fit.
    lblsuccesscount->setText(UploadResultText(FUpLoadRemark.AppendRow, FUpLoadRemark.UpdateRow));
    lblsuccesscount->adjustSize();
    // false keeps the text that was just set; the label is then shown again.
    HideProgressBar(false);
    lblsuccesscount->show();
    DoActions(FChain.UploadTerminated(ok));
    // Example: a label at x 40 that is 200 wide puts lblResult at 40 + 200 + 50 = 290.
    lblResult->move(lblsuccesscount->x() + lblsuccesscount->width() + kResultGap, lblsuccesscount->y());
    lblResult->show();
}

// Clears the counts, hides the links and buttons, and disables the inputs; only EnableControls
// enables them again.
void TFmImportIC::ResetResults() {
    for (QLabel* l : std::initializer_list<QLabel*>{lblrealcount, lblsuccesscount, lblerrornum, lbldumpnum, lblcountnum,
                      lblstandardnum})
        l->clear();
    for (QWidget* w : std::initializer_list<QWidget*>{lbltime, lblerror_1, lblerror_2, lblRight, lblResult,
                       VemoImgBtnManager, VemoImgBtnBack})
        w->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{lblCheckFile, VemoImgBtnImprotIC, pnlType, pnlOptions})
        w->setEnabled(false);
}

void TFmImportIC::ResetProgress() {
    pbprogress->show();
    lblsuccesscount->show();
    lblrealcount->show();
    pbprogress->setValue(0);
}

// Both counters start at zero, so the bar starts afresh for this run; rows from an earlier run are
// dropped.
void TFmImportIC::StartPipeline() {
    ResetProgress();
    lblsuccesscount->setText(T(kChecking));
    FCheckRowsDone = 0;
    FSyncRowsDone = 0;
    FAcceptedRows.clear();
    TCheckJob job;
    job.FileName = FFileName;
    job.StockKind = FOptions.StockKind();
    job.StoreLocCodes = FStoreLocCodes;
    job.ImportICFolder = FImportICFolder;
    // The store location service goes with the job, together with the codes loaded on show.
    FRunner->Start(job, FServices.StoreLocationCodes, [this](const QString& text) { WriteICError(text); });
}

void TFmImportIC::CheckTerminated(const std::shared_ptr<TCheckReport>& report) {
    // The start of the check, used by ShowElapsed.
    FStartTick = report->StartTick;
    // The counts and links of the result files.
    lblstandardnum->setText(QString::number(report->RightCount));
    lblerrornum->setText(QString::number(report->ErrorCount));
    lbldumpnum->setText(QString::number(report->DumpCount));
    lblcountnum->setText(QString::number(report->CountNum()));
    lblerror_1->setVisible(report->ErrorCount > 0);
    lblerror_2->setVisible(report->DumpCount > 0);
    lblRight->setVisible(report->RightCount > 0);
    SetCheckCounts(FUpLoadRemark, *report);
    // Rows are kept only in an upload run; after a check-only run FAcceptedRows stays empty.
    if (FChain.IsUpload)
        FAcceptedRows = std::move(report->AcceptedRows);
    DoActions(FChain.CheckTerminated(report->CheckOK));
}

// Steps run in a fixed order: the bar, the stop requests, enabling, the caption and the elapsed
// time come before any new worker starts.
void TFmImportIC::DoActions(const TRunChain::TActions& a) {
    if (a.CompleteBar) {
        pbprogress->setValue(pbprogress->maximum());
        pbprogress->hide();
        lblsuccesscount->clear();
        lblrealcount->clear();
    }
    // Only asked: waiting here would hold the window while the check
    // finishes a remote call; its end comes through CheckTerminated.
    if (a.StopCheck)
        FRunner->RequestStop();
    // Only asked as well; the sync's end comes through SyncTerminated.
    if (a.StopSync)
        FSyncRunner->RequestStop();
    if (a.EnableControls)
        EnableControls();
    if (a.CaptionProcessing)
        setWindowTitle(T(CaptionProcessing));
    if (a.ShowElapsed)
        ShowElapsed();
    if (a.StartCompare)
        StartCompareThread();
    if (a.StartUpload)
        StartUploadThread();
}

void TFmImportIC::EnableControls() {
    // Every run ends here, the upload's failures included.
    FUploadLock.Release();
    for (QWidget* w : std::initializer_list<QWidget*>{lblCheckFile, pnlType, pnlOptions})
        w->setEnabled(true);
    // Without the session's calls (a form under test) there is nothing to upload to.
    VemoImgBtnImprotIC->setEnabled(bool(FServices.StockCalls));
    // The buttons of the result page appear after any run.
    VemoImgBtnManager->show();
    VemoImgBtnBack->show();
    setWindowTitle(T(CaptionEnabled));
}

void TFmImportIC::ShowElapsed() {
    lbltime->show();
    // Time between the check's start tick and now.
    lbltime->setText(stock::ShowElapsed(FStartTick, platform::TickCount()));
}

void TFmImportIC::ShowImportMessage(const QString& text) {
    // Modal: exec runs a nested event loop until the user closes the box.
    QMessageBox box(QMessageBox::Information, T(MessageCaption), text, QMessageBox::Ok, this);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

void TFmImportIC::OpenResult(const char* name) {
    // Opens the named file in the import folder.
    shell::OpenDocument(QDir(FImportICFolder).filePath(QLatin1String(name)));
}

void TFmImportIC::DownloadTemplate(int which) {
    // One sample list at a time, fetched on its worker: the window stays
    // responsive, and a close aborts the download.
    if (FTemplateRunner->Running())
        return;
    platform::HttpRequest request;
    const QString host =
        FServices.TemplateHost.isEmpty() ? units::VemoSettings().BusinessWebHost2 : FServices.TemplateHost;
    // Any value other than 1 takes the second template path.
    request.url = QStringLiteral("http://") + host + T(which == 1 ? kTemplatePath1 : kTemplatePath2);
    // Shared by the worker, which fills it, and the finish handler, which saves it.
    auto response = std::make_shared<platform::HttpResponse>();
    connect(
        FTemplateRunner, &TStockRunner::Finished, this,
        [this, which, url = request.url, response](bool ok) {
            if (ok)
                SaveTemplate(which, url, *response);
        },
        Qt::SingleShotConnection);
    FTemplateRunner->Start(
        [request, response](const TStockRunner::TContext& c) {
            *response = platform::HttpFetch(request);
            // A stopped download counts as failed, and nothing is saved.
            return !c.StopRequested();
        },
        [this](const QString& text) { WriteICError(text); });
}

void TFmImportIC::SaveTemplate(int which, const QString& url, const platform::HttpResponse& response) {
    // An error page is no template.
    if (!response.ok || response.status < 200 || response.status >= 300 || response.body.isEmpty()) {
        WriteICError(QStringLiteral("DownloadTemplate: ") + url + QLatin1Char(' ') +
                     (response.ok ? QString::number(response.status) : response.error));
        return;
    }
    const QString name = which == 1 ? shell::AskSaveFileName(QStringLiteral(".csv"), T("csv 文档(*.csv)|.csv"),
                                                             QStringLiteral("ic"))
                                    : shell::AskSaveFileName(QStringLiteral(".xls"), T("Excel 文档(*.xls)|.xls"),
                                                             QStringLiteral("ckwz"));
    // Cancelling the save dialog drops the download.
    if (name.isEmpty())
        return;
    QSaveFile file(name);
    // QSaveFile writes to a temporary file; if the write is short, commit is skipped and the
    // target file is left untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(response.body) != response.body.size() || !file.commit())
        WriteICError(QStringLiteral("DownloadTemplate: ") + name + QLatin1Char(' ') + file.errorString());
}

void TFmImportIC::btnManagerClick() {
    // Does nothing without a main window.
    if (!shell::frmKoxMain)
        return;
    if (shell::TModuleItem* module = shell::ModuleManager().GetModule(QLatin1String(ManageModuleId)))
        shell::frmKoxMain->StartModule(module);
}

void TFmImportIC::keyPressEvent(QKeyEvent* event) {
    // Needs exactly Alt; Ctrl+Alt+C does not close the form.
    const bool altC = event->key() == Qt::Key_C && event->modifiers() == Qt::AltModifier;
    if (event->key() == Qt::Key_Escape || altC) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFmImportIC::closeEvent(QCloseEvent* event) {
    // Asks and stops the workers before the close goes ahead.
    StopThreads();
    QWidget::closeEvent(event);
}

void TFmImportIC::StopThreads() {
    // All asked first: a worker may wait for the session that another
    // one's call holds.
    if (FRunner)
        FRunner->RequestStop();
    for (TStockRunner* runner : {FSyncRunner, FStepRunner, FTemplateRunner}) {
        if (runner)
            runner->RequestStop();
    }
    // Second pass: Stop on each runner, in the order check, sync, step, template.
    if (FRunner)
        FRunner->Stop();
    for (TStockRunner* runner : {FSyncRunner, FStepRunner, FTemplateRunner}) {
        if (runner)
            runner->Stop();
    }
}

void TFmImportIC::WriteICError(const QString& text) {
    // Without a logging service the line is dropped.
    if (FServices.WriteICError)
        FServices.WriteICError(text);
}

TImportICServices SessionServices() {
    TImportICServices s;
    // Returns false only for EAbortSilent; any other exception leaves this function.
    s.ConnectService = [] {
        try {
            ConnectService();
            return true;
        } catch (const EAbortSilent&) {
            return false;  // its message has been shown
        }
    };
    s.StoreLocationCodes = [] { return GetStoreLocationCodes(ParentUserOfForm); };
    s.WriteICError = [](const QString& text) { stock::WriteICError(text); };
    // Runs a speed test against the default web host and turns its result into a page size,
    // logging through the error log.
    s.MeasurePageSize = [] {
        TSpeedTest test;
        test.ProgramFolder = shell::GetAppPath();
        test.WebHost = units::VemoSettings().DefaultWebHost;
        test.Log = [](const QString& text) { stock::WriteICError(text); };
        return int(stock::MeasurePageSize(test));
    };
    s.QueryQuotas = [] { return stock::QueryQuotas(ParentUserOfForm); };
    // Creates new calls on each use; UploadPreludeTerminated calls it once per upload.
    s.StockCalls = [] { return std::unique_ptr<TStockCalls>(std::make_unique<TSessionStockCalls>(ParentUserOfForm)); };
    return s;
}

QWidget* ShowImportIC(QWidget* parent) {
    // A second request while a form exists returns null and builds nothing.
    if (TFmImportIC::Instance())
        return nullptr;
    // Set before construction, since SetUpWindow reads it.
    TFmImportIC::SetUserFolder(
        UserFolderFor(shell::GetAppPath(), QString::number(shell::ShareUserInfo.Userid)));
    auto* form = new TFmImportIC(parent, SessionServices());
    SetImportICFolder(form->ImportICFolder());
    // Closing deletes the form, and its destructor stops the workers.
    form->setAttribute(Qt::WA_DeleteOnClose);
    return form;
}

}  // namespace stock
