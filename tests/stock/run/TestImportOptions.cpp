/*
 * Checks TImportOptions purely through its public calls. The first test starts each case from a
 * fresh object, replays a list of clicks through Apply, and compares the upload mode, the three
 * radio checks, the two ticks and the OverWrite text with the table. The second test selects each
 * kind and checks the shown options, captions, top position and KindCode. The last test checks the
 * button positions that KindButtonLefts returns.
 */
#include <gtest/gtest.h>

#include "../StockTestSupport.h"

#include "stock/run/uImportOptions.h"

using namespace stock;

namespace {

// fromUtf16 reads the char16_t literal up to its terminator, so the captions are compared as
// UTF-16 whatever the source file's narrow encoding is.
QString U(const char16_t* s) { return QString::fromUtf16(s); }

// Each value stands for one user action: four kind selections, the three radio options, and
// ticking or unticking either of the two boxes.
enum TClick { Kind0, Kind1, Kind2, Kind3, UpdateAll, DeleteOther, DeleteAll, TickXH, UntickXH, TickYS, UntickYS };

// Each click makes exactly one call, so a case's click vector replays a session in order.
void Apply(TImportOptions& o, TClick c) {
    switch (c) {
    case Kind0: o.SelectKind(0); break;
    case Kind1: o.SelectKind(1); break;
    case Kind2: o.SelectKind(2); break;
    case Kind3: o.SelectKind(3); break;
    case UpdateAll: o.UpdateAllClick(); break;
    case DeleteOther: o.DeleteOtherClick(); break;
    case DeleteAll: o.DeleteAllClick(); break;
    case TickXH: o.SetXH(true); break;
    case UntickXH: o.SetXH(false); break;
    case TickYS: o.SetYS(true); break;
    case UntickYS: o.SetYS(false); break;
    }
}

TEST(ImportOptions, ClickSequences) {
    struct Case {
        const char* name;
        std::vector<TClick> clicks;
        int mode;
        // checked: update all, delete other, delete all; ticked: XH, YS
        bool updateAll, deleteOther, deleteAll, xh, ys;
        const char* overWrite;
    } cases[] = {
        {"start", {}, 0, true, false, false, false, false, "N"},
        {"delete other ticks both", {DeleteOther}, 3, false, true, false, true, true, "M"},
        {"only in-stock kept", {DeleteOther, UntickYS}, 1, false, true, false, true, false, "U"},
        {"only advantage kept", {DeleteOther, UntickXH}, 2, false, true, false, false, true, "M"},
        {"none kept, nothing checked", {DeleteOther, UntickYS, UntickXH}, 5, false, false, false, false, false, "U"},
        {"a box from update all", {TickXH}, 1, false, true, false, true, false, "U"},
        {"delete all", {DeleteOther, DeleteAll}, 4, false, false, true, false, false, "Y"},
        {"kind resets the option", {DeleteOther, Kind0}, 0, true, false, false, false, false, "N"},
        {"kind after delete all", {DeleteAll, Kind3}, 0, true, false, false, false, false, "N"},
        {"back to update all", {DeleteOther, UntickXH, UpdateAll}, 0, true, false, false, false, false, "N"},
        // A click on the option already checked changes nothing.
        {"delete other again keeps the one box", {DeleteOther, UntickXH, DeleteOther}, 2, false, true, false, false,
         true, "M"},
        {"delete all again", {DeleteAll, DeleteAll}, 4, false, false, true, false, false, "Y"},
        {"update all again", {UpdateAll, UpdateAll}, 0, true, false, false, false, false, "N"},
    };
    // A new object per case keeps state from leaking between cases, so the empty click list of
    // "start" checks the defaults.
    for (const Case& c : cases) {
        TImportOptions o;
        for (TClick click : c.clicks)
            Apply(o, click);
        EXPECT_EQ(o.UploadMode(), c.mode) << c.name;
        EXPECT_EQ(o.UpdateAllChecked(), c.updateAll) << c.name;
        EXPECT_EQ(o.DeleteOtherChecked(), c.deleteOther) << c.name;
        EXPECT_EQ(o.DeleteAllChecked(), c.deleteAll) << c.name;
        EXPECT_EQ(o.XHTicked(), c.xh) << c.name;
        EXPECT_EQ(o.YSTicked(), c.ys) << c.name;
        // The expected text is built with QLatin1String from the case's plain char literal.
        EXPECT_EQ(o.OverWrite(), QLatin1String(c.overWrite)) << c.name;
    }
}

TEST(ImportOptions, KindsShowTheirOptionsAndWords) {
    struct Case {
        int kind;
        bool deleteOtherShown;
        int deleteAllTop;
        const char16_t* updateAll;
        const char16_t* deleteAll;
        int code;
    } cases[] = {
        {0, false, 56, u"更新网上相同的旧普通库存，同时添加网上没有的新库存。", u"清除网上所有的旧普通库存。", 2},
        {1, false, 56, u"更新网上相同的旧优势库存，同时添加网上没有的新库存。", u"清除网上所有的旧优势库存。", 3},
        {2, false, 56, u"更新网上相同的旧现货库存，同时添加网上没有的新库存。", u"清除网上所有的旧现货库存。", 9},
        {3, true, 117, u"更新网上相同的旧库存，同时添加网上没有的新库存。", u"清除网上所有的旧库存。", 2},
    };
    for (const Case& c : cases) {
        TImportOptions o;
        o.SelectKind(c.kind);
        EXPECT_EQ(o.StockKind(), c.kind);
        EXPECT_EQ(o.DeleteOtherShown(), c.deleteOtherShown) << c.kind;
        EXPECT_EQ(o.DeleteAllTop(), c.deleteAllTop) << c.kind;
        EXPECT_EQ(o.UpdateAllCaption(), U(c.updateAll)) << c.kind;
        EXPECT_EQ(o.DeleteAllCaption(), U(c.deleteAll)) << c.kind;
        // KindCode is a free function of the kind index alone; per the table, kinds 0 and 3 share
        // code 2.
        EXPECT_EQ(KindCode(c.kind), c.code) << c.kind;
    }
    TImportOptions o;
    // This caption is checked once on a fresh object, not per kind.
    EXPECT_EQ(o.DeleteOtherCaption(), U(u"清除网上所有的旧库存，但保留："));
}

TEST(KindButtonLefts, ChosenButtonGetsTenMorePixels) {
    // btnAll, shp1, btnPT, shp3, btnYS, shp4, btnXH
    EXPECT_EQ(KindButtonLefts(skAll), (std::array<int, 7>{20, 92, 93, 165, 166, 238, 239}));
    EXPECT_EQ(KindButtonLefts(skNormal), (std::array<int, 7>{10, 82, 93, 165, 166, 238, 239}));
    EXPECT_EQ(KindButtonLefts(skInStock), (std::array<int, 7>{10, 82, 83, 155, 156, 228, 239}));
}

}  // namespace
