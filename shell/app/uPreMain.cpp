/*
 * The hidden start-up window of the Kox program. On creation it loads the server lists, attaches
 * the shared block and fills the trusted hosts. On show it creates the main window, sets the ready
 * event and asks the main client for products. Its receiver, found by TopicWindowText, takes
 * WM_COPYDATA commands that start modules or change rights, plus the activate message. Pages reach
 * modules through CallModule. frmPreMain and frmKoxMain are globals, so every handler checks
 * frmKoxMain for null before using it.
 */
#include "shell/app/uPreMain.h"

#include "Units/VemoConf.h"
#include "Units/VemoGlobal.h"
#include "Units/uExternalContainer.h"
#include "Units/uXmlDoc.h"
#include "platform/Ansi.h"
#include "shell/app/uAppParams.h"
#include "shell/web/uHTMLBase.h"
#include "shell/app/uKoxForms.h"
#include "shell/mainwindow/uKoxMain.h"
#include "shell/app/uKoxUtils.h"
#include "shell/app/uMemoryCopy.h"
#include "shell/modules/uModuleManager.h"
#include "shell/web/uURI.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>
#include <QWindowStateChangeEvent>
#include <stdexcept>

namespace shell {

using units::StrToIntDef;

// Stays null until it is assigned. The CallModule hook set in FormCreate does nothing while it is
// null.
TfrmPreMain* frmPreMain = nullptr;

namespace {

// window.external answers pages of the platform's origins only: the
// built-in hosts, every server list's host and port, and the sign-on host
// of the shared block.
void TrustPlatformHosts() {
    QStringList hosts;
    // Only the authority of the shared sign-on address is kept, and user info is cleared first.
    // For example, "user@host:8080/x" gives "host:8080".
    const QString web = units::ShareText(ShareUserInfo.VemoWeb);
    if (!web.isEmpty()) {
        QUrl url(QStringLiteral("http://") + web);
        url.setUserInfo(QString());
        hosts << url.authority();
    }
    units::TrustPlatformHosts(*ServerConf, hosts);
}

constexpr char AppExceptionPrefix[] = "App Exception: ";

// The lines of a text as a string list has them: a break is CR LF, CR or LF;
// a break at the very end starts no further line.
QStringList SplitLines(const QString& text) {
    // Example: "a\r\nb\n\nc\r" gives "a", "b", "" and "c". CR LF counts as one break, and so does
    // a lone CR or a lone LF.
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << line;
            line.clear();
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            line += c;
        }
    }
    // A trailing piece is added here only when it is not empty. So "a\n" gives just "a", while
    // "a\nb" keeps "b".
    if (!line.isEmpty())
        lines << line;
    return lines;
}

QString DecodeHandOver(const QByteArray& bytes) {
    const auto decode = [&](QStringConverter::Encoding encoding, qsizetype bom) {
        QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
        return QString(decoder(QByteArrayView(bytes).sliced(bom)));
    };
    // A byte-order mark chooses the encoding and is skipped before decoding. Without a mark, the
    // bytes are read in the ANSI code page.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decode(QStringConverter::Utf8, 3);
    if (bytes.startsWith("\xFF\xFE"))
        return decode(QStringConverter::Utf16LE, 2);
    if (bytes.startsWith("\xFE\xFF"))
        return decode(QStringConverter::Utf16BE, 2);
    return platform::FromAnsi(bytes);
}

}  // namespace

// Reads a hand-over file of at most MaxHandOverFileBytes and decodes it. The text is rebuilt with
// CR LF after every line, so any break style comes out as CR LF and a missing final break is
// added.
QString ReadHandOverFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + fileName.toStdString() + ": " + file.errorString().toStdString());
    if (file.size() > MaxHandOverFileBytes)
        throw std::runtime_error(fileName.toStdString() + " is larger than " + std::to_string(MaxHandOverFileBytes) +
                                 " bytes");
    // One byte past the limit is requested. A file that grew after the size check is therefore
    // still caught by the second check.
    const QByteArray bytes = file.read(MaxHandOverFileBytes + 1);
    if (bytes.size() > MaxHandOverFileBytes)
        throw std::runtime_error(fileName.toStdString() + " is larger than " + std::to_string(MaxHandOverFileBytes) +
                                 " bytes");
    QString text;
    for (const QString& line : SplitLines(DecodeHandOver(bytes)))
        text += line + QStringLiteral("\r\n");
    return text;
}

TfrmPreMain::TfrmPreMain(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frmPreMain"));
    FormCreate();
}

TfrmPreMain::~TfrmPreMain() = default;

// The id is 0 until FormCreate has made the receiver.
platform::WindowId TfrmPreMain::Handle() const { return FWindow ? FWindow->Id() : 0; }

