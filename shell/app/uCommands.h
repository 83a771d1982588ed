#pragma once
// Texts and message numbers of the link between Kox and the main client.
#include "platform/Window.h"

#include <cstdint>

namespace shell {

inline constexpr std::uint32_t WM_ACTIVATE_INSTANCE = platform::WM_USER + 1003;

inline constexpr const char* CallFunctionPrefix = "CALLFUNCTION:";
inline constexpr const char* ChangeKoxPrefix = "CHANGEKOX:";
inline constexpr const char* GetKoxProducts = "CALL_GET_KOX_PRODUCTS";
inline constexpr const char* SaveKoxProducts = "CALL_SAVE_KOX_PRODCUTS:";

}  // namespace shell
