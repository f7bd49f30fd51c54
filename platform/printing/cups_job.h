#pragma once
// Inside the printing layer: a finished document handed to the CUPS scheduler as one job, and
// the scheduler's own answer whether it took it.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace printing {

using JobOptions = QList<QPair<QByteArray, QByteArray>>;

// Sends the PDF document `pdf` to the queue `printer` as a job titled `title`. True once the
// scheduler has accepted the job (it has a job number and was neither aborted nor cancelled on
// arrival); otherwise false with the scheduler's reason in `error`.
bool SubmitPdfJob(const QString& printer, const QString& title, const QByteArray& pdf,
                  const JobOptions& options, int* jobId, QString* error);

}  // namespace printing
