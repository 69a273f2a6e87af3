// Discovery and hot-plug notices through the real libudev, against devices that a umockdev
// testbed describes (sysfs attributes and udev properties only; no USB traffic).

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <grp.h>
#include <pwd.h>
#include <umockdev.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "discovery_recording_view.h"
#include "usb/libusb_driver.h"
#include "usb/udev_device_source.h"
#include "usb/udev_device_watcher.h"
#include "link/usb_link.h"
#include "link/usb_pnp_info.h"

// Owner and group names of device nodes may come from a directory service on the network:
// these stand-ins for the C library's lookups count how often discovery asks.
namespace {
std::atomic<int> gNameLookups{0};
}

extern "C" int getpwuid_r(uid_t uid, passwd* entry, char* buffer, size_t size, passwd** found) {
  using Real = int (*)(uid_t, passwd*, char*, size_t, passwd**);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getpwuid_r"));
  ++gNameLookups;
  return real(uid, entry, buffer, size, found);
}

extern "C" int getgrgid_r(gid_t gid, group* entry, char* buffer, size_t size, group** found) {
  using Real = int (*)(gid_t, group*, char*, size_t, group**);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getgrgid_r"));
  ++gNameLookups;
  return real(gid, entry, buffer, size, found);
}

namespace {

constexpr const char* kHubPath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/";

bool underUmockdev() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload && std::strstr(preload, "umockdev");
}

class Testbed {
 public:
  Testbed() : bed_(umockdev_testbed_new()) {}
  ~Testbed() { g_object_unref(bed_); }
  Testbed(const Testbed&) = delete;
  Testbed& operator=(const Testbed&) = delete;

  // Adds devices in umockdev's text form; the testbed announces each with "add".
  bool add(const std::string& description) {
    GError* error = nullptr;
    const bool ok = umockdev_testbed_add_from_string(bed_, description.c_str(), &error);
    if (error) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
    }
    return ok;
  }

  void uevent(const std::string& syspath, const char* action) {
    umockdev_testbed_uevent(bed_, syspath.c_str(), action);
  }

  void remove(const std::string& syspath) {
    uevent(syspath, "remove");  // removing alone sends nothing
    umockdev_testbed_remove_device(bed_, syspath.c_str());
  }

 private:
  UMockdevTestbed* bed_;
};

// One usb_device as sysfs and udev show it. `extra` adds or overrides lines.
struct UsbDevice {
  std::string name;  // kernel name, e.g. "1-2"
  int devnum;
  std::string idVendor = "bbbb";
  std::string idProduct = "4470";
  std::string extra;

  std::string syspath() const { return kHubPath + name; }
  std::string node() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "/dev/bus/usb/001/%03d", devnum);
    return buf;
  }
  std::string text() const {
    const std::string num = std::to_string(devnum);
    return "P: " + syspath().substr(4) + "\n" +  // without "/sys"
           "N: " + node().substr(5) + "\n" +
           "E: DEVNAME=" + node() + "\n"
           "E: DEVTYPE=usb_device\n"
           "E: SUBSYSTEM=usb\n"
           "A: idVendor=" + idVendor + "\n"
           "A: idProduct=" + idProduct + "\n"
           "A: busnum=1\n"
           "A: devnum=" + num + "\n"
           "A: dev=189:" + std::to_string(devnum - 1) + "\n"
           "A: speed=480\n"
           "A: bConfigurationValue=1\n" +
           extra + "\n";
  }
};

// The interface of a unit: udev lists it under "usb" too, but it is not a device.
std::string interfaceText(const UsbDevice& parent) {
  return "P: " + parent.syspath().substr(4) + "/" + parent.name + ":1.0\n"
         "E: DEVTYPE=usb_interface\n"
         "E: SUBSYSTEM=usb\n"
         "A: bInterfaceClass=ff\n\n";
}

