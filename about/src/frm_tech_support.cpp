/*
 * Builds the support window from the contacts it is given: the mail address and company link are
 * ClickLabels, and the phone number is plain text. Clicking the address checks for a mailto
 * handler and fills a support mail with the product, version and system facts. It then waits in
 * OpenUrlAndWait while the window is disabled, and any failure shows a critical message box. The
 * company link opens detached in the browser.
 */
#include "frm_tech_support.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>

#include "desktop_launcher.h"
#include "form_design.h"
#include "slot_guard.h"
#include "support_mail.h"
#include "system_facts.h"
#include "varnel_skins.h"

namespace kolbrand {
namespace {

const QString kNoMailClient = QStringLiteral(
    "Unable to send message. Default email client is not installed.\n"
    "Please install an email application and then try again.");

ClickLabel* MakeLink(QWidget* parent, const char* name, const QString& text, const QFont& font,
                     int left, int top) {
  // A link is laid out like any other label, and adds a pointing-hand cursor.
  auto* label = MakeLabel<ClickLabel>(parent, name, text, font, left, top);
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

}  // namespace

TTechSupportForm::TTechSupportForm(const SupportContacts& contacts) {
  SetUpDialog(this, "TTechSupportForm", QStringLiteral("Technical Support"));
  const QFont text = PixelFont(QStringLiteral("Tahoma"), 15);
  lbOutsideUS =
      MakeLabel(this, "lbOutsideUS",
                QStringLiteral("For technical support, please email your request to "), text, 92, 64);
  lblTechSupportEmail =
      MakeLink(this, "lblTechSupportEmail", contacts.email,
               PixelFont(QStringLiteral("Tahoma"), 15, true, true), 145, 85);
  Label1 = MakeLabel(this, "Label1",
                     QStringLiteral("To speak with a technician, phone customer services at:"),
                     text, 75, 125);
  lbTelTollFree = MakeLabel(this, "lbTelTollFree", contacts.phone + QStringLiteral(" (toll-free)"),
                            PixelFont(QStringLiteral("Tahoma"), 15, true), 157, 145);
  lblLinkCompany = MakeLink(this, "lblLinkCompany", QString(),
                            PixelFont(QStringLiteral("Tahoma"), 11, false, true), 32, 238);
  // Setting the link also sizes the label to it; a later SetCompanyLink replaces both caption and
  // target.
  SetCompanyLink(contacts.webLink);
  btnBack = MakeBackButton(this, 436, 232);
  ApplySkin(this, QString::fromLatin1(kSkinJandrelPro),
            QStringLiteral("QLabel#lblTechSupportEmail, QLabel#lblLinkCompany"
                           " { color: palette(highlight); }"));

  // The label passes itself, so the address used is whatever text it shows at click time.
  lblTechSupportEmail->onClick = [this] { lblLinkClick(lblTechSupportEmail); };
  // companyLink_ is read at click time, so it follows any SetCompanyLink made after construction.
  lblLinkCompany->onClick = [this] { OpenUrlDetached(companyLink_); };
  connect(btnBack, &QPushButton::clicked, this, [this] { Guarded([this] { btnBackClick(); }); });
}

void TTechSupportForm::SetCompanyLink(const QString& link) {
  companyLink_ = link;
  lblLinkCompany->setText(link);
  lblLinkCompany->adjustSize();
}

void TTechSupportForm::lblLinkClick(QLabel* sender) {
  // The handler is checked on every click, so a mail client installed while the window is open is
  // found without reopening it.
  if (MailClientInstalled())
    ComposeSupportMail(sender->text());
  else
    ShowError(kNoMailClient);
}

bool TTechSupportForm::MailClientInstalled() { return MailtoHandlerRegistered(); }

QString TTechSupportForm::ReadProcessorName() {
  return QString::fromStdString(kolbrand::ReadProcessorName());
}

void TTechSupportForm::ComposeSupportMail(const QString& address) {
  SystemFacts facts = ReadSystemFacts();
  // The processor entry is set from this class's own reader after the other facts are read.
  facts.processor = ReadProcessorName().toStdString();
  const SupportMail mail = ComposeSupportMailText(
      address.toStdString(), FProductText.toStdString(), FVersionText.toStdString(), facts);

  // The window waits for the mail client; it stays painted but takes no
  // input and cannot be closed meanwhile.
  mailing_ = true;
  // mailing_ is set first, so closeEvent refuses a close during the wait. Disabling the window
  // blocks its input, and the wait cursor stays until the opener exits.
  setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const LaunchResult result = OpenUrlAndWait(QString::fromStdString(MailtoUrl(mail)));
  // The cursor and window are restored before any error is shown, so the message box appears over
  // a usable window.
  QApplication::restoreOverrideCursor();
  setEnabled(true);
  mailing_ = false;

  // For example, opener exit 4 shows "Mail: Action Failed. ErrorCode = 4", and a missing xdg-open
  // shows "Mail: Mail Opener Not Started. ErrorCode = -1".
  if (result.error != LaunchError::None)
    ShowError(QString::asprintf("Mail: %s. ErrorCode = %d", LaunchErrorText(result.error),
                                result.code));
}

void TTechSupportForm::btnBackClick() { close(); }

void TTechSupportForm::closeEvent(QCloseEvent* event) {
  // A close request during the mail wait is refused; at any other time the dialog closes as usual.
  if (mailing_)
    event->ignore();
  else
    QDialog::closeEvent(event);
}

void TTechSupportForm::ShowError(const QString& text) {
  // The box is parented to this window and run with exec, so it blocks until OK is pressed.
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.exec();
}

}  // namespace kolbrand