void TfrmPreMain::FormCreate() {
    // Minimise and restore of the application are seen on its windows.
    qApp->installEventFilter(this);
    AppPath = GetAppPath();
    // The receiver carries the class name and window text that other processes search for. Its
    // messages reach WndProc through OnMessage.
    FWindow = std::make_unique<platform::Receiver>(QLatin1String(PreMainClassName), TopicWindowText(AppParams));
    FWindow->OnMessage = [this](platform::Message& m) { WndProc(m); };
    WebPageCalls().CallModule = [](const QString& first, const QString& params, const QString& baseUrl) {
        if (frmPreMain)
            frmPreMain->CallModule(first, params, baseUrl);
    };
    // A name that is too long is only logged, and start-up continues.
    if (AppParams.UserName.size() > units::ShareTextUnits)
        LogError(QStringLiteral("PreMain Create: "),
                 QStringLiteral("user name longer than %1 characters; the shared block holds only the first %1")
                     .arg(units::ShareTextUnits));
    try {
        resize(0, 0);
        // ServerConf must exist before TrustPlatformHosts reads it. A load exception skips both
        // the shared block and the host list and is logged below.
        ServerConf = LoadServerConf(AppPath, units::VemoSettings());
        InitShareMemory(GetShareName(AppParams),
                        [this](units::TVemoMemory* sender, platform::Message& m) { DoVemoMessage(sender, m); });
        TrustPlatformHosts();
    } catch (const std::exception& e) {
        LogError(QStringLiteral("PreMain Create ERROR: "), QString::fromLocal8Bit(e.what()));
    }
}

bool TfrmPreMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WindowStateChange && watched == frmKoxMain)
        FMinimized = frmKoxMain->isMinimized();
    // The filter never consumes an event.
    return QWidget::eventFilter(watched, event);
}

void TfrmPreMain::FormShow() {
    try {
        frmKoxMain = new TfrmKoxMain();
        frmKoxMain->SetApplicationTitle(ApplicationTitleText(AppParams));
        frmKoxMain->show();
        // The ready event is set only after the main window is shown, and the product request
        // follows it. An exception at any step skips the steps after it.
        SignalReadyEvent();
        CallMainAppFunction(QLatin1String(GetKoxProducts));
    } catch (const std::exception& e) {
        LogError(QStringLiteral("PreMain Show ERROR: "), QString::fromLocal8Bit(e.what()));
    }
}

void TfrmPreMain::WndProc(platform::Message& message) {
    // Handled here rather than by the application's handler, so that the
    // waiting sender still gets its answer.
    try {
        if (message.msg == platform::WM_COPYDATA)
            WMCopyData(message);
        else if (message.msg == WM_ACTIVATE_INSTANCE)
            WMActivateInstance();
    } catch (const std::exception& e) {
        LogError(QLatin1String(AppExceptionPrefix), QString::fromLocal8Bit(e.what()));
    }
}

void TfrmPreMain::WMCopyData(platform::Message& message) {
    // Commands have the forms "CALLFUNCTION:id,params" and "CHANGEKOX:rights". The prefix test
    // ignores ASCII case.
    QString text = ReadCopyDataText(message.data);
    if (AsciiStartsText(text, QLatin1String(CallFunctionPrefix))) {
        text.remove(0, int(qstrlen(CallFunctionPrefix)));
        // Only the first comma splits. "CALLFUNCTION:12,a,b" gives id "12" and params "a,b". With
        // no comma, the whole remainder is the id.
        const qsizetype comma = text.indexOf(QLatin1Char(','));
        const QString id = comma < 0 ? text : text.left(comma);
        const QString params = comma < 0 ? QString() : text.mid(comma + 1);
        if (frmKoxMain)
            ForceForeground(frmKoxMain);
        CallFunctionByMain(id, params);
    } else if (AsciiStartsText(text, QLatin1String(ChangeKoxPrefix))) {
        text.remove(0, int(qstrlen(ChangeKoxPrefix)));
        const QString handOver = AppPath + QLatin1String(HandOverFile);
        const QFileInfo info(handOver);
        // A symbolic link counts as present even when its target is gone, so it is deleted as
        // well.
        const bool present = info.exists() || info.isSymLink();
        // Rights given inline take precedence, and the file is then only deleted. With no inline
        // text, a missing file leaves nothing to do.
        if (!text.isEmpty()) {
            if (frmKoxMain)
                frmKoxMain->ChangeRights(text);
        } else {
            if (!present)
                return;
            // A read failure throws to WndProc's handler before the delete, so the file stays.
            const QString rights = ReadHandOverFile(handOver);
            if (frmKoxMain)
                frmKoxMain->ChangeRights(rights);
        }
        // A failed delete is only logged.
        if (present && !QFile::remove(handOver))
            LogError(QStringLiteral("PreMain ChangeKox: "), QStringLiteral("cannot delete ") + handOver);
    }
}

