/*
 * Implements the pop-up web window. The constructor builds a title strip with an icon and a web
 * view that fills the client panel. FormCreate then wires the page's navigation, load, title and
 * close events to the handlers and writes the loading template. GotoURL loads the real address
 * only after that template. wbPopBeforeNavigate2 lets the first real navigation through and sends
 * every later one to the outside browser, while wbPopDocumentComplete sizes the window from the
 * page body and centres it. An application-wide event filter closes the window on Escape and
 * consumes right-button events over the view; it is installed in FormCreate and removed on close
 * and on destruction.
 */
#include "shell/web/uHTMLPop.h"
#include "shell/web/uKoxPage.h"

#include "Units/VemoStrings.h"
#include "Units/uExternalContainer.h"
#include "Units/uNulContainer.h"
#include "Units/VemoGlobal.h"
#include "resources/koxr/LayoutPictures.h"
#include "shell/web/uHTMLBase.h"
#include "shell/bars/uImage.h"
#include "shell/app/uKoxForms.h"
#include "shell/app/uKoxUtils.h"
#include "shell/bars/uShadowLabel.h"
#include "shell/web/uSignOn.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariant>
#include <QWebEngineView>

namespace shell {

namespace {

constexpr char FormName[] = "frmHTMLPop";
constexpr char PopFontName[] = "Tahoma";
constexpr QSize PopClientSize(496, 314);
constexpr int PopTitleHeight = 25;
constexpr int TitlePictureHeight = 24;
constexpr int PopStripWidth = 2;
constexpr QPoint IconPos(5, 4);
constexpr int IconSize = 16;
constexpr char IconPicture[] = "POP_ICON";
constexpr int TitleLabelLeft = 25;
// The window's outline around the size a page asks for.
constexpr int FrameExtra = 2;
constexpr char JavascriptPrefix[] = "javascript:";

// Forms of the same kind get names of their own, as the form designer gives them.
QString UniqueFormName() {
    // The base name is returned when no top-level widget holds it. Otherwise the suffixes _1, _2
    // and so on are tried in order, so with frmHTMLPop and frmHTMLPop_1 open, the third pop-up is
    // named frmHTMLPop_2.
    const QString base = QLatin1String(FormName);
    const auto taken = [](const QString& name) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name)
                return true;
        return false;
    };
    if (!taken(base))
        return base;
    // The loop ends after at most one more try than there are top-level widgets, since each widget
    // holds only one name.
    for (int i = 1;; ++i) {
        const QString name = base + QLatin1Char('_') + QString::number(i);
        if (!taken(name))
            return name;
    }
}

// Application modality blocks input to every other window, but show() returns at once and no event
// loop is run here.
void ShowModalPopup(TfrmHTMLPop* popup) {
    popup->setWindowModality(Qt::ApplicationModal);
    popup->show();
}

}  // namespace

TfrmHTMLPop::TfrmHTMLPop(QWidget* parent) : TfrmKoxBase(parent) {
    setObjectName(UniqueFormName());
    // The form deletes itself when closed, so a pointer returned by ShowPopup or ShowPopupEx must
    // not be used after the window closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(QFont(QLatin1String(PopFontName)));
    SetBorderIcons(biSystemMenu);

    // These are set before the resize and LayoutPanels at the end of the constructor, so the
    // layout uses the pop-up's title height and strip width.
    FMetrics.TitleHeight = PopTitleHeight;
    FMetrics.TopLine = 0;
    FMetrics.StripWidth = PopStripWidth;
    pnlTop->hide();
    // The title and gradient panels are painted in the button face colour.
    const QColor face = palette().color(QPalette::Button);
    for (QWidget* panel : {pnlTitle, pnlGradient}) {
        QPalette p = panel->palette();
        p.setColor(QPalette::Window, face);
        panel->setPalette(p);
    }
    // The title picture drags the window but does not maximise it.
    AddTitleHandle(imgMiddle, {});
    lblTitle->SetShadowDepth(0);
    QFont plain = lblTitle->font();
    plain.setBold(false);
    lblTitle->setFont(plain);
    // The label moves right of the 16-pixel icon placed at x 5, so the icon ends at 21 and the
    // caption starts at 25.
    lblTitle->move(TitleLabelLeft, lblTitle->y());

    imgIcon = new TImage(pnlGradient);
    imgIcon->setObjectName(QStringLiteral("imgIcon"));
    imgIcon->setGeometry(QRect(IconPos, QSize(IconSize, IconSize)));
    imgIcon->setAttribute(Qt::WA_TranslucentBackground);
    imgIcon->SetPicture(koxr::LayoutPicture(QLatin1String(IconPicture)));

    // The view fills pnlClient through a zero-margin layout, so it follows the panel's size.
    wbPop = new QWebEngineView(pnlClient);
    wbPop->setObjectName(QStringLiteral("wbPop"));
    auto* layout = new QVBoxLayout(pnlClient);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(wbPop);

    // The default size stands until the page or a SetFormStyle message resizes the window.
    // FormCreate comes last because it needs wbPop to exist.
    resize(PopClientSize);
    LayoutPanels();
    FormCreate();
}

