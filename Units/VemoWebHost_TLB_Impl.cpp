/*
 * Implements the script-facing external object of an embedded page. BuildExternalScript injects a
 * Proxy that sends each call through prompt as JSON, and ParseExternalRequest decodes it. Invoke
 * converts the arguments as a dispatch interface would and runs the method by its dispatch id, and
 * ExternalReply encodes the result. Most methods become messages to the owning form, either
 * delivered at once or queued. Calls that cannot finish at once, such as a message box or a window
 * a handler waits for, return a TPendingCall, and the script blocks on a synchronous request to
 * the wait scheme with its ticket. The key-value store is process-wide.
 */
#include "Units/VemoWebHost_TLB_Impl.h"

#include "Units/VemoFormInput.h"

#include "Units/VemoStrings.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace units {

namespace {

// Captions and buttons of the message boxes, as the pages' users know them.
constexpr char InformationCaption[] = "Information";
constexpr char ConfirmCaption[] = "Confirm";
constexpr char OkText[] = "OK";
constexpr char YesText[] = "&Yes";
constexpr char NoText[] = "&No";

// Dialog types a page passes to ShowMsg; any other value is answered 1 without showing a box.
constexpr int DlgInformation = 1;
constexpr int DlgConfirmation = 2;

// The five numeric options of OpenURLEx, packed comma-separated into the UserName field, for
// example "1,0,800,600,0".
constexpr char OpenURLExFieldFormat[] = "%1,%2,%3,%4,%5";


// Ends the conversion of an argument that the parameter's type cannot take; Invoke turns it into a
// failed reply carrying that code.
[[noreturn]] void TypeMismatch() { throw EWebHostError(DISP_E_TYPEMISMATCH_CODE, QStringLiteral("Type mismatch")); }

std::int32_t RoundToInt32(double d) {
    if (!std::isfinite(d))
        TypeMismatch();
    const double r = std::nearbyint(d);  // halves to even, as the dispatch conversion does
    // NaN and infinities were refused above; out-of-range values such as 3e9 also mismatch rather
    // than wrap.
    if (r < double(std::numeric_limits<std::int32_t>::min()) || r > double(std::numeric_limits<std::int32_t>::max()))
        TypeMismatch();
    return std::int32_t(r);
}

// Script values as the dispatch interface converts them to the parameter's type.
std::int32_t ArgToInt(const QJsonValue& v) {
    // Null and undefined give 0, and true gives -1 as the dispatch boolean. Strings are trimmed
    // and parsed as numbers, so " 2.5 " gives 2 by rounding half to even. Arrays and objects
    // mismatch.
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return 0;
    case QJsonValue::Bool:
        return v.toBool() ? -1 : 0;
    case QJsonValue::Double:
        return RoundToInt32(v.toDouble());
    case QJsonValue::String: {
        bool ok = false;
        const double d = TrimBlanks(v.toString()).toDouble(&ok);
        if (!ok)
            TypeMismatch();
        return RoundToInt32(d);
    }
    default:
        TypeMismatch();
    }
}

// Whole numbers below 1e15 print without exponent or fraction, so 42.0 gives "42"; other numbers
// use 15 significant digits, so 0.1 gives "0.1"; true gives "-1".
QString ArgToText(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (std::trunc(d) == d && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    case QJsonValue::String:
        return v.toString();
    default:
        TypeMismatch();
    }
}

// Top-level windows that count as forms: not menus, tips or the desktop.
TWebMessage NumberMessage(std::uint32_t msg, std::int32_t wParam, std::int32_t lParam) {
    // Only the two numbers carry data; every other field keeps its default.
    TWebMessage m;
    m.Msg = msg;
    m.WParam = wParam;
    m.LParam = lParam;
    return m;
}

TWebMessage InfoMessage(std::uint32_t msg, const TBlogMsgInfo& info) {
    TWebMessage m;
    m.Msg = msg;
    m.Info = info;
    return m;
}

// The code reaches the script as e.number, and the text as e.description.
TInvokeResult Failure(std::uint32_t code, const QString& error) {
    TInvokeResult r;
    r.Ok = false;
    r.Code = code;
    r.Error = error;
    return r;
}

