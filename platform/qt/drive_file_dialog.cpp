#include "platform/qt/drive_file_dialog.h"

#include <QMessageBox>
#include <QUrl>
#include <system_error>

namespace platform {
namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::filesystem::path canonicalOr(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path.lexically_normal() : canonical;
}

}  // namespace

QStringList nameFiltersOf(std::string_view filter) {
  QStringList filters;
  const auto parts = split(filter, '|');
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns;
    for (auto pattern : split(parts[i + 1], ';')) {
      const QString p = qs(pattern).trimmed();
      if (p.isEmpty()) continue;
      patterns << (p == "*.*" ? QStringLiteral("*") : p);
    }
    if (patterns.isEmpty()) patterns << "*";
    filters << qs(parts[i]).trimmed() + " (" + patterns.join(' ') + ")";
  }
  if (filters.isEmpty()) filters << "(*)";
  return filters;
}

DriveFileDialog::DriveFileDialog(const Drive& drive, const FileDialogRequest& request)
    : drive_(drive), root_(canonicalOr(drive.root())), flags_(request.flags) {
  setObjectName("CMDialog1");
  setOption(QFileDialog::DontUseNativeDialog);
  setOption(QFileDialog::HideNameFilterDetails);
  setOption(QFileDialog::DontResolveSymlinks, false);
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::AnyFile);  // the log file itself need not exist yet
  setWindowTitle(qs(request.title));
  setNameFilters(nameFiltersOf(request.filter));
  const QString root = QString::fromStdString(root_.string());
  setSidebarUrls({QUrl::fromLocalFile(root)});
  setDirectory(root);
  setHistory({});
  if (!request.fileName.empty()) selectFile(qs(request.fileName));

  // Every way up (the parent button, the look-in list, a typed "..") lands back inside.
  connect(
      this, &QFileDialog::directoryEntered, this,
      [this, root](const QString& folder) {
        if (!onDrive(folder.toStdString())) setDirectory(root);
      },
      Qt::QueuedConnection);
}

bool DriveFileDialog::onDrive(const std::filesystem::path& hostPath) const {
  const auto path = canonicalOr(hostPath);
  auto [rootEnd, pathAt] = std::mismatch(root_.begin(), root_.end(), path.begin(), path.end());
  return rootEnd == root_.end() || (std::next(rootEnd) == root_.end() && rootEnd->empty());
}

void DriveFileDialog::refuse(const QString& text) {
  QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void DriveFileDialog::accept() {
  const QStringList files = selectedFiles();
  if (files.isEmpty()) return;
  const std::filesystem::path chosen = files.first().toStdString();
  std::error_code error;
  if (std::filesystem::is_directory(chosen, error)) {
    if (onDrive(chosen)) setDirectory(files.first());
    return;
  }
  if (!onDrive(chosen)) {
    refuse(tr("Choose a file on this drive."));
    return;
  }
  if ((flags_ & kPathMustExist) && !std::filesystem::is_directory(chosen.parent_path(), error)) {
    refuse(tr("The folder does not exist:\n%1")
               .arg(QString::fromStdString(drive_.drivePathOf(canonicalOr(chosen.parent_path())))));
    return;
  }
  const std::string drivePath = drive_.drivePathOf(canonicalOr(chosen));
  if (drivePath.empty()) {
    refuse(tr("Choose a file on this drive."));
    return;
  }
  answer_ = drivePath;
  QDialog::accept();
}

}  // namespace platform
