// `tonekey ports` on a faked system tree: the by-id links with their
// devices, the adapters with their drivers and latency timers.
#include "station/ports_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A system tree laid out as Linux lays out its sysfs: the class entries
// link to the device directories, which link to their drivers.
class FakeSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tonekey-sysroot-XXXXXX";
    root_ = mkdtemp(pattern);
    fs::create_directories(root_ + "/sys/class/tty");
    fs::create_directories(root_ + "/sys/bus/usb-serial/drivers/ftdi_sio");
    fs::create_directories(root_ + "/sys/bus/usb/drivers/cdc_acm");
  }
  void TearDown() override { fs::remove_all(root_); }

  // A USB serial converter ttyUSBn with the driver and, when latency >= 0,
  // a latency_timer.
  void Converter(const std::string& name, const std::string& driver, int latency) {
    std::string port = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/" + name;
    fs::create_directories(root_ + port + "/tty/" + name);
    fs::create_directory_symlink("../../../../../../../../bus/usb-serial/drivers/" + driver, root_ + port + "/driver");
    if (latency >= 0) std::ofstream(root_ + port + "/latency_timer") << latency << "\n";
    ClassEntry(name, "../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/" + name + "/tty/" + name,
               "../../../" + name);
  }
  // A CDC ACM device: its device is the USB interface, driver cdc_acm.
  void Acm(const std::string& name) {
    std::string interface = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0";
    fs::create_directories(root_ + interface + "/tty/" + name);
    fs::create_directory_symlink("../../../../../../bus/usb/drivers/cdc_acm", root_ + interface + "/driver");
    ClassEntry(name, "../../devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/tty/" + name, "../../../1-3:1.0");
  }
  // The class entry of the tty, and the tty's own "device" link back to
  // the port or interface.
  void ClassEntry(const std::string& name, const std::string& target, const std::string& device) {
    fs::create_directory_symlink(target, root_ + "/sys/class/tty/" + name);
    fs::create_directory_symlink(device, root_ + "/sys/class/tty/" + name + "/device");
  }
  void ById(const std::string& name, const std::string& target) {
    fs::create_directories(root_ + "/dev/serial/by-id");
    fs::create_symlink(target, root_ + "/dev/serial/by-id/" + name);
  }

  std::string root_;
};

TEST_F(FakeSystem, ListsLinksAdaptersDriversAndLatency) {
  Converter("ttyUSB10", "ftdi_sio", 1);
  Converter("ttyUSB2", "ftdi_sio", 16);
  Acm("ttyACM0");
  ById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB2");
  ById("usb-Arduino_Uno_7543-if00", "../../ttyACM0");
  // A console UART and a pseudo-terminal are not what a user picks.
  fs::create_directories(root_ + "/sys/devices/virtual/tty/ttyS0");
  fs::create_directory_symlink("../../devices/virtual/tty/ttyS0", root_ + "/sys/class/tty/ttyS0");

  EXPECT_EQ(PortsListing(root_),
            "/dev/serial/by-id/usb-Arduino_Uno_7543-if00 -> /dev/ttyACM0\n"
            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 -> /dev/ttyUSB2\n"
            "/dev/ttyACM0: driver cdc_acm\n"
            "/dev/ttyUSB2: driver ftdi_sio, latency_timer 16 ms (receiving needs 1 ms: echo 1 | sudo tee "
            "/sys/bus/usb-serial/devices/ttyUSB2/latency_timer)\n"
            "/dev/ttyUSB10: driver ftdi_sio, latency_timer 1 ms\n"
            "A USB serial converter reports its status lines only every latency_timer ms;\n"
            "the setting lasts until the adapter is plugged in again (see tonekey(1) for a udev rule).\n");
}

TEST_F(FakeSystem, ConverterWithoutLatencyTimerAndNoDevicesAtAll) {
  EXPECT_EQ(PortsListing(root_),
            "No USB serial devices (no ttyUSB* or ttyACM* in /sys/class/tty, nothing in /dev/serial/by-id).\n");
  Converter("ttyUSB0", "pl2303", -1);
  EXPECT_EQ(PortsListing(root_), "/dev/ttyUSB0: driver pl2303\n");
}

