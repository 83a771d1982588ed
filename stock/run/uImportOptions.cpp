/*
 * Holds the upload form's kind buttons and its three-way upload option as plain state. A kind
 * table supplies the captions, words and codes, and KindButtonLefts lays the buttons out.
 * TImportOptions turns option clicks and box ticks into the checked flags, the upload mode and the
 * OverWrite letter. SelectKind sets the kind and then applies the update-all click, so the kind is
 * chosen before any option click.
 */
#include "stock/run/uImportOptions.h"


namespace stock {

namespace {

struct TKindInfo {
    const char* Caption;
    const char* Word;
    std::int32_t Code;
};

constexpr TKindInfo kKinds[StockKindCount] = {
    {"普通库存", "普通库存", 2},
    {"优势库存", "优势库存", 3},
    {"现货库存", "现货库存", 9},
    {"所有库存", "库存", 2},
};

constexpr char kUpdateAllTemplate[] = "更新网上相同的旧TARSK，同时添加网上没有的新库存。";
constexpr char kDeleteOtherTemplate[] = "清除网上所有的旧TARSK，但保留：";
constexpr char kDeleteAllTemplate[] = "清除网上所有的旧TARSK。";
constexpr int kDeleteAllTopAll = 117;
constexpr int kDeleteAllTopShort = 56;
constexpr int kFirstLeft = 10;
constexpr int kChosenGap = 10;
constexpr int kSeparatorGap = 5;

// An out-of-range kind reads as skAll, so Info(7) gives the fourth entry.
const TKindInfo& Info(int kind) { return kKinds[kind >= 0 && kind < StockKindCount ? kind : skAll]; }

QString WithKindWord(const char* templ, int kind) {
    // Every occurrence of the placeholder TARSK in the template becomes the kind's word.
    return QString::fromUtf8(templ).replace(QLatin1String("TARSK"), KindWord(kind));
}

}  // namespace

QString KindWord(int kind) { return QString::fromUtf8(Info(kind).Word); }
QString KindButtonCaption(int kind) { return QString::fromUtf8(Info(kind).Caption); }
std::int32_t KindCode(int kind) { return Info(kind).Code; }

std::array<int, 7> KindButtonLefts(int kind) {
    // Left to right: btnAll, shp1, btnPT, shp3, btnYS, shp4, btnXH.
    constexpr int order[4] = {skAll, skNormal, skAdvantage, skInStock};
    std::array<int, 7> lefts{};
    int x = kFirstLeft;
    for (int b = 0; b < 4; ++b) {
        // The chosen button and every item after it sit kChosenGap further right. For skNormal the
        // lefts come out as 10, 82, 93, 165, 166, 238 and 239.
        if (order[b] == kind)
            x += kChosenGap;
        lefts[std::size_t(b * 2)] = x;
        // The last button has no separator after it, so slot 6 is the last one written.
        if (b == 3)
            break;
        const int separator = x + KindButtonWidth + kSeparatorGap;
        lefts[std::size_t(b * 2 + 1)] = separator;
        x = separator + KindSeparatorWidth;
    }
    return lefts;
}

TImportOptions::TImportOptions() { SelectKind(skAll); }

void TImportOptions::SelectKind(int kind) {
    // An out-of-range kind falls back to skAll, as in Info.
    FStockKind = kind >= 0 && kind < StockKindCount ? kind : skAll;
    UpdateAllClick();
}

// A click on the option that is already checked changes nothing: a radio's
// handler runs only when it becomes checked.
void TImportOptions::UpdateAllClick() {
    if (FUpdateAll)
        return;
    FXH = FYS = false;
    FDeleteAll = false;
    FUpdateAll = true;
    FUploadMode = 0;
}

void TImportOptions::DeleteAllClick() {
    if (FDeleteAll)
        return;
    FXH = FYS = false;
    FUpdateAll = false;
    FDeleteAll = true;
    FUploadMode = 4;
}

void TImportOptions::DeleteOtherClick() {
    if (DeleteOtherChecked())
        return;
    // Ticking both boxes gives upload mode 3 in BoxesChanged.
    FYS = true;
    FXH = true;
    BoxesChanged();
}

void TImportOptions::SetXH(bool ticked) {
    FXH = ticked;
    BoxesChanged();
}

void TImportOptions::SetYS(bool ticked) {
    FYS = ticked;
    BoxesChanged();
}

// The three options are one radio group: checking "delete other" unchecks
// the rest; unchecking it leaves none checked.
void TImportOptions::BoxesChanged() {
    if (DeleteOtherChecked())
        FUpdateAll = FDeleteAll = false;
    // Both boxes give 3, XH alone gives 1, YS alone gives 2, and neither gives UploadModeNone. For
    // example, SetYS(false) after DeleteOtherClick leaves mode 1.
    FUploadMode = FXH && FYS ? 3 : FXH ? 1 : FYS ? 2 : UploadModeNone;
}

// Delete all moves down to kDeleteAllTopAll only when the delete-other option sits above it.
int TImportOptions::DeleteAllTop() const { return DeleteOtherShown() ? kDeleteAllTopAll : kDeleteAllTopShort; }

QString TImportOptions::UpdateAllCaption() const { return WithKindWord(kUpdateAllTemplate, FStockKind); }
QString TImportOptions::DeleteOtherCaption() const { return WithKindWord(kDeleteOtherTemplate, FStockKind); }
QString TImportOptions::DeleteAllCaption() const { return WithKindWord(kDeleteAllTemplate, FStockKind); }

// With only the XH box ticked, BoxesChanged has already cleared FUpdateAll, so the result is "U".
QString TImportOptions::OverWrite() const {
    if (FDeleteAll)
        return QStringLiteral("Y");
    if (FYS)
        return QStringLiteral("M");
    if (FUpdateAll)
        return QStringLiteral("N");
    return QStringLiteral("U");
}

}  // namespace stock
