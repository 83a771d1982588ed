#pragma once
// The decisions of VemoBrowser's window that need no widgets: the links of
// the platform's own "vemoopen:" scheme, their signed sign-on URL from the
// user's live block, the page titles that the window takes, the page style
// and the caller check's block name.
#include "Units/VemoMemory.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <optional>

namespace browser {

inline constexpr char VemoOpenScheme[] = "vemoopen:";
inline constexpr char KoxLinkPrefix[] = "kox,";
inline constexpr char MiniWebLinkPrefix[] = "miniweb,";
// The path of a link is cut to this many characters before it is trimmed.
inline constexpr int MaxLinkPathLength = 255;

// The scroll-bar colours and background of every page, exactly as the
// platform's pages expect them.
inline constexpr char BodyStyleText[] =
    "scrollbar-face-color:#EDF0F4;scrollbar-highlight-color:#e7f6fd; scrollbar-shadow-color:#EEF1F4; "
    "scrollbar-3dlight-color:#E4E8ED;  scrollbar-arrow-color:#84a4c9;   scrollbar-track-color:#ffffff;   "
    "scrollbar-darkshadow-color:#E4E8ED;  scrollbar-base-color:#2682c1;word-break:break-all;"
    "background-attachment:fixed;background-repeat:no-repeat;background-position:center;";

// Which host of the block a link goes to.
enum class TLinkHost { VemoWeb, VemoKox, VemoMiniWebHost };

struct TVemoOpenLink {
    TLinkHost Host = TLinkHost::VemoWeb;
    QString Path;  // after the first comma, cut, then trimmed; the whole URL without one
};

// A link of the scheme (found anywhere in the URL, any letter case), or
// nothing for every other URL, which the window navigates as usual.
std::optional<TVemoOpenLink> ParseVemoOpenLink(const QString& url);

QString LinkHostText(const units::TShareUser& user, TLinkHost host);
// "http://" + the host + the path.
QString LinkTarget(const units::TShareUser& user, const TVemoOpenLink& link);

// Whether a target may be signed for: an http URL whose host is exactly the
// block's host the link named, with no user part, so that a path can never
// move the signed sign-on to another host.
bool IsSignableTarget(const QString& target, const QString& host);

// The gourl value: the target with the characters that would end or split
// the portal's query ("%", "&", "#", "+", blanks and controls)
// percent-encoded; every other character stays as it is.
QString EncodeGoUrlTarget(const QString& target);

// The signed sign-on URL of the browser: the key over the block's user id,
// upper-cased GUID, server time and session value; the GUID, session value
// and host as stored; the target after "&gourl=". Throws std::runtime_error
// when the template does not take the four values.
QString BuildSignOnUrl(const units::TShareUser& user, const QString& target, const QString& signTemplate);

// Titles the window takes from the page: not "about:blank", nothing with "http://".
bool AcceptPageTitle(const QString& title);
// The title as the page reports it: a page without a title of its own
// reports its address, which the engine gives without the scheme; this
// puts the address back whole so that the title test sees it.
QString PageTitleText(const QString& engineTitle, const QUrl& pageUrl);

// The block's name: user id + "_" + user name + "_" + flag, in the ANSI code page.
QByteArray BrowserShareName(const QString& userId, const QString& userName, const QString& flag);

// The block's quit command, addressed to this browser: lParam is SHARE_CLOSE
// and wParam is the handle stored in the bid slot.
bool IsQuitCommand(std::int64_t wParam, std::int64_t lParam, const units::TShareUser& user);

}  // namespace browser
