// The FTP client against the loopback instrument, in each data-channel mode.
#include "tq/ftp_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ftp_instrument_launcher.h"
#include "ftp_test_folder.h"

namespace tq::test {
namespace {
namespace fs = std::filesystem;
using sim::FtpInstrument;
using sim::FtpInstrumentOptions;

// The instrument's address and the test user, waits shortened.
void PointAt(FtpClient& c, int port, const std::string& password = "pw") {
  // The instrument listens on loopback. The 800 ms idle timeout makes a stalled step fail quickly
  // instead of holding the test.
  c.SetHost("127.0.0.1");
  c.SetPort(port);
  c.SetUsername("admin");
  c.SetPassword(password);
  c.SetIdleTimeoutMs(800);
}

// The three data-channel modes the suite runs in; EPSV is set only together with passive.
struct Mode {
  const char* name;
  bool passive;
  bool epsv;
};

class RecordingEvents : public FtpTransferEvents {
 public:
  bool QueryAbort() override { return abortNow; }
  bool ReportPercentDone(int percent) override {
    lastPercent = percent;
    ++percentCalls;
    // Returning true asks the client to stop the transfer once the percent reaches abortAtPercent;
    // the default of -1 never stops it.
    return abortAtPercent >= 0 && percent >= abortAtPercent;
  }
  void ReportProgressInfo(const std::string& name, const std::string& value) override {
    // allSent becomes true only on this exact name and value, the report that the whole source
    // went out on the data socket.
    if (name == "SendOnSocketFromSource" && value == "Finished, success=1") allSent = true;
  }
  void ReportTransferRate(int64_t bytes, uint32_t) override { lastBytes = bytes; }
  void DownloadFinished() override { ++downloads; }
  void UploadFinished() override { ++uploads; }

