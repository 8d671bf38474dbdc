/*
 * Bridges the platform's file, colour and font dialogs, its error box and its help to Qt widgets
 * parented to FWindow. Each Execute converts the dialog's fields to Qt's form and runs the modal
 * Qt dialog. When the user accepts, it writes the result back; when the user cancels, it returns
 * false. The free helpers do the conversions: a '|'-separated filter to Qt's ';;' form, a default
 * extension for save names, and TFont to and from QFont.
 */
#include "gui/QtFormHost.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

#include "gui/HelpWindow.h"
#include "platform/Font.h"
#include "platform/Types.h"

QString QtFileFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // "*.*" means every file; on this system many names have no dot.
    for (QString& p : patterns)
      if (p == QLatin1String("*.*")) p = QStringLiteral("*");
    QString name = parts[i];
    // A description that already lists its patterns is not repeated.
    const int paren = name.indexOf(QLatin1Char('('));
    // Only a parenthesis after the first character cuts the description, so one that starts with
    // '(' is kept whole.
    if (paren > 0) name = name.left(paren).trimmed();
    out << QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
  }
  return out.join(QStringLiteral(";;"));
}

std::string WithDefaultExtension(const std::string& fileName, const std::string& defaultExt) {
  if (fileName.empty() || defaultExt.empty()) return fileName;
  const QFileInfo info(QString::fromStdString(fileName));
  if (!info.suffix().isEmpty()) return fileName;
  QString ext = QString::fromStdString(defaultExt);
  // Every extension is lowercased except flp, which is written as Flp. For example, "anim" with
  // "GIF" becomes "anim.gif".
  ext = ext.compare(QLatin1String("flp"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Flp") : ext.toLower();
  return fileName + "." + ext.toStdString();
}

QFont ToQFont(const TFont& font) {
  QFont q(QString::fromStdString(font.Name()));
  // Points, as the font dialog lists sizes in points; TFont's points are at
  // 96 pixels per inch, so 64-pixel characters are 48 points.
  if (font.Size() > 0) q.setPointSize(font.Size());
  q.setBold(font.HasStyle(fsBold));
  q.setItalic(font.HasStyle(fsItalic));
  q.setUnderline(font.HasStyle(fsUnderline));
  q.setStrikeOut(font.HasStyle(fsStrikeOut));
  return q;
}

void AssignQFont(TFont& font, const QFont& q) {
  TFont result;
  // Starts from a copy of the current font, so anything the QFont does not set keeps its old
  // value, and the result is assigned in one step.
  result.Assign(font);
  if (!q.family().isEmpty()) result.SetName(q.family().toStdString());
  // A pixel size, when the QFont has one, wins and is stored as a negative height. Otherwise
  // points are rounded to the nearest whole number, so 10.5 gives 11.
  if (q.pixelSize() > 0)
    result.SetHeight(-q.pixelSize());
  else if (q.pointSizeF() > 0)
    result.SetSize(static_cast<int>(q.pointSizeF() + 0.5));
  TFontStyles style = 0;
  if (q.bold()) style |= 1u << fsBold;
  if (q.italic()) style |= 1u << fsItalic;
  if (q.underline()) style |= 1u << fsUnderline;
  if (q.strikeOut()) style |= 1u << fsStrikeOut;
  result.SetStyle(style);
  font.Assign(result);
}

TQtFormHost::TQtFormHost() = default;
TQtFormHost::~TQtFormHost() = default;

bool TQtFormHost::Execute(TFileDialog& dialog) {
  const QString filter = QtFileFilter(dialog.Filter);
  const QString start = QString::fromStdString(dialog.FileName);
  QString chosen, selected;
  if (dialog.Kind == TFileDialog::dkSave) {
    QFileDialog::Options options;
    if (!dialog.OverwritePrompt) options |= QFileDialog::DontConfirmOverwrite;
    chosen = QFileDialog::getSaveFileName(FWindow, QString(), start, filter, &selected, options);
  } else {
    chosen = QFileDialog::getOpenFileName(FWindow, QString(), start, filter);
  }
  // An empty name is Qt's answer to a cancelled dialog, and FileName then stays unchanged.
  if (chosen.isEmpty()) return false;
  std::string name = chosen.toStdString();
  if (dialog.Kind == TFileDialog::dkSave) {
    // A name typed without extension takes the one of the type chosen
    // ("WebP (*.WEBP)"), else the dialog's default.
    std::string ext = dialog.DefaultExt;
    const int star = selected.indexOf(QLatin1String("*."));
    if (star >= 0) {
      // Takes the text after "*." up to the first space, ')' or ';'. For example, "WebP (*.WEBP)"
      // gives "WEBP", which WithDefaultExtension lowercases to "webp". A bare "*" is not used, so
      // DefaultExt stays.
      const QString picked = selected.mid(star + 2).section(QRegularExpression(QStringLiteral("[ );]")), 0, 0);
      if (!picked.isEmpty() && picked != QLatin1String("*")) ext = picked.toStdString();
    }
    name = WithDefaultExtension(name, ext);
  }
  dialog.FileName = name;
  return true;
}

bool TQtFormHost::Execute(TColorDialog& dialog) {
  const TColor rgb = ColorToRGB(dialog.Color);
  const QColor initial(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
  const QColor chosen = QColorDialog::getColor(initial, FWindow);
  // An invalid colour means the dialog was cancelled, and Color keeps its value.
  if (!chosen.isValid()) return false;
  dialog.Color = RGBColor(static_cast<uint8_t>(chosen.red()), static_cast<uint8_t>(chosen.green()),
                          static_cast<uint8_t>(chosen.blue()));
  return true;
}

bool TQtFormHost::Execute(TFontDialog& dialog) {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, ToQFont(dialog.Font), FWindow);
  // ok is false on cancel, and dialog.Font is then left untouched.
  if (!ok) return false;
  AssignQFont(dialog.Font, chosen);
  return true;
}

void TQtFormHost::ShowError(const std::string& message) {
  QMessageBox::critical(FWindow, QStringLiteral("Klaptor"), QString::fromStdString(message));
}

THelpWindow& TQtFormHost::Help() {
  // Created on the first request and kept by the host, so later calls reuse the same window.
  if (!FHelp) FHelp = std::make_unique<THelpWindow>();
  return *FHelp;
}

void TQtFormHost::ShowHelp(int context) { Help().ShowContext(context); }

void TQtFormHost::CloseWindow() {
  if (FWindow) FWindow->close();
}
