#pragma once
// The automation object of platform web pages: the page's window.external.
// Each method shows a message box, keeps or hands out a value of the
// process-wide store, or becomes a message to the form that hosts the page.
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QJsonValue>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QMessageBox;

namespace units {

// Identifiers of the type library and the interface, kept for pages and
// tools that name them.
inline constexpr char VemoWebHostLibId[] = "{9BD2B839-5FA7-4EF3-AB90-E2C2814068FF}";
inline constexpr char IShowMsgIid[] = "{5B85C3EB-3CA8-4B4D-B6CC-8E63EB15CA6D}";

// Window messages of the web-page link.
inline constexpr std::uint32_t WM_USER = 1024;
inline constexpr std::uint32_t WM_WEB_SETFORMSTYLE = WM_USER + 1000;
inline constexpr std::uint32_t WM_WEB_GETTIMEOUT = WM_USER + 1001;
inline constexpr std::uint32_t WM_WEB_OPENBROWSE = WM_USER + 1002;
inline constexpr std::uint32_t WM_WEB_GOTOPAGE = WM_USER + 6100;
inline constexpr std::uint32_t WM_WEB_COMMENT = WM_USER + 6101;
inline constexpr std::uint32_t WM_WEB_REPLY = WM_USER + 6102;
inline constexpr std::uint32_t WM_WEB_DELETEMSG = WM_USER + 6103;
inline constexpr std::uint32_t WM_WEB_VIEWIMAGE = WM_USER + 6104;
inline constexpr std::uint32_t WM_WEB_OPENURL = WM_USER + 6105;
inline constexpr std::uint32_t WM_WEB_TALK = WM_USER + 6106;
inline constexpr std::uint32_t WM_WEB_SHOWCARTE = WM_USER + 6107;
inline constexpr std::uint32_t WM_WEB_EXECMODULE = WM_USER + 6108;
inline constexpr std::uint32_t WM_WEB_OPENURLEX = WM_USER + 6109;
inline constexpr std::uint32_t WM_WEB_ADDFRIEND = WM_USER + 6110;
inline constexpr std::uint32_t WM_WEB_CLOSEMAINFORM = WM_USER + 6111;
inline constexpr std::uint32_t WM_WEB_EXECUTE = WM_USER + 6112;
inline constexpr std::uint32_t WM_WEB_SHOWCARD = WM_USER + 6113;
inline constexpr std::uint32_t WM_WEB_NAVIGATE = WM_USER + 6116;

// Records that travel with the messages. In one process they are values:
// a sent record lives for the call, a posted one is the receiver's copy.
struct TFormSetting {
    std::int32_t Height = 0;
    std::int32_t Width = 0;
    bool CanReSize = false;
    QString WebKeyName;  // never filled
};

struct TBlogMsgInfo {
    std::int32_t MessageID = 0;
    std::int32_t CommentType = 0;
    QString URL;
    QString UserName;
    std::int32_t UserID = 0;
};

struct TWebKeyValue {
    QString KeyName;
    QString KeyValue;
};

// One message to the owner form: numbers, texts and records in the slots
// the message number gives them.
struct TWebMessage {
    std::uint32_t Msg = 0;
    std::int32_t WParam = 0;
    std::int32_t LParam = 0;
    QString WText;                             // a text in wParam
    QString LText;                             // a text in lParam
    std::optional<TFormSetting> FormSetting;   // the record of wParam
    std::optional<TBlogMsgInfo> Info;          // the record of lParam
    // Set on sent messages: the handler keeps the page's call from
    // returning until that window has gone (a modal window it opened).
    std::function<void(QObject* window)> HoldCall;
};

// Implemented by the forms that host pages. Sent messages arrive during the
// page's call, posted ones from the event loop after it has returned.
class IWebHostOwner {
public:
    virtual ~IWebHostOwner() = default;
    virtual void WebMessage(TWebMessage& message) = 0;
};

// Process-wide key/value store of the pages, shared by every window; keys
// compare exactly. Window thread only.
QHash<QString, TWebKeyValue>& WebKeyValues();

// Raised by a method; the page's script sees it as an exception.
class EWebHostError : public std::runtime_error {
public:
    EWebHostError(std::uint32_t code, const QString& message);
    std::uint32_t Code() const { return FCode; }

private:
    std::uint32_t FCode;
};

inline constexpr std::uint32_t E_UNEXPECTED_CODE = 0x8000FFFF;
inline constexpr std::uint32_t DISP_E_UNKNOWNNAME_CODE = 0x80020006;
inline constexpr std::uint32_t DISP_E_TYPEMISMATCH_CODE = 0x80020005;
inline constexpr std::uint32_t DISP_E_BADPARAMCOUNT_CODE = 0x8002000E;
inline constexpr char DuplicatesNotAllowed[] = "Duplicates not allowed";

// The interface's methods in dispatch order. Params: one letter per
// parameter, 'S' text, 'I' 32-bit number.
enum class TShowMsgResult { None, Int, Text };
struct TShowMsgMethod {
    int DispId;
    const char* Name;
    const char* Params;
    TShowMsgResult Result;
};

inline constexpr std::array<TShowMsgMethod, 20> IShowMsgMethods{{
    {201, "DoShowMsg", "SI", TShowMsgResult::Int},
    {202, "SetFormStyle", "IIII", TShowMsgResult::None},
    {203, "SetKeyValue", "SS", TShowMsgResult::None},
    {204, "GetKeyValue", "S", TShowMsgResult::Text},
    {205, "OpenBrowse", "SI", TShowMsgResult::None},
    {206, "GetTimeOut", "I", TShowMsgResult::None},
    {207, "GotoPage", "I", TShowMsgResult::None},
    {208, "Comment", "ISI", TShowMsgResult::None},
    {209, "DeleteMsg", "I", TShowMsgResult::None},
    {210, "Reply", "ISS", TShowMsgResult::None},
    {211, "ViewImage", "S", TShowMsgResult::None},
    {212, "Talk", "I", TShowMsgResult::None},
    {213, "OpenURL", "S", TShowMsgResult::None},
    {214, "ShowCarte", "II", TShowMsgResult::None},
    {215, "ExecModule", "SS", TShowMsgResult::None},
    {216, "OpenURLEx", "SIIIII", TShowMsgResult::None},
    {217, "AddFriend", "ISSI", TShowMsgResult::None},
    {218, "CloseMainForm", "", TShowMsgResult::None},
    {219, "Execute", "SS", TShowMsgResult::None},
    {220, "ShowCard", "II", TShowMsgResult::None},
}};

// Kox has every method; VemoBrowser's revision ends after OpenURL.
inline constexpr int KoxShowMsgMethodCount = 20;
inline constexpr int BrowserShowMsgMethodCount = 13;

class IShowMsg {
public:
    virtual ~IShowMsg() = default;
    virtual int DoShowMsg(const QString& Msg, int DlgType) = 0;
    virtual void SetFormStyle(int AHeight, int AWidth, int ACanReSize, int AModal) = 0;
    virtual void SetKeyValue(const QString& AKeyName, const QString& AKeyValue) = 0;
    virtual QString GetKeyValue(const QString& AKeyName) = 0;
    virtual void OpenBrowse(const QString& AUrl, int AAutoLogin) = 0;
    virtual void GetTimeOut(int AStatus) = 0;
    virtual void GotoPage(int PageIndex) = 0;
    virtual void Comment(int MessageID, const QString& URL, int CommentType) = 0;
    virtual void DeleteMsg(int MessageID) = 0;
    virtual void Reply(int MessageID, const QString& URL, const QString& UserName) = 0;
    virtual void ViewImage(const QString& URL) = 0;
    virtual void Talk(int UserID) = 0;
    virtual void OpenURL(const QString& URL) = 0;
    virtual void ShowCarte(int UserID, int Visible) = 0;
    virtual void ExecModule(const QString& ModuleID, const QString& Params) = 0;
    virtual void OpenURLEx(const QString& URL, int AutoLogin, int LoginType, int WndWidth, int WndHeight,
                           int ShowModal) = 0;
    virtual void AddFriend(int UserID, const QString& UserName, const QString& NickName, int IsEnterprise) = 0;
    virtual void CloseMainForm() = 0;
    virtual void Execute(const QString& MethodName, const QString& Params) = 0;
    virtual void ShowCard(int UserID, int Visible) = 0;
};

class TPendingCall;

// What a call from a page gives back: a value, or a failure with its code
// and description. A call that waits for the user (a message box, a modal
// window) comes back pending; its result is final once that has gone.
struct TInvokeResult {
    bool Ok = true;
    QJsonValue Value{QJsonValue::Undefined};  // undefined for methods without a result
    std::uint32_t Code = 0;
    QString Error;
    std::shared_ptr<TPendingCall> Pending;
};

// A call that is still waiting: done once its value is set and every
// window it waits for has gone. Done() is signalled once.
class TPendingCall : public QObject {
    Q_OBJECT
public:
    TPendingCall();
    bool IsDone() const { return FDone; }
    const TInvokeResult& Result() const { return FResult; }
    // Waits also for this object to be destroyed.
    void HoldUntilDestroyed(QObject* window);
    // The call's value; done unless windows are still held.
    void SetResult(TInvokeResult result);

signals:
    void Done();

private:
    void Release();
    TInvokeResult FResult;
    int FHolds = 1;  // the value itself counts as one
    bool FDone = false;
};

class TVemoWebHostExternal : public IShowMsg {
public:
    // AForm may be null: then only the message box and the store work.
    explicit TVemoWebHostExternal(QWidget* AForm = nullptr, int methodCount = KoxShowMsgMethodCount);
    ~TVemoWebHostExternal() override;