const UsbDevice kFullUnit{"1-1", 7, "bbbb", "4470",
                          "A: bcdDevice=0a01\n"
                          "A: product=QXC2207 interface\n"
                          "A: manufacturer=QX Instruments\n"
                          "A: serial=0042\n"
                          "A: removable=removable\n"
                          "A: authorized=1\n"
                          "A: bDeviceClass=ff\n"
                          "A: bDeviceSubClass=00\n"
                          "A: bDeviceProtocol=00\n"
                          "A: devpath=1\n"
                          "E: ID_PATH=pci-0000:00:14.0-usb-0:1\n"};
// Only what the kernel always has: no revision, no strings, no class codes.
const UsbDevice kBareUnit{"1-2", 3, "bbbb", "4470", ""};
const UsbDevice kForeign{"1-3", 4, "f00d", "0001", "A: bcdDevice=1201\nA: product=Keyboard\n"};
const UsbDevice kOtherProduct{"1-4", 5, "bbbb", "4471", "A: bcdDevice=0100\n"};
const UsbDevice kGarbageVendor{"1-5", 6, "zz12", "4470", "A: bcdDevice=0100\n"};
// A product text longer than a text property can hold, from a unit on a hub port.
const UsbDevice kLongNameUnit{"1-6.3", 9, "BBBB", "4470",
                              "A: bcdDevice=0100\nA: product=" + std::string(300, 'x') +
                                  "\nA: devpath=6.3\n"};

// ---- enumeration -------------------------------------------------------------------------

class UdevDiscovery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!underUmockdev()) return;
    bed_ = new Testbed;
    // Added out of order: the records must follow udev's order, not the order of arrival.
    for (const UsbDevice* d : {&kLongNameUnit, &kForeign, &kBareUnit, &kGarbageVendor, &kOtherProduct, &kFullUnit}) {
      bed_->add(d->text());
    }
    bed_->add(interfaceText(kFullUnit));
  }
  static void TearDownTestSuite() {
    delete bed_;
    bed_ = nullptr;
  }
  void SetUp() override {
    if (!underUmockdev()) GTEST_SKIP() << "run under umockdev-wrapper";
  }

  std::unique_ptr<qx::DeviceList> enumerate() {
    std::unique_ptr<qx::DeviceList> list;
    qx::EnumerateDevices(list, source_);
    return list;
  }

  static Testbed* bed_;
  qx::UdevDeviceSource source_;
};
Testbed* UdevDiscovery::bed_ = nullptr;

TEST_F(UdevDiscovery, KeepsOnlyUnitsInUdevOrder) {
  const auto list = enumerate();
  ASSERT_NE(list, nullptr);
  std::vector<std::string> names, paths;
  for (const auto& record : *list) {
    names.push_back(record->PhysDevObjName().toStdString());
    paths.push_back(record->DevicePath().toStdString());
  }
  // The foreign device, the other product, the unreadable vendor id and the interface are
  // dropped; the upper-case vendor id of 1-6.3 matches.
  EXPECT_EQ(names, (std::vector<std::string>{"1-1", "1-2", "1-6.3"}));
  EXPECT_EQ(paths, (std::vector<std::string>{kFullUnit.node(), kBareUnit.node(), kLongNameUnit.node()}));
}