TInvokeResult Value(const QJsonValue& value) {
    TInvokeResult r;
    r.Value = value;
    return r;
}

// Counts nesting in FCallDepth and decrements it even when a handler throws.
struct CallDepthGuard {
    explicit CallDepthGuard(int& depth) : FDepth(depth) { ++FDepth; }
    ~CallDepthGuard() { --FDepth; }
    int& FDepth;
};

}  // namespace

// One store for every host in the process, built on first use.
QHash<QString, TWebKeyValue>& WebKeyValues() {
    static QHash<QString, TWebKeyValue> store;
    return store;
}

EWebHostError::EWebHostError(std::uint32_t code, const QString& message)
    : std::runtime_error(message.toStdString()), FCode(code) {}

TPendingCall::TPendingCall() = default;

// Each window adds a hold that its destruction releases; a call that is already done takes no more
// holds.
void TPendingCall::HoldUntilDestroyed(QObject* window) {
    if (!window || FDone)
        return;
    ++FHolds;
    connect(window, &QObject::destroyed, this, &TPendingCall::Release);
}

// Clearing Pending leaves the stored result with no shared pointer to a call, which could
// otherwise keep that call alive.
void TPendingCall::SetResult(TInvokeResult result) {
    result.Pending.reset();
    FResult = std::move(result);
    Release();
}

// Done is emitted at most once; later releases are ignored.
void TPendingCall::Release() {
    if (FDone || --FHolds > 0)
        return;
    FDone = true;
    emit Done();
}

// The count is clamped to the table, so a page sees only the first methodCount methods.
TVemoWebHostExternal::TVemoWebHostExternal(QWidget* AForm, int methodCount)
    : FForm(AForm),
      FMethodCount(std::clamp(methodCount, 0, int(IShowMsgMethods.size()))),
      FContext(std::make_unique<QObject>()) {}

TVemoWebHostExternal::~TVemoWebHostExternal() {
    // Boxes still open end as cancelled; their calls are answered.
    FContext.reset();
    // FContext goes first so that the destroyed handlers, which touch FBoxes through this, are
    // disconnected before the boxes close and answer their calls.
    CancelModal();
}

// Names match without case, within the first methodCount entries only.
const TShowMsgMethod* TVemoWebHostExternal::FindMethod(const QString& name, int methodCount) {
    for (int i = 0; i < methodCount && i < int(IShowMsgMethods.size()); ++i) {
        if (name.compare(QLatin1String(IShowMsgMethods[i].Name), Qt::CaseInsensitive) == 0)
            return &IShowMsgMethods[i];
    }
    return nullptr;
}

