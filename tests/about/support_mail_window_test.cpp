// The technical-support window sends its mail through a fake mail client
// registered in a private XDG configuration; nothing reaches a real one.
#include <sys/utsname.h>

#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QUrl>
#include <fstream>
#include <sstream>

#include "about_fixture.h"
#include "focus_contrast.h"
#include "install_tree.h"
#include "tq/version_block.h"

namespace tq::test {
namespace fs = std::filesystem;
namespace {

// None writes no desktop entry, Records registers the script that saves the URL it gets, and Fails
// registers /bin/false.
enum class Client { None, Records, Fails };

// A desktop of our own: mimeapps.list, one desktop entry and its program,
// and the environment that makes xdg-mime and xdg-open look only there.
class FakeDesktop {
 public:
  FakeDesktop(const fs::path& root, Client client) : root_(root) {
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "data" / "applications");
    const fs::path program = root_ / "fake-mail";
    // printf '%s' writes the first argument byte for byte with no newline added, so tests can
    // compare the file's whole contents to an exact URL.
    Write(program, "#!/bin/sh\nprintf '%s' \"$1\" > '" + Received().string() + "'\n");
    // owner_all gives the owner read, write and execute permission, which the script needs to run
    // as a program.
    fs::permissions(program, fs::perms::owner_all);
    // %u is the desktop-entry field code that the launcher replaces with the URL it opens.
    const std::string exec = client == Client::Fails ? "/bin/false %u" : program.string() + " %u";
    // xdg-mime also counts any application that declares mailto: as the
    // default, so "no client" means no such entry at all.
    if (client != Client::None) {
      // The entry also handles https, so the company link reaches the same recording script as the
      // mail.
      Write(root_ / "data" / "applications" / "tq-fake-mail.desktop",
            "[Desktop Entry]\nType=Application\nName=Fake Mail\nExec=" + exec +
                "\nMimeType=x-scheme-handler/mailto;x-scheme-handler/https;\n");
      Write(root_ / "config" / "mimeapps.list",
            "[Default Applications]\nx-scheme-handler/mailto=tq-fake-mail.desktop\n"
            "x-scheme-handler/https=tq-fake-mail.desktop\n");
    }
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "X-Generic", 1);
    ::setenv("DISPLAY", ":tq-none", 1);   // xdg-open asks for handlers only with a display
    ::setenv("BROWSER", "/bin/false", 1);  // and never falls back to a real browser
  }

  // The file exists only once the fake client has run; tests remove it to tell a fresh run from an
  // earlier one.
  fs::path Received() const { return root_ / "received-url"; }

 private:
  static void Write(const fs::path& p, const std::string& text) {
    // Truncating on open means each write replaces the file's contents.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  }
  fs::path root_;
};

struct MailtoParts {
  std::string to, subject, body;
};

// Cuts the address off at '?', splits the query at '&' and percent-decodes each value after its
// first '='. Only subject and body are kept, and a field that appears twice keeps its last value.
MailtoParts ParseMailto(const std::string& url) {
  MailtoParts parts;
  const std::string prefix = "mailto:";
  // EXPECT and not ASSERT, so a bad prefix is reported and the parsing still runs.
  EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
  const auto query = url.find('?');
  parts.to = QUrl::fromPercentEncoding(QByteArray::fromStdString(url.substr(prefix.size(), query - prefix.size()))).toStdString();
  std::istringstream fields(url.substr(query + 1));
  std::string field;
  while (std::getline(fields, field, '&')) {
    const auto eq = field.find('=');
    const std::string value =
        QUrl::fromPercentEncoding(QByteArray::fromStdString(field.substr(eq + 1))).toStdString();
    if (field.substr(0, eq) == "subject") parts.subject = value;
    if (field.substr(0, eq) == "body") parts.body = value;
  }
  return parts;
}

// The piece after the last CRLF is always pushed, so "a\r\n" gives {"a", ""} and a text with no
// CRLF gives one line.
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find("\r\n", start);
    lines.push_back(text.substr(start, at - start));
    if (at == std::string::npos) break;
    start = at + 2;
  }
  return lines;
}

std::string CpuModelName() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) {
      // Takes the text after the first ':' and drops its leading blanks and tabs, to match what
      // the support body is expected to print.
      auto value = line.substr(line.find(':') + 1);
      return value.substr(value.find_first_not_of(" \t"));
    }
  // Returns empty when no "model name" line exists, the same as ParseProcessorName.
  return {};
}

