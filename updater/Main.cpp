/*
 * Builds and drives the updater's fixed-size window. The constructor lays out the widgets.
 * FormCreate then takes the install lock, chooses and recovers the work area, reads the
 * description and both versions, and picks the first view. Every later view comes through
 * ShowView, and both buttons hand the current view's click action to the wizard. Closing passes
 * through closeEvent, which asks the wizard first and then runs FormClose once; the end work is
 * skipped when another updater holds the installation.
 */
#include "updater/Main.h"

#include "Units/VemoImageBtn.h"
#include "platform/Process.h"
#include "platform/ShellFolders.h"
#include "updater/uDialog.h"
#include "updater/uUpdateFiles.h"
#include "updater/uUpdateLog.h"
#include "updater/uWorkArea.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QKeyEvent>
#include <QTimer>

namespace updater {

namespace {

constexpr int ClientWidth = 445;
constexpr int ClientHeight = 175;
constexpr int TopHeight = 140;
constexpr int ToolsHeight = 34;
constexpr int ToolsTag = 99;
constexpr int ButtonWidth = 70;
constexpr int ButtonHeight = 23;
constexpr int DescWidth = 300;
constexpr int DescHeight = 42;
constexpr QColor FormColor{242, 244, 247};
constexpr QColor ToolsColor{240, 248, 251};
constexpr QColor LineColor{209, 219, 225};
constexpr QColor BarColor{51, 153, 204};
constexpr int BarSegments = 50;
constexpr int BarSegmentGap = 1;

constexpr const char* StartedLog = "更新程序已启动.";
constexpr const char* BaseFolderFailedLog = "创建更新目录失败，即将退出更新: ";
constexpr const char* VersionLogFormat = "Server Version: %1  Local Version: %2";
constexpr const char* TooManyClientsLog = "当前运行多个Pimbo进程(%1)，退出本次更新!";
constexpr const char* BadDescriptionLog = "版本描述文件无效: ";
constexpr const char* EndLog = "退出更新程序.";
constexpr const char* OtherUpdaterLog = "另一个升级程序正在更新此安装，退出本次更新: ";
constexpr int StopPauseMs = 1000;

QFont SongFont(int pixels) {
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(pixels);
    return f;
}

// A rounded box with a vertical gradient on a transparent image. The half-pixel inset keeps the
// one-pixel border on whole pixels under antialiasing.
QImage Gradient(QSize size, QColor top, QColor bottom, QColor border) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.setBrush(g);
    p.setPen(border);
    p.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3, 3);
    return image;
}

// The image is TopHeight (140) tall, but the top panel is 175 - 34 = 141, so the scaled label
// stretches it by one row.
QImage Background() {
    QImage image(ClientWidth, TopHeight, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, TopHeight);
    g.setColorAt(0, QColor(255, 255, 255));
    g.setColorAt(1, FormColor);
    p.fillRect(image.rect(), g);
    // The arrow of an update at the left of the texts.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(BarColor);
    p.drawEllipse(QPointF(62, 66), 36, 36);
    p.setBrush(Qt::white);
    // Seven points that are symmetric about x 62 and span y 44 to 88, centred on the circle's
    // middle at y 66.
    const QPointF arrow[] = {{62, 44}, {82, 66}, {70, 66}, {70, 88}, {54, 88}, {54, 66}, {42, 66}};
    p.drawPolygon(arrow, 7);
    return image;
}

