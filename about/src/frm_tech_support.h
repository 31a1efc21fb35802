#pragma once
// The technical-support window: how to reach support, and the support mail.
#include <QDialog>
#include <QString>

#include "support_contacts.h"

class QLabel;
class QPushButton;

namespace kolbrand {

class ClickLabel;

class TTechSupportForm : public QDialog {
 public:
  explicit TTechSupportForm(const SupportContacts& contacts);

  QString FVersionText;
  QString FProductText;

  QLabel* lbOutsideUS;
  ClickLabel* lblTechSupportEmail;
  QLabel* Label1;
  QLabel* lbTelTollFree;
  ClickLabel* lblLinkCompany;
  QPushButton* btnBack;

  // Caption and target of the company link.
  void SetCompanyLink(const QString& link);

  void lblLinkClick(QLabel* sender);
  void ComposeSupportMail(const QString& address);
  bool MailClientInstalled();
  QString ReadProcessorName();
  void btnBackClick();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowError(const QString& text);

  QString companyLink_;
  bool mailing_ = false;
};

}  // namespace kolbrand
