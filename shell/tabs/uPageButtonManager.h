#pragma once
// The tabs of the page-tab row, in order: laid out from a left margin that
// the main window moves to scroll the row, at most one selected, closed by
// a click on their close box or a double click. The manager owns its tabs.
#include "Units/VemoGraphics.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>

class QWidget;

namespace shell {

class TModuleItem;
class TPageButton;

inline constexpr char PageClickErrorText[] = "单击页标签错误";
inline constexpr char PageDblClickErrorText[] = "双击页标签错误";
inline constexpr char PageDblClickedText[] = "dblclicked ";

using TPageButtonEvent = std::function<void(TPageButton* Sender, int AIndex)>;
using TPageButtonCloseQuery = std::function<void(TPageButton* Sender, bool& CanClose)>;

class TPageButtonManager : public QObject {
    Q_OBJECT
public:
    explicit TPageButtonManager(QWidget* AParent);
    // Frees the tabs that are still there.
    ~TPageButtonManager() override;

    QWidget* Parent() const { return FParent; }
    int Space = 0;
    TPageButtonEvent OnChanged;
    TPageButtonEvent OnClosed;
    TPageButtonCloseQuery OnCloseQuery;
    std::function<void(TPageButtonManager* Sender)> OnPositionChange;

    // Copied into the manager; tabs made later take copies.
    const units::TFont& Font() const { return FFont; }
    void SetFont(const units::TFont& font) { FFont = font; }
    const units::TFont& FontOver() const { return FFontOver; }
    void SetFontOver(const units::TFont& font) { FFontOver = font; }
    const units::TFont& FontSelected() const { return FFontSelected; }
    void SetFontSelected(const units::TFont& font) { FFontSelected = font; }
    int Margins() const { return FMargins; }
    // A new value lays the row out again from the first tab.
    void SetMargins(int value);

    // Selects the module's tab, or appends a new one. Throws when one of
    // the tab's pictures is missing; nothing of that tab stays behind.
    TPageButton* Add(TModuleItem* AItem, bool ASelected, bool ACanClose);
    // Takes the tab out, lays out, raises OnClosed, selects its neighbour
    // and frees it once its own mouse handling is over.
    void RemoveButton(TPageButton* APageButton);
    void SetCaption(TModuleItem* AItem, const QString& ACaption);
    int ButtonsWidth() const;
    bool ButtonsInRect(const QRect& ARect, bool ACalMargins) const;

    int Count() const { return int(FItems.size()); }
    TPageButton* Items(int index) const { return FItems.at(index); }
    int IndexOf(const TPageButton* button) const;
    // The first tab of the module (exact identifier), or nullptr.
    TPageButton* FindButton(const TModuleItem* AItem) const;
    QList<QRect> Bounds() const;

private:
    void Reposition(int from);
    void ButtonSelected(TPageButton* button);
    void ButtonClick(TPageButton* button);
    void ButtonDblClick(TPageButton* button);

    QPointer<QWidget> FParent;
    QList<QPointer<TPageButton>> FItems;
    units::TFont FFont, FFontOver, FFontSelected;
    int FMargins = 0;
};

}  // namespace shell