// The filter and container are removed again for a form destroyed without a close event. Both
// steps do nothing when FormClose has already run.
TfrmHTMLPop::~TfrmHTMLPop() {
    qApp->removeEventFilter(this);
    FExtWb.reset();
}

int TfrmHTMLPop::TitleHeight() const { return FMetrics.TitleHeight; }

void TfrmHTMLPop::FormCreate() {
    // Resetting this flag lets the next real navigation through exactly once.
    FFirstOpen = true;
    FExtWb = std::make_unique<units::TExternalContainer>(wbPop, true, this, units::KoxShowMsgMethodCount,
                                                         new TKoxPage());
    // The handlers capture this. The container, and with it the page, is released in FormClose,
    // and the connections use this as their context.
    units::TWebPage* page = FExtWb->Page();
    page->OnBeforeNavigate = [this](const QUrl& url, QWebEnginePage::NavigationType type, bool) {
        return wbPopBeforeNavigate2(url, type);
    };
    page->OnNewWindow = [this](QWebEnginePage::WebWindowType) { return wbPopNewWindow2(); };
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) { wbPopDocumentComplete(ok); });
    connect(page, &QWebEnginePage::titleChanged, this, [this](const QString& t) { wbPopTitleChange(t); });
    connect(page, &QWebEnginePage::windowCloseRequested, this, [this] { wbPopWindowClosing(); });
    // The filter is installed on the whole application, so key presses and mouse events meant for
    // child widgets reach eventFilter first.
    qApp->installEventFilter(this);
    // The loading template shows first; GotoURL queues the real address behind it.
    WriteLoadingTemplate(wbPop);
}

void TfrmHTMLPop::LayoutPanels() {
    TfrmKoxBase::LayoutPanels();
    if (imgMiddle && pnlGradient)
        imgMiddle->setGeometry(0, 0, pnlGradient->width(), TitlePictureHeight);
}

void TfrmHTMLPop::GotoURL(const QString& URL) {
    // The QPointer makes the deferred load do nothing if the page is destroyed before the template
    // is done.
    QPointer<QWebEnginePage> page = wbPop->page();
    LoadAfterLoadingTemplate(wbPop, [page, URL] {
        if (page)
            page->load(QUrl(URL));
    });
}

// Returns true to let a navigation go ahead. The template, about:blank, javascript: URLs and
// server redirects all pass without using up FFirstOpen. The first other navigation, normally the
// GotoURL address, is allowed. Every later one is cancelled here and opened in the outside
// browser.
bool TfrmHTMLPop::wbPopBeforeNavigate2(const QUrl& url, QWebEnginePage::NavigationType type) {
    if (IsLoadingTemplateUrl(url))
        return true;
    const QString address = units::AsciiLowerCase(url.toString());
    if (address == QLatin1String(units::AboutBlank) || address.startsWith(QLatin1String(JavascriptPrefix)))
        return true;
    // The server's redirects of a navigation that went ahead (the sign-on
    // portal's, above all) belong to it.
    if (type == QWebEnginePage::NavigationTypeRedirect)
        return true;
    if (FFirstOpen) {
        FFirstOpen = false;
        return true;
    }
    // The address goes out without sign-on parameters, and the pop-up stays on its page.
    OpenBrowser(address, false);
    return false;
}

void TfrmHTMLPop::wbPopDocumentComplete(bool ok) {
    // The loading page does not size the window; the page after it does.
    if (!ok || LoadingTemplatePending(wbPop))
        return;
    // The window may close before the script answers; the QPointer then makes the callback do
    // nothing.
    QPointer<TfrmHTMLPop> self(this);
    wbPop->page()->runJavaScript(
        QStringLiteral("document.body ? [document.body.offsetWidth, document.body.offsetHeight] : null"),
        [self](const QVariant& v) {
            if (!self)
                return;
            // Without a body the script yields null, which gives an empty list and fails the size
            // check.
            const QVariantList size = v.toList();
            if (size.size() != 2)
                return;
            // Each dimension applies only when positive, so a body of 0 x 600 changes only the
            // height and keeps the current width.
            const int w = size[0].toInt(), h = size[1].toInt();
            // The title bar is part of the client area, so the page ends up
            // that much shorter than its body.
            if (w > 0)
                self->resize(w, self->height());
            if (h > 0)
                self->resize(self->width(), h);
            self->CenterOnScreen();
        });
}

// The window is centred on the primary screen's full geometry, whatever screen it is on. For
// example, a 496 x 314 window on a 1920 x 1080 screen moves to (712, 383).
void TfrmHTMLPop::CenterOnScreen() {
    const QScreen* s = QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QSize screen = s->geometry().size();
    move((screen.width() - width()) / 2, (screen.height() - height()) / 2);
}

QWebEnginePage* TfrmHTMLPop::wbPopNewWindow2() {
    // The window never opens; a focused link goes to the outside browser.
    QPointer<TfrmHTMLPop> self(this);
    // The focused element's href is read asynchronously. The resolved e.href is preferred over the
    // raw attribute, and an empty answer opens nothing. The window itself is refused by the null
    // return.
    wbPop->page()->runJavaScript(
        QStringLiteral("(function () { var e = document.activeElement;"
                       " var h = e && e.getAttribute ? e.getAttribute('href') : null;"
                       " return h ? String(e.href || h) : ''; })()"),
        [self](const QVariant& v) {
            const QString href = v.toString();
            if (self && !href.isEmpty())
                OpenBrowser(href, false);
        });
    return nullptr;
}