TInvokeResult TVemoWebHostExternal::Invoke(int dispId, const QJsonArray& args) {
    TInvokeResult result;
    // Dispatch ids run on from the first entry's id, so the difference is the table index; ids
    // beyond the exposed count are unknown.
    const int index = dispId - IShowMsgMethods.front().DispId;
    if (index < 0 || index >= FMethodCount)
        return Failure(DISP_E_UNKNOWNNAME_CODE, QStringLiteral("Unknown name."));
    const TShowMsgMethod& m = IShowMsgMethods[std::size_t(index)];
    // Params is compared by its length, one character per expected argument.
    if (args.size() != qsizetype(std::strlen(m.Params)))
        return Failure(DISP_E_BADPARAMCOUNT_CODE, QStringLiteral("Invalid number of parameters."));
    const auto I = [&args](int i) { return ArgToInt(args[i]); };
    const auto S = [&args](int i) { return ArgToText(args[i]); };

    CallDepthGuard depth(FCallDepth);
    // Drops any hold left by an earlier call, so only windows opened by this call's handlers are
    // waited for.
    FHold.reset();
    try {
        // The argument conversions run inside the try, so a mismatched argument becomes a failed
        // reply just like a handler's error.
        switch (m.DispId) {
        case 201: result.Pending = BeginShowMsg(S(0), I(1)); break;
        case 202: SetFormStyle(I(0), I(1), I(2), I(3)); break;
        case 203: SetKeyValue(S(0), S(1)); break;
        case 204: result.Value = GetKeyValue(S(0)); break;
        case 205: OpenBrowse(S(0), I(1)); break;
        case 206: GetTimeOut(I(0)); break;
        case 207: GotoPage(I(0)); break;
        case 208: Comment(I(0), S(1), I(2)); break;
        case 209: DeleteMsg(I(0)); break;
        case 210: Reply(I(0), S(1), S(2)); break;
        case 211: ViewImage(S(0)); break;
        case 212: Talk(I(0)); break;
        case 213: OpenURL(S(0)); break;
        case 214: ShowCarte(I(0), I(1)); break;
        case 215: ExecModule(S(0), S(1)); break;
        case 216: OpenURLEx(S(0), I(1), I(2), I(3), I(4), I(5)); break;
        case 217: AddFriend(I(0), S(1), S(2), I(3)); break;
        case 218: CloseMainForm(); break;
        case 219: Execute(S(0), S(1)); break;
        case 220: ShowCard(I(0), I(1)); break;
        }
    } catch (const EWebHostError& e) {
        // Errors with a dispatch code keep it; any other exception is reported as E_UNEXPECTED
        // with its message.
        result = Failure(e.Code(), QString::fromStdString(e.what()));
    } catch (const std::exception& e) {
        result = Failure(E_UNEXPECTED_CODE, QString::fromStdString(e.what()));
    } catch (...) {
        result = Failure(E_UNEXPECTED_CODE, QStringLiteral("Catastrophic failure"));
    }
    // A handler kept the call open for a window of its own: the value is
    // handed over once that window has gone.
    if (auto hold = std::exchange(FHold, nullptr); hold && !result.Pending) {
        hold->SetResult(result);
        result.Pending = hold;
    }
    // With nothing left to wait for, the script gets the value in its first reply instead of a
    // wait ticket.
    if (result.Pending && result.Pending->IsDone())
        result = result.Pending->Result();
    return result;
}

void TVemoWebHostExternal::CancelModal() {
    // Iterates over a copy, because rejecting a box starts handlers that can change FBoxes while
    // the loop runs.
    const auto boxes = FBoxes;
    for (const QPointer<QMessageBox>& box : boxes)
        if (box)
            box->reject();
}

void TVemoWebHostExternal::Send(TWebMessage message) {
    // Only a form that implements IWebHostOwner gets the message; otherwise it is dropped.
    auto* owner = dynamic_cast<IWebHostOwner*>(FForm.data());
    if (!owner)
        return;
    // The callback lets the owner's handler, while this direct call runs, make the current Invoke
    // wait for a window that it opens.
    message.HoldCall = [this](QObject* window) {
        if (!FHold)
            FHold = std::make_shared<TPendingCall>();
        FHold->HoldUntilDestroyed(window);
    };
    owner->WebMessage(message);
}

void TVemoWebHostExternal::Post(TWebMessage message) {
    if (!FForm)
        return;
    // The form is the context: a form that goes away drops what was posted.
    QPointer<QWidget> form = FForm;
    QMetaObject::invokeMethod(
        FForm.data(),
        [form, message]() mutable {
            // Checked again when the queued call runs, because the form may be gone by then.
            if (auto* owner = dynamic_cast<IWebHostOwner*>(form.data()))
                owner->WebMessage(message);
        },
        Qt::QueuedConnection);
}

