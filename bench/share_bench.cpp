// The live view's wire: what encoding one screen for a viewer costs and how many bytes a
// viewer receives a second, on the simulated unit's typical stream (a second of its
// A-scan at its frame rate, each screen against the one before) and on the worst case,
// noise that changes every pixel of every screen. Reading a streamed screen into a
// picture, which the server does once a screen for all its viewers, is the baseline.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkRequest>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <map>
#include <string_view>
#include <random>
#include <string>
#include <vector>

#include "app/platforms.h"
#include "link/device_watcher.h"
#include "record/capture_reader.h"
#include "session/link_session.h"
#include "share/live_share.h"
#include "share/picture_codec.h"
#include "sim/screen_generator.h"
#include "sim/sim_unit.h"
#include "support/median_runner.h"
#include "support/serve_events.h"

namespace {

// The WebSocket's request as the page makes it: with the page's own origin.
QNetworkRequest PageRequest(const QUrl& url) {
  QNetworkRequest request(url);
  request.setRawHeader("Origin", "https://" + url.authority().toLatin1());
  return request;
}

using qx::share::Picture;

// One second of the simulated unit's screens.
constexpr int kTypicalFrames = static_cast<int>(qx::sim::SimUnit::kDefaultFrameRate);

Picture pictureOf(const qx::sim::IndexPicture& indices) {
  Picture picture;
  std::copy(indices.pixels.begin(), indices.pixels.end(), picture.begin());
  return picture;
}

std::vector<Picture> typicalPictures(int count) {
  std::vector<Picture> pictures;
  for (int frame = 0; frame < count; ++frame)
    pictures.push_back(pictureOf(qx::sim::composeTypicalScreen(static_cast<std::uint32_t>(frame))));
  return pictures;
}

std::vector<Picture> noisePictures(int count) {
  std::mt19937 random(17);
  std::vector<Picture> pictures(static_cast<std::size_t>(count));
  for (Picture& picture : pictures)
    for (std::uint8_t& pixel : picture) pixel = static_cast<std::uint8_t>(random() & 0x0F);
  return pictures;
}

// Each picture against the one before it, as a viewer that keeps up receives them.
void encodeStream(benchmark::State& state, const std::vector<Picture>& pictures) {
  std::size_t bytes = 0, messages = 0;
  std::uint32_t sequence = 0;
  for (auto _ : state) {
    for (std::size_t i = 1; i < pictures.size(); ++i) {
      const std::vector<std::uint8_t> message = qx::share::EncodePicture(++sequence, &pictures[i - 1], pictures[i]);
      bytes += message.size();
      ++messages;
      benchmark::DoNotOptimize(message.data());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(messages));
  const double perMessage = static_cast<double>(bytes) / static_cast<double>(messages);
  state.counters["bytes/screen"] = perMessage;
  state.counters["KB/s at 25/s"] = perMessage * qx::sim::SimUnit::kDefaultFrameRate / 1000.0;
}

void BM_EncodeTypicalChanges(benchmark::State& state) { encodeStream(state, typicalPictures(kTypicalFrames + 1)); }

void BM_EncodeNoiseChanges(benchmark::State& state) { encodeStream(state, noisePictures(8)); }

void encodeFull(benchmark::State& state, const Picture& picture) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t> message = qx::share::EncodePicture(1, nullptr, picture);
    bytes = message.size();
    benchmark::DoNotOptimize(message.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes/screen"] = static_cast<double>(bytes);
}

void BM_EncodeTypicalFull(benchmark::State& state) { encodeFull(state, typicalPictures(1).front()); }

void BM_EncodeNoiseFull(benchmark::State& state) { encodeFull(state, noisePictures(1).front()); }

void BM_ReadScreen(benchmark::State& state) {
  const std::vector<std::uint8_t> transfer = qx::sim::encodeScreen(qx::sim::composeTypicalScreen(0));
  Picture picture{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(qx::share::ReadScreen(transfer, picture));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DecodeTypicalChanges(benchmark::State& state) {
  const std::vector<Picture> pictures = typicalPictures(kTypicalFrames + 1);
  std::vector<std::vector<std::uint8_t>> messages;
  for (std::size_t i = 1; i < pictures.size(); ++i)
    messages.push_back(qx::share::EncodePicture(static_cast<std::uint32_t>(i), &pictures[i - 1], pictures[i]));
  Picture picture = pictures.front();
  for (auto _ : state) {
    state.PauseTiming();
    picture = pictures.front();
    state.ResumeTiming();
    for (const auto& message : messages) benchmark::DoNotOptimize(qx::share::DecodePicture(message, picture));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(messages.size()));
}

// ---- the whole program with viewers ----
//
// The real program (`qx4470 --demo --share ... --record ...`) in a process of its own, the
// viewers here: each acknowledges every picture at once, as a page that keeps up does.
// Over a few seconds of the unit's stream: the program's CPU time (from /proc, user and
// system), the bytes each viewer received, and the desk's pacing, the intervals between
// the screens its data thread took (from the capture it recorded). With 0 viewers the
// program shares too, to nobody: the baseline of the same run.

constexpr int kWatchMs = 6000;

class BenchViewer {
 public:
  BenchViewer(const QString& host, int port, const QString& token) {
    QObject::connect(&socket_, &QWebSocket::sslErrors, &socket_, [this](const QList<QSslError>&) {
      socket_.ignoreSslErrors();
    });
    QObject::connect(&socket_, &QWebSocket::connected, &socket_, [this, token] {
      socket_.sendTextMessage(QStringLiteral("{\"token\":\"%1\"}").arg(token));
    });
    QObject::connect(&socket_, &QWebSocket::binaryMessageReceived, &socket_, [this](const QByteArray& message) {
      bytes_ += message.size();
      ++pictures_;
      if (message.size() < 5) return;
      std::uint32_t sequence = 0;
      for (int i = 0; i < 4; ++i) sequence |= std::uint32_t(std::uint8_t(message[1 + i])) << (8 * i);
      socket_.sendTextMessage(QStringLiteral("{\"ack\":%1}").arg(sequence));
    });
    socket_.open(PageRequest(QUrl(QStringLiteral("wss://%1:%2/ws").arg(host).arg(port))));
  }
  qint64 bytes_ = 0;
  int pictures_ = 0;

 private:
  QWebSocket socket_;
};

// CPU time of all the program's threads, from the scheduler's own count in nanoseconds:
// the clock-tick count in /proc/PID/stat misses most of a thread that wakes for a
// fraction of a tick many times a second, as the server's does.
double ProcessCpuSeconds(qint64 pid) {
  double seconds = 0;
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
    if (schedstat.open(QIODevice::ReadOnly)) seconds += schedstat.readAll().split(' ').value(0).toDouble() / 1e9;
  }
  return seconds;
}

void BM_ProgramWithViewers(benchmark::State& state) {
  const int viewers = static_cast<int>(state.range(0));
  QTemporaryDir folder;
  const QString capture = folder.filePath(QStringLiteral("desk.qxcap"));
  const int port = 20000 + static_cast<int>(QCoreApplication::applicationPid() % 20000);
  for (auto _ : state) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QX4470_PROGRAM_PATH),
                  {QStringLiteral("--demo"), QStringLiteral("--record"), capture, QStringLiteral("--share"),
                   QStringLiteral("127.0.0.1:%1").arg(port + viewers)});
    QString link;
    QElapsedTimer waited;
    waited.start();
    while (link.isEmpty() && waited.elapsed() < 20000) {
      program.waitForReadyRead(100);
      for (const QString& line : QString::fromUtf8(program.readAllStandardError()).split('\n'))
        if (line.startsWith(QStringLiteral("View link: "))) link = line.mid(11).trimmed();
    }
    if (link.isEmpty()) {
      state.SkipWithError("the program wrote no view link");
      program.kill();
      program.waitForFinished();
      return;
    }
    const QUrl url(link);
    std::vector<std::unique_ptr<BenchViewer>> clients;
    for (int i = 0; i < viewers; ++i)
      clients.push_back(std::make_unique<BenchViewer>(url.host(), url.port(), url.fragment().mid(2)));
    qx::bench::ServeEventsFor(2000);  // every viewer in, the first whole pictures sent
    qint64 bytesBefore = 0;
    for (const auto& client : clients) bytesBefore += client->bytes_;
    const double cpuBefore = ProcessCpuSeconds(program.processId());
    qx::bench::ServeEventsFor(kWatchMs);
    const double cpu = ProcessCpuSeconds(program.processId()) - cpuBefore;
    qint64 bytes = -bytesBefore;
    for (const auto& client : clients) bytes += client->bytes_;
    clients.clear();
    program.terminate();
    program.waitForFinished(20000);

    // The desk's pacing: intervals between screens over the whole recording.
    std::vector<double> intervals;
    qx::record::CaptureError error;
    if (auto reader = qx::record::CaptureReader::open(capture.toStdString(), &error)) {
      qx::record::CaptureEvent event;
      std::uint64_t last = 0;
      while (reader->next(event)) {
        if (event.kind != qx::record::EventKind::Screen) continue;
        if (last) intervals.push_back(double(event.timeUs - last) / 1000.0);
        last = event.timeUs;
      }
    }
    std::sort(intervals.begin(), intervals.end());
    const auto percentile = [&](double p) {
      return intervals.empty() ? 0.0 : intervals[std::min(intervals.size() - 1, std::size_t(p * intervals.size()))];
    };
    const double seconds = kWatchMs / 1000.0;
    state.counters["program CPU %"] = 100.0 * cpu / seconds;
    state.counters["KB/s a viewer"] = viewers ? double(bytes) / 1000.0 / seconds / viewers : 0.0;
    state.counters["interval p50 ms"] = percentile(0.5);
    state.counters["interval p99 ms"] = percentile(0.99);
    state.counters["interval max ms"] = intervals.empty() ? 0.0 : intervals.back();
  }
}