// Whatever a name holds, the listing shows it so that the terminal takes
// none of it as a control: escape sequences in a link's name, a driver's
// name and a device's name, and bytes that are not UTF-8.
TEST_F(FakeSystem, NamesAreShownWithTheirControlsEscaped) {
  Converter("ttyUSB0", "ftdi\x1b[31m", -1);
  Converter("ttyUSB1\x9b", "pl2303", -1);
  ById("usb-\x1b]2;owned\x07-if00", "../../ttyUSB0");
  ById("usb-Ger\xc3\xa4t-if00", "../../ttyUSB1\x9b");
  EXPECT_EQ(PortsListing(root_),
            "/dev/serial/by-id/usb-\\x1B]2;owned\\x07-if00 -> /dev/ttyUSB0\n"
            "/dev/serial/by-id/usb-Ger\xc3\xa4t-if00 -> /dev/ttyUSB1\\x9B\n"
            "/dev/ttyUSB0: driver ftdi\\x1B[31m\n"
            "/dev/ttyUSB1\\x9B: driver pl2303\n");
}

// The listing made in a child that is given at most 5 s: a read that
// waits for ever fails the test instead of holding it.
std::string ListingWithin5Seconds(const std::string& root) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "no pipe";
  pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    std::string listing = PortsListing(root);
    ssize_t ignored = write(pipeFds[1], listing.data(), listing.size());
    (void)ignored;
    _exit(0);
  }
  close(pipeFds[1]);
  std::string listing;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd wait{pipeFds[0], POLLIN, 0};
    if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) <= 0) {
      listing = "still reading after 5 s";
      kill(child, SIGKILL);
      break;
    }
    char buffer[4096];
    ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    listing.append(buffer, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  return listing;
}

// A FIFO where the latency timer should be is neither waited on nor read,
// whether or not something holds it open with a number to give.
TEST_F(FakeSystem, OnlyAPlainFileIsReadAsTheLatencyTimer) {
  struct Case {
    const char* what;
    bool writer;
  };
  for (const Case& c : {Case{"a FIFO nobody writes", false}, Case{"a FIFO that holds a number", true}}) {
    fs::remove_all(root_ + "/sys");
    fs::create_directories(root_ + "/sys/class/tty");
    Converter("ttyUSB0", "ftdi_sio", -1);
    std::string fifo = root_ + "/sys/class/tty/ttyUSB0/device/latency_timer";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << c.what;
    int held = -1;
    if (c.writer) {
      held = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      ASSERT_GE(held, 0) << c.what;
      ASSERT_EQ(write(held, "16\n", 3), 3) << c.what;
    }
    EXPECT_EQ(ListingWithin5Seconds(root_), "/dev/ttyUSB0: driver ftdi_sio\n") << c.what;
    if (held >= 0) close(held);
  }
}

TEST_F(FakeSystem, TheCommandReadsTheTreeTheEnvironmentNames) {
  Converter("ttyUSB0", "ftdi_sio", 1);
  setenv("TONEKEY_SYSROOT", root_.c_str(), 1);
  // No sound server there: said in a line, and the listing goes on.
  setenv("PULSE_SERVER", ("unix:" + root_ + "/no-server").c_str(), 1);
  std::string program = "tonekey", command = "ports";
  char* argv[] = {program.data(), command.data(), nullptr};
  testing::internal::CaptureStdout();
  int status = PortsMain(2, argv);
  std::string out = testing::internal::GetCapturedStdout();
  unsetenv("TONEKEY_SYSROOT");
  unsetenv("PULSE_SERVER");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out.substr(0, out.find("ALSA")),
            "/dev/ttyUSB0: driver ftdi_sio, latency_timer 1 ms\n"
            "PulseAudio: no sound server (Connection refused)\n");
}