// Returns a call that is already done for unknown types; otherwise the box's finished signal
// answers it.
std::shared_ptr<TPendingCall> TVemoWebHostExternal::BeginShowMsg(const QString& Msg, int DlgType) {
    auto call = std::make_shared<TPendingCall>();
    if (DlgType != DlgInformation && DlgType != DlgConfirmation) {
        // Unknown types answer 1 at once, as a confirmed box would.
        call->SetResult(Value(1));
        return call;
    }
    // Shown without a loop of its own: the page's script waits, the
    // program (and the web engine) go on.
    auto* box = new QMessageBox();
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    // A page's message is text, as the system's message box shows it.
    box->setTextFormat(Qt::PlainText);
    box->setText(Msg);
    QPushButton* yes = nullptr;
    if (DlgType == DlgInformation) {
        box->setIcon(QMessageBox::Information);
        box->setWindowTitle(QLatin1String(InformationCaption));
        box->addButton(QLatin1String(OkText), QMessageBox::AcceptRole);
    } else {
        box->setIcon(QMessageBox::Question);
        box->setWindowTitle(QLatin1String(ConfirmCaption));
        yes = box->addButton(QLatin1String(YesText), QMessageBox::YesRole);
        QPushButton* no = box->addButton(QLatin1String(NoText), QMessageBox::NoRole);
        box->setDefaultButton(yes);
        box->setEscapeButton(no);
    }
    FBoxes.append(box);
    std::weak_ptr<TPendingCall> weak = call;
    // A weak pointer, so a box that outlives its call does nothing when it finishes. Information
    // answers 1 for any close; Confirm answers 1 only for Yes, so Escape or closing the window
    // (the No button) gives 0.
    QObject::connect(box, &QMessageBox::finished, call.get(), [box, yes, weak] {
        if (auto c = weak.lock())
            c->SetResult(Value((yes == nullptr || box->clickedButton() == yes) ? 1 : 0));
    });
    // Removes the box from FBoxes once it is deleted; with FContext as the context, this handler
    // goes away with the host.
    QObject::connect(box, &QObject::destroyed, FContext.get(), [this, box] { FBoxes.removeAll(box); });
    box->show();
    return call;
}

// Blocking variant: spins a local event loop until the box answers, so other events, new calls
// among them, run in the meantime.
int TVemoWebHostExternal::DoShowMsg(const QString& Msg, int DlgType) {
    const auto call = BeginShowMsg(Msg, DlgType);
    if (!call->IsDone()) {
        QEventLoop loop;
        QObject::connect(call.get(), &TPendingCall::Done, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return call->Result().Value.toInt();
}

void TVemoWebHostExternal::SetFormStyle(int AHeight, int AWidth, int ACanReSize, int AModal) {
    if (!FForm)
        return;
    // Errors while building or queuing the message are swallowed so that the disabling below still
    // runs.
    try {
        TWebMessage m;
        m.Msg = WM_WEB_SETFORMSTYLE;
        // The fourth argument decides CanReSize; the third the disabling below.
        m.FormSetting = TFormSetting{AHeight, AWidth, AModal > 0, {}};
        Post(std::move(m));
    } catch (...) {
    }
    if (ACanReSize > 0) {
        // Every window of the program but those named like the owner, the
        // function lists included; they keep their look.
        const QString ownerName = FForm->objectName();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != ownerName)
                EnableForm(w, false);
        }
    }
}

void TVemoWebHostExternal::SetKeyValue(const QString& AKeyName, const QString& AKeyValue) {
    auto& store = WebKeyValues();
    // Each key is written once: setting a key again before it has been read throws.
    if (store.contains(AKeyName))
        throw EWebHostError(E_UNEXPECTED_CODE, QLatin1String(DuplicatesNotAllowed));
    store.insert(AKeyName, TWebKeyValue{AKeyName, AKeyValue});
}

QString TVemoWebHostExternal::GetKeyValue(const QString& AKeyName) {
    auto& store = WebKeyValues();
    const auto it = store.find(AKeyName);
    if (it == store.end())
        return {};
    // Copied before the erase; reading removes the key, so a second get returns empty and the key
    // can be set again.
    const QString value = it->KeyValue;
    store.erase(it);
    return value;
}

// Blank URLs are ignored; FPostOpenBrowse chooses queued delivery over a direct call.
void TVemoWebHostExternal::OpenBrowse(const QString& AUrl, int AAutoLogin) {
    if (TrimBlanks(AUrl).isEmpty() || !FForm)
        return;
    TWebMessage m;
    m.Msg = WM_WEB_OPENBROWSE;
    m.WText = AUrl;
    m.LParam = AAutoLogin;
    if (FPostOpenBrowse)
        Post(std::move(m));
    else
        Send(std::move(m));
}

