#include "platform/log/rotating_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/base/time.h"

namespace platform::log {
namespace fs = std::filesystem;

RotatingFileOutput::RotatingFileOutput(RotatingFileOptions options) : opts_(std::move(options)) {
  if (opts_.fileMode == 0) opts_.fileMode = 0644;
}

RotatingFileOutput::~RotatingFileOutput() {
  if (fd_ >= 0) ::close(fd_);
}

std::string RotatingFileOutput::FileNameFor(std::string_view stamp) const {
  fs::path p(opts_.path);
  std::string ext = p.extension().string();
  std::string stem = opts_.path.substr(0, opts_.path.size() - ext.size());
  return stem + "." + std::string(stamp) + ext;
}

std::string RotatingFileOutput::CurrentFile() const {
  std::lock_guard lock(mu_);
  return current_;
}

std::string RotatingFileOutput::NameForNow() const {
  Time now = Time::Now();
  if (!opts_.localTime) now = now.UTC();
  return FileNameFor(FormatLayout(now, opts_.stampLayout));
}

Error RotatingFileOutput::Open(const std::string& name) {
  if (opts_.ensureFolder) {
    fs::path dir = fs::path(name).parent_path();
    if (!dir.empty()) {
      std::error_code ec;
      fs::create_directories(dir, ec);
      if (!ec) fs::permissions(dir, fs::perms(0755), fs::perm_options::replace, ec);
    }
  }
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, static_cast<mode_t>(opts_.fileMode));
  if (fd < 0) return Errorf("open log file {}: {}", name, std::strerror(errno));
  struct stat st {};
  int64_t size = ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  size_ = size;
  current_ = name;

  // Point the configured path at the current file, when the path is free for a link.
  std::error_code ec;
  fs::path link(opts_.path);
  if (!fs::exists(fs::symlink_status(link, ec)) || fs::is_symlink(fs::symlink_status(link, ec))) {
    fs::path tmp = link;
    tmp += ".tmp-link";
    fs::remove(tmp, ec);
    fs::create_symlink(fs::path(name).filename(), tmp, ec);
    if (!ec) fs::rename(tmp, link, ec);
    if (ec) fs::remove(tmp, ec);
  }
  return Error();
}

void RotatingFileOutput::DeleteOldBackups() {
  if (opts_.maxBackups <= 0) return;
  fs::path p(opts_.path);
  std::string ext = p.extension().string();
  std::string stemName = p.stem().string() + ".";
  fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  std::error_code ec;
  std::vector<std::pair<fs::file_time_type, fs::path>> others;
  for (const auto& de : fs::directory_iterator(dir, ec)) {
    if (!de.is_regular_file(ec) || de.is_symlink(ec)) continue;
    std::string fname = de.path().filename().string();
    if (fname.size() <= stemName.size() + ext.size() || fname.rfind(stemName, 0) != 0 ||
        fname.compare(fname.size() - ext.size(), ext.size(), ext) != 0) {
      continue;
    }
    if (fs::equivalent(de.path(), current_, ec)) continue;
    others.emplace_back(de.last_write_time(ec), de.path());
  }
  if (others.size() <= static_cast<size_t>(opts_.maxBackups)) return;
  std::sort(others.begin(), others.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = static_cast<size_t>(opts_.maxBackups); i < others.size(); ++i) fs::remove(others[i].second, ec);
}

void RotatingFileOutput::WriteLine(std::string_view line) {
  std::lock_guard lock(mu_);
  if (fd_ < 0) {
    if (Error err = Open(NameForNow()); err) {
      if (!reportedFailure_) {
        std::string msg = "log file output failed: " + err.Text() + "\n";
        (void)!::write(STDERR_FILENO, msg.data(), msg.size());
        reportedFailure_ = true;
      }
      return;
    }
  }
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  size_ += static_cast<int64_t>(line.size() - left);
  if (opts_.maxSizeBytes > 0 && size_ > opts_.maxSizeBytes) {
    // Reopening the file that is already open changes nothing, so only a new stamp moves
    // the output to a new file (and makes old ones candidates for deletion).
    std::string name = NameForNow();
    if (name != current_ && !Open(name)) DeleteOldBackups();
  }
}

void RotatingFileOutput::Flush() {
  std::lock_guard lock(mu_);
  if (fd_ >= 0) ::fsync(fd_);
}

}  // namespace platform::log
