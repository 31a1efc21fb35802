#pragma once
// The About window (TMainForm of this library, not the program's main
// window of the same name).
#include <QDialog>
#include <QString>

#include "version_info.h"

class QLabel;
class QPushButton;

namespace kolbrand {

class TMainForm : public QDialog {
 public:
  TMainForm();

  QLabel* lbProductName;
  QLabel* lbTM;
  QLabel* lbR;
  QLabel* lbProductType;
  QLabel* lbSecondTitle;
  QLabel* lbVersion;
  QLabel* ImageVarnel;
  QLabel* imageLogo;
  QLabel* lbCopyright;
  QLabel* lbDevelopedBy;
  QLabel* lbTradeMarkText;
  QLabel* lbRegisteredText;
  QPushButton* btnTechnicalSupport;
  QPushButton* btnLicenseAgreement;
  VersionInfo RzVersionInfo;

  QString FCompanyLink;  // CompanyLinkOverride, for the support window

  void FormShow();
  void btnTechnicalSupportClick();
  void btnLicenseAgreementClick();

  // Sets a label's text and, for the labels that size themselves, its size.
  static void SetLabelText(QLabel* label, const QString& text);

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace kolbrand