void TVemoWebHostExternal::GetTimeOut(int AStatus) {
    // Only status 1 reaches the form, with the form's object name in WText.
    if (AStatus != 1 || !FForm)
        return;
    TWebMessage m;
    m.Msg = WM_WEB_GETTIMEOUT;
    m.WText = FForm->objectName();
    Post(std::move(m));
}

void TVemoWebHostExternal::GotoPage(int PageIndex) {
    Post(NumberMessage(WM_WEB_GOTOPAGE, 0, PageIndex));
}

void TVemoWebHostExternal::Comment(int MessageID, const QString& URL, int CommentType) {
    TBlogMsgInfo info;
    info.MessageID = MessageID;
    info.URL = URL;
    info.CommentType = CommentType;
    Send(InfoMessage(WM_WEB_COMMENT, info));
}

void TVemoWebHostExternal::DeleteMsg(int MessageID) {
    Post(NumberMessage(WM_WEB_DELETEMSG, 0, MessageID));
}

void TVemoWebHostExternal::Reply(int MessageID, const QString& URL, const QString& UserName) {
    TBlogMsgInfo info;
    info.MessageID = MessageID;
    info.URL = URL;
    info.UserName = UserName;
    Send(InfoMessage(WM_WEB_REPLY, info));
}

void TVemoWebHostExternal::ViewImage(const QString& URL) {
    TBlogMsgInfo info;
    info.URL = URL;
    Send(InfoMessage(WM_WEB_VIEWIMAGE, info));
}

void TVemoWebHostExternal::Talk(int UserID) {
    Post(NumberMessage(WM_WEB_TALK, 0, UserID));
}

void TVemoWebHostExternal::OpenURL(const QString& URL) {
    TBlogMsgInfo info;
    info.URL = URL;
    Send(InfoMessage(WM_WEB_OPENURL, info));
}

void TVemoWebHostExternal::ShowCarte(int UserID, int Visible) {
    // UserID goes in WParam and Visible in LParam; ShowCard does the same.
    Post(NumberMessage(WM_WEB_SHOWCARTE, UserID, Visible));
}

void TVemoWebHostExternal::ExecModule(const QString& ModuleID, const QString& Params) {
    TWebMessage m;
    m.Msg = WM_WEB_EXECMODULE;
    m.WText = ModuleID;
    m.LText = Params;
    Send(std::move(m));
}

void TVemoWebHostExternal::OpenURLEx(const QString& URL, int AutoLogin, int LoginType, int WndWidth, int WndHeight,
                                     int ShowModal) {
    TBlogMsgInfo info;
    info.URL = URL;
    info.UserName = QString::fromLatin1(OpenURLExFieldFormat)
                        .arg(AutoLogin)
                        .arg(LoginType)
                        .arg(WndWidth)
                        .arg(WndHeight)
                        .arg(ShowModal);
    Send(InfoMessage(WM_WEB_OPENURLEX, info));
}

void TVemoWebHostExternal::AddFriend(int UserID, const QString& UserName, const QString& NickName,
                                     int IsEnterprise) {
    // Fields are reused: NickName goes in URL and IsEnterprise in CommentType.
    TBlogMsgInfo info;
    info.UserID = UserID;
    info.UserName = UserName;
    info.URL = NickName;
    info.CommentType = IsEnterprise;
    Send(InfoMessage(WM_WEB_ADDFRIEND, info));
}

void TVemoWebHostExternal::CloseMainForm() {
    Post(NumberMessage(WM_WEB_CLOSEMAINFORM, 0, 0));
}

void TVemoWebHostExternal::Execute(const QString& MethodName, const QString& Params) {
    TBlogMsgInfo info;
    info.UserName = MethodName;
    info.URL = Params;
    TWebMessage m = InfoMessage(WM_WEB_EXECUTE, info);
    // The method name goes in both UserName and WText.
    m.WText = MethodName;
    Send(std::move(m));
}