// The capture sources as printed: each as the port name that takes it,
// monitors and the default marked, ALSA's arguments in the form without
// commas, and a line for a system that gives no list.
TEST(SoundSources, ListingNamesEachSourceAsThePortTakesIt) {
  platform::CaptureSource usb{"alsa_input.usb-C-Media_USB_Audio_Device-00.mono-fallback", "USB Audio Device Mono",
                              false, "", true};
  platform::CaptureSource monitor{"tonekey_e2e.monitor", "Monitor of Null Output", true, "tonekey_e2e", false};
  platform::CaptureSource hw{"hw:CARD=Device,DEV=0", "USB Audio Device, USB Audio", false, "", false};
  platform::CaptureSource plain{"default", "Default Audio Device", false, "", false};
  platform::CaptureSource odd{"weird,name", "Something", false, "", false};
  struct Case {
    SoundSources sources;
    const char* listing;
  };
  for (const Case& c : {
           Case{{true, true, "", "", {usb, monitor}, {plain, hw}},
                "PulseAudio capture sources:\n"
                "  audio:device=alsa_input.usb-C-Media_USB_Audio_Device-00.mono-fallback  USB Audio Device Mono"
                " [default: audio alone]\n"
                "  audio:device=tonekey_e2e.monitor  Monitor of Null Output"
                " [monitor: hears what is played to tonekey_e2e]\n"
                "ALSA capture devices (used when PulseAudio cannot open the name):\n"
                "  audio:device=default  Default Audio Device\n"
                "  audio:device=hw:{CARD=Device DEV=0}  USB Audio Device, USB Audio\n"},
           Case{{false, true, "no sound server (Connection refused)", "", {}, {odd}},
                "PulseAudio: no sound server (Connection refused)\n"
                "ALSA capture devices (used when PulseAudio cannot open the name):\n"
                "  weird,name  Something (its name holds a comma, which audio:device= cannot take)\n"},
           // What the sound server calls its sources is shown with its
           // controls escaped, as are the reasons given.
           Case{{true, false, "", "cannot load libasound.so.2 (x)",
                 {{"evil\x1b[2J.monitor", "Monitor of \x1b]0;title\x07", true, "evil\x1b[2J", false},
                  {"a,\x1b[5m", "blink\xff", false, "", false}},
                 {}},
                "PulseAudio capture sources:\n"
                "  audio:device=evil\\x1B[2J.monitor  Monitor of \\x1B]0;title\\x07"
                " [monitor: hears what is played to evil\\x1B[2J]\n"
                "  a,\\x1B[5m  blink\\xFF (its name holds a comma, which audio:device= cannot take)\n"
                "ALSA: cannot load libasound.so.2 (x)\n"},
           Case{{false, false, "no sound server (\x1b[1m)", "gives no list of devices (\x01)", {}, {}},
                "PulseAudio: no sound server (\\x1B[1m)\n"
                "ALSA: gives no list of devices (\\x01)\n"},
           Case{{true, false, "", "cannot load libasound.so.2 (x)", {}, {}},
                "PulseAudio: the sound server has no capture sources\n"
                "ALSA: cannot load libasound.so.2 (x)\n"},
           Case{{false, true, "no answer from the sound server within 2000 ms", "", {}, {}},
                "PulseAudio: no answer from the sound server within 2000 ms\n"
                "ALSA: no capture devices\n"},
       }) {
    EXPECT_EQ(SoundSourcesListing(c.sources), c.listing);
  }
}

TEST(SoundSources, AlsaNamesWithoutCommas) {
  struct Case {
    const char* name;
    const char* option;
  };
  for (const Case& c : {Case{"default", "default"}, Case{"sysdefault:CARD=PCH", "sysdefault:CARD=PCH"},
                        Case{"hw:CARD=PCH,DEV=0", "hw:{CARD=PCH DEV=0}"},
                        Case{"dsnoop:CARD=Device,DEV=1", "dsnoop:{CARD=Device DEV=1}"},
                        Case{"hw:PCH,0", ""}, Case{"a,b", ""}, Case{"x:CARD=,DEV=0", ""}, Case{"x:A=1,", ""},
                        Case{"x:{A=1,B=2}", ""}}) {
    EXPECT_EQ(platform::AlsaDeviceOption(c.name), c.option) << c.name;
  }
}

// A server that takes the connection and never answers holds the listing
// no longer than its time; with no server there, the listing says so at
// once.
TEST(SoundSources, PulseListingNeverHangs) {
  std::string path = "/tmp/tonekey-mute-" + std::to_string(getpid()) + ".sock";
  int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  struct Case {
    std::string server;
    const char* error;
  };
  for (const Case& c : {Case{"unix:" + path, "no answer from the sound server within 300 ms"},
                        Case{"unix:" + path + ".none", "no sound server (Connection refused)"}}) {
    setenv("PULSE_SERVER", c.server.c_str(), 1);
    std::vector<platform::CaptureSource> sources;
    std::string error;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::ListPulseSources(sources, 300, error));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error, c.error);
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_TRUE(sources.empty());
  }
  unsetenv("PULSE_SERVER");
  close(listener);
  unlink(path.c_str());
}

}  // namespace
