#pragma once
// The stock kind and the upload option of the upload form: which controls
// are checked, shown and where, the captions, and what the upload sends.
#include <QString>
#include <array>
#include <cstdint>

namespace stock {

enum TStockKind : int { skNormal = 0, skAdvantage = 1, skInStock = 2, skAll = 3 };

inline constexpr int StockKindCount = 4;
inline constexpr int UploadModeNone = 5;

// Kind word of the captions, button caption and file-log kind code.
QString KindWord(int kind);
QString KindButtonCaption(int kind);
std::int32_t KindCode(int kind);

// Lefts of btnAll, shp1, btnPT, shp3, btnYS, shp4, btnXH for the chosen kind.
std::array<int, 7> KindButtonLefts(int kind);
inline constexpr int KindButtonWidth = 67;
inline constexpr int KindButtonHeight = 21;
inline constexpr int KindButtonTop = 9;
inline constexpr int KindSeparatorWidth = 1;

class TImportOptions {
public:
    TImportOptions();

    // btnAllClick and the other three: the kind, then the default option.
    void SelectKind(int kind);
    // The option clicks; a click on the option already checked does nothing.
    void UpdateAllClick();
    void DeleteAllClick();
    void DeleteOtherClick();
    // chkXHClick for either box after its tick changed.
    void SetXH(bool ticked);
    void SetYS(bool ticked);

    int StockKind() const { return FStockKind; }
    int UploadMode() const { return FUploadMode; }
    bool UpdateAllChecked() const { return FUpdateAll; }
    // "Delete other" is checked while either of its boxes is ticked.
    bool DeleteOtherChecked() const { return FXH || FYS; }
    bool DeleteAllChecked() const { return FDeleteAll; }
    bool XHTicked() const { return FXH; }
    bool YSTicked() const { return FYS; }

    // Kinds 0 to 2 show only "update all" and "delete all".
    bool DeleteOtherShown() const { return FStockKind == skAll; }
    int DeleteAllTop() const;
    QString UpdateAllCaption() const;
    QString DeleteOtherCaption() const;
    QString DeleteAllCaption() const;

    // "Y" for delete all, else "M" with the advantage box, else "N" for
    // update all, else "U".
    QString OverWrite() const;

private:
    void BoxesChanged();

    int FStockKind = skAll;
    int FUploadMode = UploadModeNone;
    bool FUpdateAll = false;  // until the constructor applies the default
    bool FDeleteAll = false;
    bool FXH = false;
    bool FYS = false;
};

}  // namespace stock