void TfrmHTMLPop::wbPopTitleChange(const QString& title) {
    // The empty-page title replaces about:blank and any title shown while the loading template is
    // up. The window caption is then copied from the label so the two agree.
    const bool blank = title == QLatin1String(units::AboutBlank) || ShowsLoadingTemplate(wbPop->page());
    const QString shown = blank ? QString::fromUtf8(EmptyPageTitle) : title;
    lblTitle->SetCaption(shown);
    SetCaption(lblTitle->Caption());
}

void TfrmHTMLPop::wbPopWindowClosing() { close(); }

void TfrmHTMLPop::closeEvent(QCloseEvent* event) {
    // FormClose runs only when the base accepts the close, so a refused close keeps the filter and
    // the container.
    TfrmKoxBase::closeEvent(event);
    if (event->isAccepted())
        FormClose();
}

void TfrmHTMLPop::FormClose() {
    qApp->removeEventFilter(this);
    FExtWb.reset();
    EnableAllForms(true);
}

bool TfrmHTMLPop::eventFilter(QObject* watched, QEvent* event) {
    // Right-button events over the web view are consumed first, then Escape; every other event
    // goes to the base filter.
    if (ApplicationEvents1Message(watched, event) || FormKeyDown(watched, event))
        return true;
    return TfrmKoxBase::eventFilter(watched, event);
}

bool TfrmHTMLPop::FormKeyDown(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
        return false;
    // Key preview: the form sees keys of all its controls first.
    if (!IsInside(this, watched))
        return false;
    close();
    return true;
}

bool TfrmHTMLPop::ApplicationEvents1Message(QObject* watched, QEvent* event) {
    // True only for right-button events aimed at wbPop or a widget inside it, so those events
    // never reach the page.
    return units::IsRightButtonEvent(event) && IsInside(wbPop, watched);
}

void TfrmHTMLPop::WebMessage(units::TWebMessage& m) {
    switch (m.Msg) {
    case units::WM_WEB_SETFORMSTYLE: WMWebSetFormStyle(m); break;
    case units::WM_WEB_OPENBROWSE: MessageHTMLOpenBrowser(m); break;
    case units::WM_WEB_EXECMODULE: WMWebExecModule(m); break;
    default: break;  // a pop-up cannot refresh, open pop-ups, close its tab or run functions
    }
}

void TfrmHTMLPop::WMWebSetFormStyle(units::TWebMessage& m) {
    if (!m.FormSetting)
        return;
    try {
        // The page's requested size grows by the title height and the 2-pixel outline. A 400 x 300
        // request gives 402 x 327, which also becomes the minimum size.
        const int h = m.FormSetting->Height + TitleHeight() + FrameExtra;
        const int w = m.FormSetting->Width + FrameExtra;
        resize(w, h);
        CenterOnScreen();
        setMinimumSize(w, h);
    } catch (...) {
    }
}

void TfrmHTMLPop::MessageHTMLOpenBrowser(units::TWebMessage& m) {
    try {
        // LParam 1 asks for sign-on parameters. A failure is logged with the sign-on values
        // masked.
        OpenBrowser(m.WText, m.LParam == 1);
    } catch (const std::exception& e) {
        LogError(QLatin1String(OpenBrowserErrorPrefix), MaskSignOnValues(QString::fromLocal8Bit(e.what())));
    }
}

void TfrmHTMLPop::WMWebExecModule(units::TWebMessage& m) {
    // The message is forwarded only when the program has set the CallFunctionByMain hook;
    // otherwise it is dropped.
    if (const auto& call = WebPageCalls().CallFunctionByMain)
        call(m.WText, m.LText);
}

TfrmHTMLPop* ShowPopupEx(const QString& URL, int AutoLogin, int LoginType, int WndWidth, int WndHeight,
                         int ShowModal) {
    auto* popup = new TfrmHTMLPop();
    // Any AutoLogin value other than 1 uses the URL as given.
    const QString address = AutoLogin == 1 ? SignUrlByLoginType(URL, LoginType) : URL;
    // Sizes are applied only when positive and before the URL is queued. GotoURL returns at once,
    // so the window shows the loading template first.
    if (WndWidth > 0)
        popup->resize(WndWidth, popup->height());
    if (WndHeight > 0)
        popup->resize(popup->width(), WndHeight);
    popup->GotoURL(address);
    if (ShowModal == 1)
        ShowModalPopup(popup);
    else
        popup->show();
    return popup;
}

TfrmHTMLPop* ShowPopup(const QString& URL) {
    auto* popup = new TfrmHTMLPop();
    // The signed query is always appended, and the window always shows modally.
    popup->GotoURL(AppendLoginParams(URL));
    ShowModalPopup(popup);
    return popup;
}

}  // namespace shell
