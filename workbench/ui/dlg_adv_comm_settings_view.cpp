/*
 * Builds the Qt dialog for the advanced serial settings on top of DlgEditorBase and keeps it in
 * step with a TAdvCommSettingsForm. The constructor lays out a baud-rate list, timeout and retries
 * boxes and three radio groups inside the base's frame. LoadFromState copies the state into these
 * controls when the base shows the dialog. OnChange copies every control back into the state after
 * each user edit and does nothing while loading. On OK the base calls CheckBeforeOk, and the
 * dialog closes only when the error text it returns is empty.
 */
#include "dlg_adv_comm_settings_view.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tq {

namespace {

// Puts one titled box of radio buttons into the given layout and returns the group. Each button's
// id is its position in items, so checkedId and button(id) map straight to the state's indexes.
// Buttons fill a grid row by row: with columns 3 and five items, item 4 goes to row 4/3 = 1,
// column 4%3 = 1. The group and the buttons are children of the box, so Qt deletes them with it.
template <size_t N>
QButtonGroup* RadioGroup(QWidget* parent, QLayout* into, const char* caption, const char* name,
                         const std::array<const char*, N>& items, int columns) {
  auto* box = new QGroupBox(caption, parent);
  box->setObjectName(name);
  auto* grid = new QGridLayout(box);
  auto* group = new QButtonGroup(box);
  for (size_t i = 0; i < N; ++i) {
    auto* b = new QRadioButton(items[i], box);
    group->addButton(b, static_cast<int>(i));
    grid->addWidget(b, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
  }
  into->addWidget(box);
  return group;
}

// A radio group is one Tab stop, its checked button; the arrows move within
// it (an exclusive group moves there whatever the buttons' own policies).
void TabToCheckedButton(QButtonGroup* group) {
  // Only the checked button keeps StrongFocus and the others get ClickFocus, so Tab lands on one
  // button per group. While no button is checked, every button stays a Tab stop, so the group is
  // still reachable from the keyboard.
  for (QAbstractButton* b : group->buttons())
    b->setFocusPolicy(b->isChecked() || !group->checkedButton() ? Qt::StrongFocus : Qt::ClickFocus);
}

}  // namespace

DlgAdvCommSettings::DlgAdvCommSettings(TAdvCommSettingsForm& state, QWidget* parent)
    : DlgEditorBase(state, parent), state_(state) {
  // A single border with a title and a close box (which cancels), nothing
  // else: a title asked for with no button at all leaves X window managers
  // to their full set, minimize and maximize included. The dialog keeps the
  // size its contents need.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  // This is the base's outer layout, so the whole dialog, not only the frame, takes the fixed size
  // of its contents.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  // The controls go into the base's frame, between its title panel and the OK and Cancel row.
  auto* layout = new QVBoxLayout(Frame());
  auto* fields = new QFormLayout;
  cbBaudRate = new QComboBox(Frame());
  cbBaudRate->setObjectName("cbBaudRate");
  // Item positions follow kBaudRates, so the state's cbBaudRate is an index into that table.
  for (const char* rate : kBaudRates) cbBaudRate->addItem(rate);
  edTimeOut = new QLineEdit(Frame());
  edTimeOut->setObjectName("edTimeOut");
  edRetries = new QLineEdit(Frame());
  edRetries->setObjectName("edRetries");
  for (QLineEdit* e : {edTimeOut, edRetries}) e->setAlignment(Qt::AlignRight);
  fields->addRow("Baud Rate:", cbBaudRate);
  fields->addRow("Timeout:", edTimeOut);
  fields->addRow("Retries:", edRetries);
  layout->addLayout(fields);
  auto* radios = new QHBoxLayout;
  // Modem type and data bits sit side by side, one column each; parity spreads over three columns
  // in a row of its own.
  rgrpModem = RadioGroup(Frame(), radios, "Modem Type: ", "rgrpModem", kModemTypes, 1);
  rgrpDataBits = RadioGroup(Frame(), radios, "Data Bits: ", "rgrpDataBits", kDataBits, 1);
  layout->addLayout(radios);
  auto* parity = new QHBoxLayout;
  rgrpParity = RadioGroup(Frame(), parity, "Parity:  ", "rgrpParity", kParities, 3);
  layout->addLayout(parity);

  // Every control reports to the same OnChange, which reads all of them, so any single edit
  // rewrites the whole state.
  connect(cbBaudRate, &QComboBox::currentIndexChanged, this, &DlgAdvCommSettings::OnChange);
  connect(edTimeOut, &QLineEdit::textChanged, this, &DlgAdvCommSettings::OnChange);
  connect(edRetries, &QLineEdit::textChanged, this, &DlgAdvCommSettings::OnChange);
  for (QButtonGroup* g : {rgrpModem, rgrpDataBits, rgrpParity}) {
    connect(g, &QButtonGroup::idClicked, this, &DlgAdvCommSettings::OnChange);
    // idToggled fires on every check change, including the setChecked calls in LoadFromState, so
    // the Tab stop follows the checked button. The direct call after it sets the stops for the
    // state before any button is checked.
    connect(g, &QButtonGroup::idToggled, this, [g] { TabToCheckedButton(g); });
    TabToCheckedButton(g);
  }
}

// The base calls this with its loading flag set, so the signals these setters raise reach OnChange
// and return early.
void DlgAdvCommSettings::LoadFromState() {
  cbBaudRate->setCurrentIndex(state_.cbBaudRate);
  edTimeOut->setText(QString::fromStdString(state_.edTimeOut));
  edRetries->setText(QString::fromStdString(state_.edRetries));
  const std::pair<QButtonGroup*, int> radios[] = {
      {rgrpModem, state_.rgrpModem}, {rgrpDataBits, state_.rgrpDataBits}, {rgrpParity, state_.rgrpParity}};
  // An id with no button, such as -1, is skipped and leaves that group as it was.
  for (auto [group, position] : radios)
    if (auto* b = group->button(position)) b->setChecked(true);
}

// OnChange first lets the state react through state_.OnChange. After that, the base's Changed
// hides any earlier error and reapplies the OK button's enabled flag and the default button. A
// group with no checked button stores -1 as its checkedId.
void DlgAdvCommSettings::OnChange() {
  if (Loading()) return;
  state_.cbBaudRate = cbBaudRate->currentIndex();
  state_.edTimeOut = edTimeOut->text().toStdString();
  state_.edRetries = edRetries->text().toStdString();
  state_.rgrpModem = rgrpModem->checkedId();
  state_.rgrpDataBits = rgrpDataBits->checkedId();
  state_.rgrpParity = rgrpParity->checkedId();
  state_.OnChange();
  Changed();
}

// Validates the state as OnChange last stored it; the base keeps the dialog open and shows this
// text unless it is empty.
QString DlgAdvCommSettings::CheckBeforeOk() {
  return QString::fromStdString(SerialSettingsErrorText(ValidateSerialSettings(state_)));
}

// Modal: exec returns after OK, Cancel or the close box, by which time the base's OnOk or reject
// has recorded state.modalResult.
void ShowAdvCommSettingsDialog(QWidget* parent, TAdvCommSettingsForm& state) {
  DlgAdvCommSettings dialog(state, parent);
  dialog.exec();
}

}  // namespace tq
