#pragma once
// The instrument behind the simulated interface unit: its screen state, how it reacts to
// the command words and packets the PC sends, and the picture it shows each frame.
//
// What the PC's commands do here:
// - connect: the "PC" link mark appears in the title bar;
// - Up / Down move the menu cursor (wrapping); Left / Right change the value under the
//   cursor; Enter opens the item under the cursor for editing (then every arrow changes
//   its value) and closes it again; Escape closes an open item, or else returns to the
//   main mode;
// - F1 to F4 select page 1 to 4, the left and right screen keys the previous and next
//   page (wrapping); each page has its own menu, and the soft key of the page lights up;
// - the four mode keys switch the mode title to the label printed over the key on the
//   front panel (the bit of the key under "Test" shows TEST, and so on);
// - restart shows the boot picture for the boot time (1.5 s) and then the main screen
//   with menus and pages as after power-on; the PC link and key lock marks stay, as the
//   PC's session with the unit goes on. Keys pressed while booting are ignored;
// - lock and unlock show and hide the key lock mark. The lock holds the instrument's own
//   keys; the PC's key commands still act.
// - a message packet shows its text in a band over the A-scan, a number packet its text
//   at its position, each for its time (in 20 ms steps; 0 keeps it until replaced).
// Unknown command words, key words with other than one bit, and malformed packets
// change nothing.
//
// The instrument repaints its screen at its own pace: the live trace moves one frame per
// refresh period of its clock. Between those the screen changes only when its state does
// (a command, a packet, the link, restart) or one of its timers runs out (the end of
// booting, a text's time); refresh() repaints only then, so whoever streams the screen
// can keep what it made of the last picture.
//
// Time is passed in rather than read, so tests can step it. Thread-safe: the unit's
// thread composes frames while command requests arrive on another thread.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "sim/instrument_screen.h"
#include "sim/screen_generator.h"

namespace qx::sim {

class Instrument {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kDefaultBootTime{1500};
  static constexpr int kPageCount = 4;
  static constexpr std::size_t kMaxNotes = 8;  // older notes give way to newer ones
  static constexpr std::chrono::milliseconds kRefreshPeriod{40};  // 25 trace frames a second

  // What the screen shows, for tests and diagnostics.
  struct Status {
    std::string modeTitle;
    int page = 0;
    int cursor = 0;
    bool itemOpen = false;
    bool pcLink = false;
    bool keysLocked = false;
    bool booting = false;
    std::string message;
    std::uint32_t framesComposed = 0;  // pictures painted by composeNextFrame and refresh
  };

  // A screen kept up to date by refresh(): the picture and what it was painted from.
  // Belongs to the one who streams it; its trace frames count from its first refresh.
  class LiveScreen {
   public:
    IndexPicture picture;

   private:
    friend class Instrument;
    // Everything the picture depends on besides the instrument's settings.
    struct Mark {
      std::uint32_t frame = 0;          // refresh periods since the first refresh
      std::uint64_t stateVersion = 0;   // moves on with every command, packet and link change
      bool booting = false;
      bool messageShown = false;
      std::size_t notesShown = 0;       // notes only ever run out, or come with a new version
      bool operator==(const Mark&) const = default;
    };
    bool painted_ = false;
    Clock::time_point origin_{};
    Mark mark_;
  };

  Instrument();

  void setBootTime(std::chrono::milliseconds bootTime);

  // A command word and its data word, as the vendor request on endpoint 0 carries them.
  void handleCommand(std::uint16_t command, std::uint16_t data, Clock::time_point now);
  // The data stage of a request to the OUT endpoint (a message or a number packet).
  void handlePacket(std::span<const std::uint8_t> packet, Clock::time_point now);

  // The unit went off the PC: the link mark goes.
  void handleLinkLost();

  // Paints the next frame as the screen stands at `now`; each call moves the live trace.
  void composeNextFrame(IndexPicture& picture, Clock::time_point now);
  // Repaints `screen.picture` as the screen stands at `now` when that can differ from
  // what it holds (always on the first call); true when it did.
  bool refresh(LiveScreen& screen, Clock::time_point now);
  // Paints the screen as it stands at `now` with the live trace of frame `frame`,
  // without moving on.
  void paint(IndexPicture& picture, std::uint32_t frame, Clock::time_point now) const;

  Status status(Clock::time_point now) const;

 private:
  struct Setting {
    const char* name;
    const char* format;  // printf format of the value
    double value, step, min, max;
  };
  struct Page {
    const char* title;
    const char* softKey;
    std::vector<Setting> settings;
  };
  struct TimedText {
    ScreenNote note;
    Clock::time_point until;  // max() for "until replaced"
  };

  static std::vector<Page> initialPages();
  void resetScreenState();
  void pressKey(std::uint16_t key);
  void moveCursor(int delta);
  void changeValue(int steps);
  void selectPage(int page);
  bool bootingAt(Clock::time_point now) const;
  LiveScreen::Mark markAt(Clock::time_point origin, Clock::time_point now) const;
  ScreenContent content(std::uint32_t frame, Clock::time_point now) const;
  void paintLocked(IndexPicture& picture, std::uint32_t frame, Clock::time_point now) const;
  double settingValue(int page, const char* name, double fallback) const;
  void showMessage(std::span<const std::uint8_t> packet, Clock::time_point now);
  void showNumber(std::span<const std::uint8_t> packet, Clock::time_point now);

  mutable std::mutex mutex_;
  std::chrono::milliseconds bootTime_ = kDefaultBootTime;
  std::vector<Page> pages_;
  std::string modeTitle_;
  int page_ = 0;
  int cursor_ = 0;
  bool itemOpen_ = false;
  bool pcLink_ = false;
  bool keysLocked_ = false;
  Clock::time_point bootStarted_{};
  bool bootPending_ = false;
  TimedText message_;
  bool hasMessage_ = false;
  std::vector<TimedText> notes_;
  std::uint32_t frame_ = 0;
  std::uint32_t framesComposed_ = 0;
  std::uint64_t stateVersion_ = 0;
};

}  // namespace qx::sim