// Each button gets four pictures of the same gradient box, one per state. The top of 6 leaves 6
// pixels above and 5 below the 23-pixel button in the 34-pixel tools panel.
units::TVemoImageBtn* ImageButton(QWidget* parent, const char* name, int left, const char* caption) {
    auto* b = new units::TVemoImageBtn(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(left, 6, ButtonWidth, ButtonHeight);
    const QSize size(ButtonWidth, ButtonHeight);
    b->SetPictureOut(Gradient(size, QColor(255, 255, 255), QColor(225, 232, 238), QColor(150, 170, 190)));
    b->SetPictureIn(Gradient(size, QColor(255, 255, 255), QColor(200, 225, 245), QColor(51, 153, 204)));
    b->SetPictureClick(Gradient(size, QColor(200, 225, 245), QColor(255, 255, 255), QColor(51, 120, 180)));
    b->SetPictureDisabled(Gradient(size, QColor(240, 240, 240), QColor(225, 225, 225), QColor(190, 190, 190)));
    b->SetCaption(QString::fromUtf8(caption));
    b->SetAlignText(units::taCenter);
    b->SetMiddle(true);
    b->SetFont({SongFont(12), Qt::black});
    b->SetFontOver({SongFont(12), Qt::black});
    b->SetFontSelected({SongFont(10), Qt::black});
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The progress bar: one gradient from white to the bar colour across the
// whole length, shown in BarSegments blocks; a block is lit once the value
// covers it (rounded to the nearest block).
class TSegmentBar : public QProgressBar {
public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(LineColor);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        p.setRenderHint(QPainter::Antialiasing, false);
        const QRect inner = rect().adjusted(2, 2, -2, -2);
        // An empty or inverted range, or a bar too narrow for its border, shows only the frame.
        const int span = maximum() - minimum();
        if (span <= 0 || inner.width() <= 0)
            return;
        const qint64 done = qint64(value() - minimum());
        // This rounds to the nearest block with integer maths: a value of 37 in 0..100 gives (3700
        // + 100) / 200 = 19 blocks. The 64-bit product keeps large ranges from overflowing.
        const int lit = int((done * BarSegments * 2 + span) / (qint64(span) * 2));
        // The gradient spans the whole inner width, so each lit block shows the colour of its own
        // position.
        QLinearGradient g(inner.left(), 0, inner.right() + 1, 0);
        g.setColorAt(0, Qt::white);
        g.setColorAt(1, BarColor);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        // A value past the maximum still lights no more than BarSegments blocks.
        for (int i = 0; i < std::min(lit, BarSegments); ++i) {
            // Block edges come from integer division, so the 318-pixel inside of the 322-pixel bar
            // gives blocks 6 or 7 pixels apart. Each block is filled one pixel short of the next
            // to leave the gap.
            const int left = inner.left() + i * inner.width() / BarSegments;
            const int right = inner.left() + (i + 1) * inner.width() / BarSegments - BarSegmentGap;
            p.drawRect(QRect(QPoint(left, inner.top()), QPoint(right - 1, inner.bottom())));
        }
    }
};

}  // namespace

