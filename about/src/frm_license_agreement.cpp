#include "frm_license_agreement.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>

#include "form_design.h"
#include "slot_guard.h"
#include "varnel_skins.h"

namespace kolbrand {
namespace {

QString LicenseText() {
  QFile file(QStringLiteral(":/kolbrand/LicenseAgreement.txt"));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace

TLicenseAgreementForm::TLicenseAgreementForm() {
  SetUpDialog(this, "TLicenseAgreementForm", QStringLiteral("License Agreement"));
  memoLicense = new QPlainTextEdit(this);
  memoLicense->setObjectName(QStringLiteral("memoLicense"));
  memoLicense->setGeometry(15, 8, 492, 215);
  memoLicense->setFrameShape(QFrame::NoFrame);
  memoLicense->setFont(PixelFont(QStringLiteral("Courier New"), 11));
  memoLicense->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Shown, never edited: scrolling and selecting stay, and Tab moves on.
  memoLicense->setReadOnly(true);
  memoLicense->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  memoLicense->setPlainText(LicenseText());
  SetMemoColor(Qt::white);
  btnBack = MakeBackButton(this, 438, 232);
  ApplySkin(this, QString::fromLatin1(kSkinJandrelPro),
            QStringLiteral("QDialog#TLicenseAgreementForm { background-color: white; }"));
  connect(btnBack, &QPushButton::clicked, this, [this] { Guarded([this] { btnBackClick(); }); });
}

void TLicenseAgreementForm::SetMemoColor(const QColor& color) {
  // The border has the page's own colour, so the memo looks borderless; it
  // darkens while the memo has the keyboard, as the skins' bordered boxes do.
  memoLicense->setStyleSheet(
      QStringLiteral("QPlainTextEdit { background-color: %1; color: black; border: 1px solid %1; }"
                     "QPlainTextEdit:focus { border-color: #0a2f66; }")
          .arg(color.name()));
}

void TLicenseAgreementForm::btnBackClick() { close(); }

}  // namespace kolbrand
