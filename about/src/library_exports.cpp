/*
 * Implements the exported About calls. Each one converts its named text arguments, with null read
 * as empty and a length cut at 4096 units, into an AboutArguments and passes that to
 * ShowAboutWindow; the unnamed arguments are dropped. ShowAboutWindow makes sure a usable
 * QApplication exists, builds the About dialog, fills its labels and flags, and runs it modally
 * with _MainForm set. It returns true once the dialog has closed.
 */
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <memory>

#include "application_scope.h"
#include "form_design.h"
#include "frm_main.h"
#include "kolbrand.h"
#include "text_trim.h"

// Null while no window is open; WindowWord sets and clears them around each modal run.
void* _MainForm = nullptr;
void* _TechSupportForm = nullptr;
void* _LicenseAgreementForm = nullptr;

namespace kolbrand {
namespace {

// The arguments that are used, converted to the library's text form.
struct AboutArguments {
  QString versionFilePath;
  QString productName;
  QString productType;
  QString secondTitle;
  bool showBrandLogo;
  QString developedBy;
  QString trademark;
  QString registered;
  bool registeredMark;
  QString companyLink;
  bool showTrademarkSign;
};

// Far more than any label or path holds; a longer text is cut there, so a
// caller's runaway string never reaches the window system whole.
constexpr qsizetype kMaxArgumentLength = 4096;

// Counting stops at the terminator or at the limit, so an unterminated string is never read past
// 4096 units. A 5000-unit text keeps 4096 units, or 4095 if unit 4095 starts a surrogate pair.
QString FromWide(const char16_t* text) {
  if (!text) return {};
  qsizetype n = 0;
  while (n < kMaxArgumentLength && text[n] != u'\0') ++n;
  // A pair cut in two leaves no half behind.
  if (n == kMaxArgumentLength && QChar::isHighSurrogate(text[n - 1])) --n;
  return QString::fromUtf16(text, n);
}

QString FromLocal(const char* text) {
  if (!text) return {};
  qsizetype n = 0;
  while (n < kMaxArgumentLength && text[n] != '\0') ++n;
  // A multi-byte character cut in two leaves no half behind.
  if (n == kMaxArgumentLength) {
    // Walks back over UTF-8 continuation bytes to the lead byte, then cuts before it. With a
    // 3-byte lead at 4094 and one continuation at 4095, start becomes 4095 and n becomes 4094.
    qsizetype start = n;
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
    if (start > 0 && static_cast<unsigned char>(text[start - 1]) >= 0xC0) n = start - 1;
  }
  return QString::fromLocal8Bit(text, n);
}

// Exceptions end at the exports, which answer false for them.
bool ShowAboutWindow(const AboutArguments& args) {
  // Lives for the whole call, so a QApplication of its own lasts until the dialog has closed. If
  // none is usable, false is returned and no window is shown.
  ApplicationScope application;
  if (!application.Ready()) return false;

  auto form = std::make_unique<TMainForm>();
  // _MainForm holds the dialog only until this function returns.
  WindowWord word(_MainForm, form.get());
  form->RzVersionInfo.SetFilePath(TrimBoth(args.versionFilePath));
  TMainForm::SetLabelText(form->lbProductName, TrimBoth(args.productName));
  TMainForm::SetLabelText(form->lbProductType, TrimBoth(args.productType));
  TMainForm::SetLabelText(form->lbSecondTitle, TrimBoth(args.secondTitle));
  form->ImageVarnel->setVisible(args.showBrandLogo);
  TMainForm::SetLabelText(form->lbDevelopedBy, TrimBoth(args.developedBy));
  // These two notes are trimmed only at the end, unlike the other texts.
  const QString trademark = TrimEnd(args.trademark);
  TMainForm::SetLabelText(form->lbTradeMarkText, trademark);
  // The note shows only when its text is non-empty; it starts hidden in the form.
  if (!trademark.isEmpty()) form->lbTradeMarkText->show();
  const QString registered = TrimEnd(args.registered);
  TMainForm::SetLabelText(form->lbRegisteredText, registered);
  if (!registered.isEmpty()) form->lbRegisteredText->show();
  // The registered mark takes priority: with both flags set, only the R shows.
  form->lbTM->setVisible(args.showTrademarkSign && !args.registeredMark);
  form->lbR->setVisible(args.registeredMark);
  // Empty leaves the link read from the contacts file in place.
  form->FCompanyLink = TrimBoth(args.companyLink);
  // For one product name the licence button is hidden.
  if (form->lbProductName->text() == QLatin1String("Pelvor")) form->btnLicenseAgreement->hide();
  CentreOnScreen(form.get());
  // Blocks until the dialog closes; true means the dialog was shown, not how it was closed.
  form->exec();
  return true;
}

}  // namespace
}  // namespace kolbrand

TQ_EXPORT bool TQ_CALL ShowAboutW(
    const char16_t* VersionFilePath, const char16_t* AboutProductName,
    const char16_t* ProductType, const char16_t* SecondTitle, bool ShowBrandLogo,
    const char16_t* DevelopedByText, const char16_t* TrademarkText,
    const char16_t* RegisteredText, bool RegisteredMark, bool, bool, const char16_t*,
    const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
    const char16_t* CompanyLinkOverride, bool ShowTrademarkSign) {
  // Any exception, including one from the conversions, becomes false instead of crossing the
  // export.
  try {
    using kolbrand::FromWide;
    // The braces follow the order of AboutArguments' fields, so a change in one must follow the
    // other.
    return kolbrand::ShowAboutWindow(
        {FromWide(VersionFilePath), FromWide(AboutProductName), FromWide(ProductType),
         FromWide(SecondTitle), ShowBrandLogo, FromWide(DevelopedByText), FromWide(TrademarkText),
         FromWide(RegisteredText), RegisteredMark, FromWide(CompanyLinkOverride),
         ShowTrademarkSign});
  } catch (...) {
    return false;
  }
}

TQ_EXPORT bool TQ_CALL ShowAbout(
    const char* VersionFilePath, const char* AboutProductName, const char* ProductType,
    const char* SecondTitle, bool ShowBrandLogo, const char* DevelopedByText,
    const char* TrademarkText, const char* RegisteredText, bool RegisteredMark, bool, bool,
    const char*, const char*, const char*, const char*, const char*, const char*,
    const char* CompanyLinkOverride, bool ShowTrademarkSign) {
  try {
    using kolbrand::FromLocal;
    return kolbrand::ShowAboutWindow(
        {FromLocal(VersionFilePath), FromLocal(AboutProductName), FromLocal(ProductType),
         FromLocal(SecondTitle), ShowBrandLogo, FromLocal(DevelopedByText),
         FromLocal(TrademarkText), FromLocal(RegisteredText), RegisteredMark,
         FromLocal(CompanyLinkOverride), ShowTrademarkSign});
  } catch (...) {
    return false;
  }
}

// Kept for the program's start and end; there is nothing to set up here.
TQ_EXPORT void TQ_CALL _FdxInitializeGDIPlus() {}
TQ_EXPORT void TQ_CALL _FdxFinalizeGDIPlus() {}