// The wizard gets this window as its host. BuildWidgets runs first, so the pointers ShowView
// dereferences are set before FormCreate chooses any view.
TfrmMain::TfrmMain(const QStringList& args, const QString& appPath)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint |
                         Qt::WindowStaysOnTopHint),
      FAppPath(appPath),
      FWizard(*this, ctUnknown) {
    setObjectName(QStringLiteral("frmMain"));
    BuildWidgets();
    FormCreate(args);
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::BuildWidgets() {
    setFixedSize(ClientWidth, ClientHeight);
    setFont(SongFont(12));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FormColor);
    setPalette(pal);

    rzpnlClient = new QWidget(this);
    rzpnlClient->setGeometry(0, 0, ClientWidth, ClientHeight);
    rzpnlTop = new QWidget(rzpnlClient);
    // The top panel takes everything but the tools strip: 175 - 34 = 141 pixels.
    rzpnlTop->setGeometry(0, 0, ClientWidth, ClientHeight - ToolsHeight);
    imgBKG = new QLabel(rzpnlTop);
    imgBKG->setObjectName(QStringLiteral("imgBKG"));
    imgBKG->setGeometry(rzpnlTop->rect());
    imgBKG->setScaledContents(true);
    imgBKG->setPixmap(QPixmap::fromImage(Background()));

    rzlblDesc = new QLabel(rzpnlTop);
    rzlblDesc->setObjectName(QStringLiteral("rzlblDesc"));
    rzlblDesc->setGeometry(134, 49, DescWidth, DescHeight);
    rzlblDesc->setFont(SongFont(14));
    rzlblDesc->setWordWrap(true);
    rzlblDesc->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    rzlblDesc->setStyleSheet(QStringLiteral("color: black; background: transparent;"));

    rzlblProgressDesc = new QLabel(rzpnlTop);
    rzlblProgressDesc->setObjectName(QStringLiteral("rzlblProgressDesc"));
    rzlblProgressDesc->move(115, 45);
    rzlblProgressDesc->setFont(SongFont(14));
    rzlblProgressDesc->setStyleSheet(QStringLiteral("background: transparent;"));

    rzprgrsbr1 = new TSegmentBar(rzpnlTop);
    rzprgrsbr1->setObjectName(QStringLiteral("rzprgrsbr1"));
    rzprgrsbr1->setGeometry(112, 70, 322, 18);
    rzprgrsbr1->setRange(0, 100);
    rzprgrsbr1->setTextVisible(false);

    shp1 = new QWidget(rzpnlTop);
    // A one-pixel line along the bottom edge of the top panel, just above the tools strip.
    shp1->setGeometry(0, rzpnlTop->height() - 1, ClientWidth, 1);
    shp1->setAutoFillBackground(true);
    QPalette lp = shp1->palette();
    lp.setColor(QPalette::Window, LineColor);
    shp1->setPalette(lp);

    rzpnlTools = new QWidget(rzpnlClient);
    rzpnlTools->setObjectName(QStringLiteral("rzpnlTools"));
    rzpnlTools->setProperty("tag", ToolsTag);
    rzpnlTools->setGeometry(0, ClientHeight - ToolsHeight, ClientWidth, ToolsHeight);
    rzpnlTools->setAutoFillBackground(true);
    QPalette tp = rzpnlTools->palette();
    tp.setColor(QPalette::Window, ToolsColor);
    rzpnlTools->setPalette(tp);
    // Cancel starts to the right of OK; ApplyResizeTools later moves both from these places.
    vemobtnCancel = ImageButton(rzpnlTools, "vemobtnCancel", 364, NextTimeCaption);
    vemobtnOK = ImageButton(rzpnlTools, "vemobtnOK", 288, UpdateNowCaption);
    connect(vemobtnOK, &units::TVemoImageBtn::OnClick, this, &TfrmMain::OkClick);
    connect(vemobtnCancel, &units::TVemoImageBtn::OnClick, this, &TfrmMain::CancelButtonClick);

    // The progress label and bar stay hidden until a view asks for progress.
    rzlblProgressDesc->hide();
    rzprgrsbr1->hide();
    // The window is centred on the primary screen's available area; with no screen it keeps its
    // default place.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmMain::FormCreate(const QStringList& args) {
    FWizard.SetUpdateIsSuccess(false);
    FWizard.SetNeedStartVEMO(false);
    setWindowTitle(QString::fromUtf8(AppTitle));
    // The caller type goes both to the window, where it decides whether to show, and to the
    // wizard.
    FCallerType = CallerFromArguments(args);
    FWizard.SetCallerType(FCallerType);
    // Without a base folder, the error view is shown and nothing more runs: no lock is taken and
    // no log path is set.
    if (!InitPaths())
        return;
    WriteLog(QString::fromUtf8(StartedLog));
    QString lockError;
    // FLockedOut makes FormClose skip the wizard's end and the closing work. The queued close
    // leaves CloseRequested true for the owner.
    if (!FLock.TryLock(InstallLockFile(FLogPath, FAppPath), &lockError)) {
        // The other run owns the work folder and the main client: this
        // one leaves both as they are.
        WriteLog(QString::fromUtf8(OtherUpdaterLog) + lockError);
        FLockedOut = true;
        FWizard.SetCanClose(true);
        CloseWindow();
        return;
    }
    // An installation whose path differs only by case from another's shares
    // its work folder: each keeps its own files apart in it.
    const QString area = ChooseWorkArea(FUpdatePath, FAppPath, [this](const QString& t) { WriteLog(t); });
    // Without a place of its own it touches nothing, as beside a journal
    // of another installation.
    TUpdateInstall::TRecovery recovery = TUpdateInstall::TRecovery::Foreign;
    if (!area.isEmpty()) {
        FUpdatePath = area;
        // Recovery runs only inside a work area of this installation's own.
        recovery = RecoverInterruptedInstall();
    }
    // The version the recovery left is the installed one.
    FAppVersion = GetVemoVersion(FAppPath + QLatin1String(VersionFileName), [this](const QString& t) { WriteLog(t); });
    if (recovery == TUpdateInstall::TRecovery::SelfPending || recovery == TUpdateInstall::TRecovery::Foreign) {
        // The work folder holds a step still to be made: a download now
        // would clear what it needs. The next run tries again.
        FWizard.SetSilence(true);
        if (ShowsWindow(FCallerType, true))
            show();
        FWizard.ChangeViewEx(vsNoUpdate);
        return;
    }
    // A manual run goes on despite a refused description; any other caller stops here.
    // CheckServerVersion still logs both versions before the no-update view.
    if (!LoadUpdateInfo() && FCallerType != ctManual) {
        // An update it describes could only end in an error: the run ends
        // quietly, as one with nothing to update does.
        FWizard.SetSilence(true);
        CheckServerVersion();
        FWizard.ChangeViewEx(vsNoUpdate);
        return;
    }
    // Whether the window shows depends on the caller and on the silence the description set.
    if (ShowsWindow(FCallerType, FWizard.IsSilence()))
        show();
    const bool needed = CheckServerVersion();
    // Main clients are counted only when the server version is newer; otherwise 0 is passed on.
    const int clients = needed ? GetMainClientCount() : 0;
    // Three outcomes map to two views. The offer opens the downloading view. Too many clients and
    // nothing to update both end at the no-update view, the first with a log line.
    switch (DecideStart(needed, FCallerType, FWizard.IsSilence(), clients)) {
    case TStartOutcome::TooManyClients:
        WriteLog(QString::fromUtf8(TooManyClientsLog).arg(clients));
        FWizard.ChangeViewEx(vsNoUpdate);
        break;
    case TStartOutcome::Offer:
        FWizard.ChangeViewEx(vsDownloading);
        break;
    case TStartOutcome::NoUpdate:
        FWizard.ChangeViewEx(vsNoUpdate);
        break;
    }
}

