#pragma once
// The desktop's part of pxlm-host check: what the window's print and PDFs need on this machine.
// The font WenQuanYi Micro Hei as fontconfig finds it (Qt finds fonts through fontconfig, so a
// font it does not list is a font the PDFs go without: their Chinese text then comes out in
// another font or as boxes), and Qt's Chinese translations of its own dialogs (the print
// dialog, the message boxes' buttons).
#include "checkcommand.h"

namespace desktopchecks {
inline constexpr const char* kPdfFontFamily = "WenQuanYi Micro Hei";
std::vector<checkcommand::TCheckLine> CheckFonts(const THostOptions& options);
std::vector<checkcommand::TCheckLine> CheckTranslations(const THostOptions& options);
} // namespace desktopchecks
