#include "frm_main.h"

#include <QLabel>
#include <QPushButton>

#include "form_design.h"
#include "frm_license_agreement.h"
#include "frm_tech_support.h"
#include "kolbrand.h"
#include "library_location.h"
#include "logos.h"
#include "slot_guard.h"
#include "support_contacts.h"
#include "text_trim.h"
#include "varnel_skins.h"

namespace kolbrand {
namespace {

// The picture is scaled to fit inside the box with its proportions kept, so a logo of another
// shape is not stretched.
QLabel* MakePicture(QWidget* parent, const char* name, const QPixmap& picture, int left, int top,
                    int width, int height) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setGeometry(left, top, width, height);
  label->setPixmap(picture.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  return label;
}

// A word-wrapping label of fixed width; `fixedHeight` keeps the design
// height, otherwise the label grows downwards with its text.
QLabel* MakeNote(QWidget* parent, const char* name, const QString& text, int left, int top,
                 int width, bool fixedHeight) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(PixelFont(QStringLiteral("Verdana"), 9));
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // SetLabelText reads this property to decide whether a wrapping label may grow.
  label->setProperty("fixedHeight", fixedHeight);
  // 24 pixels is both the starting height and the least height that SetLabelText gives a growing
  // note.
  label->setGeometry(left, top, width, 24);
  return label;
}

}  // namespace

TMainForm::TMainForm() {
  SetUpDialog(this, "TMainForm", QStringLiteral("About Product Type"));
  const QFont title = PixelFont(QStringLiteral("Arial"), 24);
  const QFont sign = PixelFont(QStringLiteral("Arial"), 17, true);
  lbProductName = MakeLabel(this, "lbProductName", QStringLiteral("Product"), title, 14, 29);
  // Both signs start near the placeholder name; FormShow moves them once the real name is set.
  lbTM = MakeLabel(this, "lbTM", QStringLiteral("\u2122"), sign, 101, 29);
  lbR = MakeLabel(this, "lbR", QStringLiteral("\u00AE"), sign, 105, 29);
  // Stays hidden unless the exported call asks for the registered mark.
  lbR->hide();
  lbProductType = MakeLabel(this, "lbProductType", QStringLiteral("Type"), title, 126, 29);
  lbSecondTitle =
      MakeLabel(this, "lbSecondTitle", QStringLiteral("Interface Software"), title, 14, 55);
  lbVersion = MakeLabel(this, "lbVersion", QStringLiteral("Version"), title, 14, 82);
  // The brand strip shows only when the caller passes ShowBrandLogo.
  ImageVarnel = MakePicture(this, "ImageVarnel", BrandLogo(), 16, 13, 56, 9);
  ImageVarnel->hide();
  imageLogo = MakePicture(this, "imageLogo", MakerLogo(), 8, 210, 185, 50);
  lbCopyright = MakeNote(this, "lbCopyright",
                         QStringLiteral("Copyright \u00A9 Ostrevandlik. All rights reserved."), 249,
                         13, 255, true);
  lbDevelopedBy = MakeNote(this, "lbDevelopedBy",
                           QStringLiteral("Developed by Ostrevandlik."), 249, 49, 242, false);
  lbTradeMarkText = MakeNote(this, "lbTradeMarkText",
                             QStringLiteral("Product is a mark of Ostrevandlik."), 249, 85, 242,
                             true);
  lbTradeMarkText->hide();
  lbRegisteredText = MakeNote(this, "lbRegisteredText",
                              QStringLiteral("Product is a registered mark of Ostrevandlik."),
                              247, 109, 262, true);
  lbRegisteredText->hide();
  btnTechnicalSupport = MakeButton(this, "btnTechnicalSupport",
                                   QStringLiteral("    Technical Support"), 248, 145, 190);
  btnLicenseAgreement = MakeButton(this, "btnLicenseAgreement",
                                   QStringLiteral("    License Agreement"), 248, 176, 190);
  ApplySkin(this, QString::fromLatin1(kSkinJandrelPro));

  connect(btnTechnicalSupport, &QPushButton::clicked, this,
          [this] { Guarded([this] { btnTechnicalSupportClick(); }); });
  connect(btnLicenseAgreement, &QPushButton::clicked, this,
          [this] { Guarded([this] { btnLicenseAgreementClick(); }); });
}

void TMainForm::SetLabelText(QLabel* label, const QString& text) {
  label->setText(text);
  // Plain labels take their text's size. Wrapping labels keep their width, and unless fixedHeight
  // is set they take the height the text needs at that width, but never less than 24.
  if (!label->wordWrap()) {
    label->adjustSize();
  } else if (!label->property("fixedHeight").toBool()) {
    label->resize(label->width(), std::max(24, label->heightForWidth(label->width())));
  }
}

void TMainForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // FormShow runs after the base handling, on every show.
  Guarded([this] { FormShow(); });
}

void TMainForm::FormShow() {
  if (RzVersionInfo.FileExists()) {
    const QString productVersion = RzVersionInfo.ProductVersion();
    // With a second title, the version has its own line. Without one, the version moves up into
    // the second-title line and the version line is emptied, so no gap is left.
    if (!lbSecondTitle->text().isEmpty()) {
      SetLabelText(lbVersion, productVersion);
    } else {
      SetLabelText(lbSecondTitle, productVersion);
      SetLabelText(lbVersion, QString());
    }
    SetLabelText(lbCopyright, RzVersionInfo.LegalCopyright());
  }
  // The title joins name and type with one space: name A and type B give "About A B".
  setWindowTitle(QStringLiteral("About ") + lbProductName->text() + QLatin1Char(' ') +
                 lbProductType->text());
  // The signs follow the name's right edge; a name 90 pixels wide puts the TM at x 105 and the R
  // at x 107.
  lbTM->move(lbProductName->width() + 15, lbTM->y());
  lbR->move(lbProductName->width() + 17, lbR->y());
  const bool signShown = !lbTM->isHidden() || !lbR->isHidden();
  // The type starts 20 pixels right of the TM position when either sign shows, and 8 otherwise;
  // with the TM at 105 that gives 125 or 113.
  lbProductType->move(lbTM->x() + (signShown ? 20 : 8), lbProductType->y());
}

void TMainForm::btnTechnicalSupportClick() {
  // The contacts are read from the library's folder on each click. The form lives on the stack for
  // the modal exec, and its window word is cleared when it goes out of scope.
  TTechSupportForm form(ReadSupportContacts(LibraryFolder()));
  WindowWord word(_TechSupportForm, &form);
  form.FVersionText = RzVersionInfo.ProductVersion();
  // Name and type are trimmed as one text, so an empty type leaves no trailing space.
  form.FProductText = TrimBoth(lbProductName->text() + QLatin1Char(' ') + lbProductType->text());
  // Only a non-empty override replaces the link taken from the contacts.
  if (!FCompanyLink.isEmpty()) form.SetCompanyLink(FCompanyLink);
  CentreOnScreen(&form);
  form.exec();
}

void TMainForm::btnLicenseAgreementClick() {
  TLicenseAgreementForm form;
  WindowWord word(_LicenseAgreementForm, &form);
  // One product name gets a light grey memo instead of white.
  if (lbProductName->text() == QLatin1String("Jandrel")) form.SetMemoColor(QColor(238, 238, 238));
  CentreOnScreen(&form);
  form.exec();
}

}  // namespace kolbrand
