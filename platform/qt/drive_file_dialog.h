// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>
#include <QFileDialog>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.h"
#include "storage/drive.h"

namespace platform {

// Qt's name filters for an era filter: "Text(*.txt)|*.txt|All Files(*.*)|*.*" is pairs of
// a description and its patterns (';' between patterns). "*.*" matched every name then, so
// it becomes "*".
QStringList nameFiltersOf(std::string_view filter);

// Qt's own open-file dialog (never the native one) over the drive: it starts at the drive's
// root, never leaves it, speaks of its folders in drive paths ("C:\LOGS") and answers with
// a drive path.
class DriveFileDialog : public QFileDialog {
  Q_OBJECT

 public:
  DriveFileDialog(const storage::Drive& drive, const FileDialogRequest& request);

  // The chosen file as a drive path, once accepted.
  const std::optional<std::string>& answer() const { return answer_; }

  void accept() override;

  // The drive path of a host folder or file on the drive.
  QString drivePathOf(const QString& hostPath) const;

 private:
  bool onDrive(const std::filesystem::path& hostPath) const;
  void refuse(const QString& text);
  void showLookIn(const QString& folder);

  const storage::Drive& drive_;
  std::filesystem::path root_;  // canonical
  int flags_;
  std::optional<std::string> answer_;
  QComboBox* lookIn_ = nullptr;  // in place of Qt's, which names host folders
  QStringList visited_;          // host folders, most recent first
};

}  // namespace platform