TEST_F(UdevDiscovery, MapsEveryPropertyOfAFullyDescribedUnit) {
  const auto list = enumerate();
  ASSERT_FALSE(list->empty());
  const qx::TUSBPnPInfo& r = *list->front();
  ASSERT_EQ(r.PhysDevObjName(), "1-1");

  EXPECT_EQ(r.DeviceID(), 0x00010007u);  // bus 1, device 7
  EXPECT_EQ(r.DevicePath(), "/dev/bus/usb/001/007");
  EXPECT_EQ(r.HardwareID(), (QStringList{"USB\\VID_BBBB&PID_4470&REV_0A01", "USB\\VID_BBBB&PID_4470"}));
  EXPECT_EQ(r.CompatibleIDs(),
            (QStringList{"USB\\Class_ff&SubClass_00&Prot_00", "USB\\Class_ff&SubClass_00", "USB\\Class_ff"}));
  EXPECT_EQ(r.DeviceDescr(), "QXC2207 interface");
  EXPECT_EQ(r.Mfg(), "QX Instruments");
  EXPECT_EQ(r.ClassDescr(), "usb");
  EXPECT_EQ(r.EnumeratorName(), "usb");
  EXPECT_EQ(r.BusType(), "usb");
  EXPECT_EQ(r.LocationInfo(), "pci-0000:00:14.0-usb-0:1");
  EXPECT_EQ(r.Address(), "7");
  EXPECT_EQ(r.Characteristics(), "removable");
  EXPECT_EQ(r.BusNumber(), 1u);
  EXPECT_EQ(r.UINumber(), 1u);
  EXPECT_EQ(r.Capabilities(), 0x80u | 0x04u | 0x10u);  // surprise removal, removable, unique id
  EXPECT_EQ(r.ConfigFlags(), 0u);
  // What Linux does not have reads as empty.
  EXPECT_EQ(r.ClassGUID(), "");
  EXPECT_EQ(r.Driver(), "");
  EXPECT_TRUE(r.UpperFilters().isEmpty());
  EXPECT_TRUE(r.LowerFilters().isEmpty());
  EXPECT_EQ(r.DevType(), 0u);
  EXPECT_EQ(r.Exclusive(), 0u);
  EXPECT_EQ(r.LegacyBusType(), 0u);
  EXPECT_EQ(r.UINumberFormat(), "");
}

TEST_F(UdevDiscovery, MissingAndOversizedValuesReadAsEmpty) {
  const auto list = enumerate();
  ASSERT_EQ(list->size(), 3u);
  const qx::TUSBPnPInfo& bare = *(*list)[1];
  ASSERT_EQ(bare.PhysDevObjName(), "1-2");
  EXPECT_EQ(bare.HardwareID(), QStringList{"USB\\VID_BBBB&PID_4470"});  // no revision known
  EXPECT_TRUE(bare.CompatibleIDs().isEmpty());
  EXPECT_EQ(bare.DeviceDescr(), "");
  EXPECT_EQ(bare.Mfg(), "");
  EXPECT_EQ(bare.Characteristics(), "");
  EXPECT_EQ(bare.LocationInfo(), "");
  EXPECT_EQ(bare.UINumber(), 0u);
  EXPECT_EQ(bare.Capabilities(), 0x80u);

  const qx::TUSBPnPInfo& longName = *(*list)[2];
  ASSERT_EQ(longName.PhysDevObjName(), "1-6.3");
  EXPECT_EQ(longName.DeviceDescr(), "");  // 301 bytes do not fit the text reader
  EXPECT_EQ(longName.UINumber(), 3u);     // port 3 of the hub on port 6
}

// Discovery runs on the main thread at every device change: the machine's other devices
// must not cost a name lookup each, nor the units one at every discovery.
TEST_F(UdevDiscovery, NodeOwnerNamesAreLookedUpOncePerRun) {
  const int before = gNameLookups;
  const auto first = enumerate();
  ASSERT_EQ(first->size(), 3u);
  EXPECT_LE(gNameLookups - before, 2) << "one user and one group name at most, whatever the devices";
  const int afterFirst = gNameLookups;
  const auto second = enumerate();
  ASSERT_EQ(second->size(), 3u);
  EXPECT_EQ(gNameLookups, afterFirst) << "names are looked up once per run";
  const QString access = (*second)[0]->SecuritySDS();
  EXPECT_FALSE(access.isEmpty());
  EXPECT_EQ(access, (*first)[0]->SecuritySDS());
}

