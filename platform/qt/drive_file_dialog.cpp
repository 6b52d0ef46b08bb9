// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/qt/drive_file_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <QUrl>
#include <system_error>

#include "platform/qt/qs.h"

namespace platform {
namespace {

// Turns an era filter into Qt's form, then runs an open dialog that works on host paths inside and
// shows drive paths outside. Paths are compared with root_ only after canonicalOr, so links and
// ".." cannot hide where they lead. A folder change makes showLookIn rebuild the look-in list; a
// folder outside the drive leaves that list alone and queues a return to the root. accept() puts
// the choice to the same onDrive test and sets answer_ only when every check has passed.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// weakly_canonical resolves links in the part of the path that exists and only tidies the rest, so
// a file not yet made still gets a comparable path. On an error the path is tidied as text, with
// its links unresolved.
std::filesystem::path canonicalOr(const std::filesystem::path& path) {
  std::error_code error;
  auto canonical = std::filesystem::weakly_canonical(path, error);
  return error ? path.lexically_normal() : canonical;
}

// The sidebar's one place, the drive, named as the drive.
class DriveNameDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = QStringLiteral("C:\\");
  }
};

}  // namespace

QStringList nameFiltersOf(std::string_view filter) {
  QStringList filters;
  const auto parts = split(filter, '|');
  // A last description without patterns is dropped: "A|*.txt|B" splits into three parts and gives
  // one filter. An empty filter splits into one empty part, so the loop is skipped and "(*)" is
  // used.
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

DriveFileDialog::DriveFileDialog(const storage::Drive& drive, const FileDialogRequest& request)
    : drive_(drive), root_(canonicalOr(drive.root())), flags_(request.flags) {
  setObjectName("CMDialog1");
  // The findChild calls below look for the widgets of Qt's own dialog, which a native one does not
  // have.
  setOption(QFileDialog::DontUseNativeDialog);
  setOption(QFileDialog::HideNameFilterDetails);
  setOption(QFileDialog::DontResolveSymlinks, false);
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::AnyFile);  // the log file itself need not exist yet
  setWindowTitle(qs(request.title));
  setNameFilters(nameFiltersOf(request.filter));
  const QString root = qs(root_.string());
  setSidebarUrls({QUrl::fromLocalFile(root)});
  setDirectory(root);
  setHistory({});
  if (!request.fileName.empty()) selectFile(qs(request.fileName));

  if (auto* sidebar = findChild<QListView*>("sidebar")) {
    sidebar->setItemDelegate(new DriveNameDelegate(sidebar));
  }
  // Qt's completer offers the host's folders to a typed "/"; names are typed here whole.
  if (auto* name = findChild<QLineEdit*>("fileNameEdit")) name->setCompleter(nullptr);
  if (auto* qtLookIn = findChild<QComboBox*>("lookInCombo")) {
    lookIn_ = new QComboBox(this);
    lookIn_->setObjectName("driveLookIn");
    lookIn_->setSizePolicy(qtLookIn->sizePolicy());
    lookIn_->setMinimumWidth(qtLookIn->minimumWidth());
    delete layout()->replaceWidget(qtLookIn, lookIn_);  // the item that held it
    // Taken out of the layout, Qt's list is still a child of the dialog and would otherwise stay
    // visible.
    qtLookIn->hide();
    if (auto* label = findChild<QLabel*>("lookInLabel")) label->setBuddy(lookIn_);
    connect(lookIn_, &QComboBox::activated, this,
            [this](int index) { setDirectory(lookIn_->itemData(index).toString()); });
    // Every way into a folder sets the root of the dialog's model, setDirectory too.
    if (auto* files = findChild<QFileSystemModel*>()) {
      connect(files, &QFileSystemModel::rootPathChanged, this, &DriveFileDialog::showLookIn);
    }
    // The folder was set before the model's signal was connected, so the first filling is done by
    // hand.
    showLookIn(root);
  }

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
  // Compares whole path elements, not characters: with the root /srv/c, /srv/c/LOGS is inside but
  // /srv/cd is not. A root ending in a slash has an empty last element, which need not be matched.
  auto [rootEnd, pathAt] = std::mismatch(root_.begin(), root_.end(), path.begin(), path.end());
  return rootEnd == root_.end() || (std::next(rootEnd) == root_.end() && rootEnd->empty());
}

