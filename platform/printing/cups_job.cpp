/*
 * Hands a PDF held in memory to the CUPS scheduler as one job, then asks the scheduler what became
 * of it. SubmitPdfJob creates the job with its options, writes the document in one piece and
 * cancels the job when any step fails. It then reads the job's state through JobState, an IPP
 * Get-Job-Attributes request to the local scheduler. SchedulerReason reads CUPS's last error, so
 * it has to be called right after the failing call, before another request replaces that error.
 */
#include "printing/cups_job.h"

#include <cups/cups.h>

#include <vector>

namespace printing {
namespace {

QString SchedulerReason() {
  const char* text = cupsLastErrorString();
  return text && *text ? QString::fromUtf8(text) : QStringLiteral("error %1").arg(int(cupsLastError()));
}

// The job's state as the scheduler has it now; 0 when it cannot be asked.
int JobState(int jobId, QString* message) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  static const char* const kWanted[] = {"job-state", "job-state-message"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
  // cupsDoRequest frees the request. With no response the state stays 0, which SubmitPdfJob counts
  // as taken.
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  int state = 0;
  if (response) {
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) state = ippGetInteger(a, 0);
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-state-message", IPP_TAG_TEXT))
      *message = QString::fromUtf8(ippGetString(a, 0, nullptr));
    ippDelete(response);
  }
  return state;
}

}  // namespace

bool SubmitPdfJob(const QString& printer, const QString& title, const QByteArray& pdf,
                  const JobOptions& options, int* jobId, QString* error) {
  *jobId = 0;
  const QByteArray queue = printer.toUtf8();
  const QByteArray name = title.toUtf8();
  std::vector<cups_option_t> cupsOptions;
  for (const auto& [key, value] : options)
    cupsOptions.push_back({const_cast<char*>(key.constData()), const_cast<char*>(value.constData())});
  cups_option_t* optionList = cupsOptions.empty() ? nullptr : cupsOptions.data();
  const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.constData(), name.constData(),
                                static_cast<int>(cupsOptions.size()), optionList);
  // A job number of 0 means the scheduler refused to create the job.
  if (job <= 0) {
    *error = SchedulerReason();
    return false;
  }
  // The scheduler's answer to the document comes with its end; the first reason given counts.
  QString reason;
  const bool started = cupsStartDocument(CUPS_HTTP_DEFAULT, queue.constData(), job, name.constData(),
                                         CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
  bool taken = started && cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.constData(),
                                               static_cast<size_t>(pdf.size())) == HTTP_STATUS_CONTINUE;
  if (!taken) reason = SchedulerReason();
  // A finish status above IPP_STATUS_OK_EVENTS_COMPLETE is an error; when the write had already
  // failed, that earlier reason is kept.
  if (started && cupsFinishDocument(CUPS_HTTP_DEFAULT, queue.constData()) > IPP_STATUS_OK_EVENTS_COMPLETE) {
    if (taken) reason = SchedulerReason();
    taken = false;
  }
  if (!taken) {
    *error = reason;
    // Cancels the job created above, so that no job without a document stays on the queue.
    cupsCancelJob2(CUPS_HTTP_DEFAULT, queue.constData(), job, 0);
    return false;
  }
  QString message;
  const int state = JobState(job, &message);
  // Only a job already cancelled or aborted fails here; pending, held or processing jobs, and a
  // state of 0, count as taken.
  if (state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED) {
    *error = message.isEmpty() ? QStringLiteral("job %1 was %2").arg(job).arg(
                                     state == IPP_JSTATE_CANCELED ? QStringLiteral("cancelled")
                                                                  : QStringLiteral("aborted"))
                               : message;
    return false;
  }
  *jobId = job;
  return true;
}

}  // namespace printing