// Returns false only when the base folder cannot be made. Afterwards the program path always ends
// with '/', so a/b becomes a/b/.
bool TfrmMain::InitPaths() {
    if (FAppPath.isEmpty())
        FAppPath = platform::ProgramFolder();
    if (!FAppPath.endsWith(QLatin1Char('/')))
        FAppPath += QLatin1Char('/');
    const QString base = DefaultBaseFolder(FAppPath);
    if (!QDir().mkpath(base)) {
        // The log folder is not known yet: the line goes to the current folder.
        AppendUpdateLog(QString(), QString::fromUtf8(BaseFolderFailedLog) + base);
        FWizard.ChangeViewEx(vsError);
        show();
        return false;
    }
    FLogPath = base;
    // This work folder comes from the base folder and the program path; FormCreate may still
    // replace it with a work area.
    FUpdatePath = WorkFolder(base, FAppPath);
    // A link there would take every write of the run elsewhere.
    MakeRealFolder(FUpdatePath);
    // This first reading of the installed version is read again in FormCreate, after recovery.
    FAppVersion = GetVemoVersion(FAppPath + QLatin1String(VersionFileName), [this](const QString& t) { WriteLog(t); });
    return true;
}

// A missing description is not an error: this returns true and leaves the silence as it was.
bool TfrmMain::LoadUpdateInfo() {
    const QString file = FUpdatePath + QLatin1String(VersionListFileName);
    if (!QFileInfo::exists(file))
        return true;
    if (!FUpdateInfo.LoadFromFile(file)) {
        WriteLog(QString::fromUtf8(BadDescriptionLog) + file + QStringLiteral(": ") + FUpdateInfo.LastError());
        return false;
    }
    // Only a description that loaded sets the silence.
    FWizard.SetSilence(FUpdateInfo.IsSilence());
    return true;
}

// The server version is read from the version file in the work folder, with the same reader used
// for the installed one. Returns true only when ServerVersionIsNewer judges it newer than
// FAppVersion.
bool TfrmMain::CheckServerVersion() {
    const QString server =
        GetVemoVersion(FUpdatePath + QLatin1String(VersionFileName), [this](const QString& t) { WriteLog(t); });
    WriteLog(QString::fromUtf8(VersionLogFormat).arg(server, FAppVersion));
    return ServerVersionIsNewer(server, FAppVersion);
}

// Counted as the stopper finds them: this installation's and this user's.
int TfrmMain::GetMainClientCount() { return Stopper().GetMainClientCount(); }