void TVemoWebHostExternal::ShowCard(int UserID, int Visible) {
    Post(NumberMessage(WM_WEB_SHOWCARD, UserID, Visible));
}

// The table's keys are lower-cased names, which the script's Proxy matches after lower-casing the
// property. The marker and the wait prefix are JSON-encoded so that they reach the script as
// string literals.
QString BuildExternalScript(int methodCount, const QString& waitScheme) {
    QJsonObject methods;
    for (int i = 0; i < methodCount && i < int(IShowMsgMethods.size()); ++i)
        methods.insert(QString::fromLatin1(IShowMsgMethods[i].Name).toLower(), IShowMsgMethods[i].DispId);
    const QString table = QString::fromUtf8(QJsonDocument(methods).toJson(QJsonDocument::Compact));
    const QString constants = QString::fromUtf8(
        QJsonDocument(QJsonArray{QLatin1String(ExternalCallMarker), waitScheme + QLatin1Char(':')})
            .toJson(QJsonDocument::Compact));
    // Everything the calls need is taken before any page script runs.
    return QStringLiteral(R"JS((function () {
  'use strict';
  var prompt = window.prompt, stringify = JSON.stringify, parse = JSON.parse;
  var slice = Array.prototype.slice, hasOwn = Object.prototype.hasOwnProperty;
  var XHR = window.XMLHttpRequest, xopen = XHR.prototype.open, xsend = XHR.prototype.send;
  var xtext = Object.getOwnPropertyDescriptor(XHR.prototype, 'responseText').get;
  var constants = %1, marker = constants[0], waitPrefix = constants[1], ids = %2, fns = {};
  function wait(ticket) {
    var x = new XHR();
    xopen.call(x, 'GET', waitPrefix + ticket, false);
    try { xsend.call(x); } catch (e) { return ''; }
    return xtext.call(x);
  }
  function call(id, args) {
    var reply = prompt.call(window, marker, stringify({id: id, args: slice.call(args)}));
    if (typeof reply !== 'string' || reply === '') return undefined;
    var r = parse(reply);
    if (r.wait) {
      reply = wait(r.wait);
      if (reply === '') throw new Error('The call was interrupted.');
      r = parse(reply);
    }
    if (!r.ok) { var e = new Error(r.error); e.number = r.code | 0; e.description = r.error; throw e; }
    return r.value;
  }
  Object.keys(ids).forEach(function (k) {
    var id = ids[k];
    fns[k] = function () { return call(id, arguments); };
  });
  function toString() { return '[object]'; }
  var external = new Proxy({}, {
    get: function (t, name) {
      if (typeof name !== 'string') return undefined;
      if (name === 'toString') return toString;
      var k = name.toLowerCase();
      return hasOwn.call(fns, k) ? fns[k] : undefined;
    },
    has: function (t, name) { return typeof name === 'string' && hasOwn.call(fns, name.toLowerCase()); },
    set: function () { return true; }
  });
  try {
    Object.defineProperty(window, 'external', {value: external, writable: false, configurable: false});
  } catch (e) {}
})();)JS")
        .arg(constants, table);
}

// A success reply omits value when it is undefined, which the script returns as undefined. The
// code is written as a signed 32-bit number, so 0x80000000 becomes -2147483648.
QString ExternalReply(const TInvokeResult& result) {
    QJsonObject o;
    o.insert(QStringLiteral("ok"), result.Ok);
    if (result.Ok) {
        if (!result.Value.isUndefined())
            o.insert(QStringLiteral("value"), result.Value);
    } else {
        o.insert(QStringLiteral("code"), qint64(std::int32_t(result.Code)));
        o.insert(QStringLiteral("error"), result.Error);
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Needs an object with a numeric id and an args array; anything else returns false without
// touching the outputs.
bool ParseExternalRequest(const QString& text, int* dispId, QJsonArray* args) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    const QJsonValue id = o.value(QStringLiteral("id"));
    const QJsonValue a = o.value(QStringLiteral("args"));
    if (!id.isDouble() || !a.isArray())
        return false;
    *dispId = id.toInt();
    *args = a.toArray();
    return true;
}

}  // namespace units
