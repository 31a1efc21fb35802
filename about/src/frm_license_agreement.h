/*
 * A fixed dialog shows the text read-only; SetMemoColor recolours the text box, and btnBackClick
 * closes the dialog.
 */
#pragma once
// The licence-agreement viewer.
#include <QColor>
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace kolbrand {

class TLicenseAgreementForm : public QDialog {
 public:
  TLicenseAgreementForm();

  QPlainTextEdit* memoLicense;
  QPushButton* btnBack;

  void SetMemoColor(const QColor& color);
  void btnBackClick();
};

}  // namespace kolbrand
