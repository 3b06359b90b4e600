/*
 * Checks two things the desktop needs from the system: the font used for printing and PDF, and
 * Qt's own Chinese translation. Each check looks the thing up through the library that will use
 * it, fontconfig or QTranslator, and gives one line saying where it was found or what its absence
 * does.
 */
#include "desktopchecks.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <fontconfig/fontconfig.h>
#include <memory>

namespace desktopchecks {

using checkcommand::TCheckLine;

std::vector<TCheckLine> CheckFonts(const THostOptions&)
{
    // A configuration of its own, read afresh: FONTCONFIG_FILE and the font folders as they are
    // now, as a window started now would see them.
    std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcInitLoadConfigAndFonts(),
                                                                 FcConfigDestroy);
    const QString family = QString::fromLatin1(kPdfFontFamily);
    if (!config)
        return {
            {false,
             QStringLiteral("fontconfig 无法读出字体配置：打印和 PDF 找不到字体 %1").arg(family)}};
    // The pattern names only the family, so any style or size of it counts as installed.
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(
        FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, kPdfFontFamily, nullptr),
        FcPatternDestroy);
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_FILE, nullptr), FcObjectSetDestroy);
    // FcFontList returns only fonts that fit the pattern. A best-match lookup would offer a
    // substitute instead and hide that the family is missing.
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
        FcFontList(config.get(), pattern.get(), objects.get()), FcFontSetDestroy);
    if (!fonts || fonts->nfont == 0)
        return {
            {false, QStringLiteral("找不到字体 %1：打印和 PDF 中的中文会换成别的字体或显示为方框，"
                                   "PDF 中也搜不到原文。请安装 fonts-wqy-microhei")
                        .arg(family)}};
    // The string belongs to the font set, so it is copied into a QString before fonts is
    // destroyed.
    FcChar8* file = nullptr;
    FcPatternGetString(fonts->fonts[0], FC_FILE, 0, &file);
    return {{true, QStringLiteral("打印和 PDF 的字体 %1 已安装（%2）")
                       .arg(family, QString::fromUtf8(reinterpret_cast<const char*>(file)))}};
}

std::vector<TCheckLine> CheckTranslations(const THostOptions&)
{
    // As the window loads them (qmUseChineseForQt).
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Loaded but not installed, so the check leaves the program's own texts as they are.
    QTranslator translator;
    // The load tries names made from the locale, such as qtbase_zh_CN.qm, and may settle on a
    // shorter one like qtbase_zh.qm; filePath tells which file it took.
    if (!translator.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), folder))
        return {
            {false, QStringLiteral("%1 中没有 Qt 的中文翻译 qtbase_zh_CN.qm：打印对话框和消息框的"
                                   "按钮会显示英文。请安装 qt6-translations-l10n")
                        .arg(folder)}};
    return {{true, QStringLiteral("Qt 的中文翻译已安装（%1）").arg(translator.filePath())}};
}

} // namespace desktopchecks
