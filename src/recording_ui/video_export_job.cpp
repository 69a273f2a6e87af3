#include "recording_ui/video_export_job.h"

#include <QMetaObject>

#include "export/export_inputs.h"
#include "export/export_name.h"
#include "export/export_run.h"

namespace qx::app {

namespace {

constexpr std::int64_t kScreensPerProgress = 25;  // a second of the unit: enough for a bar

}  // namespace

VideoExportJob::VideoExportJob(QObject* parent) : QObject(parent) {}

VideoExportJob::~VideoExportJob() {
  if (!thread_) return;
  cancel_ = true;
  thread_->wait();
}

bool VideoExportJob::IsRunning() const { return thread_ && thread_->isRunning(); }

bool VideoExportJob::Start(const VideoExportRequest& request) {
  if (IsRunning()) return false;
  thread_.reset();  // the export before has ended: IsRunning said so
  cancel_ = false;
  thread_.reset(QThread::create([this, request] { Run(request); }));
  thread_->setObjectName(QStringLiteral("video export"));
  thread_->start(QThread::LowPriority);
  return true;
}

// On the export's thread. Signals emitted here reach the main thread queued.
void VideoExportJob::Run(const VideoExportRequest& request) {
  // The name comes from a file dialog, so a '%' in it is part of the name, not a number.
  record::OutputChoice choice;
  if (request.output.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive))
    choice.kind = record::OutputKind::Mp4;
  else if (request.output.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive))
    choice.kind = record::OutputKind::Gif;
  else {
    emit Finished(false, false, request.output + QStringLiteral(": not a .gif or .mp4 file"), {});
    return;
  }
  record::ExportInputs inputs = record::OpenExportInputs(request.inputs, request.stillRecording);
  if (!inputs.source) {
    emit Finished(false, false, inputs.error, {});
    return;
  }
  const std::unique_ptr<record::PictureSink> sink = record::MakeSink(choice, request.output, request.compatible);
  record::ExportOptions options;
  options.scale = request.scale;
  options.cancel = &cancel_;
  options.progress = [this](std::int64_t done, std::int64_t total) {
    if (done % kScreensPerProgress == 0 || done == total) emit Progress(done, total);
  };
  const record::ExportOutcome outcome = record::RunExport(*inputs.source, *sink, options);
  const bool cancelled = outcome.result == record::ExportOutcome::Result::Cancelled;
  const bool done = outcome.result == record::ExportOutcome::Result::Done;
  emit Finished(done, cancelled, done || cancelled ? QString() : outcome.error,
                (inputs.notes + outcome.notes).join(u'\n'));
}

}  // namespace qx::app