void TfrmPreMain::WMActivateInstance() {
    if (!frmKoxMain)
        return;
    // The window is restored only if the filter last saw it minimised. ForceForeground also
    // restores a minimised window on its own.
    if (FMinimized)
        frmKoxMain->showNormal();
    frmKoxMain->raise();
    ForceForeground(frmKoxMain);
}

void TfrmPreMain::DoVemoMessage(units::TVemoMemory*, platform::Message& message) {
    // The program quits only on a close notice whose wParam is the handle recorded in
    // ShareUserInfo.KezKox.
    if (message.lParam == units::SHARE_CLOSE && message.wParam == ShareUserInfo.KezKox.Handle)
        QCoreApplication::quit();
}

void TfrmPreMain::CallFunction(const QString& methodName, const QString&) {
    // Only "relogin", in any ASCII case, has an effect: it asks the main client for products
    // again.
    if (AsciiSameText(methodName, QStringLiteral("relogin")))
        CallMainAppFunction(QLatin1String(GetKoxProducts));
}

void TfrmPreMain::CallFunctionByMain(const QString& moduleId, const QString& params) {
    try {
        TModuleItem* item = ModuleManager().GetModule(moduleId);
        // An unknown id is ignored without a log line. The parameters are stored on the module
        // before it starts.
        if (!item)
            return;
        item->SetParameter(params);
        if (frmKoxMain)
            frmKoxMain->StartModule(item);
    } catch (const std::exception& e) {
        LogError(QLatin1String(DdeErrorPrefix), QString::fromLocal8Bit(e.what()));
    }
}

void TfrmPreMain::CallModule(const QString& first, const QString& params, const QString& baseUrl) {
    // A product number of 1 or more in params selects the id through FormatModuleId. Otherwise
    // first is the id. Params "5" use FormatModuleId(5), while "0" or "x" use first.
    const int product = StrToIntDef(params, 0);
    const QString id = product >= 1 ? FormatModuleId(product) : first;
    if (TModuleItem* item = ModuleManager().GetModule(id)) {
        // Only a target that is an address moves to the page's host; a
        // plug-in's command or the main client's stays what it is.
        if (item->ModuleType() == mtHTML || item->ModuleType() == mtBrowser)
            item->SetTarget(MergeBaseUrl(baseUrl, first));
        // The start is marked as not coming from a button before the module is started.
        item->SetIsFromButton(false);
        CallFunctionByMain(id, params);
        return;
    }
    // When no module exists, a temporary HTML module is built with the id as both module and group
    // id. The main window receives it by move. Without a main window, the module is destroyed at
    // the end of this function.
    auto temp = std::make_unique<TTempModuleItem>();
    temp->SetDisplayName(QString::fromUtf8(LoadingModuleName));
    temp->SetTarget(first);
    temp->SetParameter(params);
    temp->SetModuleType(mtHTML);
    temp->SetLoginType(0);
    temp->SetModuleID(id);
    temp->SetGroupID(id);
    temp->SetFromUrl(baseUrl);
    if (frmKoxMain)
        frmKoxMain->StartModule(std::move(temp));
}

QString TfrmPreMain::MergeBaseUrl(const QString& baseUrl, const QString& URL) {
    // An empty or about:blank base, or a base without a protocol, leaves the URL untouched.
    if (baseUrl.isEmpty() || baseUrl == QLatin1String(units::AboutBlank))
        return URL;
    const TURI base = TURI::Parse(baseUrl);
    if (base.Protocol.isEmpty())
        return URL;
    if (base.Host.isEmpty())
        throw std::invalid_argument("no host in " + baseUrl.toStdString());
    const TURI url = TURI::Parse(URL);
    QString result = base.Protocol + QStringLiteral("://") + base.Host;
    if (!base.Port.isEmpty() && base.Port != DefaultPortOf(base.Protocol))
        result += QLatin1Char(':') + base.Port;
    // A relative URL still gets the separator after the host.
    const QString path = url.Path + url.Document;
    if (!path.startsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    result += path;
    if (!url.Params.isEmpty())
        result += QLatin1Char('?') + url.Params;
    return result;
}

void TfrmPreMain::CallMainAppFunction(const QString& command) {
    TMemoryCopy sender;
    // The message is sent from the receiver's id. SendString finds the main client by
    // MainAppWindowText and logs when no such window exists.
    sender.Handle = Handle();
    sender.SendString(MainAppWindowText(AppParams), command);
}

}  // namespace shell