  bool abortNow = false;
  int abortAtPercent = -1;
  int lastPercent = -1;
  int percentCalls = 0;
  bool allSent = false;
  int64_t lastBytes = 0;
  int downloads = 0;
  int uploads = 0;
};

class FtpClientTest : public ::testing::TestWithParam<Mode> {
 protected:
  // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
  // returns void.
  std::unique_ptr<FtpInstrument> Start(FtpInstrumentOptions o = {}) {
    auto inst = std::make_unique<FtpInstrument>(folder_ / "instrument", o);
    EXPECT_TRUE(inst->Running());
    return inst;
  }
  void Configure(FtpClient& c, int port, const std::string& password = "pw") {
    PointAt(c, port, password);
    c.SetPassive(GetParam().passive);
    c.SetUseEpsv(GetParam().epsv);
    c.SetKeepSessionLog(true);
  }
  std::string Bytes(size_t n) {
    std::string s(n, '\0');
    // The pattern (i*7+3) & 0xFF starts 0x03, 0x0A, 0x11. Since 7 is odd, every 256 bytes hold
    // each byte value once, so a dropped or moved byte changes the comparison.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
  }
  TestFolder folder_;
};

// One session through the instrument's markers: an upload leaves BootImage_Valid in the listing, a
// delete leaves BootImage_Erasing_00, and ExecuteBootLoad.CFG written in config makes
// UpdateFlags_00000020 appear in bin.
TEST_P(FtpClientTest, FoldersListingsDownloadUploadAndErase) {
  auto inst = Start();
  FtpClient c;
  Configure(c, inst->Port());
  RecordingEvents ev;
  c.SetProgress(&ev);
  ASSERT_TRUE(c.Connect()) << c.LastErrorText();
  EXPECT_TRUE(c.IsConnected());
  ASSERT_TRUE(c.ChangeRemoteDir("bin")) << c.LastErrorText();
  EXPECT_EQ(c.CurrentRemoteDir(), "bin");

  auto listing = c.GetTextDirListing();
  ASSERT_TRUE(listing);
  EXPECT_NE(listing->find("SysInfo.txt"), std::string::npos);

  ASSERT_TRUE(c.GetFile("SysInfo.txt", folder_ / "SysInfo.txt")) << c.LastErrorText();
  EXPECT_EQ(ReadAll(folder_ / "SysInfo.txt"), ReadAll(inst->Bin() / "SysInfo.txt"));
  EXPECT_EQ(ev.downloads, 1);

  const std::string image = Bytes(300000);
  ASSERT_TRUE(c.PutFile(folder_.Write("img.bin", image), "BootImage.bin")) << c.LastErrorText();
  EXPECT_TRUE(ev.allSent);
  EXPECT_EQ(ev.lastPercent, 100);
  EXPECT_EQ(ev.lastBytes, 300000);
  EXPECT_EQ(ev.uploads, 1);
  EXPECT_EQ(ReadAll(inst->Bin() / "BootImage.bin"), image);
  listing = c.GetTextDirListing();
  ASSERT_TRUE(listing);
  EXPECT_NE(listing->find("BootImage_Valid"), std::string::npos);

  ASSERT_TRUE(c.DeleteRemoteFile("BootImage.bin")) << c.LastErrorText();
  listing = c.GetTextDirListing();
  ASSERT_TRUE(listing);
  EXPECT_NE(listing->find("BootImage_Erasing_00"), std::string::npos);

  // The parent folder is asked for as "../" because the instrument refuses a bare "..", as
  // FtpInstrumentForms shows.
  ASSERT_TRUE(c.ChangeRemoteDir("../"));
  EXPECT_EQ(c.CurrentRemoteDir(), "");
  listing = c.GetTextDirListing();
  ASSERT_TRUE(listing);
  EXPECT_NE(listing->find("config"), std::string::npos);
  ASSERT_TRUE(c.ChangeRemoteDir("config"));
  ASSERT_TRUE(c.PutFileFromTextData("ExecuteBootLoad.CFG", " ", "ansi"));
  EXPECT_TRUE(fs::exists(inst->Bin() / "UpdateFlags_00000020"));
  // A refused CWD leaves the current folder unchanged and keeps the 550 reply code.
  EXPECT_FALSE(c.ChangeRemoteDir("nothere"));
  EXPECT_EQ(c.CurrentRemoteDir(), "config");
  EXPECT_EQ(c.LastReplyCode(), 550);

  // Neither the session log nor the instrument's trace holds the password.
  EXPECT_EQ(c.SessionLog().find("pw\n"), std::string::npos);
  EXPECT_NE(c.SessionLog().find("PASS ****"), std::string::npos);
  EXPECT_EQ(inst->Trace().find("PASS pw"), std::string::npos);
  c.Disconnect();
  EXPECT_FALSE(c.IsConnected());
  // One folder step at a time, listings with a pattern, bare names.
  EXPECT_EQ(FtpInstrument::ForeignCommandForms(inst->Trace()), std::vector<std::string>{}) << inst->Trace();
}

// Every operation asks the watch before it sends anything: once it says
// stop, nothing more reaches the instrument.
TEST_P(FtpClientTest, TheWatchStopsEveryOperationBeforeItSends) {
  auto inst = Start();
  FtpClient c;
  Configure(c, inst->Port());
  int asked = 0;
  bool stop = false;
  c.SetOperationWatch([&] {
    ++asked;
    return stop;
  });
  ASSERT_TRUE(c.Connect());
  ASSERT_TRUE(c.ChangeRemoteDir("bin"));
  // Connect and the folder change each asked the watch at least once before sending.
  EXPECT_GE(asked, 2);
  stop = true;
  // The trace taken here must still start the later trace, and none of DELE, STOR or LIST may
  // follow it.
  const std::string before = inst->Trace();
  EXPECT_FALSE(c.DeleteRemoteFile("SysInfo.txt"));
  EXPECT_EQ(c.LastFailure(), FtpFailure::Aborted);
  EXPECT_FALSE(c.PutFileFromTextData("ExecuteBootLoad.M4", " ", "ansi"));
  EXPECT_FALSE(c.PutFile(folder_.Write("f.bin", "abc"), "BootImage.bin"));
  EXPECT_FALSE(c.GetFile("SysInfo.txt", folder_ / "SysInfo.txt"));
  EXPECT_FALSE(c.GetTextDirListing());
  EXPECT_FALSE(c.ChangeRemoteDir("../"));
  EXPECT_EQ(c.LastFailure(), FtpFailure::Aborted);
  // The aborted CWD leaves the client in bin.
  EXPECT_EQ(c.CurrentRemoteDir(), "bin");
  c.Disconnect();
  const std::string after = inst->Trace();
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_EQ(after.substr(before.size()).find("CMD DELE"), std::string::npos) << after;
  EXPECT_EQ(after.substr(before.size()).find("CMD STOR"), std::string::npos) << after;
  EXPECT_EQ(after.substr(before.size()).find("CMD LIST"), std::string::npos) << after;
}

// libcurl's trace is on only for the session log; the server's replies are
// kept either way.
TEST_P(FtpClientTest, RepliesAreKeptWithOrWithoutTheSessionLog) {
  auto inst = Start();
  // One instrument serves both clients in turn.
  for (bool keepLog : {false, true}) {
    SCOPED_TRACE(keepLog);
    FtpClient c;
    Configure(c, inst->Port());
    c.SetKeepSessionLog(keepLog);
    ASSERT_TRUE(c.Connect()) << c.LastErrorText();
    EXPECT_FALSE(c.ChangeRemoteDir("nothere"));
    EXPECT_EQ(c.LastReplyCode(), 550);
    // rfind with position 0 only matches at the start, so the reply must begin with 550.
    EXPECT_EQ(c.LastReply().rfind("550", 0), 0u) << c.LastReply();
    EXPECT_EQ(c.SessionLog().empty(), !keepLog) << c.SessionLog();
    EXPECT_EQ(c.SessionLog().find("PASS pw"), std::string::npos);
  }
}

// The instrument stores the literal name, so %41 reaches it unchanged. Each bad name (a CRLF with
// a second command, an embedded NUL, a parent step, a slash, an empty name) must fail as
// BadArgument, and SysInfo.txt must survive every DELE attempt.
TEST_P(FtpClientTest, NamesArePercentEncodedAndNeverBecomeCommands) {
  auto inst = Start();
  FtpClient c;
  Configure(c, inst->Port());
  ASSERT_TRUE(c.Connect());
  ASSERT_TRUE(c.ChangeRemoteDir("bin"));
  ASSERT_TRUE(c.PutFileFromTextData("odd name #1 %41.bin", "x", "ansi")) << c.LastErrorText();
  EXPECT_TRUE(fs::exists(inst->Bin() / "odd name #1 %41.bin"));
  for (const std::string& bad : std::vector<std::string>{"a\r\nDELE SysInfo.txt", std::string("a\0b", 3), "../x", "a/b", ""}) {
    EXPECT_FALSE(c.PutFileFromTextData(bad, "x", "ansi"));
    EXPECT_EQ(c.LastFailure(), FtpFailure::BadArgument);
    EXPECT_FALSE(c.DeleteRemoteFile(bad));
  }
  EXPECT_TRUE(fs::exists(inst->Bin() / "SysInfo.txt"));
}

TEST_P(FtpClientTest, ConnectionSettingsAreCheckedBeforeAnythingIsSent) {
  auto inst = Start();
  struct Case {
    std::string host, user, password;
  } cases[] = {{"127.0.0.1/x", "admin", "pw"}, {"localhost", "admin", "pw"},
               {"127.1", "admin", "pw"},       {"127.0.0.1", "admin\r\nDELE x", "pw"},
               {"127.0.0.1", "admin", "p\nw"}};
  for (const auto& k : cases) {
    FtpClient c;
    Configure(c, inst->Port(), k.password);
    c.SetHost(k.host);
    c.SetUsername(k.user);
    EXPECT_FALSE(c.Connect()) << k.host;
    EXPECT_EQ(c.LastFailure(), FtpFailure::BadArgument) << k.host;
  }
  EXPECT_EQ(inst->Trace().find("CMD USER"), std::string::npos);
}

// The first instrument refuses the login with 530. The second accepts the login but denies STOR
// and DELE with 550.
TEST_P(FtpClientTest, RefusedLoginAndAccessDenied) {
  {
    auto inst = Start({.faults = {"refuse_login"}});
    FtpClient c;
    Configure(c, inst->Port());
    EXPECT_FALSE(c.Connect());
    EXPECT_EQ(c.LastFailure(), FtpFailure::ConnectFailed);
    EXPECT_EQ(c.LastReplyCode(), 530);
    EXPECT_FALSE(c.IsConnected());
  }
  auto inst = std::make_unique<FtpInstrument>(folder_ / "denied",
                                              FtpInstrumentOptions{.faults = {"deny_store", "deny_delete"}});
  FtpClient c;
  Configure(c, inst->Port());
  ASSERT_TRUE(c.Connect());
  ASSERT_TRUE(c.ChangeRemoteDir("bin"));
  EXPECT_FALSE(c.PutFile(folder_.Write("f.bin", "abc"), "f.bin"));
  EXPECT_EQ(c.LastFailure(), FtpFailure::Refused);
  EXPECT_EQ(c.LastReply(), "550 Access is denied");
  // The server's reply, not a text libcurl kept from an earlier step.
  EXPECT_EQ(c.FailureDetail(), "550 Access is denied");
  EXPECT_FALSE(c.DeleteRemoteFile("SysInfo.txt"));
  EXPECT_EQ(c.LastReply(), "550 Access is denied");
}

// Eight MiB is sent in each case. allSent tells whether the data reached the server before the
// failure: only drop_data cuts the transfer, so only it fails as Transfer.
TEST_P(FtpClientTest, FinalReplyOfAnUpload) {
  struct Case {
    const char* fault;
    FtpFailure failure;
    bool allSent;
  } cases[] = {{"no_final_reply", FtpFailure::MissingReply, true},
               {"close_after_data", FtpFailure::MissingReply, true},
               {"negative_final_reply", FtpFailure::Refused, true},
               {"drop_data", FtpFailure::Transfer, false}};
  for (const auto& k : cases) {
    auto inst = std::make_unique<FtpInstrument>(folder_ / k.fault,
                                                FtpInstrumentOptions{.faults = {k.fault}});
    FtpClient c;
    Configure(c, inst->Port());
    RecordingEvents ev;
    c.SetProgress(&ev);
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(c.ChangeRemoteDir("bin"));
    EXPECT_FALSE(c.PutFile(folder_.Write("big.bin", Bytes(8 << 20)), "BootImage.bin")) << k.fault;
    EXPECT_EQ(c.LastFailure(), k.failure) << k.fault << ": " << c.LastErrorText();
    EXPECT_EQ(ev.allSent, k.allSent) << k.fault;
  }
}

// big.bin is 4 MiB. A missing file, a size limit of 1000 bytes and an abort at 10 percent must
// each leave no target and no .part file behind.
TEST_P(FtpClientTest, FailedOrAbortedDownloadLeavesNoFile) {
  auto inst = Start();
  std::ofstream(inst->Bin() / "big.bin", std::ios::binary) << Bytes(4 << 20);
  FtpClient c;
  Configure(c, inst->Port());
  RecordingEvents ev;
  c.SetProgress(&ev);
  ASSERT_TRUE(c.Connect());
  ASSERT_TRUE(c.ChangeRemoteDir("bin"));
  const fs::path target = folder_ / "out.bin";
  EXPECT_FALSE(c.GetFile("missing.bin", target));
  EXPECT_EQ(c.LastReplyCode(), 550);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(c.GetFile("big.bin", target, 1000));
  EXPECT_EQ(c.LastFailure(), FtpFailure::TooLarge);
  EXPECT_FALSE(fs::exists(target));
  ev.abortAtPercent = 10;
  // The size refusal may end the session, so the client reconnects and returns to bin before the
  // abort case.
  if (!c.IsConnected()) {
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(c.ChangeRemoteDir("bin"));
  }
  EXPECT_FALSE(c.GetFile("big.bin", target));
  EXPECT_EQ(c.LastFailure(), FtpFailure::Aborted);
  EXPECT_FALSE(fs::exists(target));
  for (const auto& e : fs::directory_iterator(folder_.Path()))
    EXPECT_NE(e.path().extension(), ".part") << e.path();
}

// A refused command, and a data connection that failed, leave a session on
// which the next step works in the folder the client stood in.
TEST_P(FtpClientTest, RefusedCommandsLeaveAUsableSession) {
  // drop_list makes every listing fail on its data connection, while the session stays usable for
  // the download that follows.
  auto inst = Start({.faults = {"drop_list"}});
  FtpClient c;
  Configure(c, inst->Port());
  ASSERT_TRUE(c.Connect());
  EXPECT_FALSE(c.ChangeRemoteDir("nowhere"));
  EXPECT_EQ(c.LastFailure(), FtpFailure::Refused);
  EXPECT_EQ(c.LastReplyCode(), 550);
  EXPECT_TRUE(c.IsConnected());
  ASSERT_TRUE(c.ChangeRemoteDir("bin"));
  EXPECT_FALSE(c.DeleteRemoteFile("missing.bin"));
  EXPECT_EQ(c.LastReplyCode(), 550);
  EXPECT_FALSE(c.GetTextDirListing());
  const fs::path target = folder_ / "SysInfo.txt";
  EXPECT_TRUE(c.GetFile("SysInfo.txt", target)) << c.LastErrorText();
  EXPECT_EQ(c.CurrentRemoteDir(), "bin");
  ASSERT_TRUE(c.ChangeRemoteDir("../"));
  EXPECT_EQ(c.CurrentRemoteDir(), "");
  EXPECT_EQ(FtpInstrument::ForeignCommandForms(inst->Trace()), std::vector<std::string>{}) << inst->Trace();
}

// A failed transfer is told by the server's final reply, not by the
// preliminary reply that opened the data connection.
TEST_P(FtpClientTest, FailedTransferIsNotToldByAPreliminaryReply) {
  auto inst = Start({.faults = {"drop_data"}});
  FtpClient c;
  Configure(c, inst->Port());
  ASSERT_TRUE(c.Connect());
  ASSERT_TRUE(c.ChangeRemoteDir("bin"));
  EXPECT_FALSE(c.PutFile(folder_.Write("big.bin", Bytes(8 << 20)), "BootImage.bin"));
  // 426 is the final reply of the broken transfer, and FailureDetail must report that reply rather
  // than an earlier preliminary one.
  EXPECT_EQ(c.LastReplyCode(), 426) << c.LastReply();
  EXPECT_EQ(c.FailureDetail(), c.LastReply());
}

TEST_P(FtpClientTest, ListingIsBounded) {
  auto inst = Start();
  FtpClient c;
  Configure(c, inst->Port());
  ASSERT_TRUE(c.Connect());
  ASSERT_TRUE(c.ChangeRemoteDir("bin"));
  // Ten bytes is less than the bin listing, so the listing is refused rather than cut short.
  EXPECT_FALSE(c.GetTextDirListing(10));
  EXPECT_EQ(c.LastFailure(), FtpFailure::TooLarge);
}

// Each mode's name becomes the test-name suffix, for example
// Modes/FtpClientTest.ListingIsBounded/Passive.
INSTANTIATE_TEST_SUITE_P(Modes, FtpClientTest,
                         ::testing::Values(Mode{"Active", false, false}, Mode{"Passive", true, false},
                                           Mode{"PassiveEpsv", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The instrument advertises a wrong address in its PASV reply. With SetPassiveUseHostAddr the
// client opens the data connection to the control host instead, so the listing still succeeds.
TEST(FtpClientPassive, WrongAdvertisedAddressIsIgnoredForTheHostAddress) {
  TestFolder folder;
  FtpInstrument inst(folder / "instrument", {.faults = {"pasv_wrong_address"}});
  ASSERT_TRUE(inst.Running());
  FtpClient c;
  PointAt(c, inst.Port());
  c.SetPassive(true);
  c.SetPassiveUseHostAddr(true);
  ASSERT_TRUE(c.Connect());
  ASSERT_TRUE(c.ChangeRemoteDir("bin"));
  EXPECT_TRUE(c.GetTextDirListing()) << c.LastErrorText();
  EXPECT_NE(inst.Trace().find("CMD PASV"), std::string::npos);
}

}  // namespace
}  // namespace tq::test

namespace tq::test {
namespace {

// The instrument's remaining faults as the session will meet them.
TEST(FtpInstrumentFaults, NoValidMarkerAndNoReturnAfterReset) {
  // The reset takes 0.2 s, and the 400 ms sleep below outlasts it. no_valid withholds the
  // BootImage_Valid marker, and no_return keeps the instrument from coming back after
  // SoftReset.exe, so the second client cannot connect.
  TestFolder folder;
  FtpInstrument inst(folder / "instrument",
                     {.resetSeconds = 0.2, .oldCfgBit = false, .faults = {"no_valid", "no_return"}});
  ASSERT_TRUE(inst.Running());
  FtpClient c;
  PointAt(c, inst.Port());
  ASSERT_TRUE(c.Connect());
  ASSERT_TRUE(c.ChangeRemoteDir("bin"));
  ASSERT_TRUE(c.PutFileFromTextData("BootImage.bin", std::string(16, '\1'), "ansi"));
  auto listing = c.GetTextDirListing();
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->find("BootImage_Valid"), std::string::npos);
  ASSERT_TRUE(c.PutFileFromTextData("SoftReset.exe", " ", "ansi"));
  c.Disconnect();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  FtpClient again;
  PointAt(again, inst.Port());
  EXPECT_FALSE(again.Connect());
  EXPECT_EQ(again.LastFailure(), FtpFailure::ConnectFailed);
  EXPECT_NE(inst.Trace().find("DOWN refused a connection"), std::string::npos);
}

}  // namespace
}  // namespace tq::test

namespace tq::test {
namespace {

// A control connection typed by hand, as another client would.
class RawControl {
 public:
  // If the connect fails, fd_ becomes -1 and ReadReply returns -1, so Greeting reports the
  // failure.
  explicit RawControl(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    greeting_ = ReadReply();
  }
  ~RawControl() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Greeting() const { return greeting_; }
  // The reply code of one command.
  int Send(const std::string& command) {
    const std::string line = command + "\r\n";
    // -1 stands for no connection or a short write, neither of which is an FTP code.
    if (fd_ < 0 || ::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return -1;
    return ReadReply();
  }

 private:
  // Lines with a dash at index 3 belong to a multi-line reply and are skipped. The first line with
  // a space there ends the reply: after "220-Welcome", "220 Ready" returns 220. End of stream or a
  // read error gives -1.
  int ReadReply() {
    for (;;) {
      const size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        if (line.size() >= 4 && line[3] == ' ') return std::atoi(line.substr(0, 3).c_str());
        continue;
      }
      char chunk[256];
      const ssize_t n = fd_ < 0 ? -1 : ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return -1;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  int fd_ = -1;
  int greeting_ = -1;
  std::string buffer_;
};

// The simulator is as strict as the instrument's small server: paths,
// folder steps of more than one name and listings without a pattern are
// refused, so a client that sends them fails the tests.
TEST(FtpInstrumentForms, PathsAndBareListingsAreRefused) {
  TestFolder folder;
  FtpInstrument inst(folder / "instrument");
  ASSERT_TRUE(inst.Running());
  RawControl ctl(inst.Port());
  ASSERT_EQ(ctl.Greeting(), 220);
  ASSERT_EQ(ctl.Send("USER admin"), 331);
  ASSERT_EQ(ctl.Send("PASS pw"), 230);
  // Each form uses an absolute path, a trailing slash, a bare "..", no argument, no listing
  // pattern or a path instead of a bare name, and each must get 550.
  for (const char* command : {"CWD /bin", "CWD bin/", "CWD ..", "CWD /", "CWD", "LIST", "NLST",
                              "DELE /bin/SysInfo.txt", "RETR bin/SysInfo.txt", "SIZE /bin/SysInfo.txt",
                              "STOR bin/x.bin"})
    EXPECT_EQ(ctl.Send(command), 550) << command;
  EXPECT_EQ(ctl.Send("CWD bin"), 250);
  EXPECT_EQ(ctl.Send("TYPE I"), 200);
  EXPECT_EQ(ctl.Send("SIZE SysInfo.txt"), 213);
  // "../" is the only accepted parent step; "CWD .." above was refused.
  EXPECT_EQ(ctl.Send("CWD ../"), 250);
  EXPECT_TRUE(fs::exists(inst.Bin() / "SysInfo.txt"));
}

// A server that never greets: the client leaves at its idle deadline, in
// milliseconds, or as soon as its watch says stop.
TEST(FtpClientDeadlines, ASilentServerIsLeftAtTheIdleDeadlineOrAtTheWatch) {
  using Clock = std::chrono::steady_clock;
  TestFolder folder;
  // no_greeting accepts the connection but never sends the 220.
  FtpInstrument inst(folder / "instrument", {.faults = {"no_greeting"}});
  ASSERT_TRUE(inst.Running());
  {
    FtpClient c;
    PointAt(c, inst.Port());
    c.SetIdleTimeoutMs(300);
    const auto start = Clock::now();
    EXPECT_FALSE(c.Connect());
    // With a 300 ms deadline, an end before 900 ms shows the deadline is kept in milliseconds.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900)) << "not rounded up to whole seconds";
    EXPECT_FALSE(c.IsConnected());
  }
  FtpClient c;
  PointAt(c, inst.Port());
  c.SetIdleTimeoutMs(60000);
  const auto start = Clock::now();
  int asked = 0;
  // The first call returns false so Connect starts. From the second call on, the watch says stop
  // once 200 ms have passed, well before the 60 s idle deadline.
  c.SetOperationWatch([&] { return ++asked > 1 && Clock::now() - start > std::chrono::milliseconds(200); });
  EXPECT_FALSE(c.Connect());
  EXPECT_EQ(c.LastFailure(), FtpFailure::Aborted);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  // The trace shows the instrument did accept the connection, so the wait was for the greeting and
  // not for the connect.
  EXPECT_NE(inst.Trace().find("SILENT accepted a connection"), std::string::npos);
}

}  // namespace
}  // namespace tq::test
