#pragma once
// Exports of Kolbrand as the program calls them. Strings are zero-terminated
// and owned by the caller (a null pointer is an empty text); the library
// copies what it keeps.
#include "tq/export.h"

TQ_EXPORT bool TQ_CALL ShowAboutW(
    const char16_t* VersionFilePath, const char16_t* AboutProductName,
    const char16_t* ProductType, const char16_t* SecondTitle, bool ShowBrandLogo,
    const char16_t* DevelopedByText, const char16_t* TrademarkText,
    const char16_t* RegisteredText, bool RegisteredMark, bool, bool, const char16_t*,
    const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
    const char16_t* CompanyLinkOverride, bool ShowTrademarkSign);

// The same with 8-bit text in the locale's encoding.
TQ_EXPORT bool TQ_CALL ShowAbout(
    const char* VersionFilePath, const char* AboutProductName, const char* ProductType,
    const char* SecondTitle, bool ShowBrandLogo, const char* DevelopedByText,
    const char* TrademarkText, const char* RegisteredText, bool RegisteredMark, bool, bool,
    const char*, const char*, const char*, const char*, const char*, const char*,
    const char* CompanyLinkOverride, bool ShowTrademarkSign);

TQ_EXPORT void TQ_CALL _FdxInitializeGDIPlus();
TQ_EXPORT void TQ_CALL _FdxFinalizeGDIPlus();

// Each holds its window (a QWidget*) while that window is shown; null
// otherwise.
TQ_EXPORT void* _MainForm;
TQ_EXPORT void* _TechSupportForm;
TQ_EXPORT void* _LicenseAgreementForm;
