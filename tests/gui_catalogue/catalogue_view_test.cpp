// Offscreen: choosing each model gives the file dialog its filter and the
// instructions pane its document; the dialogs' OK rule and checks on screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <filesystem>

#include "dlg_adv_comm_settings_view.h"
#include "dlg_select_models_view.h"
#include "flash_file_dialog.h"
#include "frm_main.h"
#include "install_tree.h"
#include "model_catalogue.h"
#include "rtf_reader.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;

// One row per model-list index. The sample file must pass the first filter in lower and upper
// case; the other file, which differs only a little, must not.
struct ModelView {
  int index;
  const char* title;        // words of the instructions' first line
  const char* sampleFile;   // a file the dialog must offer, in lower case
  const char* otherFile;    // a file it must not offer
};

// Covers indices 0 to 15. Index 15 exists only because the fixture appends "490" to the list.
const ModelView kViews[] = {
    {0, "Brenvik 470", "image.b70", "image.b71"},
    {1, "Brenvik 471", "image.b71", "image.b70"},
    {2, "Brenvik 480", "img.b80", "img.b81"},
    {3, "Brenvik 481", "img.b81", "img.b80"},
    {4, "Brenvik 7200", "b7200_main_1_2.hex", "b7200_main_2_2.hex"},
    {5, "Brenvik 7300", "b7300_efm_1_1.hex", "b7300w_efm_1_1.hex"},
    {6, "Brenvik 7300 Wireless", "b7300w_efm_1_1.hex", "b7300_efm_1_1.hex"},
    {7, "Brenvik 7400", "b7400x_1_1.hex", "b7200x_1_1.hex"},
    {8, "Brenvik 8600", "b8600_3005.bin", "other.bdf"},
    {9, "Ravix", "ravix_a_1_1.hex", "b7400_1_1.hex"},
    {10, "Welmot Halvo+", "halvo+_a_1_1.hex", "halvo_a_1_1.hex"},
    {11, "Wexol 400", "w400_1_1.hex", "wx400_1_1.hex"},
    {12, "Quenta 100 Plus", "qn100p_1_1.hex", "qn100_1_1.hex"},
    {13, "Y7", "image.run", "image.bin"},
    {14, "Dorvex Lumira Display", "dorvexmeterws_2.bin", "b8600_1.bin"},
    {15, "Brenvik 490", "490_a_1_1.hex", "480_a_1_1.hex"},
};

// Takes the text between the last '(' and the final character, assuming the filter ends in ')'.
// For example, "Name (*.a *.A)" gives the masks "*.a" and "*.A". Each mask becomes an anchored
// regular expression, and matching is case-sensitive, so an upper-case name passes only through an
// upper-case mask.
bool OffersFile(const QString& qtFilter, const QString& name) {
  // The masks as the dialog takes them: inside the last parentheses.
  const auto open = qtFilter.lastIndexOf('(');
  // open + 1 skips the '(' and the length drops the trailing ')'. If there is no '(', open is -1
  // and all but the last character is taken.
  const QStringList masks = qtFilter.mid(open + 1, qtFilter.size() - open - 2).split(' ');
  for (const QString& m : masks) {
    QRegularExpression re(QRegularExpression::wildcardToRegularExpression(m));
    if (re.match(name).hasMatch()) return true;
  }
  return false;
}

class CatalogueViewTest : public ::testing::Test {
 protected:
  // The form runs without a window behind a NullFormHost. "490" is pushed straight into its list
  // so that index 15 can be chosen.
  CatalogueViewTest()
      : tree_(::testing::UnitTest::GetInstance()->current_test_info()->name()),
        form_(tree_.Folder(), &host_) {
    form_.cbBrenvikType.items.push_back("490");
  }
  InstallTree tree_;
  NullFormHost host_;
  TMainForm form_;
};