struct SupportRun {
  bool result = false;
  std::string productText;
  std::string email, phone, link;
  std::string errorText;  // the error box, if one showed
  bool finished = false;
  // tabStops holds the object name of each widget reached, plus "again" for each further Tab taken
  // on the way back to the label.
  std::vector<std::string> tabStops;  // reached by Tab from Back, once round
  // Starts at 1, the ratio of identical colours, and only goes up, so a grab of a different size
  // leaves it at 1.
  double focusContrast = 1;  // the label's look with the focus against without
};

// The tree's Kolbrand as a file of its own. The tree links the built one,
// and the loader takes a file it has loaded already, under whatever path,
// as that load, which reads the installation beside the first path.
std::filesystem::path OwnCopy(const std::filesystem::path& linked) {
  // A copy renamed over the original gives the path a new file with the same name beside the
  // installation, so the loader treats it as a new library.
  const std::filesystem::path next = linked.string() + ".own";
  std::filesystem::copy_file(linked, next, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::rename(next, linked);
  return linked;
}

// How the label is taken: a click, or Tab to it and a key.
enum class Take { Click, Return, Enter };

class SupportMailTest : public ::testing::Test {
 protected:
  // These installation values are what the support window shows, unless an AboutCall override
  // replaces the link.
  void SetUp() override {
    tree.SetInstallation("Support", "Email", "help.desk+field@example.test");
    tree.SetInstallation("Support", "Phone", "+1 555 0100");
    tree.SetInstallation("Support", "WebLink", "https://support.example.test/torquelle");
  }

  // Opens the support window from the About window and clicks a label (the
  // address unless told otherwise); `handled` says when the click is done.
  SupportRun Run(const AboutCall& call, const char* clicked = "lblTechSupportEmail",
                 std::function<bool()> handled = [] { return true; }, Take take = Take::Click) {
    SupportRun run;
    UiScript script;
    // A lambda, so each step reads the library's global afresh; it turns null once the support
    // window closes.
    auto support = [this] { return kolbrand.TechSupportForm(); };
    // The steps run in this order: the About window opens the support window; the labels are read
    // and one is taken; an error box, if any, is dismissed and the script waits for the support
    // window to be usable again; Back closes it; and closing the About window lets the call
    // return.
    script
        .Then("about window up", [&] { return kolbrand.MainForm() && kolbrand.MainForm()->isVisible(); },
              [&] { Child<QPushButton>(kolbrand.MainForm(), "btnTechnicalSupport")->click(); })
        // Keys go to the focus, which only an active window has.
        .Then("support window up",
              [&] { return support() && support()->isVisible() && (take == Take::Click || support()->isActiveWindow()); },
              [&] {
                run.email = Child<QLabel>(support(), "lblTechSupportEmail")->text().toStdString();
                run.phone = Child<QLabel>(support(), "lbTelTollFree")->text().toStdString();
                run.link = Child<QLabel>(support(), "lblLinkCompany")->text().toStdString();
                auto* address = Child<QLabel>(support(), clicked);
                if (take != Take::Click) {
                  QWidget* back = Child<QPushButton>(support(), "btnBack");
                  back->setFocus(Qt::TabFocusReason);
                  // Tabs once round from Back, recording each focus until it comes back to Back.
                  // The cap of 8 ends the loop if focus never comes back.
                  do {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                    run.tabStops.push_back(QApplication::focusWidget()->objectName().toStdString());
                  } while (QApplication::focusWidget() != back && run.tabStops.size() < 8);
                  // This grab is taken while Back has focus, so it shows the label without its
                  // focus look.
                  const QImage without = support()->grab(address->geometry()).toImage();  // on its page
                  // Tabs on until the label itself has focus; the total cap of 16 stops this if
                  // the label is never a tab stop.
                  while (QApplication::focusWidget() != address && run.tabStops.size() < 16) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                    run.tabStops.push_back("again");
                  }
                  const QImage with = support()->grab(address->geometry()).toImage();
                  // The two grabs are compared pixel by pixel, keeping the largest contrast as the
                  // measure of how visible the focus is.
                  if (with.size() == without.size())
                    for (int y = 0; y < with.height(); ++y)
                      for (int x = 0; x < with.width(); ++x)
                        run.focusContrast =
                            std::max(run.focusContrast, Contrast(with.pixelColor(x, y), without.pixelColor(x, y)));
                  // The key goes straight to the focused label, standing in for a click by
                  // keyboard.
                  QTest::keyClick(address, take == Take::Return ? Qt::Key_Return : Qt::Key_Enter);
                  return;
                }
                // The press and release are sent directly at local point (2,2), with no mouse
                // move. The release carries NoButton because no button is held after it.
                QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), address->mapToGlobal(QPointF(2, 2)),
                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), address->mapToGlobal(QPointF(2, 2)),
                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(address, &press);
                QApplication::sendEvent(address, &release);
              })
        .Then("mail handed over or refused",
              [&] {
                // The condition is polled: a visible message box as the active modal widget is the
                // error. Its text is kept and it is accepted so the script can go on.
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (box != nullptr && box->isVisible()) {
                  run.errorText = box->text().toStdString();
                  box->accept();
                }
                // Done once the support window is enabled and modal again; handled() adds the
                // test's own wait, such as for the fake client's file to appear.
                return support()->isEnabled() && QApplication::activeModalWidget() == support() &&
                       handled();
              },
              [&] { Child<QPushButton>(support(), "btnBack")->click(); })
        .Then("support window gone", [&] { return support() == nullptr; },
              [&] { kolbrand.MainForm()->close(); });
    script.Start();
    // The script steps run while this call is in progress; the call returns only after the last
    // step closes the About window.
    run.result = call.Call(kolbrand);
    run.finished = script.Finished();
    EXPECT_TRUE(run.finished) << "stuck at: " << script.Pending();
    // Both globals must be cleared by the time the call returns.
    EXPECT_EQ(kolbrand.TechSupportForm(), nullptr);
    EXPECT_EQ(kolbrand.MainForm(), nullptr);
    return run;
  }

  // Members are built in declaration order: the application first, then the tree, then the
  // library, whose path comes from the tree.
  HostApplication app;
  InstallTree tree{"support-mail"};
  KolbrandLibrary kolbrand{OwnCopy(tree.Folder() / "Kolbrand.so")};
};