// ---- from the desk's screen to a viewer's picture ----
//
// In one process: the session on the simulated unit delivers each screen to the desk's
// consumers (the live view's, then this benchmark's, which notes when it came); a viewer
// on a thread of its own decodes each picture message as the page does, notes when it
// has the picture, and acknowledges it. Each picture is matched to its screen by content.
// What this leaves out is the browser's own part: decoding the same message in JavaScript
// and putting the picture on the canvas, about a millisecond.

using Clock = std::chrono::steady_clock;

std::size_t ContentOf(const Picture& picture) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(picture.data()), picture.size()));
}

class LatencyViewer : public QObject {
 public:
  // Runs on the viewer's thread.
  void Open(const QString& link) {
    socket_ = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    connect(socket_, &QWebSocket::sslErrors, socket_, [this](const QList<QSslError>&) { socket_->ignoreSslErrors(); });
    const QString token = QUrl(link).fragment().mid(2);
    connect(socket_, &QWebSocket::connected, socket_,
            [this, token] { socket_->sendTextMessage(QStringLiteral("{\"token\":\"%1\"}").arg(token)); });
    connect(socket_, &QWebSocket::binaryMessageReceived, socket_, [this](const QByteArray& message) {
      const auto decoded = qx::share::DecodePicture(
          std::span(reinterpret_cast<const std::uint8_t*>(message.constData()), static_cast<std::size_t>(message.size())),
          picture_);
      const Clock::time_point now = Clock::now();
      if (!decoded) return;
      socket_->sendTextMessage(QStringLiteral("{\"ack\":%1}").arg(decoded->sequence));
      const std::lock_guard lock(mutex_);
      seen_.emplace_back(ContentOf(picture_), now);
    });
    QUrl url(link);
    url.setScheme(QStringLiteral("wss"));
    url.setPath(QStringLiteral("/ws"));
    url.setFragment(QString());
    socket_->open(PageRequest(url));
  }

