#pragma once
// Kox's page: the one place that judges what a page of Kox and its frames
// ask for. The page that receives new windows never loads one: each address
// goes to the outside browser, signed only when the frame that opened the
// window is one of the platform's pages, which only its request tells.
#include "Units/uNulContainer.h"

namespace shell {

class TKoxPage : public units::TWebPage {
    Q_OBJECT
public:
    enum class TKind { Page, NewWindows };
    explicit TKoxPage(TKind kind = TKind::Page, QObject* parent = nullptr);

protected:
    void JudgeRequest(QWebEngineUrlRequestInfo& info) override;
    bool JudgeNavigation(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    const TKind FKind;
};

}  // namespace shell