QString DriveFileDialog::drivePathOf(const QString& hostPath) const {
  return qs(drive_.drivePathOf(canonicalOr(hostPath.toStdString())));
}

// The folders from the drive's root down to this one, then those visited before.
void DriveFileDialog::showLookIn(const QString& folder) {
  if (!onDrive(folder.toStdString())) return;  // on its way back to the root
  const QString here = qs(canonicalOr(folder.toStdString()).string());
  visited_.removeAll(here);
  visited_.prepend(here);
  QFileIconProvider icons;
  lookIn_->clear();
  QStringList chain;
  // Climbs from the folder to the root, putting each step in front: with the root /srv/c,
  // /srv/c/LOGS/OLD gives three entries, indented by 0, 2 and 4 spaces. The parent of "/" is "/"
  // itself, so the second test is what ends the loop there.
  for (std::filesystem::path at = here.toStdString();; at = at.parent_path()) {
    chain.prepend(qs(at.string()));
    if (at == root_ || !at.has_relative_path()) break;
  }
  int depth = 0;
  for (const QString& step : chain) {
    // The entry shows the drive path and carries the host path as its data, which is what choosing
    // it passes to setDirectory.
    lookIn_->addItem(icons.icon(depth ? QFileIconProvider::Folder : QFileIconProvider::Drive),
                     QString(depth * 2, ' ') + drivePathOf(step), step);
    ++depth;
  }
  // Taken before the visited folders are added, so it is the folder shown now: index 2 in a chain
  // of three.
  const int current = lookIn_->count() - 1;
  bool separated = false;
  for (const QString& before : visited_) {
    if (chain.contains(before)) continue;
    if (!separated) lookIn_->insertSeparator(lookIn_->count());
    separated = true;
    lookIn_->addItem(icons.icon(QFileIconProvider::Folder), drivePathOf(before), before);
  }
  lookIn_->setCurrentIndex(current);
}

void DriveFileDialog::refuse(const QString& text) {
  QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void DriveFileDialog::accept() {
  QStringList files = selectedFiles();
  // A name typed in the field is the choice, even while the list still marks a folder.
  if (auto* name = findChild<QLineEdit*>("fileNameEdit"); name && !name->text().isEmpty()) {
    // An absolute name is kept as typed, so it can point outside the drive; the checks below cover
    // that.
    files = QStringList{directory().absoluteFilePath(name->text())};
  }
  if (files.isEmpty()) return;
  const std::filesystem::path chosen = files.first().toStdString();
  std::error_code error;
  if (std::filesystem::is_directory(chosen, error)) {
    // A folder is opened, never answered. One outside the drive is ignored without a message.
    if (onDrive(chosen)) {
      setDirectory(files.first());
      // The folder's name was typed to open it, not as the start of a file's name.
      if (auto* name = findChild<QLineEdit*>("fileNameEdit")) name->clear();
    }
    return;
  }
  if (!onDrive(chosen)) {
    refuse(tr("Choose a file on this drive."));
    return;
  }
  if ((flags_ & kPathMustExist) && !std::filesystem::is_directory(chosen.parent_path(), error)) {
    refuse(tr("The folder does not exist:\n%1")
               .arg(qs(drive_.drivePathOf(canonicalOr(chosen.parent_path())))));
    return;
  }
  const std::string drivePath = drive_.drivePathOf(canonicalOr(chosen));
  // An empty drive path counts as a refusal, so answer_ never holds an empty string.
  if (drivePath.empty()) {
    refuse(tr("Choose a file on this drive."));
    return;
  }
  answer_ = drivePath;
  // Goes past QFileDialog::accept, which would apply its own checks to the selection and emit its
  // own signals.
  QDialog::accept();
}

}  // namespace platform