TEST_F(CatalogueViewTest, EachModelGivesItsFilterAndInstructions) {
  QTextEdit pane;
  pane.setReadOnly(true);
  for (const auto& v : kViews) {
    SCOPED_TRACE(v.title);
    form_.cbBrenvikType.itemIndex = v.index;
    form_.cbBrenvikTypeChange(Sender::ModelList);
    // edtSteps.caption holds RTF; ReadRtf turns it into the pane's document so its plain text and
    // first line can be checked.
    ASSERT_TRUE(ReadRtf(form_.edtSteps.caption, *pane.document()));
    EXPECT_TRUE(pane.document()->firstBlock().text().startsWith(v.title))
        << pane.document()->firstBlock().text().toStdString();
    // The steps fit the road: switches for serial, adapter for USB, network for FTP.
    const QString text = pane.toPlainText();
    // ClassOfModel picks which connection wording the instructions must contain.
    switch (ClassOfModel(v.index)) {
      case ModelClass::Serial: EXPECT_TRUE(text.contains("COM port")); break;
      case ModelClass::UsbAdapter: EXPECT_TRUE(text.contains("USB debug adapter")); break;
      case ModelClass::Ftp: EXPECT_TRUE(text.contains("IP address")); break;
      case ModelClass::Socket: EXPECT_TRUE(text.contains("Ethernet cable")); break;
    }
    const QStringList filters = QtNameFilters(form_.FileOpenDialog.filter);
    ASSERT_FALSE(filters.isEmpty());
    // Model 8 gets seven filters and every other model one; only the first is checked for files.
    EXPECT_EQ(filters.size(), v.index == 8 ? 7 : 1);
    EXPECT_TRUE(OffersFile(filters[0], v.sampleFile)) << filters[0].toStdString();
    EXPECT_TRUE(OffersFile(filters[0], QString(v.sampleFile).toUpper()));
    EXPECT_FALSE(OffersFile(filters[0], v.otherFile));
  }
}

TEST_F(CatalogueViewTest, FlashFileDialogListsFilesInEitherCase) {
  const fs::path dir = tree_.Folder() / "fw";
  for (const char* n : {"img.b80", "IMG2.B80", "img.b81", "notes.txt"}) tree_.WriteFile(std::string("fw/") + n, "x");
  form_.cbBrenvikType.itemIndex = 2;
  form_.cbBrenvikTypeChange(Sender::ModelList);
  // Set after the model change, so this is the folder the dialog is built with.
  form_.FileOpenDialog.initialDir = dir.string();
  auto dialog = MakeFlashFileDialog(nullptr, form_.FileOpenDialog);
  EXPECT_EQ(dialog->windowTitle(), "Select Flash File");
  EXPECT_EQ(dialog->defaultSuffix(), "B80");
  auto* model = dialog->findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
  dialog->show();
  // The folder may finish loading before wait() starts, so an earlier signal counts too. Otherwise
  // it waits up to five seconds.
  ASSERT_TRUE(loaded.count() > 0 || loaded.wait(5000));
  auto* view = dialog->findChild<QListView*>("listView");
  ASSERT_NE(view, nullptr);
  QStringList shown;
  QTest::qWait(50);
  const QModelIndex root = view->rootIndex();
  for (int r = 0; r < view->model()->rowCount(root); ++r)
    shown << view->model()->index(r, 0, root).data().toString();
  shown.sort();
  // Sorting makes the check independent of view order. Both cases of .b80 are listed, and neither
  // .b81 nor .txt.
  EXPECT_EQ(shown, (QStringList{"IMG2.B80", "img.b80"}));
  dialog->reject();
}

TEST_F(CatalogueViewTest, SerialSettingsDialogEnablesOkOnChangeAndRefusesBadValues) {
  TAdvCommSettingsForm state;
  state.edTimeOut = "250";
  DlgAdvCommSettings dialog(state, nullptr);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Advanced Serial Communications");
  // OK stays disabled until something changes, and Cancel is the default button.
  EXPECT_FALSE(dialog.OkButton()->isEnabled());
  EXPECT_TRUE(dialog.CancelButton()->isDefault());
  EXPECT_EQ(dialog.edTimeOut->text(), "250");
  EXPECT_EQ(dialog.cbBaudRate->currentText(), "19200");
  EXPECT_EQ(dialog.rgrpParity->checkedId(), 2);

  dialog.rgrpDataBits->button(1)->click();
  EXPECT_TRUE(dialog.OkButton()->isEnabled());
  // The click writes into state at once, before OK is pressed.
  EXPECT_EQ(state.rgrpDataBits, 1);

  dialog.edTimeOut->setText("2 s");
  dialog.OkButton()->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.ErrorLabel()->isVisible());
  EXPECT_EQ(dialog.ErrorLabel()->text(), "Timeout must be a whole number of polls from 1 to 999999999.");
  // A bad timeout keeps the dialog open, shows the error and leaves modalResult at None.
  EXPECT_EQ(state.modalResult, ModalResult::None);

  dialog.edTimeOut->setText("300");
  // Valid text hides the error as soon as it is typed, before OK is clicked.
  EXPECT_FALSE(dialog.ErrorLabel()->isVisible());
  dialog.OkButton()->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(state.modalResult, ModalResult::Ok);
  EXPECT_EQ(state.edTimeOut, "300");
}

