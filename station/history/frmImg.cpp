/*
 * Shows the photo of one history row in a dialog of fixed size. instance() makes the form once and
 * then runs frmImg_Form_Load, which reads row glngImgRow + 1 of the history window's grid. The
 * load titles the window with that row's ID, name, entry or exit word and date. It swaps the
 * placeholder for the row's photo when the file lies in the photo folder and loads. With no
 * history window loaded, the title stays as it is and the placeholder stays.
 */
#include "history/frmImg.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include "common/FormInstance.h"
#include "common/PictureBox.h"
#include "common/globals.h"
#include "common/mdlVelmor.h"
#include "history/HistGridModel.h"
#include "history/frmHist.h"
#include "ui/keys_fonts.h"

namespace {
FormInstance<frmImg> gForm;

// A history row names a file of the photo folder: a name that leads out of it ("../", a link to
// elsewhere) shows nothing.
bool InPhotoFolder(const QString& path) {
  // canonicalPath gives the empty text for a folder that does not exist, so a missing photo folder
  // accepts no file.
  const QString folder = QDir(gstrImgDir).canonicalPath();
  const QString file = QFileInfo(path).canonicalFilePath();
  // The appended '/' keeps a neighbouring folder whose name merely begins with the photo folder's
  // name (img2 beside img) from passing the prefix test.
  return !folder.isEmpty() && file.startsWith(folder + QLatin1Char('/'));
}

}  // namespace

frmImg& frmImg::instance() {
  return gForm.Get([] { return new frmImg(); }, [](frmImg& form) { form.frmImg_Form_Load(); });
}

bool frmImg::IsLoaded() { return gForm.IsLoaded(); }

void frmImg::Unload() {
  if (frmImg* form = gForm.Take()) form->Dismiss();
}

// A 320 by 240 grey picture with a camera outline and "NO IMAGE", shown until a photo replaces it.
QPixmap frmImg::Placeholder() {
  QPixmap picture(320, 240);
  picture.fill(QColor(0xd8, 0xd8, 0xd8));
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x90, 0x90, 0x90), 6));
  p.setBrush(Qt::NoBrush);
  // A camera outline: body, lens and viewfinder.
  p.drawRoundedRect(QRectF(100, 80, 120, 84), 10, 10);
  p.drawEllipse(QPointF(160, 122), 26, 26);
  p.drawRect(QRectF(128, 66, 34, 14));
  p.setPen(QColor(0x80, 0x80, 0x80));
  p.setFont(ui::StationFont(12, true));
  p.drawText(QRect(0, 176, 320, 40), Qt::AlignCenter, QStringLiteral("NO IMAGE"));
  return picture;
}

frmImg::frmImg() : HistoryDialog(QStringLiteral("frmImg"), QSize(TwipsToPixelsX(4770), TwipsToPixelsY(3600))) {
  imgScan = new PictureBox(this);
  imgScan->setObjectName(QStringLiteral("imgScan"));
  imgScan->setStretch(true);
  imgScan->setGeometry(0, 0, TwipsToPixelsX(4800), TwipsToPixelsY(3600));
  imgScan->setPicture(Placeholder());
}

void frmImg::frmImg_Form_Load() {
  if (!frmHist::IsLoaded()) return;
  const HistGridModel& grid = frmHist::instance().Grid();
  const int r = glngImgRow + 1;
  setWindowTitle(grid.Text(r, HistGridModel::kId) + QLatin1Char(' ') + grid.Text(r, HistGridModel::kName) +
                 QLatin1Char(' ') + grid.Text(r, HistGridModel::kIoName) + QLatin1Char(' ') +
                 grid.Text(r, HistGridModel::kDate));
  const QString file = grid.Text(r, HistGridModel::kImgFile);
  const QString path = gstrImgDir + file;
  QPixmap photo;
  // A photo that is missing, outside the photo folder or cannot be read leaves the placeholder.
  if (!file.isEmpty() && QFileInfo(path).isFile() && InPhotoFolder(path) && LoadPicture(path, photo)) {
    imgScan->setPicture(photo);
    imgScan->repaint();
  }
  repaint();
}