TEST_F(UdevDiscovery, PropertyBytesFitOrNothingIsWritten) {
  const auto devices = source_.listDevices();
  ASSERT_TRUE(devices.has_value());
  ASSERT_FALSE(devices->empty());
  const qx::DeviceSource::Device& unit = devices->front();  // "1-1"
  // Three ids, each closed by a zero, and the empty one that ends the list.
  std::vector<std::uint8_t> compatible;
  for (const char* id : {"USB\\Class_ff&SubClass_00&Prot_00", "USB\\Class_ff&SubClass_00", "USB\\Class_ff"}) {
    compatible.insert(compatible.end(), id, id + std::strlen(id) + 1);
  }
  compatible.push_back(0);
  struct Case {
    std::uint32_t code;
    std::size_t bufferSize;
    bool written;
    std::vector<std::uint8_t> expected;
  };
  const Case cases[] = {
      {qx::property::kPhysicalDeviceObjectName, 4, true, {'1', '-', '1', 0}},
      {qx::property::kPhysicalDeviceObjectName, 3, false, {}},  // the terminator does not fit
      {qx::property::kBusNumber, 4, true, {1, 0, 0, 0}},
      {qx::property::kBusNumber, 3, false, {}},
      {qx::property::kCompatibleIds, compatible.size(), true, compatible},
      {qx::property::kCompatibleIds, compatible.size() - 1, false, {}},  // the closing zero
      {qx::property::kClassGuid, 64, false, {}},  // none on Linux
      {3, 64, false, {}},                         // a code no record reads
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " buffer " << c.bufferSize);
    std::vector<std::uint8_t> buffer(c.bufferSize, 0xEE);
    EXPECT_EQ(source_.readProperty(unit, c.code, buffer), c.written);
    if (c.written) {
      EXPECT_EQ(buffer, c.expected);
    } else {
      EXPECT_EQ(buffer, std::vector<std::uint8_t>(c.bufferSize, 0xEE));
    }
  }
}

// ---- nothing attached ----------------------------------------------------------------------

TEST(UdevDiscoveryEmpty, NoUnitGivesAnEmptyListNotNone) {
  if (!underUmockdev()) GTEST_SKIP() << "run under umockdev-wrapper";
  Testbed bed;
  bed.add(kForeign.text());
  qx::UdevDeviceSource source;
  std::unique_ptr<qx::DeviceList> list;
  qx::EnumerateDevices(list, source);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->empty());
  const auto devices = source.listDevices();
  ASSERT_TRUE(devices.has_value());
  EXPECT_EQ(devices->size(), 1u);  // the foreign device is listed, and then filtered
}

// ---- notices -------------------------------------------------------------------------------

class UdevWatcher : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!underUmockdev()) GTEST_SKIP() << "run under umockdev-wrapper";
    bed_ = std::make_unique<Testbed>();
    ASSERT_TRUE(watcher_.start([this](std::uint32_t type) {
      types_.push_back(type);
      onMainThread_ = onMainThread_ && QThread::currentThread() == qApp->thread();
      loop_.quit();
    }));
  }

  // Runs the event loop until at least `count` notices have come; the bound only proves
  // that it did not hang.
  void waitForNotices(std::size_t count) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop_, &QEventLoop::quit);
    guard.start(10000);
    while (types_.size() < count && guard.isActive()) loop_.exec();
  }

  std::unique_ptr<Testbed> bed_;
  qx::UdevDeviceWatcher watcher_;
  QEventLoop loop_;
  std::vector<std::uint32_t> types_;
  bool onMainThread_ = true;
};

TEST_F(UdevWatcher, AddAndRemoveReachTheListenerOnTheMainThread) {
  ASSERT_TRUE(bed_->add(kFullUnit.text()));
  waitForNotices(1);
  ASSERT_EQ(types_, std::vector<std::uint32_t>{qx::kDevNodesChanged});

  bed_->remove(kFullUnit.syspath());
  waitForNotices(2);
  EXPECT_EQ(types_, (std::vector<std::uint32_t>{qx::kDevNodesChanged, qx::kDevNodesChanged}));
  EXPECT_TRUE(onMainThread_);
}

TEST_F(UdevWatcher, OtherActionsAndInterfacesAreNotReported) {
  ASSERT_TRUE(bed_->add(kFullUnit.text()));
  waitForNotices(1);
  ASSERT_EQ(types_.size(), 1u);

  // All sent before the loop runs again, so the watcher reads them in one go and would
  // report any of them before the remove that ends the wait.
  ASSERT_TRUE(bed_->add(interfaceText(kFullUnit)));
  bed_->uevent(kFullUnit.syspath(), "change");
  bed_->uevent(kFullUnit.syspath() + "/" + kFullUnit.name + ":1.0", "bind");
  bed_->uevent(kFullUnit.syspath(), "unbind");
  bed_->remove(kFullUnit.syspath() + "/" + kFullUnit.name + ":1.0");
  bed_->remove(kFullUnit.syspath());
  waitForNotices(2);
  EXPECT_EQ(types_.size(), 2u);
  EXPECT_TRUE(onMainThread_);
}