// The window's host showing the real dialog modally.
class DialogHost : public NullFormHost {
 public:
  // Set after the form is built, because the form takes this host's address in its constructor.
  TMainForm* form = nullptr;
  void ShowAdvancedCommSettings() override { ShowAdvCommSettingsDialog(nullptr, form->AdvCommSettingsForm); }
  void ShowAvailableModels() override { ShowSelectModelsDialog(nullptr, form->frmSelectModels); }
};

// Closes a modal dialog that a failed step left open, so a fault fails the
// test instead of hanging it.
void CloseLeftoverDialogLater() {
  // If a modal dialog is still active after five seconds, the test fails and the dialog is
  // rejected, so the blocked call returns.
  QTimer::singleShot(5000, [] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      ADD_FAILURE() << "dialog left open";
      d->reject();
    }
  });
}

TEST_F(CatalogueViewTest, MenuHandlerStoresWhatTheModalDialogConfirms) {
  DialogHost host;
  TMainForm form(tree_.Folder(), &host);
  host.form = &form;
  // The handler below blocks while the modal dialog runs. A zero-delay timer is how the test
  // reaches that dialog once its event loop starts.
  QTimer::singleShot(0, [] {
    auto* d = qobject_cast<DlgAdvCommSettings*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->cbBaudRate->setCurrentIndex(2);
    d->OkButton()->click();
  });
  CloseLeftoverDialogLater();
  form.dxbrbtnAdvancedCommunicationSettings1Click();
  EXPECT_EQ(IniStore(tree_.SettingsFile()).ReadString("Default", "BaudRate", ""), "2");
  // Parity is written as 2 although only the baud rate changed, matching the dialog's default
  // parity id.
  EXPECT_EQ(IniStore(tree_.SettingsFile()).ReadString("Default", "Parity", ""), "2");

  QTimer::singleShot(0, [] {
    auto* d = qobject_cast<DlgSelectModels*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->OkButton()->isEnabled());
    d->checkBoxes[0]->click();
    // Ticking the first box still leaves OK disabled, so only Cancel can end the dialog, and
    // nothing is written under Models.
    EXPECT_FALSE(d->OkButton()->isEnabled());  // so it can only be cancelled
    d->CancelButton()->click();
  });
  CloseLeftoverDialogLater();
  form.dxbrbtnAvailableModelsClick();
  EXPECT_FALSE(IniStore(tree_.SettingsFile()).Read("Models", "B471").has_value());
}

TEST_F(CatalogueViewTest, AvailableModelsDialogShowsTheStoredSwitches) {
  TfrmSelectModels state;
  state.checked[static_cast<size_t>(ModelSwitchIndex("B490"))] = true;
  DlgSelectModels dialog(state, nullptr);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "Available Models");
  for (size_t i = 0; i < kModelSwitches.size(); ++i) {
    // Each switch is found as "cbx" plus its key. Its caption, tick and NoFocus policy must match
    // kModelSwitches and the state.
    QCheckBox* cb = dialog.findChild<QCheckBox*>(QString("cbx") + kModelSwitches[i].key);
    ASSERT_NE(cb, nullptr) << kModelSwitches[i].key;
    EXPECT_EQ(cb->text(), kModelSwitches[i].caption);
    EXPECT_EQ(cb->isChecked(), state.checked[i]);
    EXPECT_EQ(cb->focusPolicy(), Qt::NoFocus);
  }
  dialog.reject();
  // Rejecting records Cancel in the state object.
  EXPECT_EQ(state.modalResult, ModalResult::Cancel);
}

}  // namespace
}  // namespace tq::test