TEST_F(SupportMailTest, MailReachesTheDefaultClientWithSubjectAndElevenLines) {
  // The desktop is built before Run, so the XDG variables are already set when the window looks
  // for a mail client.
  FakeDesktop desktop(tree.Folder() / "desktop", Client::Records);
  AboutCall call;
  // Points the version file at the tree's Torquelle, whose ProductVersion is read below the same
  // way to build the expected subject.
  call.versionFilePath = (tree.Folder() / "Torquelle").u16string();
  const SupportRun run = Run(call);
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.errorText, "");
  EXPECT_EQ(run.email, "help.desk+field@example.test");
  EXPECT_EQ(run.phone, "+1 555 0100 (toll-free)");
  EXPECT_EQ(run.link, "https://support.example.test/torquelle");

  const std::string url = ReadFileBytes(desktop.Received());
  ASSERT_FALSE(url.empty()) << "the fake mail client never ran";
  // A raw blank, CR or LF in the URL would mean the body reached the client unencoded.
  EXPECT_EQ(url.find_first_of(" \r\n"), std::string::npos) << "not percent-encoded: " << url;
  const MailtoParts mail = ParseMailto(url);
  const std::string version = *ReadVersionValue(tree.Folder() / "Torquelle", "ProductVersion");
  EXPECT_EQ(mail.to, "help.desk+field@example.test");
  // An empty product type leaves exactly one blank before the version.
  EXPECT_EQ(mail.subject, "Support Question about Torquelle " + version);

  const auto lines = SplitCrLf(mail.body);
  ASSERT_EQ(lines.size(), 11u) << mail.body;
  // Every LF in the body must be preceded by a CR.
  for (std::size_t at = mail.body.find('\n'); at != std::string::npos; at = mail.body.find('\n', at + 1))
    EXPECT_TRUE(at > 0 && mail.body[at - 1] == '\r') << "a bare line feed at " << at;
  struct utsname un {};
  ASSERT_EQ(::uname(&un), 0);
  EXPECT_EQ(lines[0], std::string(70, '-'));
  EXPECT_EQ(lines[1], "Product Version: Torquelle " + version);
  EXPECT_EQ(lines[2].rfind("Operating System: ", 0), 0u);
  // The build part comes from uname's release field.
  EXPECT_NE(lines[2].find(std::string(" (Build: ") + un.release), std::string::npos) << lines[2];
  EXPECT_EQ(lines[2].back(), ')');
  EXPECT_EQ(lines[3], "Processor: " + CpuModelName());
  EXPECT_EQ(lines[4].rfind("Installed Memory (RAM): ", 0), 0u);
  EXPECT_NE(lines[4].find(" GB (In Use: "), std::string::npos);
  EXPECT_EQ(lines[4].substr(lines[4].size() - 2), "%)");
  // Any machine name containing "64" counts as 64-bit; for example, x86_64 expects the 64-bit
  // line.
  const bool is64 = std::string(un.machine).find("64") != std::string::npos;
  EXPECT_EQ(lines[5], is64 ? "System Type: 64-bit Operating System"
                           : "System Type: 32-bit Operating System");
  EXPECT_EQ(lines[6], std::string(70, '-'));
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "Support Question :");
  EXPECT_EQ(lines[9], "");
  EXPECT_EQ(lines[10], "");
}