// Before InitPaths sets FLogPath it is empty, and lines go wherever AppendUpdateLog puts an empty
// path.
void TfrmMain::WriteLog(const QString& text) { AppendUpdateLog(FLogPath, text); }

// The text is dropped; the call only keeps the window painting and answering while the actions
// run.
void TfrmMain::ActionProgress(const QString&) { ProcessPendingEvents(); }

// The description and the progress share the upper area, and exactly one of them is visible.
void TfrmMain::ShowView(const TWizardView& view) {
    rzlblDesc->setText(view.Desc);
    // Three lines of the offer need more than the designed 42 pixels in
    // the fonts found here.
    rzlblDesc->resize(DescWidth, std::max(DescHeight, rzlblDesc->heightForWidth(DescWidth)));
    rzlblDesc->setVisible(!view.ShowProgress);
    rzlblProgressDesc->setText(view.ProgressText);
    // The progress label was only given a position, so its size has to follow each new text.
    rzlblProgressDesc->adjustSize();
    rzlblProgressDesc->setVisible(view.ShowProgress);
    rzprgrsbr1->setValue(view.Progress);
    rzprgrsbr1->setVisible(view.ShowProgress);
    const auto apply = [](units::TVemoImageBtn* b, const TButtonView& v) {
        b->SetCaption(v.Caption);
        b->setEnabled(v.Enabled);
        b->setVisible(v.Visible);
    };
    apply(vemobtnOK, view.OK);
    apply(vemobtnCancel, view.Cancel);
    // The download's Cancel keeps the place of the offer's button.
    if (view.OK.Visible)
        ApplyResizeTools();
}

void TfrmMain::ApplyResizeTools() {
    // isHidden is used rather than isVisible, so each button's own state counts even while the
    // window itself is not shown.
    const TToolsLayout l = ResizeTools(rzpnlTools->width(), vemobtnOK->x(), vemobtnOK->width(),
                                       !vemobtnOK->isHidden(), vemobtnCancel->x(), vemobtnCancel->width(),
                                       !vemobtnCancel->isHidden());
    vemobtnOK->move(l.OkLeft, vemobtnOK->y());
    vemobtnCancel->move(l.CancelLeft, vemobtnCancel->y());
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The fixed size set in BuildWidgets can send a resize before the tools panel exists; until
    // then there is nothing to place.
    if (rzpnlTools)
        ApplyResizeTools();
}

// repaint draws at once, before processEvents handles the rest of the queue.
void TfrmMain::ProcessPendingEvents() {
    repaint();
    QCoreApplication::processEvents();
}

bool TfrmMain::AskQuestion(const QString& text, const QString& title) { return ShowDialog(text, title, this); }

// The action comes from the current view, so the same button does different things from one view
// to the next.
void TfrmMain::OkClick() { FWizard.Click(FWizard.View().OK.Click); }

void TfrmMain::CancelButtonClick() { FWizard.Click(FWizard.View().Cancel.Click); }

void TfrmMain::PostDownload() {
    // The pause lets the stopped clients go; the window keeps answering meanwhile.
    QTimer::singleShot(FixedPauseMs(StopPauseMs), this, &TfrmMain::WMUpdateDownload);
}


void TfrmMain::CloseWindow() {
    // The close is queued, so it runs from the event loop after the current call returns, as in
    // the locked-out case inside the constructor.
    FCloseRequested = true;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
    // Esc asks to close, as the close box does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // Any close after the first accepted one is accepted at once, so FormClose and quit run only
    // once.
    if (FClosed) {
        event->accept();
        return;
    }
    // When the wizard refuses, the window stays open and nothing of the closing work runs.
    if (!FWizard.FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    FClosed = true;
    FormClose();
    // A hidden window ends the run as a shown one does.
    QCoreApplication::quit();
}

void TfrmMain::FormClose() {
    // The end line goes before the closing work, which may remove the work
    // folder and start the self-replacement.
    if (!FLockedOut)
        FWizard.RunEnds();
    WriteLog(QString::fromUtf8(EndLog));
    // A locked-out run only writes the end line; the work folder and the clients belong to the
    // other updater.
    if (!FLockedOut)
        FormCloseWork();
}

}  // namespace updater