  std::vector<std::pair<std::size_t, Clock::time_point>> Seen() {
    const std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  QWebSocket* socket_ = nullptr;
  Picture picture_{};
  std::mutex mutex_;
  std::vector<std::pair<std::size_t, Clock::time_point>> seen_;
};

void BM_ScreenToViewerLatency(benchmark::State& state) {
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toUtf8());  // the certificate is made there
  for (auto _ : state) {
    qx::session::LinkSession session(qx::app::makeDemoPlatform(1));
    qx::share::LiveShare share(session);
    std::vector<std::pair<std::size_t, Clock::time_point>> screens;  // in the order they came
    Picture desk{};
    session.AddScreenConsumer([&](std::span<const std::uint8_t> transfer) {
      const Clock::time_point now = Clock::now();
      if (qx::share::ReadScreen(transfer, desk)) screens.emplace_back(ContentOf(desk), now);
    });
    qx::share::ShareSettings settings;
    settings.port = static_cast<quint16>(20000 + QCoreApplication::applicationPid() % 20000);
    QString error;
    if (!share.Start(settings, &error)) {
      state.SkipWithError(error.toStdString().c_str());
      return;
    }
    session.Link().WMDeviceChange(qx::kDevNodesChanged);

    QThread thread;
    auto* viewer = new LatencyViewer;
    viewer->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, viewer, &QObject::deleteLater);
    thread.start();
    QMetaObject::invokeMethod(viewer, [viewer, link = share.ViewLink()] { viewer->Open(link); });
    qx::bench::ServeEventsFor(kWatchMs);
    const auto seen = viewer->Seen();
    thread.quit();
    thread.wait();

    // From the first of the desk's screens that showed the viewer's picture, in the run of
    // like screens last before the viewer had it: a screen the same as the one before
    // changes nothing on the desk either.
    std::vector<double> latencies;
    for (const auto& [content, at] : seen) {
      auto shown = std::find_if(screens.rbegin(), screens.rend(),
                                [&](const auto& screen) { return screen.first == content && screen.second <= at; });
      if (shown == screens.rend()) continue;
      while (std::next(shown) != screens.rend() && std::next(shown)->first == content) ++shown;
      latencies.push_back(std::chrono::duration<double, std::milli>(at - shown->second).count());
    }
    if (latencies.empty()) {
      state.SkipWithError("the viewer got no picture of the desk's");
      return;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double p) {
      return latencies[std::min(latencies.size() - 1, std::size_t(p * latencies.size()))];
    };
    state.counters["pictures"] = static_cast<double>(latencies.size());
    state.counters["p50 ms"] = percentile(0.5);
    state.counters["p90 ms"] = percentile(0.9);
    state.counters["max ms"] = latencies.back();
  }
}

BENCHMARK(BM_ReadScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeTypicalChanges)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeNoiseChanges)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeTypicalFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeNoiseFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeTypicalChanges)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScreenToViewerLatency)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ProgramWithViewers)->Arg(0)->Arg(1)->Arg(50)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the viewers' sockets
  std::map<std::string, double> medians;
  if (!qx::bench::RunWithMedians(argc, argv, 5, &medians)) return 1;
  const double typical = medians["BM_EncodeTypicalChanges"] / (kTypicalFrames);
  const double read = medians["BM_ReadScreen"];
  if (typical > 0 && read > 0)
    std::printf("\nencoding a typical screen for one viewer: %.1f us (reading it once: %.1f us)\n", typical, read);
  return 0;
}
