#pragma once
// Colours and fonts as this system's layouts and settings give them. A colour
// number keeps red in its low byte (0x00BBGGRR); Qt's numbers keep blue there,
// so every number from a layout goes through TColorToQColor.
#include <QColor>
#include <QFont>
#include <cstdint>

namespace units {

constexpr std::uint32_t TColorToRgb(std::uint32_t color) {
    return ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}
static_assert(TColorToRgb(12749614) == 0x2E8BC2, "46, 139, 194");
static_assert(TColorToRgb(0x0000FF) == 0xFF0000, "red");

inline QColor TColorToQColor(std::uint32_t color) { return QColor::fromRgb(TColorToRgb(color)); }

// A font together with the colour its text is drawn in, as the layouts keep them.
struct TFont {
    QFont Font;
    QColor Color = Qt::black;
    bool operator==(const TFont&) const = default;
};

}  // namespace units