    QWidget* Form() const { return FForm.data(); }
    int MethodCount() const { return FMethodCount; }
    // VemoBrowser's revision posts OpenBrowse instead of sending it.
    void SetPostOpenBrowse(bool post) { FPostOpenBrowse = post; }

    // Calls a method as a page does: arguments converted as the dispatch
    // interface converts them, failures returned rather than thrown.
    TInvokeResult Invoke(int dispId, const QJsonArray& args);
    static const TShowMsgMethod* FindMethod(const QString& name, int methodCount = KoxShowMsgMethodCount);

    // Depth of page calls now on the stack.
    int CallDepth() const { return FCallDepth; }
    // Ends the message boxes that calls have open, as if cancelled; used
    // when the page goes away.
    void CancelModal();

    // The box of DoShowMsg without waiting: the call is done when it closes.
    std::shared_ptr<TPendingCall> BeginShowMsg(const QString& Msg, int DlgType);
    // Waits in a local event loop; not for use inside a page's call.
    int DoShowMsg(const QString& Msg, int DlgType) override;
    void SetFormStyle(int AHeight, int AWidth, int ACanReSize, int AModal) override;
    void SetKeyValue(const QString& AKeyName, const QString& AKeyValue) override;
    QString GetKeyValue(const QString& AKeyName) override;
    void OpenBrowse(const QString& AUrl, int AAutoLogin) override;
    void GetTimeOut(int AStatus) override;
    void GotoPage(int PageIndex) override;
    void Comment(int MessageID, const QString& URL, int CommentType) override;
    void DeleteMsg(int MessageID) override;
    void Reply(int MessageID, const QString& URL, const QString& UserName) override;
    void ViewImage(const QString& URL) override;
    void Talk(int UserID) override;
    void OpenURL(const QString& URL) override;
    void ShowCarte(int UserID, int Visible) override;
    void ExecModule(const QString& ModuleID, const QString& Params) override;
    void OpenURLEx(const QString& URL, int AutoLogin, int LoginType, int WndWidth, int WndHeight,
                   int ShowModal) override;
    void AddFriend(int UserID, const QString& UserName, const QString& NickName, int IsEnterprise) override;
    void CloseMainForm() override;
    void Execute(const QString& MethodName, const QString& Params) override;
    void ShowCard(int UserID, int Visible) override;

private:
    void Send(TWebMessage message);
    void Post(TWebMessage message);

    QPointer<QWidget> FForm;
    int FMethodCount;
    bool FPostOpenBrowse = false;
    int FCallDepth = 0;
    QList<QPointer<QMessageBox>> FBoxes;
    std::shared_ptr<TPendingCall> FHold;  // of the sent message now being handled
    std::unique_ptr<QObject> FContext;    // of connections that use this object
};

// The script that makes window.external in every frame: one method per
// entry of the table up to methodCount, names matched without regard to
// case as the dispatch interface does; each call goes through prompt().
// A call that must wait is answered with a ticket; the script then waits
// for the result with a synchronous request to waitScheme + ":" + ticket,
// which keeps the page's script stopped while the program goes on.
QString BuildExternalScript(int methodCount, const QString& waitScheme);
// The prompt text that marks a call of window.external.
inline constexpr char ExternalCallMarker[] = "kox-external-call:4f1c2a9e";
// Answer to a call: the JSON text the script reads.
QString ExternalReply(const TInvokeResult& result);
// A call's request text, as the script sends it: {"id":201,"args":[...]}.
// False when it is not one.
bool ParseExternalRequest(const QString& text, int* dispId, QJsonArray* args);

}  // namespace units