TEST_F(SupportMailTest, NoClientShowsTheErrorBoxAndStartsNothing) {
  FakeDesktop desktop(tree.Folder() / "desktop", Client::None);
  const SupportRun run = Run(AboutCall{});
  // The call still returns true: the mail failure is reported in the box, not through the result.
  ASSERT_TRUE(run.result);
  EXPECT_EQ(run.errorText,
            "Unable to send message. Default email client is not installed.\n"
            "Please install an email application and then try again.");
  // With no desktop entry, the fake program never runs, so its output file is never created.
  EXPECT_FALSE(fs::exists(desktop.Received()));
}

TEST_F(SupportMailTest, FailingClientShowsTheMailError) {
  FakeDesktop desktop(tree.Folder() / "desktop", Client::Fails);
  const SupportRun run = Run(AboutCall{});
  ASSERT_TRUE(run.result);
  // The client exits with a failure, and the window shows this exact text.
  EXPECT_EQ(run.errorText, "Mail: Action Failed. ErrorCode = 4");
}

TEST_F(SupportMailTest, TheAddressesAreTabStopsAndReturnOrEnterOpensThemAsAClickDoes) {
  // From Back, Tab goes to the address, then the link, then back to Back; the phone label is not a
  // tab stop.
  const std::vector<std::string> round = {"lblTechSupportEmail", "lblLinkCompany", "btnBack"};
  for (const Take take : {Take::Return, Take::Enter}) {
    SCOPED_TRACE(take == Take::Return ? "Return" : "Enter");
    FakeDesktop desktop(tree.Folder() / "desktop", Client::Records);
    // The file left by the previous loop pass is removed, so handled() waits for a new write.
    fs::remove(desktop.Received());
    const SupportRun mail = Run(
        AboutCall{}, "lblTechSupportEmail", [&] { return !ReadFileBytes(desktop.Received()).empty(); }, take);
    ASSERT_TRUE(mail.finished);
    EXPECT_EQ(std::vector<std::string>(mail.tabStops.begin(), mail.tabStops.begin() + 3), round);
    EXPECT_EQ(ParseMailto(ReadFileBytes(desktop.Received())).to, "help.desk+field@example.test");
    // Taking focus must change the label's pixels by a contrast ratio of at least 3.
    EXPECT_GE(mail.focusContrast, 3.0);
    fs::remove(desktop.Received());
    const SupportRun link =
        Run(AboutCall{}, "lblLinkCompany", [&] { return !ReadFileBytes(desktop.Received()).empty(); }, take);
    ASSERT_TRUE(link.finished);
    EXPECT_EQ(ReadFileBytes(desktop.Received()), "https://support.example.test/torquelle");
    EXPECT_GE(link.focusContrast, 3.0);
  }
}

struct LinkCase {
  const char* name;
  // Passed as the company link; an empty value leaves the installation's WebLink in place.
  std::u16string override;
  std::string expected;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class CompanyLinkTest : public SupportMailTest, public ::testing::WithParamInterface<LinkCase> {};

// What the link shows and where a click on it leads.
TEST_P(CompanyLinkTest, ShowsAndOpensItsTarget) {
  FakeDesktop desktop(tree.Folder() / "desktop", Client::Records);
  AboutCall call;
  call.companyLink = GetParam().override;
  const SupportRun run =
      Run(call, "lblLinkCompany", [&] { return !ReadFileBytes(desktop.Received()).empty(); });
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.link, GetParam().expected);
  EXPECT_EQ(ReadFileBytes(desktop.Received()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompanyLinkTest,
    ::testing::Values(LinkCase{"FromInstallation", u"", "https://support.example.test/torquelle"},
                      LinkCase{"OverrideReplacesIt", u"  https://override.example.test/ ",
                               "https://override.example.test/"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tq::test