// A plug as the kernel makes it: the unit's "add", then its "bind" a little later, read in
// two wake-ups. One notice, so one connect sequence.
TEST_F(UdevWatcher, AddThenBindOfOnePlugGiveOneNotice) {
  ASSERT_TRUE(bed_->add(kFullUnit.text()));
  QTimer::singleShot(20, [this] { bed_->uevent(kFullUnit.syspath(), "bind"); });
  waitForNotices(1);
  ASSERT_EQ(types_.size(), 1u);
  QTimer quiet;
  quiet.setSingleShot(true);
  QObject::connect(&quiet, &QTimer::timeout, &loop_, &QEventLoop::quit);
  quiet.start(1000);
  loop_.exec();  // a second notice would end this early
  EXPECT_EQ(types_.size(), 1u);
}

// A unit announced before the kernel configured it becomes usable at its "bind".
TEST_F(UdevWatcher, BindOfAUnitIsReportedOnItsOwn) {
  ASSERT_TRUE(bed_->add(kFullUnit.text()));
  waitForNotices(1);
  ASSERT_EQ(types_.size(), 1u);
  bed_->uevent(kFullUnit.syspath(), "bind");
  waitForNotices(2);
  EXPECT_EQ(types_, (std::vector<std::uint32_t>{qx::kDevNodesChanged, qx::kDevNodesChanged}));
}

TEST_F(UdevWatcher, TwoUnitsPluggedTogetherGiveTwoNotices) {
  ASSERT_TRUE(bed_->add(kFullUnit.text()));
  ASSERT_TRUE(bed_->add(kBareUnit.text()));
  waitForNotices(2);
  EXPECT_EQ(types_.size(), 2u);
  bed_->remove(kFullUnit.syspath());
  bed_->remove(kBareUnit.syspath());
  waitForNotices(4);
  EXPECT_EQ(types_.size(), 4u);
}

// ---- the whole chain on real libudev and libusb ----------------------------------------------

// A unit whose node answers no USB request: it is found and listed by its kernel name,
// both opens fail, and the status still names the unit.
TEST(UdevConnect, APluggedUnitIsListedByItsKernelNameEvenWhenItCannotBeOpened) {
  if (!underUmockdev()) GTEST_SKIP() << "run under umockdev-wrapper";
  Testbed bed;
  qx::LibusbDriver driver;
  qx::UdevDeviceSource source;
  qx::UdevDeviceWatcher watcher;
  qx::test::RecordingView view;
  qx::UsbLink link(driver, source, [](std::span<const std::uint8_t>) {});
  view.Watch(link);
  int notices = 0;
  ASSERT_TRUE(watcher.start([&](std::uint32_t type) {
    ++notices;
    link.WMDeviceChange(type);
  }));

  ASSERT_TRUE(bed.add(kBareUnit.text()));
  QEventLoop loop;
  QTimer guard;
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  guard.start(100);
  for (int i = 0; i < 200 && notices == 0; ++i) loop.exec();  // at most 20 s: it did not hang
  ASSERT_EQ(notices, 1);

  EXPECT_TRUE(view.log.contains("004  String=  1-2")) << view.log.join("\n").toStdString();
  EXPECT_TRUE(view.log.contains("006  Connected 1 QXC2207 devices"));
  EXPECT_TRUE(view.log.contains("008  Command Handle Invalid"));
  EXPECT_TRUE(view.log.contains("009  Command = AAAAh Data 0000h Bad"));
  EXPECT_TRUE(view.log.contains("010  Unknown Handle!"));
  EXPECT_EQ(view.status[qx::kStatusConnection], "1-2");
  EXPECT_EQ(link.SelectedDevicePath(), QString::fromStdString(kBareUnit.node()));
}

}  // namespace
